"""End to end: the real program on a private session bus and a private X
server, driven through MPRIS 2 as a desktop shell or a headset would, and
through the keyboard's media keys.

Usage: mpris_test.py SORVANTA_BINARY
"""

import os
import shutil
import sys
import tempfile
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
from desktop.bus import MPRIS_NAME, ROOT, BusClient, SessionBus  # noqa: E402
from desktop.desktop_fixtures import clip, folder, tone  # noqa: E402
from driver import Player  # noqa: E402
from Xlib import X  # noqa: E402
from Xlib.ext import xtest  # noqa: E402
import Xlib.keysymdef.xf86 as xf86  # noqa: E402

BINARY = None
ROOT_DIR = None
LONG = None   # three 20 s entries, the second named with a byte that is not UTF-8
SHORT = None  # one 0.5 s entry
VIDEO = None  # one 20 s video entry

ODD_NAME = b"2-caf\xe9.wav"
ODD_TITLE = "2-caf\ufffd.wav"

# Rows of the lists, in main-window client coordinates (left, top, row height).
FILE_LIST = (8, 136, 12)


def setUpModule():
    global ROOT_DIR, LONG, SHORT, VIDEO
    ROOT_DIR = tempfile.mkdtemp(prefix="sorvanta-mpris-")
    LONG = folder(os.path.join(ROOT_DIR, "long"), [("1.wav", tone, 20), (ODD_NAME, tone, 20), ("3.wav", tone, 20)])
    SHORT = folder(os.path.join(ROOT_DIR, "short"), [("1.wav", tone, 0.5)])
    VIDEO = folder(os.path.join(ROOT_DIR, "video"), [("1.avi", clip, 20)])


def tearDownModule():
    shutil.rmtree(ROOT_DIR, ignore_errors=True)


def url(directory, name):
    path = os.fsencode(os.path.realpath(directory)) + b"/" + os.fsencode(name)
    return "file://" + urllib.parse.quote(path, safe="/")


