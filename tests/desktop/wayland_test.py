"""End to end under Wayland: the real program in a headless weston, a folder
run with a video entry played to its end. A headless compositor takes no
input from outside, so the run is driven over MPRIS on a private session
bus, and the screen-saver stand-in on that bus sees the video hold the
screen.

Usage: wayland_test.py SORVANTA_BINARY
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
from desktop.bus import MPRIS_NAME, ROOT, BusClient, SessionBus  # noqa: E402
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
        client = BusClient(bus.address, screen_saver=True)
        self.addCleanup(client.close)

        env = bus.env()
        env.pop("DISPLAY", None)
        env.update(XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY=weston.socket, QT_QPA_PLATFORM="wayland")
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
        calls = client.wait_for(lambda: len(client.saver_calls) == 2 and list(client.saver_calls), 10,
                                "Inhibit and UnInhibit")
        self.assertEqual([c[0] for c in calls], ["Inhibit", "UnInhibit"])

        client.mpris("Quit", interface=ROOT)
        self.assertEqual(proc.wait(20), 0)
        stderr.seek(0)
        err = stderr.read().decode("utf-8", "replace")
        self.assertNotRegex(err, r"(?i)wayland|qt\.qpa|could not|failed to", err)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
