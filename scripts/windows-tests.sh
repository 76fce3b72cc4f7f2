#!/bin/sh
# Cross-builds tests/windows (the code that needs no Qt, with its GoogleTest
# suites) for 64-bit Windows and runs every suite under Wine, in a private
# Wine prefix made without prompts inside the build directory. The prefix's
# wineserver is ended on the way out, whatever happened.
#   scripts/windows-tests.sh [--unless-tree] BUILD_DIR
# Needs g++-mingw-w64-x86-64-posix, wine64 and googletest (install-deps.sh).
# With --unless-tree (as `make test` runs it) nothing is done, exit code 77,
# where the Windows dependency tree is there: the test windows_wine then
# builds and runs the same suites in its own cross build and Wine prefix.
set -eu

src=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--unless-tree" ]; then
  shift
  case "$("$src/scripts/windows/deps-tree.sh" --status)" in
    "windows_wine: runs"*)
      echo "skipped: windows_wine runs these suites (tests/windows) with the Windows dependency tree"
      exit 77 ;;
  esac
fi
out=${1:?usage: windows-tests.sh [--unless-tree] BUILD_DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# Debian's wine64 package keeps its loader off PATH.
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver64 || command -v wineserver || true)
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver64
for tool in x86_64-w64-mingw32-g++-posix "$wine" "$wineserver"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "windows-tests: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

echo "== cross-building tests/windows into $out/build"
cmake -S "$src/tests/windows" -B "$out/build" \
  -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release >"$out/configure.log" 2>&1 ||
  { cat "$out/configure.log" >&2; exit 1; }
cmake --build "$out/build" -j "${JOBS:-2}"

WINEPREFIX="$out/wineprefix"
WINEDEBUG=-all
# No Mono or Gecko installers: the tests need neither.
WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
# Console programs only: no display, so Wine never opens a window.
unset DISPLAY WAYLAND_DISPLAY
trap '"$wineserver" -k 2>/dev/null || true' EXIT INT TERM

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== making the Wine prefix"
  "$wine" wineboot -i >"$out/wineboot.log" 2>&1 || { cat "$out/wineboot.log" >&2; exit 1; }
fi

failed=""
while read -r name; do
  [ -n "$name" ] || continue
  echo "== $name.exe under Wine"
  # Wine's console output is read back from a file (it buffers a pipe).
  if "$wine" "$out/build/$name.exe" >"$out/$name.log" 2>&1; then
    tail -n 3 "$out/$name.log"
  else
    cat "$out/$name.log"
    failed="$failed $name"
  fi
done <"$out/build/tests.txt"

if [ -n "$failed" ]; then
  echo "windows-tests: failed:$failed" >&2
  exit 1
fi
