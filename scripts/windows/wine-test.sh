#!/bin/bash
# `make windows-test`, and the windows_wine test of `make test`: the Windows
# build under Wine, heard through a private PulseAudio server.
#   scripts/windows/wine-test.sh [--build | --libmpv-only] OUT
# OUT is the folder `make windows` gathered into (build-windows); --build
# runs that step first (CTest does); --libmpv-only runs step 1 alone, as
# soon as the tree has libmpv (Qt takes longest to build). Without a
# Windows dependency tree (cache or ../shared/windows-deps/) the test cannot
# build anything: it says so in one line and exits 77, which CTest counts as
# skipped.
#
# 1. libmpv and its FFmpeg under Wine: a small C program (tests/wine/
#    mpv_play.c) plays a WAV, an MP3, an AVI, an MPEG-1 file and a Video-CD
#    .dat through Wine's audio path; each has its own tone, checked in the
#    recording of the sink.
# 2. The unit tests that need Qt (the Linux suites, built for Windows).
# 3. The program itself (when OUT holds it): tests/wine/wine_e2e.py, with
#    its resources, and its installer (installed, played with the media keys
#    and the taskbar's buttons, uninstalled).
set -euo pipefail
. "$(dirname "$0")/env.sh"

build_first=0 libmpv_only=0
case "${1:-}" in
  --build) build_first=1; shift ;;
  --libmpv-only) libmpv_only=1; shift ;;
esac
out=${1:?usage: wine-test.sh [--build | --libmpv-only] OUT}
mkdir -p "$out"
out=$(cd "$out" && pwd)
# Named now: the sound harness sourced below uses a variable "out" of its own.
stage=$out/sorvanta-windows-x86_64
unit_tests=$out/unit-tests
program_out=$out

partial_tree=0
if [ $libmpv_only -eq 1 ] && [ -f "$deps_prefix/bin/libmpv-2.dll" ]; then
  partial_tree=1
else
  status=$("$windows_dir/deps-tree.sh" --status)
  case "$status" in
    "windows_wine: runs"*) ;;
    *) echo "skipped: ${status#windows_wine: skipped, }"; exit 77 ;;
  esac
fi

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver64 || command -v wineserver || echo /usr/lib/wine/wineserver64)
for tool in "$wine" "$wineserver" Xvfb pulseaudio sox ffmpeg $mingw-gcc-posix; do
  command -v "$tool" >/dev/null || { echo "wine-test: $tool is missing" >&2; exit 1; }
done

work=$out/wine-test
rm -rf "$work/media" "$work/rec"
mkdir -p "$work/media" "$work/rec"

# A private Wine prefix, made without prompts (no Mono, no Gecko), reporting
# Windows 10 as Qt 6 expects; its wineserver is ended on every way out.
export WINEPREFIX=$work/wineprefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree=;mshtml="
pids=""
cleanup() {
  local p
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  "$wineserver" -k 2>/dev/null || true
  if [ -f "$work/pulse/pulse.pid" ]; then pulse_stop "$work/pulse" >/dev/null 2>&1 || true; fi
  return 0
}
trap cleanup EXIT INT TERM

# Wine's windows need an X display even when nothing is looked at. Xvfb
# picks a free display number itself and writes it to fd 5.
rm -f "$work/display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset 5>"$work/display" >"$work/xvfb.log" 2>&1 &
pids="$pids $!"
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")
unset WAYLAND_DISPLAY

# The prefix is made while the tree is unpacked and the program built (the
# two hardly wait for each other); ".ready" marks a finished one.
boot_pid=""
if [ ! -f "$WINEPREFIX/.ready" ]; then
  rm -rf "$WINEPREFIX"
  (
    start=$(date +%s)
    "$wine" wineboot -i >"$work/wineboot.log" 2>&1
    "$wine" reg add 'HKCU\Software\Wine' /v Version /d win10 /f >>"$work/wineboot.log" 2>&1
    # Wine passes no QT_ variable of the Linux side to Windows programs; the
    # user's environment in the registry reaches them. The program logs its
    # code page and hot keys (wine_e2e.py reads them); Qt's messages go to
    # stderr rather than the debugger.
    "$wine" reg add 'HKCU\Environment' /v QT_LOGGING_RULES /d 'sorvanta.windows.info=true' /f \
      >>"$work/wineboot.log" 2>&1
    "$wine" reg add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /d 1 /f >>"$work/wineboot.log" 2>&1
    touch "$WINEPREFIX/.ready"
    echo "Wine prefix made in $(( $(date +%s) - start )) s"
  ) &
  boot_pid=$!
  pids="$pids $boot_pid"
fi

if [ $partial_tree -eq 1 ]; then
  prefix=$deps_prefix
elif ! prefix=$("$windows_dir/deps-tree.sh" 2>"$out/deps-tree.err"); then
  echo "FAIL $(tail -n 1 "$out/deps-tree.err")"
  exit 1
fi
installer_pid=""
if [ $build_first -eq 1 ]; then
  start=$(date +%s)
  # At the lowest priority: under `make test` the other tests, which play in
  # real time, run beside it.
  nice -n 19 "$windows_dir/make-windows.sh" --no-installer "$out" >"$out/make-windows.log" 2>&1 ||
    { tail -n 40 "$out/make-windows.log"; echo "FAIL make windows (see $out/make-windows.log)"; exit 1; }
  echo "make windows: $(( $(date +%s) - start )) s; $(tail -n 1 "$out/make-windows.log")"
  # The installer (one core, about half a minute) is made while steps 1
  # and 2 run; step 3 waits for it.
  nice -n 19 "$windows_dir/make-installer.sh" "$out" >"$out/make-installer.log" 2>&1 &
  installer_pid=$!
  pids="$pids $installer_pid"
