"""Per-entry overhead of a folder run through the real window.

Plays a folder of 20 WAVs of 0.5 s each: from the click on "連続再生" to the
"終了" box, minus the 10 s of audio, divided by 20. Two clicks: one a second
after the window has appeared (a user's pace; the media libraries have loaded
in the background by then) and one at once (the first file waits for that
load). The same files through the mpv command-line player (no config, null
audio and video output) in the same run, for comparison: as it plays by
default (gapless: the next file starts while the last one's sound is still
in the output buffer, so it reports each end early) and with the end of each
file's sound awaited, as this player does (gapless audio off, the same null
output buffer). Audio goes to the null output in all of them.

Usage: scripts/with-driver.sh bench/folderrun/run.py BUILD_DIR [ROUNDS]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from driver import Player

FILES = 20
SECONDS = 0.5


def make_folder():
    folder = tempfile.mkdtemp(prefix="sorvanta-bench-")
    first = os.path.join(folder, "00.wav")
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"sine=frequency=440:sample_rate=44100:duration={SECONDS}", "-ac", "2", first], check=True)
    for i in range(1, FILES):
        shutil.copy(first, os.path.join(folder, f"{i:02d}.wav"))
    return folder


def player_run(binary, folder, env, settle):
    with Player(binary, folder, env=env, timeout=60) as p:
        time.sleep(settle)
        start = time.monotonic()
        p.click("Button4")
        p.wait_message_box(timeout=120)
        elapsed = time.monotonic() - start
        p.dismiss_message_box()
        p.close()
    return elapsed


MPV_AWAITING_ENDS = ["--gapless-audio=no", "--ao-null-buffer=0.03"]


def mpv_run(folder, options=()):
    files = sorted(os.path.join(folder, f) for f in os.listdir(folder))
    start = time.monotonic()
    subprocess.run(["mpv", "--no-config", "--ao=null", "--vo=null", "--really-quiet", *options, "--"] + files,
                   check=True)
    return time.monotonic() - start


def main():
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    binary = os.path.abspath(os.path.join(build, "app", "sorvanta"))
    folder = make_folder()
    # No sound server: both players fall back to the null audio output.
    env = {k: v for k, v in os.environ.items() if k not in ("PULSE_SERVER", "PIPEWIRE_REMOTE")}
    env["PULSE_SERVER"] = "unix:/nonexistent"
    try:
        settled = [player_run(binary, folder, env, 1.0) for _ in range(rounds)]
        at_once = [player_run(binary, folder, env, 0.0) for _ in range(rounds)]
        have_mpv = shutil.which("mpv") is not None
        theirs = [mpv_run(folder) for _ in range(rounds)] if have_mpv else []
        theirs_awaiting = [mpv_run(folder, MPV_AWAITING_ENDS) for _ in range(rounds)] if have_mpv else []
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    content = FILES * SECONDS

    def report(name, times):
        median = statistics.median(times)
        print(f"{name:36s} total {median:6.2f} s   per entry {1000 * (median - content) / FILES:6.1f} ms"
              f"   (runs: {', '.join(f'{t:.2f}' for t in times)})")

    report("sorvanta, click after 1 s", settled)
    report("sorvanta, click at once", at_once)
    if theirs:
        report("mpv CLI, gapless (default)", theirs)
        report("mpv CLI, each end awaited", theirs_awaiting)
    else:
        print("mpv CLI not installed: no comparison")


if __name__ == "__main__":
    main()
