#!/bin/sh
# Fails when the player's own code (everything but platform/, and the
# tests, benchmarks and fuzz targets, which run on Linux only) calls the
# POSIX file and process API directly or switches on the system: those
# calls belong behind platform/SystemFiles.h, the switches in platform/ and
# desktop/ only.
#   scripts/check-portability.sh [SOURCE_DIR]
#   scripts/check-portability.sh --self-test   (proves the checks catch)
set -eu

# Free calls of the POSIX-only functions (not members: "file.open(" and
# "QFile::open(" are fine, "open(" and "::open(" are not).
calls='access|chdir|close|closedir|dirfd|faccessat|fchdir|fdopendir|fstat|fstatat|getcwd|inotify_add_watch|inotify_init1?|lstat|mkfifo|open|openat|opendir|read|readdir|readlink|realpath|rewinddir|scandir|stat|statx|symlink|unlink'
call_pattern="(^|[^.>:A-Za-z0-9_])(::)?($calls)[[:space:]]*\\("
header_pattern='#[[:space:]]*include[[:space:]]*<(unistd|dirent|fcntl|sys/stat|sys/types|sys/inotify)\.h>'
proc_pattern='"/proc/'
switch_pattern='#[[:space:]]*(if|ifdef|ifndef|elif)[[:space:]].*(_WIN32|_WIN64|Q_OS_WIN|Q_OS_LINUX|Q_OS_UNIX|__linux__|__unix__)'

# Prints the offending lines of the C++ files under the given directories.
scan() {
  files=$(find "$@" -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort)
  [ -n "$files" ] || return 0
  # shellcheck disable=SC2086
  {
    grep -nHE "$call_pattern" $files | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' || true
    grep -nHE "$header_pattern" $files || true
    grep -nHF "$proc_pattern" $files || true
  }
}
scan_switches() {
  files=$(find "$@" -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort)
  [ -n "$files" ] || return 0
  # shellcheck disable=SC2086
  grep -nHE "$switch_pattern" $files || true
}

check() {
  root=$1
  cd "$root"
  found=$(scan app controls forms media desktop resources)
  switches=$(scan_switches app controls forms media resources)
  status=0
  if [ -n "$found" ]; then
    echo "POSIX-only calls outside platform/ (use platform/SystemFiles.h through FileNames.h):"
    echo "$found"
    status=1
  fi
  if [ -n "$switches" ]; then
    echo "System switches outside platform/ and desktop/:"
    echo "$switches"
    status=1
  fi
  return $status
}

if [ "${1:-}" = "--self-test" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/controls" "$tmp/platform" "$tmp/media" "$tmp/desktop"
  # Allowed: members, comments, platform/, a switch in desktop/.
  cat >"$tmp/controls/Fine.cpp" <<'CPP'
void F(QFile& file) { file.open(QIODevice::ReadOnly); QFile::exists(x); reader->read(); player.Open(); }
// opendir() is what the platform layer does
CPP
  printf '#include <dirent.h>\nvoid G() { ::opendir("/"); }\n' >"$tmp/platform/Posix.cpp"
  printf '#ifdef Q_OS_WIN\n#endif\n' >"$tmp/desktop/Keeper.cpp"
  if ! check "$tmp" >/dev/null; then echo "self-test: allowed code was refused" >&2; exit 1; fi
  # Each of these alone must be caught.
  for line in 'int x = ::fstatat(fd, n, &st, 0);' 'DIR* d = opendir(p);' 'if (chdir(p) != 0) {}' \
              'int fd = open(p, O_RDONLY);' 'char* r = realpath(p, nullptr);' '#include <unistd.h>' \
              '#include <sys/stat.h>' 'const char* self = "/proc/self/exe";' '#ifdef _WIN32' \
              '#if defined(Q_OS_WIN)' 'readdir(d);' 'x = dirfd(d);'; do
    printf '%s\n' "$line" >"$tmp/media/Bad.cpp"
    if check "$tmp" >/dev/null; then echo "self-test: not caught: $line" >&2; exit 1; fi
  done
  echo "self-test: every planted call was caught"
  exit 0
fi

check "${1:-$(cd "$(dirname "$0")/.." && pwd)}"
