"""A private D-Bus session bus for end-to-end tests, and a client of it.

The bus runs with a configuration of its own: no service is started on
demand, so nothing but the program under test and the test itself ever
owns a name on it. The client records every signal it sees and can stand
in for the desktop's screen-saver service and for the desktop portal's
Inhibit (which may also be told to answer every call with an error).
"""

import os
import subprocess
import tempfile
import threading
import time

from gi.repository import Gio, GLib

from driver import end_process

MPRIS_NAME = "org.mpris.MediaPlayer2.sorvanta"
MPRIS_PATH = "/org/mpris/MediaPlayer2"
ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"

CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

SAVER_XML = """<node><interface name="org.freedesktop.ScreenSaver">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="u" direction="out"/></method>
  <method name="UnInhibit"><arg type="u" direction="in"/></method>
</interface></node>"""


PORTAL_XML = """<node><interface name="org.freedesktop.portal.Inhibit">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="u" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
</interface></node>"""

REQUEST_XML = """<node><interface name="org.freedesktop.portal.Request">
  <method name="Close"/>
</interface></node>"""

PORTAL_NAME = "org.freedesktop.portal.Desktop"


class SessionBus:
    """dbus-daemon on a socket in a directory of its own, ended by its PID."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="sorvanta-bus-")
        config = os.path.join(self.dir, "bus.conf")
        with open(config, "w") as f:
            f.write(CONFIG.format(dir=self.dir))
        self.proc = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.address = self.proc.stdout.readline().decode().strip()
        if not self.address:
            self.stop()
            raise RuntimeError("dbus-daemon did not start")

    def env(self, base=None):
        environment = dict(os.environ if base is None else base)
        environment["DBUS_SESSION_BUS_ADDRESS"] = self.address
        return environment

    def stop(self):
        end_process(self.proc)
        self.proc.stdout.close()
        for name in os.listdir(self.dir):
            os.unlink(os.path.join(self.dir, name))
        os.rmdir(self.dir)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class BusClient:
    """A connection to the bus, its signals handled on a thread of its own."""

    def __init__(self, address, screen_saver=False, portal=None):
        """screen_saver: also stand in for the desktop's screen-saver service.
        portal: also stand in for the desktop portal's Inhibit, "ok" granting
        every hold, "error" refusing every call with an error."""
        self.context = GLib.MainContext()
        self.loop = GLib.MainLoop(self.context)
        self.lock = threading.Condition()
        self.signals = []      # (interface, member, unpacked arguments)
        self.signal_times = []  # when each of them arrived (monotonic)
        self.saver_calls = []  # ("Inhibit", app, reason, cookie) / ("UnInhibit", cookie)
        self.portal_calls = []  # ("Inhibit", window, flags, reason, handle) / ("Close", handle)
        self.context.push_thread_default()
        try:
            flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
                     Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
            self.conn = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
            self.conn.signal_subscribe(None, None, None, None, None, Gio.DBusSignalFlags.NONE, self._signal)
            if screen_saver:
                self._serve_screen_saver()
            if portal:
                self._serve_portal(portal == "error")
        finally:
            self.context.pop_thread_default()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        self.context.push_thread_default()
        self.loop.run()

    def _signal(self, conn, sender, path, interface, member, params):
        with self.lock:
            self.signals.append((interface, member, params.unpack()))
            self.signal_times.append(time.monotonic())
            self.lock.notify_all()

    def close(self):
        self.loop.quit()
        self.thread.join(5)
        self.conn.close_sync(None)

    # ---- Calls ---------------------------------------------------------

    def call(self, name, path, interface, method, args=None, signature=None, timeout=5000):
        params = GLib.Variant(signature, args) if signature else None
        reply = self.conn.call_sync(name, path, interface, method, params, None,
                                    Gio.DBusCallFlags.NO_AUTO_START, timeout, None)
        return reply.unpack() if reply is not None else ()

    def mpris(self, method, interface=PLAYER):
        return self.call(MPRIS_NAME, MPRIS_PATH, interface, method)

    def get(self, prop, interface=PLAYER):
        return self.call(MPRIS_NAME, MPRIS_PATH, "org.freedesktop.DBus.Properties", "Get",
                         (interface, prop), "(ss)")[0]

    def get_all(self, interface=PLAYER):
        return self.call(MPRIS_NAME, MPRIS_PATH, "org.freedesktop.DBus.Properties", "GetAll",
                         (interface,), "(s)")[0]

    def owner(self, name):
        try:
            return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetNameOwner", (name,), "(s)")[0]
        except GLib.Error:
            return None

    def own(self, name):
        """Takes a well-known name; True when it is ours."""
        result = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "RequestName", (name, 4), "(su)")[0]
        return result == 1

    # ---- Waiting -------------------------------------------------------

    def wait_for(self, predicate, timeout, what):
        """Waits until predicate() (called under the lock) is true."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                result = predicate()
                if result:
                    return result
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise TimeoutError(f"timed out waiting for {what}")
                self.lock.wait(min(remaining, 0.1))

    def wait_name(self, name, timeout=20):
        deadline = time.monotonic() + timeout
        while self.owner(name) is None:
            if time.monotonic() > deadline:
                raise TimeoutError(f"{name} never appeared on the bus")
            time.sleep(0.05)

    def player_changes(self):
        """The Player properties announced so far, one dict per signal."""
        return [args[1] for interface, member, args in self.signals
                if interface == "org.freedesktop.DBus.Properties" and member == "PropertiesChanged"
                and args[0] == PLAYER]

    def change_time(self, since, predicate):
        """When the first PropertiesChanged after the first `since` that
        satisfies predicate(changed properties) arrived, or None."""
        with self.lock:
            changes = [(args[1], at) for (interface, member, args), at in zip(self.signals, self.signal_times)
                       if interface == "org.freedesktop.DBus.Properties" and member == "PropertiesChanged"
                       and args[0] == PLAYER]
        return next((at for changed, at in changes[since:] if predicate(changed)), None)

    def wait_change(self, since, predicate, timeout=20, what="a PropertiesChanged"):
        """Waits for a PropertiesChanged after the first `since` that satisfies
        predicate(changed properties); returns it."""
        def found():
            for changed in self.player_changes()[since:]:
                if predicate(changed):
                    return changed
            return None
        return self.wait_for(found, timeout, what)

    # ---- A stand-in for the desktop's screen saver ---------------------

    def _serve_screen_saver(self):
        info = Gio.DBusNodeInfo.new_for_xml(SAVER_XML).interfaces[0]
        self.next_cookie = 41

        def handle(conn, sender, path, interface, method, params, invocation):
            with self.lock:
                if method == "Inhibit":
                    self.next_cookie += 1
                    app, reason = params.unpack()
                    self.saver_calls.append(("Inhibit", app, reason, self.next_cookie))
                    invocation.return_value(GLib.Variant("(u)", (self.next_cookie,)))
                else:
                    self.saver_calls.append(("UnInhibit", params.unpack()[0]))
                    invocation.return_value(None)
                self.lock.notify_all()

        self.conn.register_object("/org/freedesktop/ScreenSaver", info, handle, None, None)
        if not self.own("org.freedesktop.ScreenSaver"):
            raise RuntimeError("could not own org.freedesktop.ScreenSaver")

    # ---- A stand-in for the desktop portal's Inhibit ------------------

    def _serve_portal(self, refuse):
        inhibit = Gio.DBusNodeInfo.new_for_xml(PORTAL_XML).interfaces[0]
        request = Gio.DBusNodeInfo.new_for_xml(REQUEST_XML).interfaces[0]
        self.next_handle = 0

        def close(conn, sender, path, interface, method, params, invocation):
            with self.lock:
                self.portal_calls.append(("Close", path))
                self.lock.notify_all()
            invocation.return_value(None)

        def handle(conn, sender, path, interface, method, params, invocation):
            window, flags, options = params.unpack()
            if refuse:
                with self.lock:
                    self.portal_calls.append(("Inhibit", window, flags, options.get("reason"), None))
                    self.lock.notify_all()
                invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", "refused by the test")
                return
            with self.lock:
                self.next_handle += 1
                token = f"sorvanta_test_{self.next_handle}"
                request_path = "/org/freedesktop/portal/desktop/request/" + token
                conn.register_object(request_path, request, close, None, None)
                self.portal_calls.append(("Inhibit", window, flags, options.get("reason"), request_path))
                self.lock.notify_all()
            invocation.return_value(GLib.Variant("(o)", (request_path,)))

        self.conn.register_object("/org/freedesktop/portal/desktop", inhibit, handle, None, None)
        if not self.own(PORTAL_NAME):
            raise RuntimeError("could not own " + PORTAL_NAME)

    def holds(self):
        """(saver calls, portal calls) so far."""
        with self.lock:
            return list(self.saver_calls), list(self.portal_calls)


def balanced(saver_calls, portal_calls):
    """Every cookie and every handle granted was given back exactly once, and
    nothing else was."""
    cookies = [c[3] for c in saver_calls if c[0] == "Inhibit"]
    released = [c[1] for c in saver_calls if c[0] == "UnInhibit"]
    handles = [c[4] for c in portal_calls if c[0] == "Inhibit" and c[4] is not None]
    closed = [c[1] for c in portal_calls if c[0] == "Close"]
    return sorted(cookies) == sorted(released) and sorted(handles) == sorted(closed)
