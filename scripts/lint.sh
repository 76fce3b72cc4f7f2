#!/usr/bin/env bash
# Static checks over our own C++ sources: clang-tidy with the repository's
# .clang-tidy, and cppcheck (warning, performance and portability classes)
# with scripts/cppcheck-suppressions.txt. Files that moc, uic and rcc write
# are left out; so is everything under a build directory.
#
#   scripts/lint.sh [-b BUILD_DIR] [-j JOBS] [--tidy-only|--cppcheck-only] [PATH_REGEX]
#
# BUILD_DIR (default build/) is configured with compile commands if needed,
# and its generated headers are brought up to date: the sources include the
# headers uic writes. PATH_REGEX
# narrows the files, relative to the repository (e.g. '^(forms|platform)/').
# Exits non-zero when either tool reports anything.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
jobs=2
tidy=1
cppcheck=1
filter='.'
while [ $# -gt 0 ]; do
    case "$1" in
        -b) build="$2"; shift 2 ;;
        -j) jobs="$2"; shift 2 ;;
        --tidy-only) cppcheck=0; shift ;;
        --cppcheck-only) tidy=0; shift ;;
        -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
        -*) echo "lint: unknown option $1" >&2; exit 2 ;;
        *) filter="$1"; shift ;;
    esac
done

case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
if [ ! -f "$build/compile_commands.json" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
fi
# Only the generated headers are needed (uic's ui_*.h, moc's output): build
# the autogen targets, not the whole tree.
autogen=$(cmake --build "$build" --target help | grep -o '[A-Za-z0-9_]*_autogen' | sort -u)
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $autogen >/dev/null

# A compile database of our own translation units only.
work="$(mktemp -d "${TMPDIR:-/tmp}/sorvanta-lint.XXXXXX")"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$root" "$build/compile_commands.json" "$work/compile_commands.json" "$filter" <<'PY'
import json, os, re, sys
root, source, target, pattern = sys.argv[1:5]
own = ("app", "bench", "cmake", "controls", "desktop", "forms", "media", "platform", "resources", "tests")
generated = re.compile(r"(^|/)(moc_|ui_|qrc_|mocs_compilation)")
keep, seen = [], set()
for entry in json.load(open(source)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, root)
    if rel.split(os.sep)[0] not in own or generated.search(rel) or rel in seen:
        continue
    if not re.search(pattern, rel):
        continue
    seen.add(rel)
    keep.append(entry)
json.dump(keep, open(target, "w"), indent=1)
print(f"lint: {len(keep)} translation units", file=sys.stderr)
PY

status=0
own_headers="^$root/(app|bench|cmake|controls|desktop|forms|media|platform|resources|tests)/"
if [ "$tidy" = 1 ]; then
    echo "== clang-tidy" >&2
    files=$(/usr/bin/python3 -c 'import json,sys; print("\n".join(e["file"] for e in json.load(open(sys.argv[1]))))' \
        "$work/compile_commands.json")
    # shellcheck disable=SC2086
    if ! printf '%s\n' $files | xargs -r -P "$jobs" -n 1 \
        clang-tidy -p "$work" --quiet --header-filter="$own_headers" >"$work/tidy.log" 2>&1; then
        status=1
    fi
    # Only the findings, not clang-tidy's own progress lines.
    grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated|^Suppressed [0-9]+ warnings|^Use -header-filter|^Error while processing' \
        "$work/tidy.log" >&2 || true
fi

if [ "$cppcheck" = 1 ]; then
    echo "== cppcheck" >&2
    mkdir -p "$work/cppcheck"
    if ! cppcheck --project="$work/compile_commands.json" --library=qt --library=googletest \
        --enable=warning,performance,portability --inline-suppr \
        --suppressions-list="$root/scripts/cppcheck-suppressions.txt" \
        --cppcheck-build-dir="$work/cppcheck" -j "$jobs" --quiet --error-exitcode=1 \
        --template='{file}:{line}: {severity} ({id}): {message}'; then
        status=1
    fi
fi

[ "$status" = 0 ] && echo "lint: clean" >&2
exit "$status"
