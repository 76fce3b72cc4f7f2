#!/bin/bash
# Cross-builds, for 64-bit Windows, the libraries sorvanta links against:
# Qt (Core, Gui, Widgets, Test and the Windows platform plugin), libmpv with a
# cut-down FFmpeg and libass, and FluidSynth with GLib. The sources are
# Debian's source packages of the versions pinned in scripts/windows/versions,
# the compilers Debian's MinGW-w64 posix toolchain; everything is installed
# into one prefix outside the repository (scripts/windows/env.sh says where).
#
#   scripts/windows/build-deps.sh [library...]   build what is not built yet
#   scripts/windows/build-deps.sh --list         the libraries, in build order
#   scripts/windows/build-deps.sh --sources      only fetch and unpack the sources
#
# A library that is built is never built again; two runs at the same time
# wait for each other per library, so Qt can be built in a second run beside
# the others. All work runs at the lowest CPU priority. The output of each
# step goes to <tree>/logs/<library>.log and the time each library took to
# <tree>/times.
set -euo pipefail
. "$(dirname "$0")/env.sh"

jobs=${JOBS:-$(nproc)}
libraries="zlib freetype fribidi harfbuzz libass ffmpeg mpv libffi pcre2 intl glib fluidsynth qtbase"

if [ "${1:-}" = "--list" ]; then
  echo "$libraries"
  exit 0
fi

# --- machine set-up -----------------------------------------------------------

tools="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
libz-mingw-w64-dev libz-mingw-w64 dpkg-dev cmake ninja-build meson nasm
pkg-config qt6-base-dev qt6-base-dev-tools python3 xz-utils"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_tools() {
  local missing="" p
  for p in $tools; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  echo "Installing:$missing"
  as_root apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends $missing
}

# Source entries are the machine's own package entries with "deb-src" in
# place of "deb": the same archive, suites and components.
enable_sources() {
  local p=qt6-base
  if apt-cache showsrc "$p" 2>/dev/null | grep -qx "Version: $(pinned $p)"; then
    return 0
  fi
  local out=/etc/apt/sources.list.d/sorvanta-deb-src.sources
  local tmp
  tmp=$(mktemp)
  python3 - >"$tmp" <<'EOF'
import glob, re
stanzas = []
for name in sorted(glob.glob('/etc/apt/sources.list.d/*.sources')):
    if name.endswith('/sorvanta-deb-src.sources'):
        continue
    for text in re.split(r'\n\s*\n', open(name).read()):
        lines = [l for l in text.splitlines() if l.strip() and not l.lstrip().startswith('#')]
        fields = dict((l.partition(':')[0].strip(), l.partition(':')[2].strip()) for l in lines)
        if 'deb' in fields.get('Types', '').split() and fields.get('Enabled', 'yes') != 'no':
            stanzas.append('\n'.join('Types: deb-src' if l.startswith('Types:') else l for l in lines))
for name in ['/etc/apt/sources.list'] + sorted(glob.glob('/etc/apt/sources.list.d/*.list')):
    try:
        for line in open(name):
            if line.split()[:1] == ['deb']:
                stanzas.append('# one-line entry\n' + 'deb-src' + line.rstrip()[3:])
    except OSError:
        pass
for s in stanzas:
    print(s + '\n')
EOF
  # One-line entries cannot live in a .sources file: give them a .list.
  grep -v '^# one-line entry' "$tmp" | awk '/^deb-src /{print > "/dev/stderr"; next} {print}' \
    2>"$tmp.list" >"$tmp.sources"
  as_root install -m 644 "$tmp.sources" "$out"
  if [ -s "$tmp.list" ]; then
    as_root install -m 644 "$tmp.list" /etc/apt/sources.list.d/sorvanta-deb-src.list
  fi
  rm -f "$tmp" "$tmp.sources" "$tmp.list"
  as_root apt-get update -qq
}

# --- helpers --------------------------------------------------------------------

log_dir=$deps_root/logs
stamp_dir=$deps_root/stamps
src_root=$deps_root/src
build_root=$deps_root/build

note() { echo "[$(date -u +%H:%M:%S)] $*" | tee -a "$deps_root/build.log"; }

