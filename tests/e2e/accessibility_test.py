"""End to end: the main window as a screen reader reads it, through the real
AT-SPI bus. A private session bus starts the accessibility bus on demand;
the program runs with Qt's accessibility bridge switched on.

Every control that is shown must be named (a combo box by the label that
points at it, since its own name is its current item), and no two controls
may read the same (name, or label, and description).

Usage: accessibility_test.py SORVANTA_BINARY
"""

import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from driver import Player  # noqa: E402

BINARY = None
TEXTS_H = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "platform", "Texts.h")


def texts():
    """The player's fixed texts by name, read from platform/Texts.h (the
    functions that return one literal)."""
    pattern = re.compile(r'inline QString (\w+)\(\) \{ return QStringLiteral\("((?:[^"\\]|\\.)*)"\); \}')
    with open(TEXTS_H, encoding="utf-8") as f:
        return {name: value.replace("\\n", "\n") for name, value in pattern.findall(f.read())}


class SessionBus:
    """A private D-Bus session bus in its own process group; the
    accessibility bus it starts on demand lives in that group too, and the
    whole group is ended with it."""

    def __init__(self, timeout=20):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"):
            env.pop(name, None)
        self.runtime = tempfile.TemporaryDirectory(prefix="sorvanta-bus-")
        env["XDG_RUNTIME_DIR"] = self.runtime.name
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--print-address={write_fd}"],
            pass_fds=(write_fd,), env=env, start_new_session=True,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        address = b""
        deadline = time.monotonic() + timeout
        while not address.endswith(b"\n"):
            ready, _, _ = select.select([read_fd], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_fd, 256) if ready else b""
            if not chunk:
                os.close(read_fd)
                self.stop()
                raise RuntimeError("dbus-daemon did not start")
            address += chunk
        os.close(read_fd)
        self.address = address.decode().strip()

    def stop(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        else:
            try:  # what the bus started may outlive it
                os.killpg(self.proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        self.runtime.cleanup()


def find_application(pyatspi, name, timeout):
    """The accessible application called `name` once it has registered."""
    deadline = time.monotonic() + timeout
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == name:
                return app
        if time.monotonic() > deadline:
            raise TimeoutError(f"{name} never appeared on the accessibility bus")
        time.sleep(0.1)  # the registry sends no event a client without a main loop could wait on


def controls(pyatspi, node, found):
    """The shown buttons, lists and combo boxes under `node` (their own
    children, list rows and popups, are not controls of the window)."""
    kinds = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_COMBO_BOX,
             pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE}
    for child in node:
        if child is None or not child.getState().contains(pyatspi.STATE_SHOWING):
            continue
        if child.getRole() in kinds:
            found.append(child)
        else:
            controls(pyatspi, child, found)
    return found


def labels_of(pyatspi, accessible):
    names = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return names


class ScreenReader(unittest.TestCase):
    def test_every_control_is_named_and_no_two_read_the_same(self):
        bus = SessionBus()
        self.addCleanup(bus.stop)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        os.environ.pop("DISPLAY", None)
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        import pyatspi  # connects through the session bus set above

        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        with tempfile.TemporaryDirectory(prefix="sorvanta-a11y-") as folder, Player(BINARY, folder, env=env) as p:
            app = find_application(pyatspi, "sorvanta", p.timeout)
            windows = [w for w in app if w is not None and w.getState().contains(pyatspi.STATE_SHOWING)]
            self.assertEqual(len(windows), 1, [w.name for w in windows])
            found = controls(pyatspi, windows[0], [])

            read = {}
            for c in found:
                role = c.getRoleName()
                labels = labels_of(pyatspi, c)
                # A combo box's own name is its current item ("/" for the
                # drive box): only a label says what it is.
                said = " ".join(labels) if labels else ("" if c.getRole() == pyatspi.ROLE_COMBO_BOX else c.name)
                with self.subTest(control=f"{role} {c.name!r}"):
                    self.assertTrue(said.strip(), "nothing names it")
                    key = (said, c.description)
                    self.assertNotIn(key, read, f"reads the same as {read.get(key)}")
                    read[key] = f"{role} {c.name!r}"
            # Three lists, two combo boxes and ten buttons on the window.
            roles = sorted(c.getRoleName() for c in found)
            self.assertEqual(roles.count("push button"), 10, roles)
            self.assertEqual(roles.count("combo box"), 2, roles)
            self.assertEqual(len(found), 15, roles)
            self.assertEqual(p.close(), 0)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
