#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program as people install it: builds the Debian package from this tree
# (dpkg-buildpackage), checks it with lintian (no error, no warning) and its
# store metadata with appstreamcli, installs it with apt, uses it as a user
# who is not root inside a headless desktop session (user_session.sh), then
# purges it and checks that nothing of it is left under /usr (a build
# installed under /usr/local by hand does not count).
# Needs root: it installs and removes the package and makes that user
# (ondrava-tester, made afresh on every run and removed afterwards).
#
# usage: test_package.sh [OUT_DIR]   (default build-package/ in the tree)
set -euo pipefail
tree=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$tree/build-package}
mkdir -p "$out"
out=$(cd "$out" && pwd) # apt takes a package file by its path, not by a bare relative name
readonly user=ondrava-tester

log() { printf '[package %s] %s\n' "$(date +%T)" "$*" >&2; }
fail() {
  log "FAIL: $*"
  exit 1
}
installed() { dpkg-query -W -f='${Status}' ondrava 2>/dev/null | grep -q "install ok installed"; }

if [[ $(id -u) -ne 0 ]]; then
  echo "test_package.sh: run as root (it installs and purges the package)" >&2
  exit 2
fi
if installed; then
  echo "test_package.sh: the package ondrava is installed already; purge it first (apt-get purge ondrava)" >&2
  exit 2
fi

scripts=""
cleanup() {
  local rc=$?
  set +e
  installed && DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq ondrava >/dev/null
  id "$user" >/dev/null 2>&1 && userdel -r "$user" 2>/dev/null
  [[ -n "$scripts" ]] && rm -rf "$scripts"
  if ((rc == 0)); then log "PASS"; else log "FAILED (exit code $rc); logs in $out"; fi
  exit "$rc"
}
trap cleanup EXIT

# ---- build, in a copy of the tree: dpkg-buildpackage writes beside it ----
rm -rf "$out"
mkdir -p "$out/src"
tar -C "$tree" --exclude-vcs --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$out/src" -xf -
log "building the package (log: $out/build.log)"
(cd "$out/src" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -b -uc -us) >"$out/build.log" 2>&1 ||
  { tail -n 40 "$out/build.log" >&2; fail "dpkg-buildpackage failed"; }
arch=$(dpkg --print-architecture)
deb=$(echo "$out"/ondrava_*_"$arch".deb)
[[ -f "$deb" ]] || fail "no package ondrava_*_$arch.deb"
[[ -f $(echo "$out"/ondrava-dbgsym_*_"$arch".*deb) ]] || fail "no debug-symbols package"

log "lintian"
lintian --fail-on error,warning --info "$out"/ondrava_*_"$arch".changes 2>&1 | tee "$out/lintian.log" >&2 ||
  fail "lintian reports errors or warnings"

mkdir "$out/contents"
dpkg-deb -x "$deb" "$out/contents"
metainfo=$(echo "$out"/contents/usr/share/metainfo/*.metainfo.xml)
appstreamcli validate --pedantic --no-net "$metainfo" >"$out/appstream.log" 2>&1 ||
  { cat "$out/appstream.log" >&2; fail "appstreamcli validate --pedantic"; }
! grep -E '^[EWIP]: ' "$out/appstream.log" >&2 || fail "appstreamcli has remarks on $(basename "$metainfo")"
log "lintian and appstreamcli: no remarks"

# ---- install with apt ----
# Some images keep manual pages out (a dpkg path-exclude); ours are let in.
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
  -o DPkg::Options::=--path-include='/usr/share/man/man1/ondrava*' "$deb" >"$out/apt-install.log" 2>&1 ||
  { cat "$out/apt-install.log" >&2; fail "apt-get install failed"; }
dpkg -L ondrava >"$out/files"
log "installed $(basename "$deb"): $(wc -l <"$out/files") paths"

# ---- used by a user who is not root ----
userdel -r "$user" >/dev/null 2>&1 || true
useradd --create-home --shell /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)
# The X server's socket folder, which a first X server run as root would make.
mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
# The session scripts, where that user can read them.
scripts=$(mktemp -d /tmp/ondrava-package.XXXXXX)
cp "$tree"/tests/e2e/{headless-session.sh,lib.sh,xfce4-panel.xml} "$tree/tests/package/user_session.sh" "$scripts/"
chmod -R a+rX "$scripts"
log "as $user in a headless session"
status=0
runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/bash \
  PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 ONDRAVA_E2E_OUT="$home/e2e-out" \
  bash "$scripts/user_session.sh" || status=$?
cp -r "$home/e2e-out" "$out/session" 2>/dev/null || true
((status == 0)) || fail "the session as $user failed (see $out/session)"

# ---- purged, nothing is left ----
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq ondrava >"$out/apt-purge.log" 2>&1 ||
  { cat "$out/apt-purge.log" >&2; fail "apt-get purge failed"; }
left=$(while read -r path; do
  [[ "$path" == /usr/* && ! -d "$path" && (-e "$path" || -L "$path") ]] && echo "$path"
done <"$out/files"
find /usr -path /usr/local -prune -o -name '*ondrava*' -print)
[[ -z "$left" ]] || fail "left under /usr after purge:
$left"
log "purged: nothing of it left under /usr"
