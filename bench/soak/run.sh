#!/bin/sh
# Soak run of the real program, on demand (never part of `make test`): a
# folder run of 1,000 files of 0.1 s, then the same with a mix of WAV, MIDI
# and AVI files; memory, thread and descriptor figures before and after
# (see soak.py).
#
# Usage: bench/soak/run.sh [BUILD_DIR] [FILES]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:-$top/build}
files=${2:-1000}
drive=$top/scripts/with-driver.sh

cmake --build "$build" --target sorvanta -j 2 >/dev/null
status=0
echo "== $files files of 0.1 s WAV"
"$drive" "$here/soak.py" "$build/app/sorvanta" --files "$files" 2>/dev/null || status=1
echo "== $files files, thirds of WAV, MIDI and AVI"
"$drive" "$here/soak.py" "$build/app/sorvanta" --files "$files" --mixed 2>/dev/null || status=1
exit $status
