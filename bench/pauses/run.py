"""A storm of pauses: the real program paused and resumed over MPRIS at many
seeded moments of a folder run (mid-entry, within 100 ms of every kind of
join, rapid pairs, double taps), beside mpv's command line with its
defaults over the same files, paused over its IPC socket at the same
moments, both recorded from the same private PulseAudio null sink and
judged on the continuous signal's phase (tests/harness/pauses.py).

Per player: how many resumes lost or repeated more than 1 and more than 4
samples against the sample where the sound stopped, the range and median;
what the joins lost or repeated; and the time from each Pause call to the
silence in the recording (median and largest), which says what the way
the output is paused costs.

Usage: scripts/with-driver.sh bench/pauses/run.py BUILD_DIR [SEEDS [PAUSES]]
  SEEDS   runs per player, one seed each (default 3)
  PAUSES  pauses per run (default 24)
"""

import os
import shutil
import sys
import tempfile

import numpy as np

from harness import joins, pauses
from harness.peers import bench_arguments


def pause_delays(v, called):
    """ms from each Pause call to its silence in the recording (the
    recording dates a call to a few ms, and lags the program by about 20)."""
    starts = silence_starts(v)
    return [1000 * (at - pause) / joins.RATE for (pause, _), at in zip(called, starts) if at is not None]


def silence_starts(v):
    """The recording frame where each pause's silence begins, or None."""
    out = []
    for p in v.pauses:
        if p is None:
            out.append(None)
            continue
        place = p[0] * joins.RATE
        out.append(next((m.at for m in v.track.moves if m.silence > 0 and abs(m.place - place) < 1), None))
    return out


def main():
    args = bench_arguments(__doc__.split("Usage: ")[1], 3, 24)
    if args is None:
        return 2
    binary, (seeds, count) = args
    root = tempfile.mkdtemp(prefix="sorvanta-bench-pauses-")
    folder = os.path.join(root, "run")
    os.makedirs(folder)
    rounds = max(1, -(-count // 14))  # a round of six pieces takes some 14 pauses
    bounds = pauses.make_folder(folder, rounds)
    results = {"sorvanta": [], "mpv": []}
    try:
        with joins.PulseServer() as server:
            for seed in range(1, seeds + 1):
                moments = pauses.plan(seed, count, rounds)
                for name in results:
                    if name == "mpv":
                        x, called = pauses.run_mpv(folder, server, moments)
                    else:
                        x, called = pauses.run_program(binary, folder, server, moments)
                    v = pauses.Verdict(x, bounds, called, rounds)
                    results[name].append((v, pause_delays(v, called)))
                    print(f"seed {seed} {name}: {v.summary()}", flush=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print()
    print(f"{'player':10s} {'pauses':>6s} {'>±1':>5s} {'>±4':>5s} {'skipped (samples)':>20s} "
          f"{'median |skip|':>13s} {'joins: largest |skip|':>22s} {'Pause→silence ms':>18s}")
    for name, runs in results.items():
        skips = np.array([s for v, _ in runs for s in v.skips()])
        unheard = sum(p is None for v, _ in runs for p in v.pauses)
        join_skips = [abs(s) for v, _ in runs for found in v.joins.values() for _, s in found]
        delays = [d for _, ds in runs for d in ds]
        span = f"{skips.min():+.0f} to {skips.max():+.0f}" if len(skips) else "none"
        print(f"{name:10s} {len(skips):6d} {int(np.sum(np.abs(skips) > 1.5)):5d} {int(np.sum(np.abs(skips) > 4.5)):5d} "
              f"{span:>20s} {np.median(np.abs(skips)) if len(skips) else 0:13.1f} "
              f"{max(join_skips, default=0):22.0f} "
              f"{np.median(delays) if delays else 0:8.0f} / {max(delays, default=0):.0f}"
              + (f"  ({unheard} pauses without a silence of their own)" if unheard else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
