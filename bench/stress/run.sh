#!/bin/sh
# Stress runs of the real program, on demand (never part of `make test`):
#
#   1. 1,000 random clicks on every control in the offscreen window test with
#      the real devices, every control state checked after every click
#      (tests/robustness RandomClicks), with three seeds;
#   2. 1,000 random clicks on the real program in its own X server at up to
#      50 a second (x_clicks.py), then a clean run to "終了";
#   3. the full hostile corpus (tests/robustness/make-corpus.py, about 130
#      files) through a folder run and a playlist run offscreen, and through
#      a folder run of the real program under X (corpus_x_test.py --full).
#
# Usage: bench/stress/run.sh [BUILD_DIR] [clicks|xclicks|corpus]...
# BUILD_DIR defaults to build/. With no part named, all three run.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:-$top/build}
[ $# -gt 0 ] && shift
parts=${*:-clicks xclicks corpus}
py=/usr/bin/python3
drive=$top/scripts/with-driver.sh

cmake --build "$build" --target robustness_tests sorvanta -j 2 >/dev/null
tests=$build/tests/robustness/robustness_tests
status=0

for part in $parts; do
  case $part in
    clicks)
      for seed in 1 2 3; do
        echo "== 1,000 random clicks, offscreen, real devices, seed $seed"
        SORVANTA_CLICKS=1000 SORVANTA_CLICK_SEED=$seed QT_QPA_PLATFORM=offscreen \
          "$tests" --gtest_filter='RandomClicks.*' 2>/dev/null | grep -E '^\[  (PASSED|FAILED)|steps|messages|Failure|step' \
          || status=1
      done
      ;;
    xclicks)
      echo "== 1,000 random clicks on the real program under X"
      "$drive" "$here/x_clicks.py" "$build/app/sorvanta" --clicks 1000 2>/dev/null || status=1
      ;;
    corpus)
      work=$(mktemp -d)
      echo "== full hostile corpus, folder and playlist runs, offscreen, real devices"
      "$py" "$top/tests/robustness/make-corpus.py" "$work/folder" >/dev/null
      "$py" "$top/tests/robustness/make-corpus.py" "$work/playlist" >/dev/null
      SORVANTA_CORPUS_FOLDER=$work/folder SORVANTA_CORPUS_PLAYLIST=$work/playlist QT_QPA_PLATFORM=offscreen \
        "$tests" --gtest_filter='CorpusRun.*' 2>/dev/null | grep -E '^\[|entries played|Failure|should' || status=1
      chmod -R u+rwX "$work" 2>/dev/null || true
      rm -rf "$work"
      echo "== full hostile corpus, folder run of the real program under X"
      "$drive" "$top/tests/robustness/corpus_x_test.py" --full "$build/app/sorvanta" 2>&1 \
        | grep -E 'entries|^OK|FAIL|Error|assert' || status=1
      ;;
    *) echo "unknown part: $part" >&2; exit 2 ;;
  esac
done
exit $status
