#!/usr/bin/env bash
# Saves a PNG of the player's main window as it looks right after start-up,
# taken on a private virtual X server (no window manager, so no frame).
#
#   scripts/screenshot.sh [-b BUILD_DIR] [-d DIRECTORY] OUTPUT.png
#
# The player starts in DIRECTORY; by default in a fresh demo folder holding a
# few empty files with media names, so the picture shows a filled file list
# and nothing of this machine's own folders beyond the temporary one.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
dir=""
while getopts "b:d:" opt; do
    case "$opt" in
        b) build="$OPTARG" ;;
        d) dir="$OPTARG" ;;
        *) echo "usage: screenshot.sh [-b BUILD_DIR] [-d DIRECTORY] OUTPUT.png" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { echo "usage: screenshot.sh [-b BUILD_DIR] [-d DIRECTORY] OUTPUT.png" >&2; exit 2; }

out="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
build="$(cd "$build" && pwd)"
player="$build/app/sorvanta"
probe="$build/tests/e2e/sorvanta_xprobe"
for f in "$player" "$probe"; do
    [ -x "$f" ] || { echo "screenshot: $f is missing; build first" >&2; exit 2; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/sorvanta-shot.XXXXXX")"
trap 'rm -rf "$work"' EXIT
if [ -z "$dir" ]; then
    dir="$work/music"
    mkdir -p "$dir/live" "$dir/videos"
    for name in "01 overture.mp3" "02 night walk.mp3" "03 lullaby.mid" "04 rain.wav" "intro.mpg"; do
        : >"$dir/$name"
    done
fi
cd "$dir"

"$root/tests/e2e/xvfb-run.sh" --timeout 120 \
    "$probe" --title sorvanta --settle-ms 500 --screenshot "$out" -- "$player" >/dev/null \
    2> >(grep -v 'XDG_RUNTIME_DIR' >&2)
echo "saved $out"
