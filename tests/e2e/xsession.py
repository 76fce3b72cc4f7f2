"""A private X server and a watcher of its top-level windows, for end-to-end
tests of the real program.

The watcher follows the X events of every top-level window (mapped,
unmapped, resized, retitled) instead of polling, so a test waits exactly as
long as the program takes. Clicks and keys go through the XTEST extension,
as a user's would.
"""

import os
import select
import subprocess
import time

from Xlib import X, XK, display
from Xlib.ext import xtest


def end_process(proc, grace=10):
    """Ends a process started here: SIGTERM, then SIGKILL after `grace` s."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class XServer:
    """Xvfb on a free display number, ended by its own PID."""

    def __init__(self, width=1280, height=1024):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_fd], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                self.stop()
                raise RuntimeError("Xvfb did not start")
            chunk = os.read(read_fd, 64)
            if not chunk:
                self.stop()
                raise RuntimeError("Xvfb exited")
            number += chunk
        os.close(read_fd)
        self.display = ":" + number.decode().strip()

    def stop(self):
        end_process(self.proc)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class Window:
    def __init__(self, xid):
        self.xid = xid
        self.mapped = False
        self.title = ""
        self.x = self.y = self.width = self.height = 0

    def __repr__(self):
        state = "mapped" if self.mapped else "unmapped"
        return f"<{self.xid:#x} {self.title!r} {self.width}x{self.height}+{self.x}+{self.y} {state}>"


class Watcher:
    """Keeps the state of every top-level window and a log of its changes."""

    def __init__(self, display_name):
        self.d = display.Display(display_name)
        self.root = self.d.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.net_wm_name = self.d.intern_atom("_NET_WM_NAME")
        self.utf8 = self.d.intern_atom("UTF8_STRING")
        self.windows = {}
        self.log = []  # (seconds, event, Window copy)
        self.start = time.monotonic()
        for child in self.root.query_tree().children:
            self._track(child.id)

    def _track(self, xid):
        if xid in self.windows:
            return self.windows[xid]
        w = Window(xid)
        self.windows[xid] = w
        win = self.d.create_resource_object("window", xid)
        try:
            win.change_attributes(event_mask=X.PropertyChangeMask | X.StructureNotifyMask)
            g = win.get_geometry()
            w.x, w.y, w.width, w.height = g.x, g.y, g.width, g.height
            w.mapped = win.get_attributes().map_state == X.IsViewable
            w.title = self._title(win)
        except Exception:
            pass
        return w

    def _title(self, win):
        try:
            prop = win.get_full_property(self.net_wm_name, self.utf8)
            if prop is not None:
                value = prop.value
                return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)
            name = win.get_wm_name()
            return name if isinstance(name, str) else (name or b"").decode("latin-1")
        except Exception:
            return ""

    def _note(self, what, w):
        snapshot = Window(w.xid)
        snapshot.__dict__.update(w.__dict__)
        self.log.append((time.monotonic() - self.start, what, snapshot))

    def pump(self, timeout):
        """Handles X events for up to `timeout` seconds (returns early once one arrived)."""
        deadline = time.monotonic() + timeout
        handled = False
        while True:
            while self.d.pending_events():
                self._handle(self.d.next_event())
                handled = True
            if handled:
                return
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return
            select.select([self.d.fileno()], [], [], remaining)

    def _handle(self, e):
        if e.type == X.CreateNotify and e.parent == self.root:
            w = self._track(e.window.id)
            w.x, w.y, w.width, w.height = e.x, e.y, e.width, e.height
        elif e.type == X.MapNotify and e.window.id in self.windows:
            w = self.windows[e.window.id]
            if not w.mapped:
                w.mapped = True
                w.title = self._title(e.window)
                self._note("map", w)
        elif e.type == X.UnmapNotify and e.window.id in self.windows:
            w = self.windows[e.window.id]
            if w.mapped:
                w.mapped = False
                self._note("unmap", w)
        elif e.type == X.ConfigureNotify and e.window.id in self.windows:
            w = self.windows[e.window.id]
            if (e.width, e.height) != (w.width, w.height) or (e.x, e.y) != (w.x, w.y):
                w.x, w.y, w.width, w.height = e.x, e.y, e.width, e.height
                if w.mapped:
                    self._note("configure", w)
        elif e.type == X.PropertyNotify and e.window.id in self.windows and e.atom == self.net_wm_name:
            w = self.windows[e.window.id]
            title = self._title(e.window)
            if title != w.title:
                w.title = title
                if w.mapped:
                    self._note("title", w)
        elif e.type == X.DestroyNotify and e.window.id in self.windows:
            w = self.windows.pop(e.window.id)
            if w.mapped:
                w.mapped = False
                self._note("unmap", w)

    def wait_for(self, predicate, timeout, what="condition"):
        deadline = time.monotonic() + timeout
        while True:
            result = predicate()
            if result:
                return result
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError(f"timed out waiting for {what}; windows: {list(self.mapped())}")
            self.pump(min(remaining, 0.2))

    def mapped(self, title=None):
        return [w for w in self.windows.values() if w.mapped and (title is None or w.title == title)]

    def click(self, x, y, button=1):
        xtest.fake_input(self.d, X.MotionNotify, x=x, y=y)
        self.d.sync()
        xtest.fake_input(self.d, X.ButtonPress, button)
        self.d.sync()
        xtest.fake_input(self.d, X.ButtonRelease, button)
        self.d.sync()

    def close_window(self, xid):
        """Asks a window to close, as a window manager's close box does."""
        from Xlib.protocol import event as xevent
        protocols = self.d.intern_atom("WM_PROTOCOLS")
        delete = self.d.intern_atom("WM_DELETE_WINDOW")
        win = self.d.create_resource_object("window", xid)
        message = xevent.ClientMessage(window=win, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        win.send_event(message, event_mask=X.NoEventMask)
        self.d.sync()

    def focus(self):
        """The top-level window that has the keyboard focus, or None."""
        self.pump(0.02)
        win = self.d.get_input_focus().focus
        while isinstance(win, int) is False and win is not None and hasattr(win, "id"):
            if win.id in self.windows:
                return win.id
            try:
                parent = win.query_tree().parent
            except Exception:
                return None
            if parent is None or parent.id == self.root.id or parent.id == 0:
                return win.id
            win = parent
        return None

    def key(self, name):
        code = self.d.keysym_to_keycode(XK.string_to_keysym(name))
        xtest.fake_input(self.d, X.KeyPress, code)
        self.d.sync()
        xtest.fake_input(self.d, X.KeyRelease, code)
        self.d.sync()
