#!/bin/bash
# Finds the Windows dependency tree of the pinned versions.
#   scripts/windows/deps-tree.sh          print its prefix; unpack the prebuilt
#                                         archive first when only that exists;
#                                         exit 1 with a reason when neither does
#   scripts/windows/deps-tree.sh --status   one line: whether the tree is there
#   scripts/windows/deps-tree.sh --pack OUT.tar.xz
#                                         pack the built tree for others
# The archive is looked for at ../shared/windows-deps/windows-deps-<key>.tar.xz
# beside the checkout, or where SORVANTA_WINDOWS_DEPS_ARCHIVE names.
set -euo pipefail
. "$(dirname "$0")/env.sh"

archive=${SORVANTA_WINDOWS_DEPS_ARCHIVE:-$shared_archive}

# Text files (pkg-config, CMake, libtool) name the folder the tree was built
# in; point them at the folder it is in now.
relocate() {
  local from=$1 to=$2
  [ "$from" = "$to" ] && return 0
  grep -rlIF --null "$from" "$to" | xargs -0 -r sed -i "s|$from|$to|g"
  echo "$to" >"$to/.built-in"
}

# One line for `make test`: whether the Windows test under Wine can run.
if [ "${1:-}" = "--status" ]; then
  if [ -f "$deps_prefix/.complete" ]; then
    echo "windows_wine: runs, Windows dependency tree at $deps_prefix"
  elif [ -f "$archive" ]; then
    echo "windows_wine: runs, Windows dependency tree from $archive"
  else
    # Trees of other keys, in the cache or beside the checkout: the pinned
    # versions changed since they were built.
    others=$(ls -d "$(dirname "$deps_root")"/windows-deps-*/prefix/.complete \
      "$(dirname "$archive")"/windows-deps-*.tar.xz 2>/dev/null |
      sed -n 's|.*windows-deps-\([0-9a-f]\{12\}\).*|\1|p' | sort -u | grep -vx "$deps_key" | paste -sd, - || true)
    if [ -n "$others" ]; then
      echo "windows_wine: skipped, Windows dependency tree stale: scripts/windows/versions gives key $deps_key, found only $others (neither $deps_prefix nor $archive; scripts/windows/build-deps.sh builds it in 1-2 hours)"
    else
      echo "windows_wine: skipped, no Windows dependency tree for key $deps_key (neither $deps_prefix nor $archive; scripts/windows/build-deps.sh builds it in 1-2 hours)"
    fi
  fi
  exit 0
fi

if [ "${1:-}" = "--pack" ]; then
  out=${2:?usage: deps-tree.sh --pack OUT.tar.xz}
  [ -f "$deps_prefix/.complete" ] || { echo "no complete tree at $deps_prefix" >&2; exit 1; }
  echo "$deps_prefix" >"$deps_prefix/.built-in"
  XZ_OPT=${XZ_OPT:--9 -T0} tar -C "$deps_root" -cJf "$out" prefix
  ls -l "$out"
  exit 0
fi

if [ -f "$deps_prefix/.complete" ]; then
  echo "$deps_prefix"
  exit 0
fi
if [ -f "$archive" ]; then
  echo "unpacking $archive" >&2
  mkdir -p "$deps_root"
  tmp=$(mktemp -d "$deps_root/unpack.XXXXXX")
  tar -C "$tmp" -xJf "$archive"
  [ -f "$tmp/prefix/.complete" ] || { echo "$archive holds no complete tree" >&2; rm -rf "$tmp"; exit 1; }
  rm -rf "$deps_prefix"
  mv "$tmp/prefix" "$deps_prefix"
  rmdir "$tmp"
  relocate "$(cat "$deps_prefix/.built-in")" "$deps_prefix"
  echo "$deps_prefix"
  exit 0
fi
echo "no Windows dependency tree: neither $deps_prefix nor $archive (scripts/windows/build-deps.sh builds it, 1-2 hours)" >&2
exit 1
