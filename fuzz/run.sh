#!/bin/sh
# Builds one fuzz target (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for SECONDS of wall time.
#
# Usage: fuzz/run.sh TARGET SECONDS [libFuzzer options...]
#   TARGET: smf, smf_synth, filemask, dirrows, filenames, fileext
#
# Builds into build-fuzz/ (FUZZ_BUILD_DIR overrides). The corpus grows in
# build-fuzz/fuzz/corpus/TARGET (seeded by fuzz/make-seeds.py on first use),
# crashing or failing inputs land in build-fuzz/fuzz/findings/TARGET/, the
# full log in build-fuzz/fuzz/logs/TARGET.log. Runs at a low priority (nice).
# Replay a finding: build-fuzz/fuzz/fuzz_TARGET FILE
set -eu

if [ $# -lt 2 ]; then
  sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
target=$1
seconds=$2
shift 2

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}

case $target in
  smf|smf_synth) dict=$here/smf.dict; maxlen=16384 ;;
  filemask|dirrows|filenames|fileext) dict=$here/names.dict; maxlen=4096 ;;
  *) echo "unknown target: $target" >&2; exit 2 ;;
esac

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DSORVANTA_FUZZ=ON -DSORVANTA_BENCH=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
nice -n 10 cmake --build "$build" --target "fuzz_$target" -j 2 >/dev/null

corpus=$build/fuzz/corpus/$target
findings=$build/fuzz/findings/$target
logs=$build/fuzz/logs
mkdir -p "$corpus" "$findings" "$logs"
if [ -z "$(ls -A "$corpus")" ]; then
  /usr/bin/python3 "$here/make-seeds.py" "$target" "$corpus"
fi

log=$logs/$target.log
echo "fuzz_$target: ${seconds} s, corpus $corpus"
status=0
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
nice -n 10 "$build/fuzz/fuzz_$target" "$corpus" \
  -max_total_time="$seconds" -max_len="$maxlen" -dict="$dict" -timeout=30 -rss_limit_mb=2048 \
  -artifact_prefix="$findings/" -print_final_stats=1 "$@" >"$log" 2>&1 || status=$?

execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
units=$(ls "$corpus" | wc -l)
found=$(ls "$findings" | wc -l)
echo "fuzz_$target: ${execs:-?} executions (${rate:-?}/s), ${cov:-cov: ?}, corpus $units files, findings $found, exit $status"
if [ "$status" -ne 0 ]; then
  echo "--- last lines of $log:"
  tail -40 "$log"
fi
exit "$status"
