#!/bin/sh
# Compares the file list's fill of a directory of 100,000 matching files with
# `ls -f | sort -f` on the same directory, measured in the same run.
#
#   bench/filelist/run.sh [BUILD_DIR] [FILES]
#
# BUILD_DIR defaults to build/ at the top of the source tree. Prints both
# medians in milliseconds and their ratio; exits 1 when the fill takes more
# than 3 times as long as the shell pipeline.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:-$top/build}
files=${2:-100000}
limit=3

cmake --build "$build" --target filelist_fill >/dev/null
fill="$build/bench/filelist/filelist_fill"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
dir="$work/media"
mkdir "$dir"

# Names of mixed case and every extension of the player's mask, created in
# an order unrelated to the sorted one (7919 is a prime, so for any count
# that is not a multiple of it the numbers are a permutation: no name twice).
echo "creating $files files..."
(cd "$dir" && awk -v n="$files" 'BEGIN {
    split(".mp3 .WAV .Mid .avi .MPG .mpeg .dat", ext, " ");
    srand(1);
    for (i = 0; i < n; i++) {
        stem = (rand() < 0.5) ? "Track " : "track_";
        printf "%s%07d%s\n", stem, (i * 7919) % n, ext[1 + i % 7];
    }
}' | xargs -d '\n' touch)
count=$(ls -f "$dir" | grep -vc '^\.')
echo "$count files in the directory; locale for ls and sort: ${LC_ALL:-${LC_COLLATE:-${LANG:-POSIX}}}"

runs=9
fill_out=$("$fill" "$dir" "$runs" 2>"$work/fill.err") || { cat "$work/fill.err" >&2; exit 1; }
fill_ms=$(echo "$fill_out" | awk '$1 == "fill_ms" { print $2 }')
listed=$(echo "$fill_out" | awk '$1 == "files" { print $2 }')

if command -v hyperfine >/dev/null 2>&1; then
    hyperfine --warmup 1 --runs "$runs" --style none --export-json "$work/ls.json" \
        "ls -f '$dir' | sort -f > /dev/null" >/dev/null
    ls_ms=$(awk -F: '/"median"/ { gsub(/[ ,]/, "", $2); printf "%.3f", $2 * 1000; exit }' "$work/ls.json")
else
    # No hyperfine: median of wall-clock times with date's nanoseconds.
    ls_ms=$(for i in $(seq "$runs"); do
        start=$(date +%s%N)
        ls -f "$dir" | sort -f > /dev/null
        end=$(date +%s%N)
        echo $(( (end - start) / 1000 ))
    done | sort -n | awk '{ a[NR] = $1 } END { printf "%.3f", a[int((NR + 1) / 2)] / 1000 }')
fi

ratio=$(awk -v a="$fill_ms" -v b="$ls_ms" 'BEGIN { printf "%.2f", a / b }')
echo "file list fill:  $fill_ms ms ($listed files listed, median of $runs)"
echo "ls -f | sort -f: $ls_ms ms (median of $runs)"
echo "ratio:           $ratio (limit $limit)"
awk -v r="$ratio" -v l="$limit" 'BEGIN { exit !(r <= l) }' || { echo "FAIL: fill slower than ${limit}x"; exit 1; }
echo "ok"
