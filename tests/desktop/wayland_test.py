"""End to end under Wayland: the real program in a headless weston, a folder
run with a video entry played to its end. A headless compositor takes no
input from outside, so the run is driven over MPRIS on a private session
bus, and the stand-ins of the screen saver and the desktop portal on that
bus see the video hold the screen. What the program tells the compositor
is read from its own protocol log (WAYLAND_DEBUG=1): both windows carry the
desktop entry's name as app_id, and the video window a fixed size.

Usage: wayland_test.py SORVANTA_BINARY
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
from desktop.bus import MPRIS_NAME, ROOT, BusClient, SessionBus, balanced  # noqa: E402
from desktop.desktop_fixtures import clip, folder, tone  # noqa: E402
from driver import end_process  # noqa: E402

BINARY = None


class Weston:
    """weston with its headless backend on a socket in a runtime directory of its own."""

    def __init__(self, runtime):
        self.runtime = runtime
        os.chmod(runtime, 0o700)
        self.socket = "sorvanta-test"
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(["weston", "--backend=headless-backend.so", f"--socket={self.socket}",
                                      "--idle-time=0", "--width=1280", "--height=1024"],
                                     env=env, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while not os.path.exists(os.path.join(runtime, self.socket)):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("weston did not start")
            time.sleep(0.05)

    def stop(self):
        end_process(self.proc)
        self.log.close()


class WaylandRun(unittest.TestCase):
    def test_a_folder_run_with_a_video_entry_plays_to_its_end(self):
        root = tempfile.mkdtemp(prefix="sorvanta-wayland-")
        self.addCleanup(shutil.rmtree, root, True)
        media = folder(os.path.join(root, "media"), [("1.wav", tone, 0.5), ("2.avi", clip, 1.5)])
        runtime = os.path.join(root, "runtime")
        os.mkdir(runtime)
        weston = Weston(runtime)
        self.addCleanup(weston.stop)
        bus = SessionBus()
        self.addCleanup(bus.stop)
        client = BusClient(bus.address, screen_saver=True, portal="ok")
        self.addCleanup(client.close)

        env = bus.env()
        env.pop("DISPLAY", None)
        env.update(XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY=weston.socket, QT_QPA_PLATFORM="wayland",
                   WAYLAND_DEBUG="1")
        stderr = tempfile.TemporaryFile()
        proc = subprocess.Popen([BINARY], cwd=media, env=env, stdout=subprocess.DEVNULL, stderr=stderr)
        self.addCleanup(stderr.close)
        self.addCleanup(end_process, proc)
        client.wait_name(MPRIS_NAME)

        client.mpris("Play")
        # Each entry plays; after the last, "終了" waits with nothing playing.
        client.wait_change(0, lambda ch: ch.get("Metadata", {}).get("xesam:title") == "1.wav", what="1.wav")
        client.wait_change(0, lambda ch: ch.get("Metadata", {}).get("xesam:title") == "2.avi", what="2.avi")
        client.wait_change(0, lambda ch: ch.get("PlaybackStatus") == "Stopped", what="the end of the run")
        self.assertTrue(client.get("CanGoNext"))  # the run waits on its message
        # The video entry held the screen through the session bus, and let it go.
        client.wait_for(lambda: len(client.saver_calls) == 2 and len(client.portal_calls) == 2, 10,
                        "Inhibit and UnInhibit, Inhibit and Close")
        saver, portal = client.holds()
        self.assertEqual([c[0] for c in saver], ["Inhibit", "UnInhibit"])
        self.assertEqual([c[0] for c in portal], ["Inhibit", "Close"])
        self.assertTrue(balanced(saver, portal))
        self.assertEqual(client.get("DesktopEntry", interface=ROOT), "sorvanta")

        client.mpris("Quit", interface=ROOT)
        self.assertEqual(proc.wait(20), 0)
        stderr.seek(0)
        err = stderr.read().decode("utf-8", "replace")
        log = [line for line in err.splitlines() if PROTOCOL_LINE.match(line)]
        rest = "\n".join(line for line in err.splitlines() if not PROTOCOL_LINE.match(line))
        self.assertNotRegex(rest, r"(?i)wayland|qt\.qpa|could not|failed to", rest)

        toplevels = sent_to_toplevels(log)
        titled = {t["title"]: t for t in toplevels.values() if t.get("title") is not None}
        video = [t for title, t in titled.items() if title.startswith("-") and title.endswith("-")]
        self.assertEqual(len(titled), 2, titled)
        self.assertEqual(len(video), 1, titled)
        for title, t in titled.items():
            with self.subTest(window=title):
                self.assertEqual(t.get("app_id"), "sorvanta")
                self.assertTrue(t["min"] and t["min"] == t["max"], t)
                self.assertNotIn((0, 0), (t["min"][-1], t["max"][-1]), t)
        # The video window's size hints followed the clip (160 x 120 at 1x),
        # min and max always together.
        width, height = video[0]["max"][-1]
        self.assertTrue(160 <= width < 260 and 120 <= height < 220, video[0])


# A line of libwayland's protocol log, such as
# "[1234.567]  -> xdg_toplevel@24.set_min_size(160, 120)".
PROTOCOL_LINE = re.compile(r"^\[\s*\d+\.\d+\]")
REQUEST = re.compile(r"->\s+xdg_toplevel@(\d+)\.(set_app_id|set_title|set_min_size|set_max_size)\((.*)\)")


def sent_to_toplevels(log):
    """What the program asked of each xdg_toplevel: its last app_id and title,
    and every min and max size in order."""
    toplevels = {}
    for line in log:
        m = REQUEST.search(line)
        if not m:
            continue
        t = toplevels.setdefault(m.group(1), {"min": [], "max": []})
        request, args = m.group(2), m.group(3)
        if request in ("set_app_id", "set_title"):
            t[request[4:]] = args.strip().strip('"')
        else:
            t[request[4:7]].append(tuple(int(v) for v in args.split(",")))
    return toplevels


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