# Unpacks a pinned source package once (with Debian's patches applied) and
# prints its folder.
source_of() {
  local pkg=$1 ver dir
  ver=$(pinned "$pkg")
  [ -n "$ver" ] || { echo "no version pinned for $pkg" >&2; return 1; }
  dir=$src_root/$pkg
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    if ! (cd "$dir" && apt-get source -qq --only-source "$pkg=$ver") >&2; then
      unpack_upstream "$pkg" "$ver" "$dir" >&2
    fi
    touch "$dir/.unpacked"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# An archive may carry a source package's .dsc but not its tarballs. Then
# the upstream tarball is taken from $upstream_dir when its checksum is the
# one the .dsc names, and built without Debian's changes. For FluidSynth
# 2.3.1 the upstream repository's tag gives that very file:
#   git -c tar.tar.gz.command="gzip -cn" archive --format=tar.gz \
#     --prefix=fluidsynth-2.3.1/ v2.3.1 >fluidsynth_2.3.1.orig.tar.gz
upstream_dir=${SORVANTA_WINDOWS_UPSTREAM:-$deps_root/upstream}
unpack_upstream() {
  local pkg=$1 ver=$2 dir=$3 dsc orig sum
  (cd "$dir" && apt-get source -qq --download-only --only-source "$pkg=$ver") || true
  dsc=$(find "$dir" -maxdepth 1 -name '*.dsc' | head -n 1)
  [ -n "$dsc" ] || { echo "$pkg $ver: not even its .dsc could be fetched" >&2; return 1; }
  orig=$(awk '/^Checksums-Sha256:/{f=1; next} /^[^ ]/{f=0} f && $3 ~ /\.orig\.tar\./ {print $3}' "$dsc")
  sum=$(awk -v o="$orig" '/^Checksums-Sha256:/{f=1; next} /^[^ ]/{f=0} f && $3 == o {print $1}' "$dsc")
  if [ ! -f "$upstream_dir/$orig" ]; then
    echo "$pkg $ver: the archive lacks $orig; put it into $upstream_dir (sha256 $sum)" >&2
    return 1
  fi
  if [ "$(sha256sum <"$upstream_dir/$orig" | cut -d' ' -f1)" != "$sum" ]; then
    echo "$upstream_dir/$orig is not the file $dsc names (sha256 $sum)" >&2
    return 1
  fi
  echo "$pkg $ver: built from the upstream tarball $orig (checksum as in the .dsc), without Debian's changes"
  tar -C "$dir" -xf "$upstream_dir/$orig"
}

cross_file=$deps_root/meson-cross.ini
write_cross_file() {
  cat >"$cross_file" <<EOF
[binaries]
c = '$mingw-gcc-posix'
cpp = '$mingw-g++-posix'
ar = '$mingw-gcc-ar-posix'
ranlib = '$mingw-gcc-ranlib-posix'
strip = '$mingw-strip'
windres = '$mingw-windres'
nm = '$mingw-nm'
pkgconfig = 'pkg-config'
pkg-config = 'pkg-config'

[properties]
pkg_config_libdir = '$deps_prefix/lib/pkgconfig'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
}

meson_build() {
  local src=$1 build=$2
  shift 2
  rm -rf "$build"
  meson setup "$build" "$src" --cross-file "$cross_file" --prefix "$deps_prefix" \
    --libdir lib --buildtype release --default-library shared --wrap-mode nodownload \
    -Db_pch=false "$@"
  ninja -C "$build" -j "$jobs"
  ninja -C "$build" install
}

autotools_env() {
  export CC=$mingw-gcc-posix CXX=$mingw-g++-posix AR=$mingw-gcc-ar-posix \
    RANLIB=$mingw-gcc-ranlib-posix STRIP=$mingw-strip WINDRES=$mingw-windres RC=$mingw-windres \
    NM=$mingw-nm
  export CPPFLAGS="-I$deps_prefix/include" LDFLAGS="-L$deps_prefix/lib"
}

# A configure script's build, shared libraries only, out of the source tree.
autotools_build() {
  local src=$1 build=$2
  shift 2
  rm -rf "$build"
  mkdir -p "$build"
  (
    cd "$build"
    autotools_env
    [ -x "$src/configure" ] || (cd "$src" && autoreconf -fi)
    "$src/configure" --host=$mingw --prefix="$deps_prefix" --enable-shared --disable-static "$@"
    make -j "$jobs"
    make install
  )
}

# A build that was cut short goes on where it stopped. The toolchain file is
# copied into the tree (only when it changed, so a build that goes on is not
# configured again): a build folder keeps its path, and the tree outlives the
# checkout that started it.
cmake_build() {
  local src=$1 build=$2
  shift 2
  [ -f "$build/build.ninja" ] || rm -rf "$build"
  install -C -m 644 "$repo_dir/cmake/mingw-w64-x86_64.cmake" "$deps_root/toolchain.cmake"
  cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$deps_root/toolchain.cmake" \
    -DSORVANTA_WINDOWS_PREFIX="$deps_prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps_prefix" "$@"
  cmake --build "$build" -j "$jobs"
  cmake --install "$build"
}

# --- the libraries ----------------------------------------------------------------

# zlib: Debian's own MinGW build, copied in so that the tree stands alone.
build_zlib() {
  local sys=/usr/$mingw
  install -d "$deps_prefix/include" "$deps_prefix/lib/pkgconfig" "$deps_prefix/bin"
  cp "$sys/include/zlib.h" "$sys/include/zconf.h" "$deps_prefix/include/"
  cp "$sys/lib/libz.dll.a" "$deps_prefix/lib/"
  cp "$sys/lib/zlib1.dll" "$deps_prefix/bin/"
  cat >"$deps_prefix/lib/pkgconfig/zlib.pc" <<EOF
prefix=$deps_prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: zlib
Description: zlib compression library
Version: $(pinned libz-mingw-w64-dev | sed 's/[+-].*//')
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
EOF
  install -d "$deps_prefix/share/licenses/zlib"
  cp /usr/share/doc/libz-mingw-w64-dev/copyright "$deps_prefix/share/licenses/zlib/"
}

build_freetype() {
  local s
  s=$(source_of freetype)
  meson_build "$s" "$build_root/freetype" -Dzlib=enabled -Dpng=disabled -Dbzip2=disabled \
    -Dbrotli=disabled -Dharfbuzz=disabled -Dmmap=disabled
}

build_fribidi() {
  local s
  s=$(source_of fribidi)
  meson_build "$s" "$build_root/fribidi" -Ddocs=false
}

build_harfbuzz() {
  local s
  s=$(source_of harfbuzz)
  meson_build "$s" "$build_root/harfbuzz" -Dfreetype=enabled -Dglib=disabled -Dgobject=disabled \
    -Dcairo=disabled -Dchafa=disabled -Dicu=disabled -Dgraphite2=disabled -Dtests=disabled \
    -Dintrospection=disabled -Ddocs=disabled -Dbenchmark=disabled \
    -Dgdi=disabled -Ddirectwrite=disabled
}

build_libass() {
  local s
  s=$(source_of libass)
  autotools_build "$s" "$build_root/libass" --disable-fontconfig \
    --disable-require-system-font-provider --enable-directwrite --disable-libunibreak
}

# FFmpeg cut to what the player's formats need: WAV (PCM and ADPCM), MP3,
# AVI (Motion JPEG, MPEG-4 part 2, MS-MPEG-4, raw and the old Video for
# Windows codecs) and MPEG program streams as on a Video CD's .dat files
# (MPEG-1/2 video with MPEG audio layers 1 to 3).
ffmpeg_decoders="pcm_u8 pcm_s8 pcm_s16le pcm_s16be pcm_s24le pcm_s32le pcm_f32le pcm_f64le
pcm_alaw pcm_mulaw adpcm_ima_wav adpcm_ms gsm_ms
mp1 mp1float mp2 mp2float mp3 mp3float
mpeg1video mpeg2video mjpeg mpeg4 msmpeg4v1 msmpeg4v2 msmpeg4v3 h263 h264 rawvideo
cinepak msvideo1 msrle indeo3 indeo4 indeo5 wmv1 wmv2 ac3"
ffmpeg_demuxers="wav mp3 avi mpegps mpegvideo mpegts h264 m4v"
ffmpeg_parsers="mpegaudio mpegvideo mpeg4video mjpeg h263 h264 ac3"
ffmpeg_filters="buffer buffersink abuffer abuffersink aformat anull aresample format null scale"

build_ffmpeg() {
  local s b=$build_root/ffmpeg
  s=$(source_of ffmpeg)
  rm -rf "$b"
  mkdir -p "$b"
  (
    cd "$b"
    "$s/configure" --prefix="$deps_prefix" --enable-cross-compile --target-os=mingw32 \
      --arch=x86_64 --cross-prefix=$mingw- --cc=$mingw-gcc-posix --cxx=$mingw-g++-posix \
      --ar=$mingw-gcc-ar-posix --ranlib=$mingw-gcc-ranlib-posix --pkg-config=pkg-config \
      --enable-shared --disable-static --disable-programs --disable-doc --disable-network \
      --disable-autodetect --enable-w32threads --disable-everything --disable-avdevice \
      --disable-postproc --disable-debug \
      --enable-decoder="$(echo $ffmpeg_decoders | tr ' ' ,)" \
      --enable-demuxer="$(echo $ffmpeg_demuxers | tr ' ' ,)" \
      --enable-parser="$(echo $ffmpeg_parsers | tr ' ' ,)" \
      --enable-filter="$(echo $ffmpeg_filters | tr ' ' ,)" \
      --enable-protocol=file
    make -j "$jobs"
    make install
  )
}

build_mpv() {
  local s
  s=$(source_of mpv)
  meson_build "$s" "$build_root/mpv" --auto-features disabled -Dlibmpv=true -Dcplayer=false \
    -Dwin32-internal-pthreads=enabled -Dstdatomic=enabled -Dwasapi=enabled -Dzlib=enabled -Dgl=disabled \
    -Dbuild-date=false
}

build_libffi() {
  local s
  s=$(source_of libffi)
  autotools_build "$s" "$build_root/libffi" --disable-docs --disable-multi-os-directory
}

build_pcre2() {
  local s
  s=$(source_of pcre2)
  cmake_build "$s" "$build_root/pcre2" -DBUILD_SHARED_LIBS=ON -DPCRE2_BUILD_PCRE2GREP=OFF \
    -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF \
    -DPCRE2_SUPPORT_LIBEDIT=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF -DPCRE2_BUILD_PCRE2_16=OFF
}

# GLib needs a libintl; scripts/windows/intl stands in for one without
# message catalogues.
build_intl() {
  install -d "$deps_prefix/include" "$deps_prefix/lib"
  $mingw-gcc-posix -O2 -Wall -c "$windows_dir/intl/intl.c" -o "$build_root/intl.o"
  rm -f "$deps_prefix/lib/libintl.a"
  $mingw-gcc-ar-posix rcs "$deps_prefix/lib/libintl.a" "$build_root/intl.o"
  install -m 644 "$windows_dir/intl/libintl.h" "$deps_prefix/include/"
}

build_glib() {
  local s
  s=$(source_of glib2.0)
  meson_build "$s" "$build_root/glib" -Dtests=false -Dinstalled_tests=false -Dnls=disabled \
    -Dman=false -Dgtk_doc=false -Dlibmount=disabled -Dselinux=disabled -Dxattr=false \
    -Dsysprof=disabled -Dlibelf=disabled \
    -Dc_args="-I$deps_prefix/include -Wno-error=format-nonliteral -Wno-format-nonliteral" \
    -Dc_link_args="-L$deps_prefix/lib" \
    -Dcpp_args="-I$deps_prefix/include" -Dcpp_link_args="-L$deps_prefix/lib"
}

build_fluidsynth() {
  local s
  s=$(source_of fluidsynth)
  cmake_build "$s" "$build_root/fluidsynth" -DBUILD_SHARED_LIBS=ON -Denable-libsndfile=OFF \
    -Denable-jack=OFF -Denable-pulseaudio=OFF -Denable-alsa=OFF -Denable-portaudio=OFF \
    -Denable-sdl2=OFF -Denable-readline=OFF -Denable-dbus=OFF -Denable-ladspa=OFF \
    -Denable-lash=OFF -Denable-oss=OFF -Denable-midishare=OFF -Denable-ipv6=OFF \
    -Denable-network=OFF -Denable-libinstpatch=OFF -Denable-openmp=OFF -Denable-pipewire=OFF \
    -Denable-dsound=ON -Denable-wasapi=ON -Denable-waveout=ON -Denable-winmidi=OFF
}

# Qt: Core, Gui, Widgets and Test with the Windows platform and style plugins.
# Video is drawn in software, so no OpenGL. moc, rcc and uic are the build
# machine's Qt of the same version. Debian's source lacks the Wintab header
# (its licence forbids changes), hence no tablet events.
build_qtbase() {
  local s
  s=$(source_of qt6-base)
  # Qt 6.4 keeps its "dynamicgl" feature on without OpenGL, and one test of
  # it in the Windows platform plugin then names OpenGL classes that are not
  # built. Changing the feature would rebuild QtGui; the test is narrowed
  # instead (idempotent).
  sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
    "$s/src/plugins/platforms/windows/qwindowswindow.cpp"
  cmake_build "$s" "$build_root/qtbase" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DBUILD_WITH_PCH=OFF \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_opengl=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
    -DFEATURE_tabletevent=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_md4c=OFF
}

# The copyright file of each source package goes into the tree, to be
# shipped beside the libraries.
keep_licence() {
  local pkg=$1 dir
  case $pkg in
    glib) pkg=glib2.0 ;;
    qtbase) pkg=qt6-base ;;
    zlib | intl) return 0 ;;
  esac
  dir=$(find "$src_root/$pkg" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  install -d "$deps_prefix/share/licenses/$pkg"
  if [ -f "$dir/debian/copyright" ]; then
    cp "$dir/debian/copyright" "$deps_prefix/share/licenses/$pkg/"
  fi
  # Upstream's own licence texts, also where Debian's files are missing.
  find "$dir" -maxdepth 1 -type f \( -iname 'COPYING*' -o -iname 'LICENSE*' -o -iname 'LICENCE*' \) \
    -exec cp {} "$deps_prefix/share/licenses/$pkg/" \;
}

