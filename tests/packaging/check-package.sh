#!/bin/sh
# Checks what a desktop gets from the build: the installed tree, or the
# Debian package made from it.
#
#   check-package.sh install BUILD_DIR   cmake --install into a scratch root
#   check-package.sh deb BUILD_DIR       cpack -G DEB, then dpkg-deb -x into a
#                                        scratch root; also compares it with
#                                        the installed tree
#
# Either way the root must hold exactly the program, its plugin, the desktop
# entry, the icons, the AppStream component, the manual page and the
# copyright and changelog, each well formed (desktop-file-validate,
# appstreamcli, man); the package must also pass lintian without an error or
# a warning. Needs a built BUILD_DIR; the deb check needs dpkg-shlibdeps
# (dpkg-dev) like cpack itself.
set -eu

mode="${1:?mode: install or deb}"
build="$(cd "${2:?build directory}" && pwd)"
PROJECT_README="$(cd "$(dirname "$0")/../.." && pwd)/README.md"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/sorvanta-pkg.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Where the build put what is configurable.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
plugin_dir="$(cached SORVANTA_PLUGIN_DIR)"
appstream_id="$(cached SORVANTA_APPSTREAM_ID)"
metainfo="usr/share/metainfo/$appstream_id.metainfo.xml"

# Every file a package holds, relative to the root.
EXPECTED_FILES="
usr/bin/sorvanta
usr/$plugin_dir/libsorvanta_devices.so
usr/share/applications/sorvanta.desktop
usr/share/icons/hicolor/256x256/apps/sorvanta.png
usr/share/icons/hicolor/32x32/apps/sorvanta.png
usr/share/icons/hicolor/scalable/apps/sorvanta.svg
$metainfo
usr/share/man/man1/sorvanta.1.gz
usr/share/doc/sorvanta/copyright
usr/share/doc/sorvanta/changelog.gz
"

# Lines the desktop entry must hold as they stand.
DESKTOP_LINES="
Type=Application
Name=sorvanta
GenericName[ja]=メディアプレーヤー
Exec=sorvanta
Icon=sorvanta
Terminal=false
"

# Width and height of a PNG, read from its header.
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

check_root() {
    root="$1"
    listed="$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)"
    want="$(echo "$EXPECTED_FILES" | sed '/^$/d' | LC_ALL=C sort)"
    [ "$listed" = "$want" ] || fail "$root holds:
$listed
expected:
$want"

    bin="$root/usr/bin/sorvanta"
    [ -x "$bin" ] || fail "the program is not executable"
    [ "$(od -An -c -N4 "$bin" | tr -d ' ')" = "177ELF" ] || fail "usr/bin/sorvanta is no ELF program"

    desktop="$root/usr/share/applications/sorvanta.desktop"
    if [ -f "$desktop" ]; then
        if command -v desktop-file-validate >/dev/null 2>&1; then
            out="$(desktop-file-validate "$desktop" 2>&1)" || fail "desktop-file-validate: $out"
            [ -z "$out" ] || fail "desktop-file-validate warns: $out"
        else
            echo "note: desktop-file-validate not installed; entry checked by its lines only"
        fi
        echo "$DESKTOP_LINES" | sed '/^$/d' | while IFS= read -r line; do
            grep -qxF "$line" "$desktop" || echo "$line"
        done >"$scratch/missing-lines"
        [ -s "$scratch/missing-lines" ] && fail "desktop entry lacks: $(cat "$scratch/missing-lines")"
        categories="$(sed -n 's/^Categories=//p' "$desktop")"
        for c in AudioVideo Player; do
            case ";$categories" in *";$c;"*) ;; *) fail "Categories lacks $c: $categories" ;; esac
        done
        grep -q '^Comment\[ja\]=..*' "$desktop" || fail "desktop entry lacks a Japanese comment"
        # The program opens no file it is given: offering to open any
        # type would only lead to a window that ignores it.
        grep -q '^MimeType=' "$desktop" && fail "desktop entry declares a MimeType"
    fi

    # The AppStream component: valid without a warning, launching this
    # desktop entry, and naming what software centres show.
    if [ -f "$root/$metainfo" ]; then
        out="$(appstreamcli validate --no-net --no-color "$root/$metainfo" 2>&1)" ||
            fail "appstreamcli validate: $out"
        echo "$out" | grep -q '^[EW]:' && fail "appstreamcli warns: $out"
        for element in '<launchable type="desktop-id">sorvanta.desktop</launchable>' '<content_rating' \
            '<project_license>' '<metadata_license>' '<release version=' '<screenshot type="default">' \
            '<summary>' '<description>'; do
            grep -qF "$element" "$root/$metainfo" || fail "metainfo lacks $element"
        done
        # (The picture of the Windows build under Wine is no Linux screenshot.)
        [ "$(grep -c '<image>' "$root/$metainfo")" -eq "$(grep '^!\[' "$PROJECT_README" | grep -vc 'docs/windows-')" ] ||
            fail "metainfo does not show every screenshot of the README"
    fi

    # The manual page renders without a complaint and names the program.
    man1="$root/usr/share/man/man1/sorvanta.1.gz"
    if [ -f "$man1" ]; then
        out="$(MANWIDTH=80 man --warnings -l "$man1" 2>&1 >/dev/null)"
        [ -z "$out" ] || fail "man warns: $out"
        zcat "$man1" | grep -q '^sorvanta \\- ' || fail "the manual page has no NAME line"
    fi

    icons="$root/usr/share/icons/hicolor"
    for size in 32 256; do
        png="$icons/${size}x${size}/apps/sorvanta.png"
        [ -f "$png" ] || continue
        [ "$(od -An -tx1 -N8 "$png" | tr -d ' ')" = "89504e470d0a1a0a" ] || fail "$png is no PNG"
        [ "$(png_size "$png")" = "${size}x${size}" ] || fail "$png is $(png_size "$png"), not ${size}x${size}"
    done
    svg="$icons/scalable/apps/sorvanta.svg"
    if [ -f "$svg" ]; then
        grep -q '<svg xmlns="http://www.w3.org/2000/svg"' "$svg" || fail "$svg has no SVG root element"
        grep -q '<ellipse' "$svg" || fail "$svg draws nothing"
    fi
}

