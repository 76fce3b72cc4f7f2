#!/bin/bash
# `make windows`: cross-builds sorvanta.exe and its device plugin against the
# Windows dependency tree (built first when neither the cache nor the shared
# archive has it) and gathers what a Windows machine needs to run it:
#   OUT/sorvanta-windows-x86_64/      the program, unzipped
#   OUT/sorvanta-windows-x86_64.zip
#   OUT/sorvanta-VERSION-setup.exe    the per-user installer of that folder
#                                     (scripts/windows/make-installer.sh)
#   scripts/windows/make-windows.sh [--no-installer] [OUT]
# OUT defaults to build-windows. --no-installer leaves the installer to a
# later make-installer.sh (wine-test.sh makes it while Wine tests run).
set -euo pipefail
. "$(dirname "$0")/env.sh"

installer=1
if [ "${1:-}" = "--no-installer" ]; then
  installer=0
  shift
fi
out=${1:-build-windows}
mkdir -p "$out"
out=$(cd "$out" && pwd)

if ! prefix=$("$windows_dir/deps-tree.sh"); then
  echo "Building the Windows dependency tree (1-2 hours the first time; later runs reuse it)"
  "$windows_dir/build-deps.sh"
  prefix=$("$windows_dir/deps-tree.sh")
fi

# The small General MIDI soundfont Debian ships (6 MB; FluidR3 is 140 MB).
soundfont_pkg=timgm6mb-soundfont
soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2
if [ ! -f "$soundfont" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $soundfont_pkg
  else
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $soundfont_pkg
  fi
fi

build=$out/build
cmake -S "$repo_dir" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$repo_dir/cmake/mingw-w64-x86_64.cmake" \
  -DSORVANTA_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DSORVANTA_WINDOWS_UNIT_TESTS=ON
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target sorvanta sorvanta_devices sorvanta_windows_unit_tests

stage=$out/sorvanta-windows-x86_64
rm -rf "$stage" "$stage.zip"
gcc_runtime=$(dirname "$($mingw-gcc-posix -print-libgcc-file-name)")
python3 "$windows_dir/gather.py" --out "$stage" \
  --search "$prefix/bin" --search "$gcc_runtime" --search "/usr/$mingw/lib" \
  --plugin "platforms=$prefix/plugins/platforms/qwindows.dll" \
  --plugin "styles=$prefix/plugins/styles/qwindowsvistastyle.dll" \
  "$build/app/sorvanta.exe" "$build/app/sorvanta_devices.dll" | tee "$out/gathered.txt"
find "$stage" -iname '*.dll' -o -iname '*.exe' | xargs $mingw-strip --strip-unneeded

cp "$soundfont" "$stage/default-GM.sf2"
licences=$stage/licenses
mkdir -p "$licences"
cp -r "$prefix/share/licenses/." "$licences/"
for pkg in $soundfont_pkg gcc-mingw-w64-base mingw-w64-common libz-mingw-w64; do
  if [ -f "/usr/share/doc/$pkg/copyright" ]; then
    mkdir -p "$licences/$pkg"
    cp "/usr/share/doc/$pkg/copyright" "$licences/$pkg/"
  fi
done
cat >"$licences/README.txt" <<'EOF'
sorvanta for Windows carries these libraries, built from Debian's source
packages of the versions in versions.txt: Qt 6 (qt6-base), FFmpeg, libmpv
(mpv), libass, FreeType, FriBidi, HarfBuzz, FluidSynth, GLib, libffi, PCRE2,
zlib, the GCC and MinGW-w64 run-time libraries, and the TimGM6mb General MIDI
soundfont (default-GM.sf2). Each folder here holds the licence terms of one
of them, as its source package states them.
EOF
cp "$windows_dir/versions" "$licences/versions.txt"
mkdir -p "$licences/sorvanta"
cp "$build/packaging/copyright" "$licences/sorvanta/copyright"

# The unit tests that need Qt, with what they load, for wine-test.sh (not
# part of the folder a user gets).
tests=$out/unit-tests
rm -rf "$tests"
python3 "$windows_dir/gather.py" --out "$tests" \
  --search "$prefix/bin" --search "$gcc_runtime" --search "/usr/$mingw/lib" \
  --plugin "platforms=$prefix/plugins/platforms/qoffscreen.dll" \
  "$build"/tests/windows-qt/*.exe >"$out/unit-tests-gathered.txt"

# The zip and the installer of the same folder, side by side (each takes
# one core).
rm -f "$out"/sorvanta-*-setup.exe
(cd "$out" && python3 -m zipfile -c "$(basename "$stage").zip" "$(basename "$stage")") &
zip_pid=$!
if [ $installer -eq 1 ]; then
  "$windows_dir/make-installer.sh" "$out"
fi
wait $zip_pid
echo "$stage: $(find "$stage" -type f | wc -l) files, $(du -sh "$stage" | cut -f1); zip $(du -h "$stage.zip" | cut -f1)"
