#!/bin/sh
# Installs the Debian packages that the build, the program and the tests need,
# and only those that are missing. Uses sudo when not run as root.
set -eu

PACKAGES="
cmake g++ make pkg-config
qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-qpa-plugins
libmpv-dev libfluidsynth-dev fluid-soundfont-gm libfontconfig-dev
fonts-ipafont-gothic fonts-noto-cjk
libgtest-dev libgmock-dev libbenchmark-dev librapidcheck-dev
xvfb xauth x11-utils x11-apps xdotool python3-xlib python3-numpy imagemagick
ffmpeg pulseaudio pulseaudio-utils sox
dpkg-dev desktop-file-utils clang clang-tidy cppcheck
hyperfine mpv
libclang-rt-14-dev
libxss-dev dbus-daemon python3-gi weston qt6-wayland at-spi2-core python3-pyatspi
g++-mingw-w64-x86-64-posix wine64 googletest ninja-build xz-utils timgm6mb-soundfont
lintian appstream playerctl
nsis
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

[ -z "$missing" ] && exit 0

echo "Installing missing packages:$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
