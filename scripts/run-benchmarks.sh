#!/bin/sh
# Runs every benchmark against a build directory and prints their figures.
# Benchmarks are never part of `make test`; run them with `make bench`, which
# builds them into build-bench/ (configured with -DSORVANTA_BENCH=ON).
#   scripts/run-benchmarks.sh BUILD_DIR
set -eu
build=$(cd "${1:-build-bench}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
drive="$here/scripts/with-driver.sh"

echo "== start-up time and idle memory"
"$drive" "$here/bench/startup/run.py" "$build"
echo "== file list fill, 100,000 files"
sh "$here/bench/filelist/run.sh" "$build"
echo "== playlist of 10,000 entries"
"$build/bench/playlist/bench_playlist"
if [ -x "$build/bench/media/bench_media" ]; then
  echo "== media component"
  "$build/bench/media/bench_media"
fi
echo "== folder run through the window, 20 x 0.5 s"
"$drive" "$here/bench/folderrun/run.py" "$build" 3
echo "== joins between entries, heard through a sound server"
"$drive" "$here/bench/joins/run.py" "$build"
echo "== a storm of pauses, judged on the signal's phase, beside mpv paused over its socket"
"$drive" "$here/bench/pauses/run.py" "$build"
echo "== click to first sound, beside paplay and mpv"
"$drive" "$here/bench/firstsound/run.py" "$build"
echo "== memory idle, after a WAV run and after a MIDI run, beside mpv"
"$drive" "$here/bench/memory/run.py" "$build"
echo "== Video-CD CPU and peak memory at zoom 1 and 2, beside mpv --vo=x11"
"$drive" "$here/bench/video/run.py" "$build"
