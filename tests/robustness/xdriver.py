"""What the robustness runs of the real program need beyond tests/e2e/player.py:

  * ping(): an _NET_WM_PING round trip to the main window. Qt answers it from
    its event loop, so the time it takes is how long the window thread was
    kept from its events (a frozen window never answers);
  * FileWatch: which files of a directory any process opened (inotify, through
    ctypes), in order: the entry a run is on, and proof that a file was never
    opened;
  * proc_stats(): resident memory, threads and open descriptors of the player;
  * keys with modifiers, double clicks, rows of the browsing lists.

Needs Debian's /usr/bin/python3 with python3-xlib, like tests/e2e.
"""

import ctypes
import ctypes.util
import os
import select
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from Xlib import X, XK  # noqa: E402
from Xlib.ext import xtest  # noqa: E402
from Xlib.protocol import event as xevent  # noqa: E402

from player import Player  # noqa: E402

# Rows of the browsing lists, in main-window client coordinates:
# (left, top, row height); the lists have a 1-pixel frame.
DIR_LIST = (8, 32, 16)
FILE_LIST = (8, 136, 12)
PLAYLIST = (248, 40, 12)
FRAME = 1


def row_point(lst, index):
    left, top, height = lst
    return left + 40, top + FRAME + index * height + height // 2


class FileWatch:
    """Names in one directory opened by anyone since the watch began."""

    IN_OPEN = 0x20
    IN_NONBLOCK = 0o4000
    IN_CLOEXEC = 0o2000000

    def __init__(self, directory):
        libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.fd = libc.inotify_init1(self.IN_NONBLOCK | self.IN_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if libc.inotify_add_watch(self.fd, os.fsencode(directory), self.IN_OPEN) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")
        self.opened = []  # names (bytes) in order; the directory itself is left out

    def poll(self):
        """Reads what has happened; returns the names opened since the last poll."""
        new = []
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                break
            at = 0
            while at < len(data):
                _, _, _, length = struct.unpack_from("iIII", data, at)
                name = data[at + 16:at + 16 + length].rstrip(b"\0")
                at += 16 + length
                if name:
                    new.append(name)
        self.opened += new
        return new

    def close(self):
        os.close(self.fd)


class Driver(Player):
    """The player in its own X server, with a liveness probe."""

    def __init__(self, binary, cwd, env=None, timeout=20):
        super().__init__(binary, cwd, env=env, timeout=timeout)
        d = self.watch.d
        # Qt sends its ping replies to the root window with this mask.
        self.watch.root.change_attributes(event_mask=X.SubstructureNotifyMask | X.StructureNotifyMask)
        self._protocols = d.intern_atom("WM_PROTOCOLS")
        self._ping = d.intern_atom("_NET_WM_PING")
        self._pongs = set()
        self._stamp = 1
        self.longest_ping = 0.0
        handle = self.watch._handle

        def handle_with_pongs(e):
            if e.type == X.ClientMessage and e.client_type == self._protocols and e.data[1][0] == self._ping:
                self._pongs.add(e.data[1][1])
            else:
                handle(e)

        self.watch._handle = handle_with_pongs

    # -- liveness --------------------------------------------------------------

    def alive(self):
        return self.proc.poll() is None

    def ping(self, timeout=15.0):
        """Seconds until the main window answered a ping; None when it did not."""
        self._stamp += 1
        stamp = self._stamp
        win = self.watch.d.create_resource_object("window", self.main.xid)
        message = xevent.ClientMessage(window=win, client_type=self._protocols,
                                       data=(32, [self._ping, stamp, self.main.xid, 0, 0]))
        start = time.monotonic()
        win.send_event(message, event_mask=X.NoEventMask)
        self.watch.d.sync()
        while stamp not in self._pongs:
            left = timeout - (time.monotonic() - start)
            if left <= 0 or not self.alive():
                return None
            self.watch.pump(min(left, 0.05))
        latency = time.monotonic() - start
        self.longest_ping = max(self.longest_ping, latency)
        return latency

    def proc_stats(self):
        pid = self.proc.pid
        rss = 0
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
        return {"rss_kb": rss, "threads": len(os.listdir(f"/proc/{pid}/task")),
                "fds": len(os.listdir(f"/proc/{pid}/fd"))}

    # -- input -----------------------------------------------------------------------

    def key_combo(self, *names):
        d = self.watch.d
        codes = [d.keysym_to_keycode(XK.string_to_keysym(n)) for n in names]
        for c in codes:
            xtest.fake_input(d, X.KeyPress, c)
        for c in reversed(codes):
            xtest.fake_input(d, X.KeyRelease, c)
        d.sync()

    def click_row(self, lst, index, double=False):
        x, y = row_point(lst, index)
        self.click_at(self.main, x, y)
        if double:
            self.click_at(self.main, x, y)

    def open_directory_row(self, index):
        """Opens a row of the directory list (a double click)."""
        self.click_row(DIR_LIST, index, double=True)
        self.wait(0.05)

    def wait(self, seconds):
        """Handles X events for exactly `seconds` (the watcher's pump returns
        as soon as something arrived)."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            self.watch.pump(left)

    def focus(self):
        """The tracked top-level window that has the keyboard focus, or None."""
        self.watch.pump(0.02)
        try:
            win = self.watch.d.get_input_focus().focus
            while win is not None and not isinstance(win, int):
                if win.id in self.watch.windows:
                    return win.id
                parent = win.query_tree().parent
                if isinstance(parent, int) or parent is None or parent.id in (0, self.watch.root.id):
                    return None
                win = parent
        except Exception:
            return None
        return None

    def box_up(self):
        self.watch.pump(0.0)
        return bool(self.message_boxes())

    def wait_box(self, timeout):
        """Waits for a message box; True when one is up."""
        deadline = time.monotonic() + timeout
        while not self.message_boxes():
            left = deadline - time.monotonic()
            if left <= 0 or not self.alive():
                return False
            self.watch.pump(min(left, 0.05))
        return True

    def dismiss(self):
        """Closes the message box that is up (Return, as a user would); a box
        that goes away by itself meanwhile (an Escape that was on its way) is
        fine too."""
        boxes = self.message_boxes()
        if not boxes:
            return
        box = boxes[0]

        def gone():
            w = self.watch.windows.get(box.xid)
            return w is None or not w.mapped

        # Keys go to the focused window: wait until the box has the focus.
        self.watch.wait_for(lambda: gone() or self.focus() == box.xid, self.timeout,
                            "the message box to take focus")
        if not gone():
            self.watch.key("Return")
        self.watch.wait_for(gone, self.timeout, "the message box to close")

    def clear_video_window(self):
        """Moves the video window off the main window's buttons when it is up."""
        video = self.video_window()
        if video is not None and video.mapped and video.x < 700:
            self.move(video, 700, 500)