# --- driver ---------------------------------------------------------------------------

build_one() {
  local lib=$1 start secs
  exec 9>"$deps_root/locks/$lib"
  flock 9
  if [ -f "$stamp_dir/$lib" ]; then
    exec 9>&-
    return 0
  fi
  note "building $lib"
  start=$(date +%s)
  # errexit holds inside the step only when the step is no condition.
  set +e
  (set -ex; "build_$lib") >"$log_dir/$lib.log" 2>&1
  local rc=$?
  set -e
  if [ "$rc" -ne 0 ]; then
    note "$lib FAILED after $(( $(date +%s) - start )) s; see $log_dir/$lib.log"
    tail -n 30 "$log_dir/$lib.log" >&2
    exit 1
  fi
  secs=$(( $(date +%s) - start ))
  keep_licence "$lib"
  printf '%-12s %6d s\n' "$lib" "$secs" >>"$deps_root/times"
  touch "$stamp_dir/$lib"
  note "$lib built in $secs s"
  exec 9>&-
}

main() {
  mkdir -p "$deps_prefix" "$log_dir" "$stamp_dir" "$src_root" "$build_root" "$deps_root/locks"
  install_tools
  enable_sources
  cp "$versions_file" "$deps_root/versions"
  write_cross_file
  export PKG_CONFIG_LIBDIR=$deps_prefix/lib/pkgconfig PKG_CONFIG_PATH=
  export PATH=$deps_prefix/bin:$PATH
  local wanted=("$@") lib
  if [ "${1:-}" = "--sources" ]; then
    for lib in $(awk '!/^[[:space:]]*#/ && NF { print $1 }' "$versions_file"); do
      [ "$lib" = libz-mingw-w64-dev ] || source_of "$lib"
    done
    return 0
  fi
  [ ${#wanted[@]} -gt 0 ] || read -ra wanted <<<"$libraries"
  for lib in "${wanted[@]}"; do
    case " $libraries " in
      *" $lib "*) ;;
      *) echo "unknown library: $lib (one of: $libraries)" >&2; exit 2 ;;
    esac
    build_one "$lib"
  done
  local done=0
  for lib in $libraries; do [ -f "$stamp_dir/$lib" ] && done=$((done + 1)); done
  if [ "$done" -eq "$(wc -w <<<"$libraries")" ] && [ ! -f "$deps_prefix/.complete" ]; then
    cp "$deps_root/times" "$deps_prefix/build-times.txt"
    cp "$versions_file" "$deps_prefix/versions.txt"
    touch "$deps_prefix/.complete"
    note "tree complete: $deps_prefix"
  fi
}

# Lowest priority for this script and everything it starts.
# (On one line: bash reads a script as it runs it, so a later edit of this
# file cannot reach a run that is under way.)
renice -n 19 -p $$ >/dev/null 2>&1 || true
main "$@"; exit $?
