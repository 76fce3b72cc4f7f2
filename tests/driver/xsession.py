"""A private X server and a watcher of its top-level windows, for end-to-end
tests of the real program.

The watcher follows the X events of every top-level window (mapped,
unmapped, resized, retitled) instead of polling, so a test waits exactly as
long as the program takes. Clicks and keys go through the XTEST extension,
as a user's would. With no window manager running, top-level windows are
direct children of the root and their geometry is the client area itself.
"""

import os
import select
import subprocess
import time

from Xlib import X, XK, Xatom, display
from Xlib.ext import xtest
from Xlib.protocol import event as xevent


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
    """Xvfb on a display number it picks itself (-displayfd), so servers
    started in parallel never collide; ended by its own PID. -noreset keeps
    it from resetting between two programs run one after another."""

    def __init__(self, width=1280, height=1024):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 20
        try:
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
        finally:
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
        # StructureNotify on the root brings the answers to pings: Qt sends
        # them to the root window with that mask.
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask | X.StructureNotifyMask)
        self.net_wm_name = self.d.intern_atom("_NET_WM_NAME")
        self.utf8 = self.d.intern_atom("UTF8_STRING")
        self.wm_protocols = self.d.intern_atom("WM_PROTOCOLS")
        self.net_wm_ping = self.d.intern_atom("_NET_WM_PING")
        self.windows = {}
        self.log = []  # (seconds since start, event, Window copy)
        self.start = time.monotonic()
        self._pongs = set()
        self._stamp = 1
        for child in self.root.query_tree().children:
            self._track(child.id)

    def close(self):
        self.d.close()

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
        except Exception:  # gone already
            pass
        if w.mapped:  # mapped before its creation was handled
            self._note("map", w)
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

    def wait(self, seconds):
        """Handles X events for exactly `seconds`."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            self.pump(left)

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
        elif (e.type == X.ClientMessage and e.client_type == self.wm_protocols
              and e.data[1][0] == self.net_wm_ping):
            self._pongs.add(e.data[1][1])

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

    def mapped_at(self, xid):
        """When the window was first mapped (time.monotonic()), or None."""
        for seconds, what, w in self.log:
            if what == "map" and w.xid == xid:
                return self.start + seconds
        return None

    # -- input -----------------------------------------------------------------

    def click(self, x, y, button=1):
        xtest.fake_input(self.d, X.MotionNotify, x=x, y=y)
        self.d.sync()
        xtest.fake_input(self.d, X.ButtonPress, button)
        self.d.sync()
        xtest.fake_input(self.d, X.ButtonRelease, button)
        self.d.sync()

    def key(self, *names):
        """Presses the keys in order and releases them in reverse: one key,
        or a combination such as key("Control_L", "a")."""
        codes = [self.d.keysym_to_keycode(XK.string_to_keysym(n)) for n in names]
        for code in codes:
            xtest.fake_input(self.d, X.KeyPress, code)
            self.d.sync()
        for code in reversed(codes):
            xtest.fake_input(self.d, X.KeyRelease, code)
            self.d.sync()

    def focus(self):
        """The top-level window (a child of the root) that holds the keyboard
        focus, tracked or not; None when the focus is on no window."""
        self.pump(0.02)
        try:
            win = self.d.get_input_focus().focus
            while win is not None and not isinstance(win, int) and win.id not in (0, self.root.id):
                if win.id in self.windows:
                    return win.id
                parent = win.query_tree().parent
                if isinstance(parent, int) or parent is None or parent.id in (0, self.root.id):
                    return win.id
                win = parent
        except Exception:  # the window went away while we looked
            pass
        return None

    # -- talking to windows ----------------------------------------------------

    def _protocol_message(self, xid, data):
        win = self.d.create_resource_object("window", xid)
        message = xevent.ClientMessage(window=win, client_type=self.wm_protocols, data=(32, data))
        win.send_event(message, event_mask=X.NoEventMask)
        self.d.sync()

    def close_window(self, xid):
        """Asks a window to close, as a window manager's close box does."""
        self._protocol_message(xid, [self.d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0])

    def ping(self, xid, timeout, alive=lambda: True):
        """Seconds until the window answered an _NET_WM_PING, or None when it
        did not within `timeout` (or `alive()` turned false meanwhile). Qt
        answers from its event loop, so this is how long the window's thread
        was kept from its events."""
        self._stamp += 1
        stamp = self._stamp
        start = time.monotonic()
        self._protocol_message(xid, [self.net_wm_ping, stamp, xid, 0, 0])
        while stamp not in self._pongs:
            left = timeout - (time.monotonic() - start)
            if left <= 0 or not alive():
                return None
            self.pump(min(left, 0.05))
        return time.monotonic() - start

    # -- reading windows -------------------------------------------------------

    def describe(self, xid):
        """What the window tells the desktop about itself: its names, owner
        (_NET_WM_PID), size hints, whether it takes WM_DELETE_WINDOW, and its
        icons as (width, height, [ARGB words])."""
        win = self.d.create_resource_object("window", xid)
        geometry = win.get_geometry()
        info = {"wm_name": win.get_wm_name(), "net_wm_name": self._title(win),
                "x": geometry.x, "y": geometry.y, "width": geometry.width, "height": geometry.height,
                "override_redirect": bool(win.get_attributes().override_redirect)}
        pid = win.get_full_property(self.d.intern_atom("_NET_WM_PID"), Xatom.CARDINAL)
        info["pid"] = int(pid.value[0]) if pid is not None and len(pid.value) else 0
        protocols = win.get_wm_protocols() or []
        info["accepts_delete"] = self.d.intern_atom("WM_DELETE_WINDOW") in protocols
        hints = win.get_wm_normal_hints()
        flags = hints.flags if hints is not None else 0
        info["min_size"] = (hints.min_width, hints.min_height) if flags & 16 else None  # PMinSize
        info["max_size"] = (hints.max_width, hints.max_height) if flags & 32 else None  # PMaxSize
        icons = []
        prop = win.get_full_property(self.d.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL, sizehint=1 << 20)
        words = [int(v) & 0xFFFFFFFF for v in prop.value] if prop is not None else []
        at = 0
        while at + 2 <= len(words):
            width, height = words[at], words[at + 1]
            icons.append((width, height, words[at + 2:at + 2 + width * height]))
            at += 2 + width * height
        info["icons"] = icons
        return info

    def viewable_top_levels(self):
        """Every viewable top-level window, override-redirect ones (menus,
        tips) left out, described."""
        shown = []
        for child in self.root.query_tree().children:
            try:
                if child.get_attributes().map_state == X.IsViewable:
                    info = self.describe(child.id)
                    if not info["override_redirect"]:
                        shown.append(info)
            except Exception:  # gone meanwhile
                pass
        return shown

    def grab(self, window):
        """The window's pixels as 8-bit RGB rows (Xvfb's 24-bit visual: B, G, R, pad)."""
        win = self.d.create_resource_object("window", window.xid)
        image = win.get_image(0, 0, window.width, window.height, X.ZPixmap, 0xFFFFFFFF)
        data = image.data if isinstance(image.data, bytes) else bytes(image.data)
        stride = len(data) // window.height
        out = bytearray()
        for y in range(window.height):
            row = data[y * stride:y * stride + window.width * 4]
            out += bytes(b for x in range(0, len(row), 4) for b in (row[x + 2], row[x + 1], row[x]))
        return bytes(out)
