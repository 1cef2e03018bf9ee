#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The package on a machine that holds only what it pulls in, as piuparts
# tries a package: in a bare Debian root (root_lib.sh) the package's
# dependencies are installed by apt from the package itself, without its
# Recommends; then, against a record of the root's files,
#  - the previous build (the same files under a lower version) is installed
#    and upgraded to this one;
#  - a user who is not root types `ondrava`, and its window comes up on an X
#    server outside the root (so the Depends hold the X11 platform, its fonts
#    and the skin's pictures), and `ondrava-render --version` answers;
#  - the package is removed (nothing of it is left under /usr) and purged,
#    after which the root holds the same files as before it came.
# Needs root, mmdebstrap, and a display to show the window on: it runs inside
# a headless session of its own (tests/e2e/headless-session.sh).
#
# usage: test_clean_root.sh SUITE PACKAGE.deb WORK_DIR
#   SUITE is the Debian release the package was built for (bookworm, trixie);
#   WORK_DIR keeps the bare root (SUITE.tar, reused for a week), apt's
#   downloads (apt-SUITE/) and the logs (SUITE-clean-root/); the root itself
#   is removed at the end.
set -euo pipefail
tree=$(cd "$(dirname "$0")/../.." && pwd)
if [[ $# -ne 3 ]]; then
  echo "usage: $0 SUITE PACKAGE.deb WORK_DIR" >&2
  exit 2
fi
suite=$1 deb=$(realpath "$2") work=$(realpath -m "$3")
if [[ $(id -u) -ne 0 ]]; then
  echo "test_clean_root.sh: run as root (it makes and mounts a Debian root)" >&2
  exit 2
fi
if [[ -z "${DISPLAY:-}" ]]; then
  exec "$tree/tests/e2e/headless-session.sh" "$0" "$@"
fi
source "$tree/tests/package/root_lib.sh"
readonly user=ondrava-tester
readonly TITLE="Ondrava 2.0"
logs=$work/$suite-clean-root
root=$work/$suite-clean-root.dir
log() { printf '[clean root %s %s] %s\n' "$suite" "$(date +%T)" "$*" >&2; }
fail() {
  log "FAIL: $*"
  exit 1
}

cleanup() {
  local rc=$?
  set +e
  [[ -n "${app_pid:-}" ]] && kill "$app_pid" 2>/dev/null
  root_close "$root" || rc=1
  if ((rc == 0)); then log "PASS"; else log "FAILED (exit code $rc); logs in $logs"; fi
  exit "$rc"
}
trap cleanup EXIT

rm -rf "$logs"
mkdir -p "$logs"
root_close "$root" # one a killed run left behind
tarball=$(root_tarball "$suite" "$work")
# The X server's socket folder, where a program looks for its display; apt's
# downloads, kept for the next run.
root_open "$tarball" "$root" /tmp/.X11-unix:/tmp/.X11-unix "$work/apt-$suite:/var/cache/apt/archives"

# ---- the previous build: this one's files under a lower version ----
version=$(dpkg-deb -f "$deb" Version)
mkdir -p "$root/tmp/packages"
cp "$deb" "$root/tmp/packages/ondrava.deb"
dpkg-deb -R "$deb" "$logs/previous"
sed -i "s/^Version: .*/Version: $version~previous/" "$logs/previous/DEBIAN/control"
dpkg-deb --root-owner-group -b "$logs/previous" "$root/tmp/packages/ondrava-previous.deb" >/dev/null
rm -rf "$logs/previous"

apt_in_root() {
  root_run "$root" apt-get -y -q --no-install-recommends "$@" >>"$logs/apt.log" 2>&1 ||
    fail "apt-get $* (see $logs/apt.log)"
}

# ---- what the package pulls in, and the record of the root's files ----
log "installing what the package pulls in (apt --no-install-recommends)"
apt_in_root update
# useradd, to make the user (not part of Debian 13's Essential set).
apt_in_root install passwd
apt_in_root install /tmp/packages/ondrava-previous.deb
apt_in_root purge ondrava
root_run "$root" useradd --create-home --shell /bin/bash "$user"
# Every file, link and folder with its kind and mode, outside what changes
# with any package operation (apt's and dpkg's records, caches, logs) and the
# user's own home.
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp -o -path ./run \
    -o -path ./home -o -path ./root -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./var/cache \
    -o -path ./var/log \) -prune -o -printf '%y %m %p\n' | sort)
}
snapshot >"$logs/files-before"
log "$(dpkg-deb -f "$deb" Depends | tr -d '\n')"
log "the root holds $(wc -l <"$logs/files-before") paths; $(root_run "$root" dpkg-query -W | wc -l) packages"

