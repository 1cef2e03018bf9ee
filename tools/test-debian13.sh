#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The tree on Debian 13 (trixie: Qt 6.8, PipeWire 1.4, AppStream 1.0), in a
# root made from Debian's archive with mmdebstrap (tests/package/root_lib.sh):
#  1. tools/packages.sh test installs there what the tests need;
#  2. the normal build (warnings as errors) and every test, unit and
#     end-to-end, each in its headless session, as tools/test.sh runs them;
#  3. tests/package/test_package.sh: the package built from the tree (its
#     unit tests run at build time), checked by lintian and appstreamcli,
#     installed with apt, used by a user who is not root, purged;
#  4. tests/package/test_clean_root.sh: that package in a bare Debian 13
#     root, with only what it pulls in, upgraded, removed and purged.
# Needs root. Exits non-zero when any step failed, after running them all.
#
# usage: test-debian13.sh [WORK_DIR]   (default build-debian13/ in the tree)
# There the unit tests run, and of the end-to-end tests those that meet what
# the release changes (Qt, PipeWire, the desktop's services): the Test tone
# and the sweep on both servers, both tray hosts, assistive technology,
# Wayland and the single copy; the whole suite runs on Debian 12 before.
# ONDRAVA_DEBIAN13_CTEST replaces that choice with ctest arguments of its
# own, e.g. "-L e2e" for every end-to-end test.
# WORK_DIR keeps the bare root (trixie.tar, made afresh after a week), apt's
# downloads (apt-trixie/) and the logs (logs/); the root itself (root/) is
# removed at the end, once nothing is mounted under it.
set -euo pipefail
tree=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "${1:-$tree/build-debian13}")
source "$tree/tests/package/root_lib.sh"
readonly suite=trixie
root=$work/root
logs=$work/logs
log() { printf '[debian 13 %s] %s\n' "$(date +%T)" "$*" >&2; }

if [[ $(id -u) -ne 0 ]]; then
  echo "test-debian13.sh: run as root (it makes, mounts and enters a Debian root)" >&2
  exit 2
fi

status=0
cleanup() {
  local rc=$?
  set +e
  root_close "$root" || rc=1
  ((rc == 0)) || log "FAILED (exit code $rc); logs in $logs"
  exit "$rc"
}
trap cleanup EXIT

started=$SECONDS
root_close "$root" # one a killed run left behind
rm -rf "$logs"
mkdir -p "$logs"
tarball=$(root_tarball "$suite" "$work")
root_open "$tarball" "$root" "$work/apt-$suite:/var/cache/apt/archives"
mkdir "$root/src"
tar -C "$tree" --exclude-vcs --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$root/src" -xf -
log "$(root_run "$root" sh -c '. /etc/os-release && echo "$PRETTY_NAME"') root ready after $((SECONDS - started)) s"

# step NAME COMMAND: runs COMMAND in the tree inside the root; its output goes
# to the terminal and to logs/NAME.log.
step() {
  local name=$1 command=$2 begun=$SECONDS rc=0
  log "== $name"
  root_run "$root" bash -c "cd /src && $command" 2>&1 | tee "$logs/$name.log" || rc=$?
  log "$name: $( ((rc == 0)) && echo passed || echo "FAILED ($rc)") in $((SECONDS - begun)) s"
  return "$rc"
}

step packages "bash tools/packages.sh test && dpkg-query -W qt6-base-dev pipewire-bin appstream lintian" ||
  exit 1
step build "tools/build.sh build -DONDRAVA_WERROR=ON" || exit 1
release_tests='e2e_(button_tone|sweep)_(pulseaudio|pipewire)$|e2e_tray_(icon|sni)$|e2e_(accessibility|orca|wayland|single_instance|one_copy)$'
step tests "cd build && QT_QPA_PLATFORM=offscreen ctest -L unit --output-on-failure && ../tests/e2e/headless-session.sh ctest --output-on-failure --timeout 600 ${ONDRAVA_DEBIAN13_CTEST:--R '$release_tests'}" ||
  status=1
cp -r "$root/src/build/e2e-out" "$logs/" 2>/dev/null || true
step package "tests/package/test_package.sh build-package" || status=1
# What the package test wrote, but the packages themselves and the tree.
tar -C "$root/src/build-package" --exclude=src --exclude=contents --exclude='*.deb' --exclude='*.tar.*' -cf - . |
  tar -C "$logs" --one-top-level=package -xf - 2>/dev/null || true

deb=$(echo "$root"/src/build-package/ondrava_*_"$(dpkg --print-architecture)".deb)
if [[ -f "$deb" ]]; then
  mkdir -p "$work/package"
  cp "$deb" "$work/package/"
  log "== clean root"
  "$tree/tests/package/test_clean_root.sh" "$suite" "$work/package/$(basename "$deb")" "$work" || status=1
else
  log "no package was built: the clean root is not tried"
  status=1
fi
log "the Debian 13 stage took $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
exit $status
