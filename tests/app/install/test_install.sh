#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch DESTDIR and checks the layout, the
# desktop entry and the launcher's working-folder preparation (with a fake
# HOME; the program itself is not started).
# usage: test_install.sh BUILD_DIR CMAKE
set -eu
build_dir=$1
cmake=${2:-cmake}
prefix=/opt/ondrava-test
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$scratch/root "$cmake" --install "$build_dir" --prefix "$prefix" >"$scratch/install.log" ||
    { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
root=$scratch/root$prefix

[ -x "$root/lib/ondrava/ondrava" ] || fail "no executable in lib/ondrava"
for f in mos1.bmp mos2.bmp neworg.ksp; do
    [ -f "$root/lib/ondrava/skin/$f" ] || fail "lib/ondrava/skin/$f missing"
done
[ -x "$root/lib/ondrava/ondrava-launch" ] || fail "no launcher"
[ -L "$root/bin/ondrava" ] || fail "bin/ondrava is not a link"
[ "$(readlink -f "$root/bin/ondrava")" = "$(readlink -f "$root/lib/ondrava/ondrava")" ] ||
    fail "bin/ondrava does not lead to the program"
for size in 16 22 24 32 48 64 128; do
    icon=$root/share/icons/hicolor/${size}x$size/apps/ondrava.png
    [ -f "$icon" ] || fail "icon $size missing"
    file "$icon" | grep -q "PNG image data, $size x $size" || fail "icon $size is not $size px: $(file "$icon")"
done

desktop=$root/share/applications/ondrava.desktop
[ -f "$desktop" ] || fail "no desktop entry"
for line in "Name=Ondrava 2.0" "Icon=ondrava" "Categories=AudioVideo;Audio;Utility;" "Type=Application" \
    "Exec=$prefix/lib/ondrava/ondrava-launch"; do
    grep -qxF "$line" "$desktop" || fail "desktop entry lacks \"$line\""
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" | grep -v "hint:" | grep . && fail "desktop-file-validate complains"
fi

# The launcher's preparation, in a fake home: default data home, then XDG_DATA_HOME.
home=$scratch/home
mkdir -p "$home"
work=$(HOME=$home XDG_DATA_HOME= "$root/lib/ondrava/ondrava-launch" --prepare-only)
[ "$work" = "$home/.local/share/ondrava" ] || fail "working folder is $work"
[ -L "$work/skin" ] || fail "no skin link in $work"
[ "$(readlink -f "$work/skin")" = "$(readlink -f "$root/lib/ondrava/skin")" ] || fail "skin link leads elsewhere"
[ -f "$work/skin/mos1.bmp" ] || fail "pictures not reachable through the link"
# Run again: the link is kept, not nested inside the skin folder.
HOME=$home XDG_DATA_HOME= "$root/lib/ondrava/ondrava-launch" --prepare-only >/dev/null
[ ! -e "$root/lib/ondrava/skin/skin" ] || fail "a second run put a link inside the skin folder"
# Started through the bin/ link's folder or any other path, the launcher finds the program.
ln -s "$root/lib/ondrava/ondrava-launch" "$scratch/launch-link"
work=$(HOME=$home XDG_DATA_HOME=$scratch/data "$scratch/launch-link" --prepare-only)
[ "$work" = "$scratch/data/ondrava" ] || fail "XDG_DATA_HOME not used: $work"
[ "$(readlink -f "$work/skin")" = "$(readlink -f "$root/lib/ondrava/skin")" ] || fail "skin link via a link"
# A folder the user made there is left alone.
rm "$work/skin" && mkdir "$work/skin"
HOME=$home XDG_DATA_HOME=$scratch/data "$scratch/launch-link" --prepare-only >/dev/null
[ -d "$work/skin" ] && [ ! -L "$work/skin" ] || fail "the user's own skin folder was replaced"

# The companion tools sit in bin/ and start from there.
for tool in ondrava-render ondrava-check; do
    [ -x "$root/bin/$tool" ] || fail "bin/$tool missing"
    "$root/bin/$tool" --help | grep -q "^usage: $tool" || fail "$tool --help"
done
"$root/bin/ondrava-render" --quiet --ticks 2 "$scratch/two.wav" || fail "the installed ondrava-render"
[ -s "$scratch/two.wav" ] || fail "ondrava-render wrote nothing"
echo "install layout OK"
