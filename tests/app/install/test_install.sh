#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch DESTDIR and checks the layout, that the
# install manifest lists every file, the desktop entry, the bus service, the
# store metadata, the icons, the manual pages and the command's working-folder
# preparation (with a fake HOME; the window is not opened).
# usage: test_install.sh BUILD_DIR CMAKE
# The build's install folders come as APP_ID, BINDIR, LIBEXECDIR, DATADIR and
# MANDIR (full paths under the configured prefix).
set -eu
build_dir=$1
cmake=${2:-cmake}
: "${APP_ID:?}" "${BINDIR:?}" "${LIBEXECDIR:?}" "${DATADIR:?}" "${MANDIR:?}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

root=$scratch/root
DESTDIR=$root "$cmake" --install "$build_dir" >"$scratch/install.log" ||
    { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
bin=$root$BINDIR program_dir=$root$LIBEXECDIR/ondrava data=$root$DATADIR

# Every file and link installed is in the manifest, and nothing else is.
find "$root" ! -type d | sed "s|^$root||" | sort >"$scratch/found"
sort "$build_dir/install_manifest.txt" >"$scratch/listed"
diff "$scratch/listed" "$scratch/found" >&2 || fail "install_manifest.txt and the installed files differ (< listed, > found)"

# The program with its skin: the pictures and skin file under share/, reached
# through the link beside the program.
[ -x "$program_dir/ondrava" ] || fail "no program in $LIBEXECDIR/ondrava"
[ -L "$program_dir/skin" ] || fail "no skin link beside the program"
for f in mos1.bmp mos2.bmp neworg.ksp; do
    [ -f "$data/ondrava/skin/$f" ] || fail "$DATADIR/ondrava/skin/$f missing"
    [ -f "$program_dir/skin/$f" ] || fail "$f not reachable beside the program"
done
[ "$(readlink -f "$program_dir/skin")" = "$(readlink -f "$data/ondrava/skin")" ] || fail "the skin link leads elsewhere"
[ "$(find "$program_dir" ! -type d | wc -l)" -eq 2 ] || fail "more than the program and its link under $LIBEXECDIR/ondrava"

# The command is the launcher, a script, not a link to the bare program.
[ -x "$bin/ondrava" ] && [ ! -L "$bin/ondrava" ] || fail "bin/ondrava is not the launcher"
head -n 1 "$bin/ondrava" | grep -qx '#!/bin/sh' || fail "bin/ondrava is not a shell script"

for size in 16 22 24 32 48 64 128; do
    icon=$data/icons/hicolor/${size}x$size/apps/$APP_ID.png
    [ -f "$icon" ] || fail "icon $size missing"
    file "$icon" | grep -q "PNG image data, $size x $size" || fail "icon $size is not $size px: $(file "$icon")"
done
grep -q "<svg" "$data/icons/hicolor/scalable/apps/$APP_ID.svg" || fail "no scalable icon"

desktop=$data/applications/$APP_ID.desktop
[ -f "$desktop" ] || fail "no desktop entry named $APP_ID.desktop"
for line in "Name=Ondrava" "Icon=$APP_ID" "Categories=AudioVideo;Audio;" "Type=Application" \
    "Exec=$BINDIR/ondrava" "DBusActivatable=true"; do
    grep -qxF "$line" "$desktop" || fail "desktop entry lacks \"$line\""
done
service=$data/dbus-1/services/$APP_ID.service
for line in "Name=$APP_ID" "Exec=$BINDIR/ondrava"; do
    grep -qxF "$line" "$service" || fail "bus service lacks \"$line\""
done
if command -v desktop-file-validate >/dev/null; then
    # No hint either: one main category.
    if desktop-file-validate "$desktop" | grep .; then fail "desktop-file-validate complains"; fi
fi
metainfo=$data/metainfo/$APP_ID.metainfo.xml
grep -qF "<id>$APP_ID</id>" "$metainfo" || fail "metainfo does not carry the id"
grep -qF "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$metainfo" || fail "metainfo launches another entry"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --pedantic --no-net "$metainfo" >"$scratch/validate.log" ||
        { cat "$scratch/validate.log" >&2; fail "appstreamcli validate --pedantic"; }
    # AppStream 0.16 (Debian 12) predates <developer>, which 1.0 asks for in
    # place of <developer_name>: its one remark on it is the only one allowed.
    remarks=$(grep -E '^[IWEP]: ' "$scratch/validate.log" || true)
    if appstreamcli --version | grep -q 'version: 0\.'; then
        remarks=$(printf '%s\n' "$remarks" | grep -v 'unknown-tag developer$' || true)
    fi
    [ -z "$remarks" ] || { cat "$scratch/validate.log" >&2; fail "appstreamcli has remarks"; }
fi
for page in ondrava ondrava-render ondrava-check; do
    [ -f "$root$MANDIR/man1/$page.1" ] || fail "no manual page $page.1"
    if command -v man >/dev/null; then
        LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root$MANDIR/man1/$page.1" 2>"$scratch/man.err" >/dev/null
        [ ! -s "$scratch/man.err" ] || { cat "$scratch/man.err" >&2; fail "$page.1 has troff warnings"; }
    fi
done
grep -qF "$LIBEXECDIR/ondrava/ondrava" "$root$MANDIR/man1/ondrava.1" || fail "ondrava.1 does not say where the program is"

# The launcher's preparation, in a fake home: default data home, then XDG_DATA_HOME.
home=$scratch/home
mkdir -p "$home"
# --help and --version go to the program untouched, and prepare nothing.
HOME=$home XDG_DATA_HOME= "$bin/ondrava" --help | grep -q "^usage: ondrava" || fail "ondrava --help"
HOME=$home XDG_DATA_HOME= "$bin/ondrava" --version | grep -qx "ondrava [0-9.]*" || fail "ondrava --version"
[ ! -e "$home/.local" ] || fail "--help or --version made the working folder"
work=$(HOME=$home XDG_DATA_HOME= "$bin/ondrava" --prepare-only)
[ "$work" = "$home/.local/share/ondrava" ] || fail "working folder is $work"
[ -L "$work/skin" ] || fail "no skin link in $work"
[ "$(readlink -f "$work/skin")" = "$(readlink -f "$data/ondrava/skin")" ] || fail "skin link leads elsewhere"
[ -f "$work/skin/mos1.bmp" ] || fail "pictures not reachable through the link"
# Run again: the link is kept, not nested inside the skin folder.
HOME=$home XDG_DATA_HOME= "$bin/ondrava" --prepare-only >/dev/null
[ ! -e "$data/ondrava/skin/skin" ] || fail "a second run put a link inside the skin folder"
# A link left by an installation elsewhere is pointed at this one.
ln -sfn /nonexistent/skin "$work/skin"
HOME=$home XDG_DATA_HOME= "$bin/ondrava" --prepare-only >/dev/null
[ "$(readlink -f "$work/skin")" = "$(readlink -f "$data/ondrava/skin")" ] || fail "a stale skin link was kept"
# Started through a link to it, from any folder, the command finds the program.
ln -s "$bin/ondrava" "$scratch/launch-link"
work=$(cd / && HOME=$home XDG_DATA_HOME=$scratch/data "$scratch/launch-link" --prepare-only)
[ "$work" = "$scratch/data/ondrava" ] || fail "XDG_DATA_HOME not used: $work"
[ "$(readlink -f "$work/skin")" = "$(readlink -f "$data/ondrava/skin")" ] || fail "skin link via a link"
# A folder the user made there is left alone.
rm "$work/skin" && mkdir "$work/skin"
HOME=$home XDG_DATA_HOME=$scratch/data "$scratch/launch-link" --prepare-only >/dev/null
[ -d "$work/skin" ] && [ ! -L "$work/skin" ] || fail "the user's own skin folder was replaced"

# The companion tools sit in bin/ and start from there.
for tool in ondrava-render ondrava-check; do
    [ -x "$bin/$tool" ] || fail "bin/$tool missing"
    "$bin/$tool" --help | grep -q "^usage: $tool" || fail "$tool --help"
done
"$bin/ondrava-render" --quiet --ticks 2 "$scratch/two.wav" || fail "the installed ondrava-render"
[ -s "$scratch/two.wav" ] || fail "ondrava-render wrote nothing"
echo "install layout OK"
