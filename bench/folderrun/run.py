"""Per-entry overhead of a folder run through the real window.

Plays a folder of 20 WAVs of 0.5 s each (or of SECONDS each): from the
click on "連続再生" to the "終了" box, minus the audio's length, divided by
20. Two clicks: one a second after the window has appeared (a user's pace;
the media libraries have loaded in the background by then) and one at once
(the first file waits for that load). The same files through the mpv command-line player (no config, null
audio and video output) in the same run, for comparison: as it plays by
default (gapless: the next file starts while the last one's sound is still
in the output buffer, so it reports each end early) and with the end of each
file's sound awaited, as this player does (gapless audio off, the same null
output buffer).

All of it twice: with no sound server (both players fall back to the null
audio output), and with a sound server (a private PulseAudio server with a
null sink, as tests/harness/pulse-harness.sh starts it), where each stream
start and drain costs what it costs on a desktop.

Usage: scripts/with-driver.sh bench/folderrun/run.py BUILD_DIR [ROUNDS [SECONDS]]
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


def make_folder(seconds):
    folder = tempfile.mkdtemp(prefix="sorvanta-bench-")
    first = os.path.join(folder, "00.wav")
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"sine=frequency=440:sample_rate=44100:duration={seconds}", "-ac", "2", first], check=True)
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


MPV_AWAITING_ENDS = {"null": ["--gapless-audio=no", "--ao-null-buffer=0.03"], "pulse": ["--gapless-audio=no"]}


def mpv_run(folder, env, ao, options=()):
    files = sorted(os.path.join(folder, f) for f in os.listdir(folder))
    start = time.monotonic()
    subprocess.run(["mpv", "--no-config", f"--ao={ao}", "--vo=null", "--really-quiet", *options, "--"] + files,
                   check=True, env=env)
    return time.monotonic() - start


def measure(binary, folder, env, ao, rounds):
    """(name, times) of each way of playing the folder."""
    out = [("sorvanta, click after 1 s", [player_run(binary, folder, env, 1.0) for _ in range(rounds)]),
           ("sorvanta, click at once", [player_run(binary, folder, env, 0.0) for _ in range(rounds)])]
    if shutil.which("mpv") is not None:
        out.append(("mpv CLI, gapless (default)", [mpv_run(folder, env, ao) for _ in range(rounds)]))
        out.append(("mpv CLI, each end awaited",
                    [mpv_run(folder, env, ao, MPV_AWAITING_ENDS[ao]) for _ in range(rounds)]))
    return out


def main():
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 0.5
    binary = os.path.abspath(os.path.join(build, "app", "sorvanta"))
    folder = make_folder(seconds)
    results = []
    try:
        # No sound server: both players fall back to the null audio output.
        env = {k: v for k, v in os.environ.items() if k not in ("PULSE_SERVER", "PIPEWIRE_REMOTE")}
        env["PULSE_SERVER"] = "unix:/nonexistent"
        results.append(("no sound server (null output)", measure(binary, folder, env, "null", rounds)))
        # A sound server with a null sink.
        from harness import joins
        with joins.PulseServer() as server:
            results.append(("sound server (PulseAudio null sink)",
                            measure(binary, folder, joins.sorvanta_env(server), "pulse", rounds)))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    content = FILES * seconds
    print(f"{FILES} WAVs of {seconds} s")

    for heading, rows in results:
        print(heading)
        for name, times in rows:
            median = statistics.median(times)
            print(f"  {name:34s} total {median:6.2f} s   per entry {1000 * (median - content) / FILES:6.1f} ms"
                  f"   (runs: {', '.join(f'{t:.2f}' for t in times)})")
    if shutil.which("mpv") is None:
        print("mpv CLI not installed: no comparison")


if __name__ == "__main__":
    main()
