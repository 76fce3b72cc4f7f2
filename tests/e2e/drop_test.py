"""End to end: drag and drop onto the playlist through real X drag-and-drop
exchanges. A small XDND source (the protocol a file manager speaks) drops
text/uri-lists on the playlist; a drag from the file list is made with the
pointer as a user makes it. The playlist is read back through the AT-SPI
bus, as a screen reader reads it, and a name that is not UTF-8 is proved to
have kept its bytes by playing it.

Usage: drop_test.py SORVANTA_BINARY
"""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

from Xlib import X
from Xlib import display as xdisplay
from Xlib.ext import xtest
from Xlib.protocol import event as xevent

from driver import Player  # noqa: E402
from e2e.accessibility_test import SessionBus, find_application, texts  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures", "make-media.sh")
BINARY = None

PLAYLIST_CENTRE = (248 + 68, 40 + 96)
FILE_ROW = (8 + 40, 136 + 1 + 6)  # the file list's first row
LATIN1_NAME = b"\xe9t\xe9.wav"  # not UTF-8
TEXT = texts()


class XdndSource:
    """The source side of an XDND exchange, offering one text/uri-list."""

    def __init__(self, display_name):
        self.d = xdisplay.Display(display_name)
        root = self.d.screen().root
        self.win = root.create_window(-10, -10, 1, 1, 0, 0, X.InputOnly, X.CopyFromParent)
        self.atom = {name: self.d.intern_atom(name) for name in (
            "XdndSelection", "XdndEnter", "XdndPosition", "XdndStatus", "XdndDrop", "XdndFinished",
            "XdndLeave", "XdndActionCopy", "text/uri-list", "TARGETS", "ATOM")}

    def close(self):
        self.d.close()

    def _send(self, target, kind, data):
        message = xevent.ClientMessage(window=target, client_type=self.atom[kind], data=(32, data))
        target.send_event(message, event_mask=X.NoEventMask)
        self.d.flush()

    def _next(self, deadline):
        while not self.d.pending_events():
            if time.monotonic() > deadline:
                raise TimeoutError("the drop target did not answer")
            select.select([self.d.fileno()], [], [], max(0.0, deadline - time.monotonic()))
        return self.d.next_event()

    def _answer(self, request, payload):
        targets = {self.atom["text/uri-list"]: (self.atom["text/uri-list"], 8, payload),
                   self.atom["TARGETS"]: (self.atom["ATOM"], 32, [self.atom["TARGETS"], self.atom["text/uri-list"]])}
        prop = request.property or request.target
        if request.target in targets:
            kind, fmt, value = targets[request.target]
            request.requestor.change_property(prop, kind, fmt, value)
        else:
            prop = X.NONE
        notify = xevent.SelectionNotify(time=request.time, requestor=request.requestor, selection=request.selection,
                                        target=request.target, property=prop)
        request.requestor.send_event(notify, event_mask=X.NoEventMask)
        self.d.flush()

    def drop(self, target_xid, x, y, uris, timeout=10):
        """Drags `uris` over root position (x, y) of the target window and
        drops them there if the target accepts. Returns (accepted, finished)."""
        payload = b"".join(u + b"\r\n" for u in uris)
        target = self.d.create_resource_object("window", target_xid)
        self.win.set_selection_owner(self.atom["XdndSelection"], X.CurrentTime)
        self._send(target, "XdndEnter", [self.win.id, 5 << 24, self.atom["text/uri-list"], 0, 0])
        self._send(target, "XdndPosition", [self.win.id, 0, (x << 16) | y, X.CurrentTime,
                                            self.atom["XdndActionCopy"]])
        deadline = time.monotonic() + timeout
        while True:
            e = self._next(deadline)
            if e.type == X.ClientMessage and e.client_type == self.atom["XdndStatus"]:
                accepted = bool(e.data[1][1] & 1)
                break
            if e.type == X.SelectionRequest:
                self._answer(e, payload)  # a target may look at the data before it decides
        if not accepted:
            self._send(target, "XdndLeave", [self.win.id, 0, 0, 0, 0])
            return False, False
        self._send(target, "XdndDrop", [self.win.id, 0, X.CurrentTime, 0, 0])
        while True:
            e = self._next(deadline)
            if e.type == X.SelectionRequest:
                self._answer(e, payload)
            elif e.type == X.ClientMessage and e.client_type == self.atom["XdndFinished"]:
                return True, bool(e.data[1][1] & 1)


def url(path):
    return b"file://" + urllib.parse.quote_from_bytes(path, safe=b"/").encode()


