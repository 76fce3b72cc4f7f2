"""Drives the real program in a private X server: starts it in a directory,
clicks its controls where the main window lays them out, and recognises its
message boxes and video window by their X windows."""

import os
import subprocess
import tempfile
import time

from xsession import Watcher, XServer, end_process

MAIN_TITLE = "sorvanta"
MAIN_POS = (271, 109)
# Centre of each control in the main window's client area.
CONTROLS = {
    "Button1": (160 + 36, 96 + 12),
    "Button2": (160 + 36, 128 + 12),
    "Button3": (280 + 37, 240 + 12),
    "Button4": (40 + 37, 240 + 12),
    "Button5": (312 + 16, 8 + 12),
    "Button6": (352 + 16, 8 + 12),
    "BitBtn1": (360 + 16, 240 + 16),
    "BitBtn2": (240 + 16, 240 + 16),
    "BitBtn3": (120 + 16, 240 + 16),
    "BitBtn4": (0 + 16, 240 + 16),
    "ComboBox1": (152 + 24, 176 + 10),
}


class Player:
    def __init__(self, binary, cwd, env=None, timeout=20, scale=1):
        """scale: the Qt scale factor to run the program at; the main window
        and every click position grow with it."""
        self.timeout = timeout
        self.scale = scale
        self.x = XServer(width=int(1280 * max(1, scale)), height=int(1024 * max(1, scale)))
        environment = dict(os.environ if env is None else env)
        environment["QT_SCALE_FACTOR"] = f"{scale:g}"
        environment["DISPLAY"] = self.x.display
        environment.pop("WAYLAND_DISPLAY", None)
        environment["QT_QPA_PLATFORM"] = "xcb"
        self.watch = Watcher(self.x.display)
        self.started = time.monotonic()
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([binary], cwd=cwd, env=environment,
                                     stdout=subprocess.DEVNULL, stderr=self.stderr)
        try:
            self.main = self.watch.wait_for(self._main_window, timeout, "the main window")
        except BaseException:
            self.stop()  # no caller holds this player yet to stop it
            raise
        self.mapped_after = time.monotonic() - self.started

    def _main_window(self):
        for w in self.watch.mapped(MAIN_TITLE):
            if (w.width, w.height) == self.scaled(393, 279):
                return w
        return None

    def scaled(self, width, height):
        """A size in the program's units as X sees it (Qt rounds half up)."""
        return int(width * self.scale + 0.5), int(height * self.scale + 0.5)

    def click(self, control, button=1):
        self.click_point(CONTROLS[control], button)

    def click_point(self, point, button=1):
        """A click at a point of the main window's client area, in layout
        pixels (scaled like the window)."""
        dx, dy = self.scaled(*point)
        self.watch.click(self.main.x + dx, self.main.y + dy, button)

    def click_at(self, window, dx, dy):
        self.watch.click(window.x + dx, window.y + dy)

    def message_boxes(self):
        return [w for w in self.watch.mapped(MAIN_TITLE) if w.xid != self.main.xid and w.width > 40]

    def wait_message_box(self, timeout=None):
        return self.watch.wait_for(lambda: (self.message_boxes() or [None])[0], timeout or self.timeout,
                                   "a message box")

    def dismiss_message_box(self, key="Return"):
        box = self.wait_message_box()
        # Keys go to the focused window: wait until the box has the focus.
        self.watch.wait_for(lambda: self.watch.focus() == box.xid, self.timeout, "the message box to take focus")
        self.watch.key(key)
        self.watch.wait_for(lambda: not self.watch.windows.get(box.xid) or not self.watch.windows[box.xid].mapped,
                            self.timeout, "the message box to close")
        return box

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

    def close(self):
        """Ends the program the way a user does, and returns its exit code."""
        if self.proc.poll() is None:
            self.watch.close_window(self.main.xid)
            try:
                self.proc.wait(self.timeout)
            except subprocess.TimeoutExpired:
                self.proc.terminate()
                self.proc.wait(10)
                return None
        return self.proc.returncode

    def stop(self):
        end_process(self.proc)
        self.stderr.close()
        self.watch.d.close()
        self.x.stop()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
