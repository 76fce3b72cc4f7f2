"""From the click on 連続再生 to the first sound heard, recorded from a
private PulseAudio null sink (tests/harness/pulse-harness.sh), beside what
the sound server itself needs in the same run.

  sorvanta warm   the click 2 s after the main window was mapped
  sorvanta cold   the click 0.2 s after the main window was mapped
  paplay          the same WAV, from its process start (the sound server's floor)
  mpv             mpv's command line, from its process start
  mpv idle        an idle mpv (no configuration) told to load the file over
                  its IPC socket: the nearest thing to a click

Each is measured ROUNDS times, in turns, and the medians compared: the
program's warm click against paplay and its cold click against its warm one.

Usage: scripts/with-driver.sh bench/firstsound/run.py BUILD_DIR [ROUNDS]
Targets: warm within 15 ms of paplay; cold within 60 ms of paplay.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from driver import Player, XServer
from harness import joins
from harness.peers import IdleMpv, bench_arguments

WARM_TARGET_MS = 15
COLD_TARGET_MS = 60


def sorvanta(binary, folder, server, xserver, after_map):
    rec = joins.Recorder(server)
    try:
        with Player(binary, folder, env=joins.sorvanta_env(server), timeout=60, server=xserver) as p:
            joins.wait_until(p, p.started + p.mapped_after + after_map)
            clicked = time.monotonic()
            p.click("Button4")
            heard = joins.wait_sound(p, rec)
            joins.wait_box(p, 60)
            p.dismiss_message_box()
            p.close()
    finally:
        rec.stop()
    return heard - clicked


def process(argv, server):
    rec = joins.Recorder(server)
    try:
        started = time.monotonic()
        proc = subprocess.Popen(argv, env=server.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            heard = _wait_sound(rec)
        finally:
            proc.wait(60)
    finally:
        rec.stop()
    return heard - started


def idle_mpv(path, server, silence):
    with IdleMpv(["--ao=pulse", "--vo=null"], env=server.env) as mpv:
        mpv.play([silence])  # warm, as the program is after its own start
        rec = joins.Recorder(server)
        try:
            asked = time.monotonic()
            mpv.command("loadfile", path, "replace")
            heard = _wait_sound(rec)
            mpv.wait_event("idle")
        finally:
            rec.stop()
    return heard - asked


class _NoWindow:
    """joins.wait_sound pumps a player's X events; a plain process has none."""

    class watch:
        @staticmethod
        def pump(timeout):
            time.sleep(timeout)

        @staticmethod
        def mapped():
            return []


def _wait_sound(rec):
    return joins.wait_sound(_NoWindow(), rec)


def main():
    args = bench_arguments(__doc__, 7)
    if args is None:
        return 2
    binary, (rounds,) = args
    root = tempfile.mkdtemp(prefix="sorvanta-bench-firstsound-")
    folder = os.path.join(root, "run")
    os.makedirs(folder)
    wav = joins.make_entry(folder, joins.Entry("tone.wav", "tone", seconds=1.0))
    silence = os.path.join(root, "silence.wav")
    joins.write_wav(silence, joins.sine(440, 0.2, level=0.0))
    kinds = ["sorvanta warm", "sorvanta cold", "paplay", "mpv", "mpv idle"]
    figures = {k: [] for k in kinds}
    try:
        with joins.PulseServer() as server, XServer() as xserver:
            measure = {
                "sorvanta warm": lambda: sorvanta(binary, folder, server, xserver, 2.0),
                "sorvanta cold": lambda: sorvanta(binary, folder, server, xserver, 0.2),
                "paplay": lambda: process(["paplay", wav], server),
                "mpv": lambda: process(["mpv", "--no-config", "--ao=pulse", "--vo=null", "--no-terminal", wav],
                                       server),
                "mpv idle": lambda: idle_mpv(wav, server, silence),
            }
            for k in kinds:  # one unmeasured turn each: caches, the server's first stream
                measure[k]()
            for r in range(rounds):
                for k in kinds:
                    figures[k].append(1000 * measure[k]())
                print(f"round {r + 1} of {rounds}", file=sys.stderr)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    med = {k: statistics.median(v) for k, v in figures.items()}
    print(f"click (or process start) to first sound, ms: median (min-max) of {rounds}")
    for k in kinds:
        v = figures[k]
        print(f"  {k:14s} {med[k]:7.1f}  ({min(v):.1f}-{max(v):.1f})")
    warm = med["sorvanta warm"] - med["paplay"]
    cold = med["sorvanta cold"] - med["paplay"]
    print(f"  warm - paplay: {warm:+.1f} ms (target <= {WARM_TARGET_MS}): "
          f"{'within target' if warm <= WARM_TARGET_MS else 'MISSED'}")
    print(f"  cold - paplay: {cold:+.1f} ms (target <= {COLD_TARGET_MS}): "
          f"{'within target' if cold <= COLD_TARGET_MS else 'MISSED'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
