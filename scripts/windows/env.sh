# Shared by the Windows scripts (sourced, not run): where the dependency tree
# of the versions pinned in scripts/windows/versions lives.
#   SORVANTA_WINDOWS_DEPS  overrides the tree's folder
#   XDG_CACHE_HOME         the cache it is kept in otherwise
windows_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(cd "$windows_dir/../.." && pwd)
versions_file=$windows_dir/versions

# The key changes with any pinned version, not with comments.
deps_key=$(grep -v '^[[:space:]]*#' "$versions_file" | awk 'NF' | sha256sum | cut -c1-12)
deps_root=${SORVANTA_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/sorvanta/windows-deps-$deps_key}
# Qt builds only in folders named without symbolic links.
deps_root=$(realpath -m "$deps_root")
deps_prefix=$deps_root/prefix
# A prebuilt tree may be provided beside the checkout as this file.
deps_archive_name=windows-deps-$deps_key.tar.xz
shared_archive=$repo_dir/../shared/windows-deps/$deps_archive_name

# The version pinned for a source package.
pinned() {
  awk -v p="$1" '$1 == p { print $2 }' "$versions_file"
}

mingw=x86_64-w64-mingw32
