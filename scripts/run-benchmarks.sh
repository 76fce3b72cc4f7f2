#!/bin/sh
# Runs every benchmark against a build directory and prints their figures.
# Benchmarks are never part of `make test`; run them with `make bench`.
#   scripts/run-benchmarks.sh BUILD_DIR
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
py=/usr/bin/python3

echo "== start-up time and idle memory"
sh "$here/bench/startup/run.sh" "$build"
echo "== file list fill, 100,000 files"
sh "$here/bench/filelist/run.sh" "$build"
echo "== playlist of 10,000 entries"
"$build/bench/playlist/bench_playlist"
if [ -x "$build/bench/media/bench_media" ]; then
  echo "== media component"
  "$build/bench/media/bench_media"
fi
if [ -f "$here/bench/media/run.sh" ]; then
  sh "$here/bench/media/run.sh" "$build"
fi
echo "== folder run through the window, 20 x 0.5 s"
"$py" -W ignore "$here/bench/folderrun/run.py" "$build" 3
echo "== joins between entries, heard through a sound server"
"$py" -W ignore "$here/bench/joins/run.py" "$build"