class Drops(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="sorvanta-e2e-drop-")
        media = os.path.join(self.root, "fixtures")
        subprocess.run(["sh", FIXTURES, media], check=True, stdout=subprocess.DEVNULL)
        self.dir = os.path.join(self.root, "media")
        os.makedirs(os.path.join(self.dir, "sub"))
        for name in ("b.wav", "A.WAV", ".hidden.wav", "sub/deep.wav"):
            shutil.copy(os.path.join(media, "tone.wav"), os.path.join(self.dir, name))
        open(os.path.join(self.dir, "notes.txt"), "w").close()
        self.latin1 = os.path.join(os.fsencode(self.root), LATIN1_NAME)
        shutil.copy(os.path.join(media, "tone.wav"), self.latin1)

        self.bus = SessionBus()
        self.addCleanup(self.bus.stop)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        os.environ.pop("DISPLAY", None)
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_drops_onto_the_playlist(self):
        import pyatspi
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        with Player(BINARY, self.dir, env=env) as p:
            app = find_application(pyatspi, "sorvanta", p.timeout)
            source = XdndSource(p.x.display)
            try:
                self.run_cases(p, app, source, pyatspi)
            finally:
                source.close()
            self.assertEqual(p.close(), 0)

    def run_cases(self, p, app, source, pyatspi):
        window = [w for w in app if w.getState().contains(pyatspi.STATE_SHOWING)][0]
        playlist = [c for c in pyatspi.findAllDescendants(window, lambda a: a.name == TEXT["PlaylistName"])][0]

        def entries():
            # Read again when the list changed while it was being read.
            while True:
                rows = [playlist.getChildAtIndex(i) for i in range(playlist.childCount)]
                if None not in rows and len(rows) == playlist.childCount:
                    return [row.name for row in rows]

        def drop(uris):
            x, y = p.main.x + PLAYLIST_CENTRE[0], p.main.y + PLAYLIST_CENTRE[1]
            return source.drop(p.main.xid, x, y, uris)

        def box_text():
            box = p.wait_message_box(timeout=30)
            for w in app:
                if w.getState().contains(pyatspi.STATE_SHOWING) and w != window:
                    return " ".join(a.name for a in pyatspi.findAllDescendants(
                        w, lambda a: a.getRole() == pyatspi.ROLE_LABEL) if a.name), box
            return "", box

        d = os.path.realpath(self.dir)
        # The table: what is dropped, what the playlist gains.
        cases = [
            ("files in the order given, any case", [url(os.fsencode(d) + b"/b.wav"),
                                                    url(os.fsencode(d) + b"/A.WAV")],
             [f"{d}/b.wav", f"{d}/A.WAV"]),
            ("non-media files are ignored", [url(os.fsencode(d) + b"/notes.txt")], []),
            ("a folder: its media files in list order, no hidden ones, not recursively",
             [url(os.fsencode(d))], [f"{d}/A.WAV", f"{d}/b.wav"]),
        ]
        for name, uris, added in cases:
            with self.subTest(name):
                before = entries()
                accepted, finished = drop(uris)
                self.assertTrue(accepted and finished)
                p.watch.pump(0.05)
                self.assertEqual(entries(), before + added)

        # A drag from the file list, with the pointer: adds that file.
        before = entries()
        self.drag(p, FILE_ROW, PLAYLIST_CENTRE)
        p.watch.wait_for(lambda: len(entries()) == len(before) + 1, 10, "the dragged file")
        self.assertEqual(entries(), before + [f"{d}/A.WAV"])

        # Delete in the playlist empties it entry by entry.
        while entries():
            count = len(entries())
            p.click_point((248 + 40, 40 + 1 + 6))
            p.watch.wait_for(lambda: p.watch.focus() == p.main.xid, p.timeout, "the main window's focus")
            p.watch.key("Delete")
            p.watch.wait_for(lambda: len(entries()) < count, 5, "Delete to remove an entry")

        # A name that is not UTF-8: it plays, so its bytes came through.
        self.assertEqual(drop([url(os.path.realpath(self.latin1))]), (True, True))
        self.assertEqual(len(entries()), 1)
        p.click("Button3")
        run_button = pyatspi.findDescendant(window, lambda a: a.description == TEXT["PlaylistRunDescription"])
        p.watch.wait_for(lambda: run_button.name == TEXT["RunningCaption"], p.timeout, "the playlist run to start")
        # During the playlist run the playlist refuses drops.
        self.assertEqual(drop([url(os.fsencode(d) + b"/b.wav")]), (False, False))
        self.assertEqual(len(entries()), 1)
        text, _ = box_text()
        self.assertEqual(text, TEXT["Finished"])
        p.dismiss_message_box()

    def drag(self, p, start, end, steps=12):
        d = p.watch.d
        x0, y0 = p.main.x + start[0], p.main.y + start[1]
        x1, y1 = p.main.x + end[0], p.main.y + end[1]
        xtest.fake_input(d, X.MotionNotify, x=x0, y=y0)
        xtest.fake_input(d, X.ButtonPress, 1)
        d.sync()
        for i in range(1, steps + 1):
            xtest.fake_input(d, X.MotionNotify, x=x0 + (x1 - x0) * i // steps, y=y0 + (y1 - y0) * i // steps)
            d.sync()
            p.watch.pump(0.03)
        xtest.fake_input(d, X.ButtonRelease, 1)
        d.sync()


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
