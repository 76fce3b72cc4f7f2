"""CPU time and peak memory of playing Video-CD material, at zoom 1 and 2,
beside mpv's command line with its leanest output (--vo=x11, scaled with
--window-scale) on the same file in the same run. Both play to the same
private X server and the same private PulseAudio null sink.

Figures per run: CPU seconds per second of video of the player's process,
of the X server while it played, and the player's peak resident memory
(VmHWM, counted from just before the play), and the peak of what it wrote
(private dirty pages, sampled: RSS also counts library and font pages read
from files, which the kernel can drop at any time).

Usage: scripts/with-driver.sh bench/video/run.py BUILD_DIR [ROUNDS] [SECONDS]
Targets: the program's CPU at most 1.0x mpv's at each zoom; its peak memory
at zoom 2 no more than mpv's.
"""

import os
import shutil
import statistics
import sys
import tempfile
import time

from driver import Player, XServer
from harness import joins
from harness.peers import IdleMpv, WrittenPeak, bench_arguments, cpu_seconds, memory_kib, reset_peak


def make_vcd(folder, seconds):
    """NTSC Video-CD: MPEG-1 352x240 at 29.97 fps, MP2 audio, in an MPEG program stream."""
    path = os.path.join(folder, "vcd.mpg")
    joins.ffmpeg("-f", "lavfi", "-i", f"testsrc2=size=352x240:rate=30000/1001:duration={seconds}",
                 "-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=44100:duration={seconds}",
                 "-target", "ntsc-vcd", path)
    return path


def sorvanta(binary, folder, server, xserver, zoom, seconds):
    with Player(binary, folder, env=joins.sorvanta_env(server), timeout=60, server=xserver) as p:
        if zoom == 2:
            p.click("ComboBox1", button=5)  # a wheel step down picks "2"
        p.wait(2.0)
        pid, xpid = p.proc.pid, xserver.proc.pid
        reset_peak(pid)
        cpu, xcpu = cpu_seconds(pid), cpu_seconds(xpid)
        with WrittenPeak(pid) as written:
            p.click("Button4")
            p.wait_message_box(timeout=60 + 3 * seconds)
        cpu, xcpu = cpu_seconds(pid) - cpu, cpu_seconds(xpid) - xcpu
        peak = memory_kib(pid)["hwm"] / 1024
        size = p.video_window()
        p.dismiss_message_box()
        p.close()
    return cpu / seconds, xcpu / seconds, peak, written.mib, f"{size.width}x{size.height}" if size else "?"


def mpv(path, server, xserver, zoom, seconds):
    env = dict(server.env, DISPLAY=xserver.display)
    with IdleMpv(["--ao=pulse", "--vo=x11", f"--window-scale={zoom}"], env=env) as m:
        time.sleep(1.0)
        pid, xpid = m.pid, xserver.proc.pid
        reset_peak(pid)
        cpu, xcpu = cpu_seconds(pid), cpu_seconds(xpid)
        with WrittenPeak(pid) as written:
            m.play([path], timeout=60 + 3 * seconds)
        cpu, xcpu = cpu_seconds(pid) - cpu, cpu_seconds(xpid) - xcpu
        peak = memory_kib(pid)["hwm"] / 1024
    return cpu / seconds, xcpu / seconds, peak, written.mib, ""


def main():
    args = bench_arguments(__doc__, 5, 10.0)
    if args is None:
        return 2
    binary, (rounds, seconds) = args
    folder = tempfile.mkdtemp(prefix="sorvanta-bench-video-")
    figures = {}
    try:
        path = make_vcd(folder, seconds)
        with joins.PulseServer() as server, XServer() as xserver:
            for zoom in (1, 2):
                mpv(path, server, xserver, zoom, 1.0)  # unmeasured: caches
                for r in range(rounds):
                    figures.setdefault(("sorvanta", zoom), []).append(
                        sorvanta(binary, folder, server, xserver, zoom, seconds))
                    figures.setdefault(("mpv --vo=x11", zoom), []).append(mpv(path, server, xserver, zoom, seconds))
                    print(f"zoom {zoom}: round {r + 1} of {rounds}", file=sys.stderr)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    print(f"Video-CD (352x240, 29.97 fps, {seconds:g} s): CPU s per s of video (median of {rounds}), "
          "the X server's, the peak VmHWM during the play, and the peak of what the player wrote")
    print(f"  {'player':14s} zoom {'CPU':>6s} {'X server':>9s} {'sum':>6s} {'peak MiB':>9s} {'written':>8s}")
    med = {}
    for (name, zoom), rows in figures.items():
        med[name, zoom] = [statistics.median(r[i] for r in rows) for i in range(4)]
        cpu, xcpu, peak, written = med[name, zoom]
        print(f"  {name:14s} {zoom:4d} {cpu:6.3f} {xcpu:9.3f} {cpu + xcpu:6.3f} {peak:9.1f} {written:8.1f}  {rows[0][4]}")
    for zoom in (1, 2):
        ours, theirs = med["sorvanta", zoom], med["mpv --vo=x11", zoom]
        ratio = ours[0] / theirs[0] if theirs[0] else float("inf")
        print(f"  zoom {zoom}: CPU {ratio:.2f}x mpv --vo=x11 (target <= 1.0): "
              f"{'within target' if ratio <= 1.0 else 'MISSED'}; with the X server "
              f"{(ours[0] + ours[1]) / max(1e-9, theirs[0] + theirs[1]):.2f}x")
    ours, theirs = med["sorvanta", 2], med["mpv --vo=x11", 2]
    print(f"  peak memory at zoom 2: {ours[2]:.1f} MiB against mpv's {theirs[2]:.1f} MiB: "
          f"{'within target' if ours[2] <= theirs[2] else 'MISSED'}; "
          f"written {ours[3]:.1f} MiB against {theirs[3]:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
