#!/usr/bin/env bash
# Start-up benchmark: time from starting the program to its main window being
# mapped on the X server (the map event, watched as it happens), and the
# idle program's resident memory (VmRSS) once the window has been up for a
# moment. The player is measured beside a bare Qt window of the same size in
# the same run, on one private Xvfb, from an empty working directory.
#
#   bench/startup/run.sh [BUILD_DIR] [RUNS]      (defaults: build, 30)
#   --strict as the first argument: exit 1 when a target is missed.
#
# Targets: start-up median < 300 ms, idle memory < 80 MiB.
set -euo pipefail

strict=0
if [ "${1:-}" = "--strict" ]; then strict=1; shift; fi
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-30}"

player="$build/app/sorvanta"
bare="$build/bench/startup/sorvanta_bare_window"
probe="$build/tests/e2e/sorvanta_xprobe"
for f in "$player" "$bare" "$probe"; do
    [ -x "$f" ] || { echo "startup bench: $f is missing; build first" >&2; exit 2; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/sorvanta-startup.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

# Both programs run on the same server, alternating in rounds of five so
# that a busy moment on the machine does not fall on one of them only.
cat >"$work/measure.sh" <<'EOS'
#!/usr/bin/env bash
set -euo pipefail
probe="$1" player="$2" bare="$3" runs="$4" out="$5"
"$probe" --title sorvanta --runs 2 --settle-ms 0 -- "$player" >/dev/null  # warm caches
"$probe" --title "bare window" --runs 2 --settle-ms 0 -- "$bare" >/dev/null
done_runs=0
while [ "$done_runs" -lt "$runs" ]; do
    n=$(( runs - done_runs < 5 ? runs - done_runs : 5 ))
    "$probe" --title sorvanta --runs "$n" -- "$player" | grep '^run' | sed 's/^/player /' >>"$out"
    "$probe" --title "bare window" --runs "$n" -- "$bare" | grep '^run' | sed 's/^/bare /' >>"$out"
    done_runs=$(( done_runs + n ))
done
EOS
chmod +x "$work/measure.sh"
"$root/tests/e2e/xvfb-run.sh" --timeout 600 "$work/measure.sh" "$probe" "$player" "$bare" "$runs" "$work/runs.txt" \
    2> >(grep -v 'XDG_RUNTIME_DIR' >&2)

# Per program: median, min and max start-up; median idle memory.
summary() {  # summary NAME
    grep "^$1 run" "$work/runs.txt" | awk '
        { for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
          ms[NR] = v["map_ms"]; kib[NR] = v["rss_idle_kib"]; size = v["size"] }
        function median(a, n,   i, j, t) {
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        END {
            n = NR; lo = ms[1]; hi = ms[1]
            for (i = 1; i <= n; i++) { if (ms[i] < lo) lo = ms[i]; if (ms[i] > hi) hi = ms[i] }
            printf "%d %.1f %.1f %.1f %.1f %s\n", n, median(ms, n), lo, hi, median(kib, n) / 1024, size
        }'
}
read -r pn pmed pmin pmax pmem psize < <(summary player)
read -r bn bmed bmin bmax bmem bsize < <(summary bare)

echo "start-up to main window mapped, $runs runs each (median, min-max); idle VmRSS (median)"
printf "  %-12s %8s ms  (%s-%s)   %6s MiB  window %s\n" sorvanta "$pmed" "$pmin" "$pmax" "$pmem" "$psize"
printf "  %-12s %8s ms  (%s-%s)   %6s MiB  window %s\n" "bare Qt" "$bmed" "$bmin" "$bmax" "$bmem" "$bsize"
printf "  %-12s %8s ms               %6s MiB\n" "difference" \
    "$(awk -v a="$pmed" -v b="$bmed" 'BEGIN { printf "%+.1f", a - b }')" \
    "$(awk -v a="$pmem" -v b="$bmem" 'BEGIN { printf "%+.1f", a - b }')"

missed=0
verdict() {  # verdict WHAT VALUE LIMIT UNIT
    if awk -v v="$2" -v l="$3" 'BEGIN { exit !(v < l) }'; then
        echo "  $1: $2 $4 < $3 $4: within target"
    else
        echo "  $1: $2 $4, target < $3 $4: MISSED"
        missed=1
    fi
}
verdict "start-up" "$pmed" 300 ms
verdict "idle memory" "$pmem" 80 MiB
[ "$pn" -eq "$runs" ] && [ "$bn" -eq "$runs" ] || { echo "some runs failed" >&2; exit 1; }
[ "$strict" -eq 1 ] && [ "$missed" -eq 1 ] && exit 1
exit 0
