"""The driver's own behaviour, with small X clients in place of the player:
servers of their own that always go away, window events seen as they
happen, the focus found from any window, and a program that never shows its
window ending the run instead of hanging it.

Usage: driver_test.py   (with tests/ on PYTHONPATH, as CTest runs it)
"""

import os
import stat
import tempfile
import time
import unittest

from Xlib import X, display

from driver import Player, Watcher, XServer


def gone(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    # A zombie is gone for the purpose: nothing runs any more.
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "Z"


def children():
    """Our own child processes that still run (the servers and programs the
    driver started)."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, ValueError):
            continue
        if entry.isdigit() and fields[0] != "Z" and int(fields[1]) == os.getpid():
            found.append(int(entry))
    return found


class Servers(unittest.TestCase):
    def test_each_server_answers_at_its_size_on_its_own_display(self):
        with XServer(width=640, height=480) as a, XServer() as b:
            self.assertNotEqual(a.display, b.display)
            for server, size in ((a, (640, 480)), (b, (1280, 1024))):
                d = display.Display(server.display)
                screen = d.screen()
                self.assertEqual((screen.width_in_pixels, screen.height_in_pixels), size)
                d.close()
        self.assertTrue(gone(a.proc.pid) and gone(b.proc.pid))

    def test_the_server_stops_when_the_block_fails(self):
        with self.assertRaises(ZeroDivisionError):
            with XServer() as server:
                pid = server.proc.pid
                1 / 0
        self.assertTrue(gone(pid))


class Windows(unittest.TestCase):
    def setUp(self):
        self.server = XServer()
        self.watch = Watcher(self.server.display)
        self.client = display.Display(self.server.display)  # another program's connection
        root = self.client.screen().root
        self.top = root.create_window(10, 20, 200, 100, 0, X.CopyFromParent)
        self.child = self.top.create_window(5, 5, 50, 20, 0, X.CopyFromParent)
        self.child.map()
        self.client.sync()

    def tearDown(self):
        self.client.close()
        self.watch.close()
        self.server.stop()

    def test_map_title_move_and_unmap_are_logged_in_order(self):
        self.top.set_wm_name("first")
        self.top.map()
        self.client.sync()
        self.watch.wait_for(lambda: self.watch.mapped("first"), 10, "the window to map")
        self.top.change_property(self.watch.net_wm_name, self.watch.utf8, 8, "zweiter Titel".encode())
        self.top.configure(x=30, y=40, width=220, height=110)
        self.top.unmap()
        self.client.sync()
        w = self.watch.windows[self.top.id]
        self.watch.wait_for(lambda: not w.mapped, 10, "the window to unmap")
        log = [(what, s.title, s.x, s.y, s.width, s.height) for _, what, s in self.watch.log if s.xid == self.top.id]
        self.assertEqual(log, [("map", "first", 10, 20, 200, 100),
                               ("title", "zweiter Titel", 10, 20, 200, 100),
                               ("configure", "zweiter Titel", 30, 40, 220, 110),
                               ("unmap", "zweiter Titel", 30, 40, 220, 110)])
        self.assertIsNotNone(self.watch.mapped_at(self.top.id))

    def test_focus_names_the_top_level_window_whatever_holds_it(self):
        self.top.map()
        self.client.sync()
        self.watch.wait_for(lambda: [w for w in self.watch.mapped() if w.xid == self.top.id], 10,
                            "the window to map")
        # Keys go to the focused window; the driver waits for a message box
        # to hold the focus, whichever of its children has it.
        cases = [(self.top, self.top.id), (self.child, self.top.id), (X.PointerRoot, None), (X.NONE, None)]
        for target, expected in cases:
            with self.subTest(target=target):
                self.client.set_input_focus(target, X.RevertToParent, X.CurrentTime)
                self.client.sync()
                self.assertEqual(self.watch.focus(), expected)

    def test_a_window_that_does_not_answer_a_ping_gives_none(self):
        self.top.map()
        self.client.sync()
        started = time.monotonic()
        self.assertIsNone(self.watch.ping(self.top.id, 0.3))
        self.assertLess(time.monotonic() - started, 5)


class Programs(unittest.TestCase):
    def program(self, body):
        f = tempfile.NamedTemporaryFile("w", suffix=".sh", delete=False)
        f.write("#!/bin/sh\n" + body + "\n")
        f.close()
        os.chmod(f.name, stat.S_IRWXU)
        self.addCleanup(os.remove, f.name)
        return f.name

    def test_a_program_without_its_window_ends_with_its_server(self):
        cases = [("never shows a window", "echo $$ > \"$0.pid\"; exec sleep 60", TimeoutError),
                 ("exits at once", "echo $$ > \"$0.pid\"; exit 3", RuntimeError)]
        for what, body, error in cases:
            with self.subTest(what):
                binary = self.program(body)
                self.addCleanup(lambda p=binary + ".pid": os.path.exists(p) and os.remove(p))
                started = time.monotonic()
                with self.assertRaises(error):
                    Player(binary, tempfile.gettempdir(), timeout=2)
                self.assertLess(time.monotonic() - started, 15)
                with open(binary + ".pid") as f:
                    self.assertTrue(gone(int(f.read())), "the program still runs")
                self.assertEqual(children(), [], "the X server or the program is left running")

    def test_a_program_that_cannot_start_leaves_no_server(self):
        with self.assertRaises(FileNotFoundError):
            Player("/nonexistent/sorvanta", tempfile.gettempdir(), timeout=2)
        self.assertEqual(children(), [], "the X server is left running")


if __name__ == "__main__":
    unittest.main(verbosity=2)
