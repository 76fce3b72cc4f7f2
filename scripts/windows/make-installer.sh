#!/bin/bash
# The per-user installer of the folder `make windows` gathered
# (packaging/windows/sorvanta.nsi, Debian's makensis):
#   scripts/windows/make-installer.sh OUT   ->  OUT/sorvanta-VERSION-setup.exe
# OUT is make-windows.sh's folder: its build/ gives the version, publisher and
# copyright, sorvanta-windows-x86_64/ the files. LZMA on one core, about half
# a minute.
set -euo pipefail
. "$(dirname "$0")/env.sh"

out=$(cd "${1:?usage: make-installer.sh OUT}" && pwd)
build=$out/build
stage=$out/sorvanta-windows-x86_64
version=$(sed -n 's/^!define VERSION "\(.*\)"$/\1/p' "$build/packaging/installer-defines.nsh")
setup=$out/sorvanta-$version-setup.exe
rm -f "$out"/sorvanta-*-setup.exe
python3 "$windows_dir/installer-files.py" "$stage" "$out/installer-files.nsh"
makensis -V2 -INPUTCHARSET UTF8 -DDEFINES="$build/packaging/installer-defines.nsh" \
  -DFILES="$out/installer-files.nsh" -DLICENSE="$build/packaging/copyright" \
  -DICON="$repo_dir/resources/sorvanta-windows.ico" -DOUTFILE="$setup" \
  "$repo_dir/packaging/windows/sorvanta.nsi"
echo "$setup: $(du -h "$setup" | cut -f1)"
