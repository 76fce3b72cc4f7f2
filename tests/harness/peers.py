"""What the benchmarks compare the program with, and how they read a
process: mpv's command line kept idle and driven over its JSON IPC socket
(so that loading a file is timed like a click, not like a process start),
and the CPU time and resident memory of any process from /proc."""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

from driver.xsession import end_process

TICKS = os.sysconf("SC_CLK_TCK")


def bench_arguments(usage, *defaults):
    """A benchmark's command line, BUILD_DIR [NUMBER...]: the program under
    BUILD_DIR and the numbers (each `defaults` entry's type, its value when
    not given); None after printing `usage` when BUILD_DIR is missing."""
    if len(sys.argv) < 2:
        sys.stderr.write(usage)
        return None
    binary = os.path.join(os.path.abspath(sys.argv[1]), "app", "sorvanta")
    given = sys.argv[2:]
    return binary, [type(d)(given[i]) if i < len(given) else d for i, d in enumerate(defaults)]


def cpu_seconds(pid):
    """User + system CPU seconds of a whole process (all its threads)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def memory_kib(pid):
    """{"rss": VmRSS, "hwm": VmHWM, "written": private dirty pages} in KiB.

    RSS also counts the pages of libraries and fonts the process has read:
    clean copies of files that the kernel may drop and read again at any
    time. "written" is what only this process holds and the kernel cannot
    drop: its heap, stacks, and the libraries' data relocated at load
    (Private_Dirty of smaps_rollup; absent where that cannot be read)."""
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                out["rss"] = int(line.split()[1])
            elif line.startswith("VmHWM:"):
                out["hwm"] = int(line.split()[1])
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Private_Dirty:"):
                    out["written"] = int(line.split()[1])
    except OSError:
        pass
    return out


class WrittenPeak:
    """The largest "written" figure of memory_kib(pid), sampled every
    `interval` s on a thread while the block runs (a shorter peak can pass
    unseen); .mib after it."""

    def __init__(self, pid, interval=0.05):
        self.pid, self.interval = pid, interval
        self.peak = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._sample, daemon=True)

    def _sample(self):
        while True:
            try:
                self.peak = max(self.peak, memory_kib(self.pid).get("written", 0))
            except OSError:
                return  # the process is gone
            if self._stop.wait(self.interval):
                return

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()

    @property
    def mib(self):
        return self.peak / 1024


def reset_peak(pid):
    """Starts VmHWM again from the current RSS (Linux: write 5 to clear_refs)."""
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


class IdleMpv:
    """mpv's command line with no configuration, idle, loading files on
    request over its IPC socket. `args` are extra options (--vo=..., --ao=...)."""

    def __init__(self, args, env=None, timeout=20):
        self.dir = tempfile.mkdtemp(prefix="sorvanta-mpv-ipc-")
        self.path = os.path.join(self.dir, "socket")
        self.proc = subprocess.Popen(
            ["mpv", "--no-config", "--idle=yes", "--no-terminal", "--force-window=no",
             f"--input-ipc-server={self.path}", *args],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + timeout
        self.sock = None
        while self.sock is None:
            try:
                s = socket.socket(socket.AF_UNIX)
                s.connect(self.path)
                self.sock = s
            except OSError:
                s.close()
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    self.stop()
                    raise RuntimeError("mpv's IPC socket did not appear")
                time.sleep(0.01)
        self.buffer = b""
        self.request = 0
        self.events = []

    @property
    def pid(self):
        return self.proc.pid

    def _lines(self):
        while b"\n" not in self.buffer:
            data = self.sock.recv(65536)
            if not data:
                raise RuntimeError("mpv closed its IPC socket")
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def command(self, *args):
        self.request += 1
        self.sock.sendall(json.dumps({"command": list(args), "request_id": self.request}).encode() + b"\n")
        while True:
            message = self._lines()
            if message.get("request_id") == self.request:
                if message.get("error") != "success":
                    raise RuntimeError(f"mpv refused {args}: {message}")
                return message.get("data")
            if "event" in message:
                self.events.append(message)

    def wait_event(self, name, timeout=60):
        """Waits for an event of this name (also one that came already)."""
        deadline = time.monotonic() + timeout
        while True:
            for i, e in enumerate(self.events):
                if e.get("event") == name:
                    del self.events[:i + 1]
                    return e
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                self.events.append(self._lines())
            except socket.timeout:
                raise TimeoutError(f"mpv sent no {name} event") from None
            finally:
                self.sock.settimeout(None)
            if time.monotonic() > deadline:
                raise TimeoutError(f"mpv sent no {name} event")

    def play(self, files, timeout=120):
        """Plays `files` one after another and returns once mpv is idle again."""
        self.events.clear()
        for i, f in enumerate(files):
            self.command("loadfile", os.path.abspath(f), "replace" if i == 0 else "append")
        self.wait_event("start-file", timeout)
        self.wait_event("idle", timeout)

    def stop(self):
        if self.sock is not None:
            self.sock.close()
        end_process(self.proc)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
