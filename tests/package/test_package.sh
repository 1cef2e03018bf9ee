#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program as people install it: builds the Debian source and binary
# packages from this tree (dpkg-buildpackage; the unit tests run at build
# time), checks both with lintian (-I --pedantic: no error or warning, and no
# other remark than the ones listed below with their reasons) and the store
# metadata with appstreamcli validate --pedantic (likewise), installs the
# package with apt, uses it as a user who is not root inside a headless
# desktop session (user_session.sh), then purges it and checks that nothing
# of it is left under /usr (a build installed under /usr/local by hand does
# not count). test_clean_root.sh tries the same package in a bare root.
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
release=$(. /etc/os-release && echo "$VERSION_CODENAME")

# Lintian's remarks that stay, on every release or on one, each with its
# reason; any other remark (error, warning, info or pedantic) fails the test.
lintian_allowed=()
case "$release" in
  bookworm)
    # Debian 12's lintian knows the Standards-Version up to 4.6.2; the package
    # follows the current 4.7.2, which the lintian of Debian 13 checks.
    lintian_allowed+=(newer-standards-version)
    ;;
esac
# AppStream's remarks that stay, as "tag argument", on one release each.
appstream_allowed=()
case "$release" in
  bookworm)
    # AppStream 0.16 predates <developer> (1.0 replaced <developer_name> by
    # it and reports the old one as deprecated); 0.16's readers skip it.
    appstream_allowed+=("unknown-tag developer")
    ;;
esac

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
log "building the source and binary packages (log: $out/build.log)"
(cd "$out/src" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -uc -us) >"$out/build.log" 2>&1 ||
  { tail -n 40 "$out/build.log" >&2; fail "dpkg-buildpackage failed"; }
arch=$(dpkg --print-architecture)
deb=$(echo "$out"/ondrava_*_"$arch".deb)
[[ -f "$deb" ]] || fail "no package ondrava_*_$arch.deb"
[[ -f $(echo "$out"/ondrava-dbgsym_*_"$arch".*deb) ]] || fail "no debug-symbols package"

[[ -f $(echo "$out"/ondrava_*.dsc) ]] || fail "no source package ondrava_*.dsc"
grep -q "tests passed, 0 tests failed" "$out/build.log" ||
  fail "the build ran no unit tests"

# remarks_left LOG ALLOWED...: the remarks in LOG (one per line, "tag
# argument...") that are not allowed, printed; false when there are none.
remarks_left() {
  local log=$1 remark allowed ok
  shift
  while read -r remark; do
    ok=0
    for allowed in "$@"; do
      [[ "$remark" == "$allowed" || "$remark" == "$allowed "* ]] && ok=1
    done
    ((ok)) || echo "$remark"
  done <"$log" | grep .
}

log "lintian -I --pedantic on the source and binary packages"
changes=$(echo "$out"/ondrava_*_"$arch".changes)
lintian -I --pedantic --fail-on none "$changes" >"$out/lintian.log" 2>&1 ||
  { cat "$out/lintian.log" >&2; fail "lintian did not run"; }
cat "$out/lintian.log" >&2
sed -nE 's/^[EWIPX]: ondrava( source)?( \([^)]*\))?: //p' "$out/lintian.log" >"$out/lintian.remarks"
! remarks_left "$out/lintian.remarks" "${lintian_allowed[@]}" >&2 ||
  fail "lintian has remarks beyond the allowed ones (${lintian_allowed[*]:-none})"

mkdir "$out/contents"
dpkg-deb -x "$deb" "$out/contents"
metainfo=$(echo "$out"/contents/usr/share/metainfo/*.metainfo.xml)
log "appstreamcli $(appstreamcli --version | sed 's/.*: //') validate --pedantic"
appstreamcli validate --pedantic --no-net "$metainfo" >"$out/appstream.log" 2>&1 ||
  { cat "$out/appstream.log" >&2; fail "appstreamcli validate --pedantic"; }
sed -nE 's/^[EWIP]: [^ ]+ //p' "$out/appstream.log" >"$out/appstream.remarks"
! remarks_left "$out/appstream.remarks" "${appstream_allowed[@]}" >&2 ||
  fail "appstreamcli has remarks on $(basename "$metainfo") beyond the allowed ones (${appstream_allowed[*]:-none})"
log "lintian and appstreamcli: no remarks beyond the allowed ones"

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
