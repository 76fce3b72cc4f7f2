"""Start-up benchmark: time from starting the program to its main window
being mapped on the X server (the map event, watched as it happens), and the
idle program's resident memory (VmRSS) once the window has been up for
0.3 s. The player is measured beside a bare Qt window of the same size in
the same run, on one private Xvfb, from an empty working directory; the two
alternate in rounds of five so that a busy moment on the machine does not
fall on one of them only.

Both are measured twice: without a session bus (as under CI, where libdbus
forks to look for one) and with a private session bus (as on a desktop).
Qt's screen-reader bridge connects to that bus when the first widget reports
to it, so a window with widgets pays for the connection before it is shown
and the bare window only after.

Usage: scripts/with-driver.sh bench/startup/run.py [--strict] [BUILD_DIR] [RUNS]
  (defaults: build, 30); --strict: exit 1 when a target is missed.

Targets: start-up median <= 300 ms and <= 1.3x the bare window's, idle
memory <= 80 MiB.
"""

import os
import statistics
import sys
import tempfile

from desktop.bus import SessionBus
from driver import Player, XServer

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SETTLE = 0.3  # seconds the window stays up before the idle memory is read
TARGET_MS = 300
TARGET_MIB = 80
TARGET_RATIO = 1.3  # start-up against the bare window's


def run_once(binary, title, server, cwd, settle=SETTLE, env=None):
    """One start: (ms to the map event, idle KiB, window size), or raises."""
    with Player(binary, cwd, env=env, timeout=30, server=server, title=title) as p:
        mapped_ms = p.mapped_after * 1000
        p.wait(settle)
        if not p.alive():
            raise RuntimeError(f"{title}: the program exited while its window was up")
        idle_kib = p.proc_stats()["rss_kb"]
        size = f"{p.main.width}x{p.main.height}"
        status = p.close()
        if status != 0:
            raise RuntimeError(f"{title}: exit status {status}")
    return mapped_ms, idle_kib, size


def main():
    args = sys.argv[1:]
    strict = bool(args) and args[0] == "--strict"
    if strict:
        args = args[1:]
    build = os.path.abspath(args[0] if args else os.path.join(ROOT, "build"))
    runs = int(args[1]) if len(args) > 1 else 30
    programs = [("sorvanta", os.path.join(build, "app", "sorvanta"), "sorvanta"),
                ("bare Qt", os.path.join(build, "bench", "startup", "sorvanta_bare_window"), "bare window")]
    for _, binary, _ in programs:
        if not os.access(binary, os.X_OK):
            sys.exit(f"startup bench: {binary} is missing; build with -DSORVANTA_BENCH=ON first")

    settings = [("no session bus", None), ("private session bus", "bus")]
    figures = {(setting, name): [] for setting, _ in settings for name, _, _ in programs}
    with tempfile.TemporaryDirectory(prefix="sorvanta-startup-") as cwd, XServer() as server, \
            SessionBus() as bus:
        environments = {None: without_bus(), "bus": bus.env(without_bus())}
        for _, binary, title in programs:  # warm the caches
            for _ in range(2):
                run_once(binary, title, server, cwd, settle=0)
        done = 0
        while done < runs:
            n = min(5, runs - done)
            for setting, key in settings:
                for name, binary, title in programs:
                    for _ in range(n):
                        figures[(setting, name)].append(
                            run_once(binary, title, server, cwd, env=environments[key]))
            done += n

    missed = False
    for setting, _ in settings:
        print(f"start-up to main window mapped, {setting}, {runs} runs each (median, min-max); "
              "idle VmRSS (median)")
        medians = {}
        for name, _, _ in programs:
            rows = figures[(setting, name)]
            ms = [f[0] for f in rows]
            mib = statistics.median(f[1] for f in rows) / 1024
            medians[name] = (statistics.median(ms), mib)
            print(f"  {name:12} {medians[name][0]:8.1f} ms  ({min(ms):.1f}-{max(ms):.1f})   {mib:6.1f} MiB  "
                  f"window {rows[0][2]}")
        (pms, pmib), (bms, bmib) = medians["sorvanta"], medians["bare Qt"]
        print(f"  {'difference':12} {pms - bms:+8.1f} ms ({pms / bms:.2f}x)     {pmib - bmib:+6.1f} MiB")
        for what, value, limit, unit in (("start-up", pms, TARGET_MS, "ms"),
                                         ("against the bare window", pms / bms, TARGET_RATIO, "x"),
                                         ("idle memory", pmib, TARGET_MIB, "MiB")):
            if value <= limit:
                print(f"  {what}: {value:.2f} {unit} <= {limit} {unit}: within target")
            else:
                print(f"  {what}: {value:.2f} {unit}, target <= {limit} {unit}: MISSED")
                missed = True
    return 1 if strict and missed else 0


def without_bus():
    """The environment with no session bus to find but by libdbus's search."""
    environment = dict(os.environ)
    environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return environment


if __name__ == "__main__":
    sys.exit(main())
