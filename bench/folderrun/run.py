"""Per-entry overhead of a folder run through the real window.

Plays a folder of 20 WAVs of 0.5 s each: from the click on "連続再生" to the
"終了" box, minus the 10 s of audio, divided by 20. The same files through
the mpv command-line player (no config, null audio and video output) in the
same run, for comparison. Audio goes to the null output in both.

Usage: /usr/bin/python3 bench/folderrun/run.py BUILD_DIR [ROUNDS]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from player import Player  # noqa: E402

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


def player_run(binary, folder, env):
    with Player(binary, folder, env=env, timeout=60) as p:
        start = time.monotonic()
        p.click("Button4")
        p.wait_message_box(timeout=120)
        elapsed = time.monotonic() - start
        p.dismiss_message_box()
        p.close()
    return elapsed


def mpv_run(folder):
    files = sorted(os.path.join(folder, f) for f in os.listdir(folder))
    start = time.monotonic()
    subprocess.run(["mpv", "--no-config", "--ao=null", "--vo=null", "--really-quiet"] + files, check=True)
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
        ours = [player_run(binary, folder, env) for _ in range(rounds)]
        theirs = [mpv_run(folder) for _ in range(rounds)] if shutil.which("mpv") else []
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    content = FILES * SECONDS

    def report(name, times):
        median = statistics.median(times)
        print(f"{name:28s} total {median:6.2f} s   per entry {1000 * (median - content) / FILES:6.1f} ms"
              f"   (runs: {', '.join(f'{t:.2f}' for t in times)})")

    report("sorvanta folder run", ours)
    if theirs:
        report("mpv CLI, same files", theirs)
    else:
        print("mpv CLI not installed: no comparison")


if __name__ == "__main__":
    main()