# ---- install the previous build, upgrade to this one ----
apt_in_root install /tmp/packages/ondrava-previous.deb
apt_in_root install /tmp/packages/ondrava.deb
installed=$(root_run "$root" dpkg-query -W -f='${Version} ${Status}' ondrava)
[[ "$installed" == "$version install ok installed" ]] || fail "after the upgrade: $installed"
log "installed $version~previous, upgraded to $version"

# ---- used by a user who is not root ----
uid=$(root_run "$root" id -u "$user")
home=/home/$user
cp "$XAUTHORITY" "$root$home/.Xauthority"
chown "$uid" "$root$home/.Xauthority"
as_user() {
  chroot --userspec="$uid:$uid" "$root" /usr/bin/env -i HOME="$home" USER="$user" LOGNAME="$user" \
    PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$DISPLAY" XAUTHORITY="$home/.Xauthority" "$@"
}
answer=$(as_user ondrava-render --version 2>&1) || fail "ondrava-render --version: $answer"
[[ "$answer" == "ondrava-render $version"* ]] || fail "ondrava-render --version printed: $answer"
as_user ondrava >"$logs/ondrava.stdout" 2>"$logs/ondrava.stderr" &
app_pid=$!
win=""
for ((i = 0; i < 300; i++)); do
  kill -0 "$app_pid" 2>/dev/null || fail "ondrava ended: $(cat "$logs/ondrava.stderr")"
  win=$(xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null | head -n 1) && [[ -n "$win" ]] && break
  sleep 0.1
done
[[ -n "$win" ]] || fail "no window \"$TITLE\" within 30 s: $(cat "$logs/ondrava.stderr")"
# The state picture: its three commonest colours, each at least as often as
# in the picture (a window without it holds none of them).
sleep 0.5 # the first paint
import -window "$win" "$logs/window.png"
while read -r count colour; do
  [[ "$(convert "$logs/window.png" -fill black +opaque "$colour" -fill white -opaque "$colour" \
    -format '%[fx:int(mean*w*h+0.5)]' info:)" -ge "$count" ]] ||
    fail "the window lacks the state picture ($colour fewer than $count times)"
done < <(convert "$root/usr/share/ondrava/skin/mos1.bmp" -format %c histogram:info:- | sort -rn | head -n 3 |
  sed -E 's/^ *([0-9]+):.*(#[0-9A-F]{6}).*/\1 \2/')
log "as $user: \`ondrava\` shows its window with the state picture; ondrava-render --version answers"
kill -TERM "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""

# ---- removed, then purged: nothing is left ----
apt_in_root remove ondrava
left=$(cd "$root" && find usr etc -name '*ondrava*' 2>/dev/null || true)
[[ -z "$left" ]] || fail "left after remove: $left"
# A package without conffiles leaves no trace for apt after its removal;
# dpkg purges whatever state it is in.
root_run "$root" dpkg --purge ondrava >>"$logs/apt.log" 2>&1 || fail "dpkg --purge ondrava"
state=$(root_run "$root" dpkg-query -W -f='${db:Status-Abbrev}' ondrava 2>/dev/null || true)
[[ -z "$state" || "$state" == "un "* || "$state" == "pn "* ]] || fail "after purge, dpkg knows ondrava as '$state'"
snapshot >"$logs/files-after"
diff -u "$logs/files-before" "$logs/files-after" >"$logs/files.diff" ||
  fail "the root changed after install, upgrade and purge:
$(head -n 40 "$logs/files.diff")"
log "removed and purged: the root holds the same files as before"
