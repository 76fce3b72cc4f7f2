"""Drives the real program in a private X server: starts it in a directory,
clicks its controls where the main window's layout (forms/Unit1.ui) puts
them, recognises its message boxes and video window by their X windows, and
reads what /proc tells about the process."""

import os
import subprocess
import tempfile
import time

from . import layout
from .xsession import Watcher, XServer, end_process

MAIN_TITLE = layout.MAIN_TITLE
# The centre of every control of the main window, in layout pixels.
CONTROLS = {name: layout.centre(name) for name in layout.GEOMETRY}


class Player:
    def __init__(self, binary, cwd, env=None, timeout=20, scale=1, server=None,
                 title=MAIN_TITLE, size=layout.MAIN_SIZE, platform="xcb"):
        """Starts `binary` in `cwd` and waits for its main window: a window
        titled `title` of `size` (in the program's units).

        binary: the program, or a command line (a list) that starts it, such
        as Wine with a Windows build.
        platform: the Qt platform plugin to ask for; None leaves the choice
        to the program (a Windows build has only its own).

        scale: the Qt scale factor to run the program at; the main window
        and every click position grow with it.
        server: an XServer to share (left running by stop()); by default the
        player starts one of its own."""
        self.timeout = timeout
        self.scale = scale
        self.title = title
        self.size = size
        self.own_server = server is None
        self.x = server or XServer(width=int(1280 * max(1, scale)), height=int(1024 * max(1, scale)))
        environment = dict(os.environ if env is None else env)
        environment["QT_SCALE_FACTOR"] = f"{scale:g}"
        environment["DISPLAY"] = self.x.display
        environment.pop("WAYLAND_DISPLAY", None)
        if platform is not None:
            environment["QT_QPA_PLATFORM"] = platform
        self.watch = self.proc = None
        self.stderr = tempfile.TemporaryFile()
        try:
            self.watch = Watcher(self.x.display)
            self.started = time.monotonic()
            command = list(binary) if isinstance(binary, (list, tuple)) else [binary]
            self.proc = subprocess.Popen(command, cwd=cwd, env=environment,
                                         stdout=subprocess.DEVNULL, stderr=self.stderr)
            self.main = self.watch.wait_for(self._main_window, timeout, "the main window")
        except BaseException:
            self.stop()  # no caller holds this player yet to stop it
            raise
        # From the start to the map event, as it arrived.
        self.mapped_after = self.watch.mapped_at(self.main.xid) - self.started

    def _main_window(self):
        if self.proc.poll() is not None:
            raise RuntimeError(f"the program exited with {self.proc.returncode} before its window appeared")
        for w in self.watch.mapped(self.title):
            if (w.width, w.height) == self.scaled(*self.size):
                return w
        return None

    def scaled(self, width, height):
        """A size in the program's units as X sees it (Qt rounds half up)."""
        return int(width * self.scale + 0.5), int(height * self.scale + 0.5)

    # -- the process -----------------------------------------------------------

    def alive(self):
        return self.proc.poll() is None

    def proc_stats(self):
        """Resident memory (KiB), threads and open descriptors of the program."""
        pid = self.proc.pid
        rss = 0
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
        return {"rss_kb": rss, "threads": len(os.listdir(f"/proc/{pid}/task")),
                "fds": len(os.listdir(f"/proc/{pid}/fd"))}

    def ping(self, timeout=15.0):
        """Seconds until the main window answered a ping; None when it did not.
        The longest answer so far is kept in `longest_ping`."""
        latency = self.watch.ping(self.main.xid, timeout, self.alive)
        if latency is not None:
            self.longest_ping = max(self.longest_ping, latency)
        return latency

    longest_ping = 0.0

    # -- input -----------------------------------------------------------------

    def click(self, control, button=1):
        """A click on the centre of a control of the main window."""
        self.click_point(CONTROLS[control], button)

    def click_point(self, point, button=1):
        """A click at a point of the main window's client area, in layout
        pixels (scaled like the window)."""
        dx, dy = self.scaled(*point)
        self.watch.click(self.main.x + dx, self.main.y + dy, button)

    def click_at(self, window, dx, dy):
        """A click at a point of a window, in screen pixels."""
        self.watch.click(window.x + dx, window.y + dy)

    def click_row(self, lst, index, double=False):
        """A click on a row of a browsing list (layout.DIR_LIST, FILE_LIST,
        PLAYLIST); two for a double click."""
        point = layout.row_point(lst, index)
        self.click_point(point)
        if double:
            self.click_point(point)

    def open_directory_row(self, index):
        """Opens a row of the directory list (a double click)."""
        self.click_row(layout.DIR_LIST, index, double=True)
        self.wait(0.05)

    def key_combo(self, *names):
        self.watch.key(*names)

    def wait(self, seconds):
        """Handles X events for exactly `seconds`."""
        self.watch.wait(seconds)

    def focus(self):
        return self.watch.focus()

    # -- message boxes ---------------------------------------------------------

    def message_boxes(self):
        return [w for w in self.watch.mapped(self.title) if w.xid != self.main.xid and w.width > 40]

    def box_up(self):
        self.watch.pump(0.0)
        return bool(self.message_boxes())

    def wait_box(self, timeout):
        """Waits for a message box; True when one is up, False when none came
        in time or the program died."""
        deadline = time.monotonic() + timeout
        while not self.message_boxes():
            left = deadline - time.monotonic()
            if left <= 0 or not self.alive():
                return False
            self.watch.pump(min(left, 0.05))
        return True

    def wait_message_box(self, timeout=None):
        return self.watch.wait_for(lambda: (self.message_boxes() or [None])[0], timeout or self.timeout,
                                   "a message box")

    def _close_box(self, box, key):
        def gone():
            w = self.watch.windows.get(box.xid)
            return w is None or not w.mapped

        # Keys go to the focused window: wait until the box has the focus.
        # A box that goes away by itself meanwhile (an Escape that was on its
        # way) is fine too.
        self.watch.wait_for(lambda: gone() or self.watch.focus() == box.xid, self.timeout,
                            "the message box to take focus")
        if not gone():
            self.watch.key(key)
        self.watch.wait_for(gone, self.timeout, "the message box to close")
        return box

    def dismiss_message_box(self, key="Return"):
        """Waits for a message box and closes it with `key`, as a user would."""
        return self._close_box(self.wait_message_box(), key)

    def dismiss(self):
        """Closes the message box that is up, if any (Return)."""
        boxes = self.message_boxes()
        if boxes:
            self._close_box(boxes[0], "Return")

    # -- the video window ------------------------------------------------------

    def video_window(self):
        for w in self.watch.windows.values():
            if w.title == "Form2" or (w.title.startswith("-") and w.title.endswith("-")):
                return w
        return None

    def video_log(self):
        """The video window's changes, in order: (event, title, width, height)."""
        form2 = self.video_window()
        return [(what, w.title, w.width, w.height) for _, what, w in self.watch.log
                if form2 is not None and w.xid == form2.xid]

    def move(self, window, x, y):
        """Moves a window, as a user dragging it would."""
        win = self.watch.d.create_resource_object("window", window.xid)
        win.configure(x=x, y=y)
        self.watch.d.sync()
        self.watch.wait_for(lambda: (window.x, window.y) == (x, y), self.timeout, "the window to move")

    def clear_video_window(self):
        """Moves the video window off the main window's buttons when it is up."""
        video = self.video_window()
        if video is not None and video.mapped and video.x < 700:
            self.move(video, 700, 500)

    # -- ending ----------------------------------------------------------------

    def close(self):
        """Ends the program the way a user does, and returns its exit code
        (None when it had to be ended by a signal)."""
        if self.proc.poll() is None:
            self.watch.close_window(self.main.xid)
            try:
                self.proc.wait(self.timeout)
            except subprocess.TimeoutExpired:
                end_process(self.proc)
                return None
        return self.proc.returncode

    def stop(self):
        if self.proc is not None:
            end_process(self.proc)
        self.stderr.close()
        if self.watch is not None:
            self.watch.close()
        if self.own_server:
            self.x.stop()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