fi
if [ -n "$boot_pid" ]; then
  wait "$boot_pid" || { echo "FAIL the Wine prefix (see $work/wineboot.log)"; exit 1; }
fi

# The private sound server; Wine's pulse driver finds it through PULSE_SERVER.
. "$repo_dir/tests/harness/pulse-harness.sh"
pulse_start "$work/pulse" >/dev/null

# --- 1. libmpv under Wine -------------------------------------------------------
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
tone() { echo "sine=frequency=$1:sample_rate=44100:duration=1.5"; }
picture() { echo "testsrc=size=$1:rate=$2:duration=1.5"; }
m=$work/media
ff -f lavfi -i "$(tone 440)" -ac 2 -c:a pcm_s16le "$m/a.wav"
ff -f lavfi -i "$(tone 550)" -ac 2 -c:a libmp3lame -b:a 128k "$m/b.mp3"
ff -f lavfi -i "$(picture 320x240 25)" -f lavfi -i "$(tone 660)" \
  -c:v mpeg4 -q:v 4 -c:a pcm_s16le -ac 2 -shortest "$m/c.avi"
ff -f lavfi -i "$(picture 352x288 25)" -f lavfi -i "$(tone 770)" \
  -c:v mpeg1video -b:v 1M -c:a mp2 -b:a 192k -ac 2 -f mpeg "$m/d.mpg"
ff -f lavfi -i "$(picture 352x240 30000/1001)" -f lavfi -i "$(tone 880)" \
  -target ntsc-vcd -aspect 4:3 "$m/e.vcd.mpg"
python3 "$repo_dir/tests/fixtures/writers.py" cdxa "$m/e.vcd.mpg" "$m/e.dat"
rm -f "$m/e.vcd.mpg"

probe=$work/mpv-probe
mkdir -p "$probe"
$mingw-gcc-posix -O2 -Wall -I"$prefix/include" "$repo_dir/tests/wine/mpv_play.c" \
  -L"$prefix/lib" -lmpv -o "$work/mpv_play.exe"
gcc_runtime=$(dirname "$($mingw-gcc-posix -print-libgcc-file-name)")
python3 "$windows_dir/gather.py" --out "$probe" --search "$prefix/bin" --search "$gcc_runtime" \
  --search "/usr/$mingw/lib" "$work/mpv_play.exe" >"$work/mpv-probe-gathered.txt"

failed=0
for entry in a.wav:440 b.mp3:550 c.avi:660 d.mpg:770 e.dat:880; do
  file=${entry%%:*} hz=${entry##*:}
  pulse_record "$work/pulse" "$work/rec/$file.wav"
  if ! (cd "$m" && "$wine" "$probe/mpv_play.exe" "$file") >"$work/rec/$file.log" 2>&1; then
    echo "FAIL libmpv under Wine: $file: $(tail -n 1 "$work/rec/$file.log")"
    failed=1
  fi
  pulse_stop_record "$work/pulse"
  if verdict=$(pulse_check "$work/rec/$file.wav" "$hz" 2>&1); then
    echo "ok   libmpv under Wine: $file heard at $hz Hz"
  else
    echo "FAIL libmpv under Wine: $file: $verdict"
    failed=1
  fi
done

# --- 2. the unit tests that need Qt ------------------------------------------
[ $libmpv_only -eq 1 ] && exit $failed
# The same suites as on Linux, whole: the cases that are Linux's own (names
# holding bytes that are not UTF-8, which Windows names cannot hold) are
# compiled for Linux only, and the others have rows for each system.
for test in "$unit_tests"/*.exe; do
  name=$(basename "$test" .exe)
  if (cd "$unit_tests" && QT_QPA_PLATFORM=offscreen "$wine" "$test") \
    >"$work/$name.log" 2>&1; then
    echo "ok   $name under Wine: $(grep -a -m1 -E '^\[  PASSED  \]' "$work/$name.log")"
  else
    grep -a -E '^\[  FAILED  \]|Failure' "$work/$name.log" | head -n 20 || true
    echo "FAIL $name under Wine (see $work/$name.log)"
    failed=1
  fi
done

# --- 3. the program -----------------------------------------------------------------
if [ -n "$installer_pid" ]; then
  if ! wait "$installer_pid"; then
    tail -n 20 "$program_out/make-installer.log"
    echo "FAIL the installer (see $program_out/make-installer.log)"
    failed=1
  fi
fi
if [ -f "$stage/sorvanta.exe" ]; then
  # What a Windows user's system sees of the program: the probe reads its
  # resources and shortcut, holds and sends the media keys, clicks the
  # taskbar's buttons (tests/wine/shell_probe.c). Self-contained.
  $mingw-gcc-posix -municode -O2 -Wall -static "$repo_dir/tests/wine/shell_probe.c" \
    -lversion -lole32 -luuid -lshell32 -o "$work/shell_probe.exe"
  setup=$(ls "$program_out"/sorvanta-*-setup.exe 2>/dev/null | head -n 1 || true)
  PULSE_ENV_FILE=$work/pulse/env WINE="$wine" \
    /usr/bin/python3 "$repo_dir/tests/wine/wine_e2e.py" "$stage" "$work" ${setup:+"$setup" "$work/shell_probe.exe"} || failed=1
else
  echo "FAIL no $stage/sorvanta.exe: run make windows first"
  failed=1
fi
exit $failed
