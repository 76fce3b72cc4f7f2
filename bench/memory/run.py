"""Resident memory (VmRSS) of the idle program, 5 s after a folder run of
four WAVs, and 5 s after a folder run of two MIDI songs showed "終了", beside
an idle mpv (no configuration, the same PulseAudio output) before and after
it played the same WAVs. Everything plays through a private PulseAudio null
sink (tests/harness/pulse-harness.sh) on a private X server. Each figure is
also given as what the process wrote (private dirty pages): RSS also counts
the library and font pages it has read, clean copies of files that the
kernel can drop at any time.

Usage: scripts/with-driver.sh bench/memory/run.py BUILD_DIR [ROUNDS]
Targets: after the WAV run at most idle + 30 MiB; after the MIDI run at
most idle + 35 MiB.
"""

import os
import shutil
import statistics
import sys
import tempfile
import time

from driver import Player, XServer
from harness import joins
from harness.joins import Entry
from harness.peers import IdleMpv, bench_arguments, memory_kib

SETTLE = 3.0   # s after the window is up (or mpv is idle) before idle memory is read
AFTER = 5.0    # s after a run's end before memory is read again
WAV_TARGET = 30
MIDI_TARGET = 35


def make_folders(root):
    """The WAVs in the start directory itself, the songs in its
    sub-directory "midi" (the directory list's row after the current one)."""
    wavs = joins.make_folder(root, [Entry(f"{i}.wav", "tone", seconds=0.5) for i in range(4)])
    songs = joins.make_folder(os.path.join(root, "midi"),
                              [Entry(f"{i}.mid", "song", seconds=1.5) for i in range(2)])
    return [os.path.join(root, e.name) for e in wavs], songs


RESIDENT, WRITTEN = 0, 1  # the two parts of memory_mib's figure


def memory_mib(pid):
    """(resident, written) in MiB: VmRSS and the private dirty pages."""
    kib = memory_kib(pid)
    return kib["rss"] / 1024, kib.get("written", 0) / 1024


def sorvanta(binary, root, server, xserver):
    with Player(binary, root, env=joins.sorvanta_env(server), timeout=60, server=xserver) as p:
        p.wait(SETTLE)
        idle = memory_mib(p.proc.pid)
        p.click("Button4")
        p.wait_message_box(timeout=60)
        p.dismiss_message_box()
        p.wait(AFTER)
        after_wav = memory_mib(p.proc.pid)
        # The directory list: the root, one row per directory down to the
        # current one, then its sub-directories.
        depth = len([part for part in root.split(os.sep) if part])
        p.open_directory_row(depth + 1)
        p.click("Button4")
        p.wait_message_box(timeout=60)
        finished = time.monotonic()
        p.dismiss_message_box()
        p.wait(max(0.0, finished + AFTER - time.monotonic()))
        after_midi = memory_mib(p.proc.pid)
        peak = memory_kib(p.proc.pid)["hwm"] / 1024
        if p.close() != 0:
            raise RuntimeError("the program did not exit cleanly")
    return idle, after_wav, after_midi, peak


def mpv(wavs, server):
    with IdleMpv(["--ao=pulse", "--vo=null"], env=server.env) as m:
        time.sleep(SETTLE)
        idle = memory_mib(m.pid)
        m.play(wavs)
        time.sleep(AFTER)
        return idle, memory_mib(m.pid), None, memory_kib(m.pid)["hwm"] / 1024


def main():
    args = bench_arguments(__doc__, 3)
    if args is None:
        return 2
    binary, (rounds,) = args
    root = tempfile.mkdtemp(prefix="sorvanta-mem-")
    figures = {"sorvanta": [], "mpv": []}
    try:
        wavs, _ = make_folders(root)
        with joins.PulseServer() as server, XServer() as xserver:
            for r in range(rounds):
                figures["sorvanta"].append(sorvanta(binary, root, server, xserver))
                figures["mpv"].append(mpv(wavs, server))
                print(f"round {r + 1} of {rounds}", file=sys.stderr)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    def med(name, i, part=None):
        values = [f[i] if part is None else f[i][part] for f in figures[name] if f[i] is not None]
        return statistics.median(values) if values else None

    def text(v):
        return "—" if v is None else f"{v:6.1f}"

    def moments(name, part):
        """The idle, WAV-run and MIDI-run columns of one part of the figure."""
        return f"{text(med(name, 0, part))} {text(med(name, 1, part)):>8s} {text(med(name, 2, part)):>9s}"

    print(f"VmRSS in MiB, median of {rounds}: idle, {AFTER:g} s after a WAV run, {AFTER:g} s after a MIDI run's "
          "end; and the peak (VmHWM)")
    print(f"  {'':10s} {'idle':>6s} {'WAV run':>8s} {'MIDI run':>9s} {'peak':>6s}")
    for name in figures:
        print(f"  {name:10s} {moments(name, RESIDENT)} {text(med(name, 3))}")
    print("What the process wrote (private dirty), in MiB, at the same moments")
    for name in figures:
        print(f"  {name:10s} {moments(name, WRITTEN)}")
    idle, wav, midi = (med("sorvanta", i, RESIDENT) for i in range(3))
    for what, value, limit in (("after the WAV run", wav - idle, WAV_TARGET),
                               ("after the MIDI run", midi - idle, MIDI_TARGET)):
        print(f"  sorvanta {what}: idle {value:+.1f} MiB (target <= +{limit}): "
              f"{'within target' if value <= limit else 'MISSED'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