install_to() {
    DESTDIR="$1" cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 ||
        { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
}

case "$mode" in
install)
    install_to "$scratch/root"
    check_root "$scratch/root"
    ;;
deb)
    cpack -G DEB -B "$scratch/cpack" --config "$build/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1 ||
        { cat "$scratch/cpack.log" >&2; echo "FAIL: cpack -G DEB failed" >&2; exit 1; }
    set -- "$scratch"/cpack/*.deb
    [ $# -eq 1 ] && [ -f "$1" ] || { echo "FAIL: cpack made no single .deb" >&2; exit 1; }
    deb="$1"
    [ "$(dpkg-deb --field "$deb" Package)" = "sorvanta" ] || fail "package name"
    depends="$(dpkg-deb --field "$deb" Depends)"
    # Each runtime need, as a pattern over the comma-separated Depends.
    for need in libqt6widgets6 libqt6gui6 libqt6core6 libmpv2 libfluidsynth3 libc6 \
        'fluid-soundfont-gm | musescore-general-soundfont | timgm6mb-soundfont' \
        'fonts-ipafont-gothic | fonts-noto-cjk'; do
        echo ", $depends," | grep -qF ", $need" || fail "Depends lacks '$need': $depends"
    done
    # Every file belongs to root, and nothing lies outside /usr.
    dpkg-deb --contents "$deb" >"$scratch/contents"
    awk '$2 != "root/root" { print }' "$scratch/contents" | grep . && fail "files not owned by root"
    awk '{ print $NF }' "$scratch/contents" | grep -v '^\./usr/' | grep -vx '\./' && fail "files outside /usr"
    dpkg-deb -x "$deb" "$scratch/deb"
    check_root "$scratch/deb"
    # Debian's own judgement of the package: no error and no warning.
    if command -v lintian >/dev/null 2>&1; then
        lintian --no-tag-display-limit "$deb" >"$scratch/lintian" 2>/dev/null
        grep '^[EW]:' "$scratch/lintian" && fail "lintian reports errors or warnings:
$(cat "$scratch/lintian")"
        echo "lintian: $(grep -c . "$scratch/lintian") line(s), none an error or a warning"
    else
        fail "lintian is not installed (scripts/install-deps.sh)"
    fi
    # The package is the installed tree: same files, same bytes (the program
    # is stripped in the package, so it is matched by its build ID instead).
    install_to "$scratch/root"
    for f in $EXPECTED_FILES; do
        case "$f" in usr/bin/sorvanta | *.so) continue ;; esac
        cmp -s "$scratch/root/$f" "$scratch/deb/$f" || fail "$f differs between package and install"
    done
    build_id() { readelf -n "$1" 2>/dev/null | sed -n 's/.*Build ID: //p'; }
    [ -n "$(build_id "$scratch/root/usr/bin/sorvanta")" ] &&
        [ "$(build_id "$scratch/root/usr/bin/sorvanta")" = "$(build_id "$scratch/deb/usr/bin/sorvanta")" ] ||
        fail "the packaged program is not the built one (build IDs differ)"
    ;;
*)
    echo "usage: check-package.sh install|deb BUILD_DIR" >&2
    exit 2
    ;;
esac

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "ok: $mode"