def click_file_row(p, index):
    left, top, height = FILE_LIST
    p.click_at(p.main, left + 40, top + 1 + index * height + height // 2)
    p.watch.pump(0.1)


class Session:
    """The program with a bus client watching it."""

    def __init__(self, case, cwd):
        self.bus = SessionBus()
        case.addCleanup(self.bus.stop)
        self.client = BusClient(self.bus.address)
        case.addCleanup(self.client.close)
        self.player = Player(BINARY, cwd, env=self.bus.env())
        case.addCleanup(self.player.stop)
        self.client.wait_name(MPRIS_NAME)

    def act(self, call):
        """Makes an MPRIS call; returns the number of announcements before it."""
        before = len(self.client.player_changes())
        self.client.mpris(call)
        return before


class MprisRuns(unittest.TestCase):
    """A table of calls during a folder run and a playlist run. Each row: the
    call, then the status, the entry's name (None: no entry) and whether
    next/previous can be used afterwards. A row whose state equals the one
    before it is a call that must change nothing."""

    FOLDER = [
        ("Next", "Stopped", None, False),      # idle: no ▶▶ to press
        ("Stop", "Stopped", None, False),
        ("Play", "Playing", "1.wav", True),    # idle, empty playlist: the folder run
        ("Next", "Playing", ODD_TITLE, True),
        ("Previous", "Playing", "1.wav", True),
        ("Play", "Playing", "1.wav", True),    # during a run: nothing to do
        ("Stop", "Stopped", None, False),
        ("PlayPause", "Playing", "1.wav", True),   # idle: starts the run
        ("PlayPause", "Paused", "1.wav", True),    # during a run: pauses...
        ("Pause", "Paused", "1.wav", True),
        ("PlayPause", "Playing", "1.wav", True),   # ...and resumes
        ("Pause", "Paused", "1.wav", True),
        ("Play", "Playing", "1.wav", True),
        ("Stop", "Stopped", None, False),
    ]
    PLAYLIST = [
        ("Play", "Playing", "3.wav", True),    # idle with a playlist: the playlist run
        ("Next", "Playing", "1.wav", True),
        ("Stop", "Stopped", None, False),
    ]

    def run_table(self, s, table, directory):
        state = ("Stopped", None, False)
        for call, status, title, movable in table:
            with self.subTest(call=call, before=state):
                before = s.act(call)
                if (status, title, movable) != state:
                    changed = s.client.wait_change(before, lambda ch: ch.get("PlaybackStatus") == status
                                                   or "Metadata" in ch, what=f"{call} to be announced")
                    # A pause or a resume is the same play: only the status changes.
                    self.assertEqual("Metadata" in changed, title != state[1], changed)
                props = s.client.get_all()
                self.assertEqual(props["PlaybackStatus"], status)
                self.assertEqual(props["CanGoNext"], movable)
                self.assertEqual(props["CanGoPrevious"], movable)
                self.assertEqual(props["CanPause"], movable)
                self.assertTrue(props["CanPlay"])
                meta = props["Metadata"]
                if title is None:
                    self.assertEqual(meta, {})
                else:
                    self.assertEqual(meta["xesam:title"], title)
                    name = ODD_NAME if title == ODD_TITLE else title
                    self.assertEqual(meta["xesam:url"], url(directory, name))
                    self.assertTrue(meta["mpris:trackid"].startswith("/"))
                # Stopping over the bus is the user's stop: no "終了".
                s.player.watch.pump(0.05)
                self.assertEqual(s.player.message_boxes(), [])
                state = (status, title, movable)

    def test_folder_run(self):
        s = Session(self, LONG)
        root = s.client.get_all(ROOT)
        self.assertEqual((root["Identity"], root["DesktopEntry"]), ("sorvanta", "sorvanta"))
        self.assertEqual((root["CanRaise"], root["CanQuit"], root["HasTrackList"]), (True, True, False))
        self.run_table(s, self.FOLDER, LONG)
        # Every announcement agreed with what was read after it.
        self.assertTrue(all(set(ch) <= {"PlaybackStatus", "Metadata", "CanGoNext", "CanGoPrevious", "CanPlay",
                                        "CanPause"} for ch in s.client.player_changes()))
        self.assertEqual(s.client.get("Volume"), 1.0)
        self.assertEqual(s.player.close(), 0)
        # With a bus to find, the program connects to it on a thread of its
        # own from its first moment; Qt must still take the program's own
        # thread for its main thread.
        s.player.stderr.seek(0)
        err = s.player.stderr.read().decode("utf-8", "replace")
        self.assertNotIn("main() thread", err)

    def test_playlist_run(self):
        s = Session(self, LONG)
        for row in (2, 0):  # 3.wav, then 1.wav
            click_file_row(s.player, row)
            s.player.click("Button1")
        # The clicks come over X and the calls over the bus, two channels the
        # program reads apart: on a busy machine a call could overtake the
        # last click, and the run would start with one entry. The window
        # answers a ping only once it has read every X event sent before it.
        self.assertIsNotNone(s.player.ping(30))
        self.run_table(s, self.PLAYLIST, LONG)
        self.assertEqual(s.player.close(), 0)

    def test_next_past_the_last_entry_ends_the_run_with_its_message(self):
        s = Session(self, LONG)
        s.act("Play")
        for name in (ODD_TITLE, "3.wav"):
            before = s.act("Next")
            s.client.wait_change(before, lambda ch: ch.get("Metadata", {}).get("xesam:title") == name)
        before = s.act("Next")
        s.player.wait_message_box()
        # Under "終了" nothing plays, but the run is not over until OK.
        self.assertEqual(s.client.get("PlaybackStatus"), "Stopped")
        s.player.dismiss_message_box()
        s.client.wait_change(before, lambda ch: ch.get("CanGoNext") is False)
        self.assertEqual(s.client.get("Metadata"), {})

    def test_raise_brings_the_main_window_over_the_video_window(self):
        s = Session(self, VIDEO)
        p = s.player
        root = p.watch.root

        def main_on_top():
            order = [w.id for w in root.query_tree().children]  # bottom to top
            form2 = p.video_window()
            return order.index(p.main.xid) > order.index(form2.xid)

        s.act("Play")
        p.watch.wait_for(lambda: p.video_window() and p.video_window().mapped, 20, "the video window")
        self.assertFalse(main_on_top())
        s.client.mpris("Raise", interface=ROOT)
        p.watch.wait_for(main_on_top, 10, "the main window to come to the front")
        self.assertEqual(s.client.get("PlaybackStatus"), "Playing")
        self.assertEqual(p.close(), 0)

    def test_quit_closes_the_program(self):
        s = Session(self, SHORT)
        s.client.mpris("Quit", interface=ROOT)
        self.assertEqual(s.player.proc.wait(20), 0)


MEDIA_KEYS = [
    # key, status afterwards, entry
    ("AudioPlay", "Playing", "1.wav"),
    ("AudioNext", "Playing", ODD_TITLE),
    ("AudioPrev", "Playing", "1.wav"),
    ("AudioPause", "Paused", "1.wav"),
    ("AudioPlay", "Playing", "1.wav"),   # the play key is play/pause
    ("AudioPlay", "Paused", "1.wav"),
    ("AudioStop", "Stopped", None),
    ("AudioPlay", "Playing", "1.wav"),
]


class MediaKeys(unittest.TestCase):
    def press(self, p, key):
        code = p.watch.d.keysym_to_keycode(getattr(xf86, "XK_XF86_" + key))
        xtest.fake_input(p.watch.d, X.KeyPress, code)
        xtest.fake_input(p.watch.d, X.KeyRelease, code)
        p.watch.d.sync()

    def test_media_keys_act_while_the_player_has_the_focus(self):
        s = Session(self, LONG)
        p = s.player
        click_file_row(p, 0)
        p.watch.wait_for(lambda: p.watch.focus() == p.main.xid, 10, "the main window to take the focus")
        for key, status, title in MEDIA_KEYS:
            with self.subTest(key=key):
                before = len(s.client.player_changes())
                self.press(p, key)
                s.client.wait_change(before, lambda ch: "Metadata" in ch or "PlaybackStatus" in ch,
                                     what=f"{key} to act")
                self.assertEqual(s.client.get("PlaybackStatus"), status)
                self.assertEqual(s.client.get("Metadata").get("xesam:title"), title)
        self.assertEqual(p.close(), 0)


class WithoutMpris(unittest.TestCase):
    """With no session bus, or the name taken, the player works as before and
    says nothing about it."""

    def run_short_folder(self, env):
        with Player(BINARY, SHORT, env=env) as p:
            p.click("Button4")
            p.dismiss_message_box()  # "終了"
            self.assertEqual(p.close(), 0)
            p.stderr.seek(0)
            err = p.stderr.read().decode("utf-8", "replace")
            self.assertNotRegex(err.lower(), "d-?bus|mpris|screensaver", err)

    def test_without_a_bus_or_with_the_name_taken(self):
        base = dict(os.environ)
        base.pop("DBUS_SESSION_BUS_ADDRESS", None)
        nowhere = os.path.join(ROOT_DIR, "no-bus-here")
        for case in ("no address", "an address with no bus", "name taken"):
            with self.subTest(case=case):
                env = dict(base)
                if case == "an address with no bus":
                    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + nowhere
                if case != "name taken":
                    self.run_short_folder(env)
                    continue
                with SessionBus() as bus:
                    client = BusClient(bus.address)
                    try:
                        self.assertTrue(client.own(MPRIS_NAME))
                        mine = client.owner(MPRIS_NAME)
                        self.run_short_folder(bus.env(env))
                        self.assertEqual(client.owner(MPRIS_NAME), mine)
                    finally:
                        client.close()


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
