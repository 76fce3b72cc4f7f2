"""Soak: the REAL program plays a folder of 1,000 short files (0.1 s WAVs by
default) from start to "終了" in its own X server, and gives back what it
took.

Figures from /proc/PID: resident memory (VmRSS), threads (/proc/PID/task) and
open descriptors (/proc/PID/fd):
  start    right after start-up, nothing played yet
  idle     after a warm-up run of ten files of each kind, run ended: the
           media core, the synthesizer and their threads exist from the first
           open on and are kept for the program's life, and libmpv's 10 MiB
           probe buffer stays with the allocator once a few files have been
           opened (about +10 MB, once), so this is the idle state to return to
  peak     highest values sampled during the long run
  after    after the long run has ended and its message box is closed
  curve    resident memory after each tenth of the files: a leak grows with
           the files played, a cache steps up once and stays flat
Checked: after - idle under 10 MB of resident memory, and the same thread and
descriptor counts as idle; the run opened every one of the files (inotify),
the window thread kept answering pings, and the program exits with 0.

Usage: scripts/with-driver.sh bench/soak/soak.py SORVANTA_BINARY [--files N] [--mixed | --kind wav|mid|avi]
  --mixed   thirds of 0.1 s WAV, 0.1 s MIDI and 0.5 s AVI instead of WAVs only
  --kind    every file 0.1 s WAV, 0.1 s MIDI or 0.5 s AVI
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from driver import FileWatch, Player
from fixtures.writers import smf, track, vlq

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..", "..")

RSS_LIMIT_KB = 10 * 1024


def short_wav(seconds=0.1, rate=44100):
    frames = int(seconds * rate)
    data = b"".join(struct.pack("<h", (i * 37 % 2000) - 1000) for i in range(frames))
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt "
            + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" + struct.pack("<I", len(data)) + data)


def short_mid():
    # One note for a tenth of a second at 120 bpm, 480 ticks per quarter.
    return smf(0, [track([vlq(0) + b"\x90\x45\x64", vlq(96) + b"\x80\x45\x40"])])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--mixed", action="store_true")
    parser.add_argument("--kind", choices=("wav", "mid", "avi"), help="every file of this kind (default wav)")
    args = parser.parse_args()
    kinds = ("wav", "mid", "avi") if args.mixed else (args.kind or "wav",)

    base = tempfile.mkdtemp(prefix="sorvanta-soak-", dir="/tmp")
    try:
        soak = os.path.join(base, "soak")
        warm = os.path.join(base, "warm")
        os.mkdir(soak)
        os.mkdir(warm)
        wav, mid = short_wav(), short_mid()
        avi = None
        if "avi" in kinds:
            media = os.path.join(base, "media")
            subprocess.run(["sh", os.path.join(TOP, "tests", "fixtures", "make-media.sh"), media], check=True)
            with open(os.path.join(media, "clip.avi"), "rb") as f:
                avi = f.read()
        content = {"wav": wav, "mid": mid, "avi": avi}
        for i in range(args.files):
            kind = kinds[i % len(kinds)]
            with open(os.path.join(soak, f"{i:04d}.{kind}"), "wb") as f:
                f.write(content[kind])
        # The warm-up plays every kind the long run plays, ten times.
        for n, kind in enumerate(kinds * 10):
            with open(os.path.join(warm, f"{n}.{kind}"), "wb") as f:
                f.write(content[kind])

        # Rows of the directory list: the root, each ancestor, the folder;
        # once the parent is open, its visible sub-directories in order.
        depth = len([p for p in os.path.realpath(warm).split("/") if p])
        siblings = sorted((d for d in os.listdir(base) if not d.startswith(".")), key=str.casefold)
        soak_row = depth + siblings.index("soak")
        watch = FileWatch(soak)
        with Player(os.path.abspath(args.binary), warm) as p:
            p.wait(1.0)
            start = p.proc_stats()
            p.click("Button4")
            assert p.wait_box(60), "the warm-up run never ended"
            p.dismiss()
            p.wait(2.0)
            idle = p.proc_stats()

            # Open the soak folder: the parent, then its first sub-directory.
            p.open_directory_row(depth - 1)
            p.wait(0.3)
            p.open_directory_row(soak_row)
            p.wait(0.5)
            began = time.monotonic()
            p.click("Button4")
            peak = dict(idle)
            curve = []  # (files opened so far, resident MB), every 5 s
            last_ping = 0.0
            limit = began + args.files * 3.0 + 60
            while not p.box_up():
                assert p.alive(), "the program died"
                assert time.monotonic() < limit, "the long run never ended"
                if time.monotonic() - last_ping > 5:
                    assert p.ping(12.0) is not None, "the window stopped answering"
                    last_ping = time.monotonic()
                    stats = p.proc_stats()
                    for k in peak:
                        peak[k] = max(peak[k], stats[k])
                    watch.poll()
                    curve.append((len(set(watch.opened)), stats["rss_kb"] / 1024))
                p.watch.pump(0.2)
            took = time.monotonic() - began
            p.dismiss()
            p.wait(2.0)
            after = p.proc_stats()
            watch.poll()
            opened = len(set(watch.opened))
            code = p.close()
        watch.close()

        def row(label, s):
            return f"  {label:6} rss {s['rss_kb'] / 1024:7.1f} MB  threads {s['threads']:3}  fds {s['fds']:3}"

        print(f"{args.files} files ({'/'.join(kinds)}) played in {took:.1f} s "
              f"({took / args.files * 1000:.0f} ms per entry), {opened} opened; longest ping "
              f"{p.longest_ping * 1000:.0f} ms")
        for label, s in (("start", start), ("idle", idle), ("peak", peak), ("after", after)):
            print(row(label, s))
        # A leak grows with the files played; a cache or an allocator keeping
        # freed memory for reuse steps up early and then stays flat.
        if curve:
            marks = []
            for tenth in range(1, 11):
                due = args.files * tenth // 10
                seen = [mb for n, mb in curve if n <= due]
                if seen:
                    marks.append(f"{due}: {seen[-1]:.1f}")
            print("  resident MB after N files: " + ", ".join(marks))
        growth = after["rss_kb"] - idle["rss_kb"]
        print(f"  growth over the run: {growth / 1024:+.1f} MB, threads {after['threads'] - idle['threads']:+d}, "
              f"fds {after['fds'] - idle['fds']:+d}")
        failures = []
        if opened != args.files:
            failures.append(f"{opened} of {args.files} files opened")
        if growth >= RSS_LIMIT_KB:
            failures.append(f"resident memory grew by {growth / 1024:.1f} MB")
        if after["threads"] != idle["threads"]:
            failures.append("thread count not back to idle")
        if after["fds"] != idle["fds"]:
            failures.append("descriptor count not back to idle")
        if code != 0:
            failures.append(f"exit status {code}")
        if failures:
            print("FAILED: " + "; ".join(failures))
            return 1
        print("OK")
        return 0
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
