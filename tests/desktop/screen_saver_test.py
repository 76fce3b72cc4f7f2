"""End to end: the screen is kept on while a video entry plays, and only then.

The X side runs the real program under Xvfb with a 2 s screen-saver timeout
and reads the saver's state (MIT-SCREEN-SAVER). The session-bus side stands
in for the desktop's org.freedesktop.ScreenSaver and the desktop portal's
Inhibit on a private bus and records each hold and its release.

Usage: screen_saver_test.py SORVANTA_BINARY
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
import signal  # noqa: E402

from desktop.bus import MPRIS_NAME, ROOT, BusClient, SessionBus, balanced  # noqa: E402
from desktop.desktop_fixtures import clip, folder, tone  # noqa: E402
from driver import Player  # noqa: E402
from Xlib import X  # noqa: E402
from Xlib.ext import screensaver  # noqa: E402

BINARY = None
ROOT_DIR = None
SAVER_TIMEOUT = 2  # seconds of no input before the saver comes on


def setUpModule():
    global ROOT_DIR
    ROOT_DIR = tempfile.mkdtemp(prefix="sorvanta-saver-")


def tearDownModule():
    shutil.rmtree(ROOT_DIR, ignore_errors=True)


def garbage(path, _seconds):
    with open(path, "wb") as f:
        f.write(b"\0not a video\0" * 300)


class Session:
    def __init__(self, case, entries, portal=None):
        self.dir = folder(tempfile.mkdtemp(dir=ROOT_DIR), entries)
        self.bus = SessionBus()
        case.addCleanup(self.bus.stop)
        self.client = BusClient(self.bus.address, screen_saver=True, portal=portal)
        case.addCleanup(self.client.close)
        self.player = Player(BINARY, self.dir, env=self.bus.env())
        case.addCleanup(self.player.stop)
        self.client.wait_name(MPRIS_NAME)
        d = self.player.watch.d
        d.set_screen_saver(SAVER_TIMEOUT, 0, X.DefaultBlanking, X.DefaultExposures)
        d.sync()

    def saver_on(self):
        info = self.player.watch.root.screensaver_query_info()
        return info.state == screensaver.StateOn

    def wait_saver(self, on, timeout):
        deadline = time.monotonic() + timeout
        while self.saver_on() != on:
            if time.monotonic() > deadline:
                raise TimeoutError(f"the screen saver never went {'on' if on else 'off'}")
            self.player.watch.pump(0.05)

    def wait_entry(self, title, timeout=20):
        self.client.wait_for(lambda: any(ch.get("Metadata", {}).get("xesam:title") == title
                                         for ch in self.client.player_changes()), timeout, f"{title} to play")

    def calls(self):
        with self.client.lock:
            return list(self.client.saver_calls)


class ScreenSaver(unittest.TestCase):
    def test_on_while_idle_and_during_audio_off_during_video_on_again_after_the_run(self):
        s = Session(self, [("1.wav", tone, 3.5), ("2.avi", clip, 2.5)])
        s.wait_saver(True, SAVER_TIMEOUT + 4)          # idle
        s.player.click("Button4")                      # the click is input: the saver goes off
        s.wait_saver(False, 2)
        s.wait_entry("1.wav")
        s.wait_saver(True, SAVER_TIMEOUT + 3)          # an audio entry does not hold the screen
        s.wait_entry("2.avi")
        s.wait_saver(False, 1)                         # a video entry wakes it...
        ended = len(s.client.player_changes())
        while not s.client.player_changes()[ended:]:   # ...and keeps it off to its end
            self.assertFalse(s.saver_on(), "the screen saver came on during the video entry")
            s.player.watch.pump(0.05)
        self.assertEqual(s.client.get("PlaybackStatus"), "Stopped")
        s.player.wait_message_box()                    # "終了"
        s.wait_saver(True, SAVER_TIMEOUT + 3)          # free again after the run
        calls = s.calls()
        self.assertEqual([c[0] for c in calls], ["Inhibit", "UnInhibit"], calls)
        self.assertEqual(calls[0][1], "sorvanta")
        self.assertEqual(calls[1][1], calls[0][3])     # released with the cookie it got
        s.player.dismiss_message_box()
        self.assertEqual(s.player.close(), 0)

    # How a held screen is let go: (case, entries, what ends the video, wait
    # for the end). Every row also runs with a stand-in of the desktop
    # portal; the last with one that refuses every call.
    RELEASES = [
        ("the next entry is audio", [("1.avi", clip, 1.5), ("2.wav", tone, 20)], None, "2.wav", "ok"),
        ("the run halts", [("1.avi", clip, 1.5), ("2.avi", garbage, 0)], None, "box", "ok"),
        ("the run is stopped", [("1.avi", clip, 20)], "Stop", None, "ok"),
        ("the program quits", [("1.avi", clip, 20)], "Quit", None, "ok"),
        ("the program is terminated (SIGTERM)", [("1.avi", clip, 20)], "SIGTERM", None, "ok"),
        ("the portal refuses", [("1.avi", clip, 20)], "Stop", None, "error"),
    ]

    def test_each_hold_is_released(self):
        for case, entries, call, until, portal in self.RELEASES:
            with self.subTest(case=case):
                s = Session(self, entries, portal)
                c = s.client
                s.client.mpris("Play")
                s.wait_entry("1.avi")
                c.wait_for(lambda: len(c.saver_calls) == 1 and len(c.portal_calls) == 1, 10, "Inhibit")
                if call == "Quit":
                    c.mpris(call, interface=ROOT)
                    self.assertEqual(s.player.proc.wait(20), 0)
                elif call == "SIGTERM":
                    s.player.proc.send_signal(signal.SIGTERM)
                    self.assertEqual(s.player.proc.wait(20), 0)
                elif call:
                    c.mpris(call)
                elif until == "box":
                    s.player.wait_message_box()
                else:
                    s.wait_entry(until)
                granted = portal == "ok"
                c.wait_for(lambda: len(c.saver_calls) >= 2 and len(c.portal_calls) >= 1 + granted, 10,
                           "UnInhibit and Close")
                saver, portals = c.holds()
                self.assertEqual(saver[1], ("UnInhibit", saver[0][3]), saver)
                self.assertEqual(len(saver), 2, saver)
                inhibit = portals[0]
                self.assertEqual((inhibit[0], inhibit[1], inhibit[2]), ("Inhibit", "", 8), portals)
                self.assertEqual(inhibit[3], "動画を再生しています")
                if granted:
                    self.assertEqual(portals[1], ("Close", inhibit[4]), portals)
                self.assertEqual(len(portals), 1 + granted, portals)
                self.assertTrue(balanced(saver, portals))
                if call not in ("Quit", "SIGTERM") and until != "box":
                    self.assertEqual(s.player.close(), 0)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
