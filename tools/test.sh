#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything and runs every test headless:
#  0. the style check (clang-format) and warnings as errors in every build;
#  1. the normal build: unit tests and the end-to-end tests inside a throw-away
#     desktop (Xvfb, openbox, trayer, a PulseAudio null sink);
#  2. an AddressSanitizer + UndefinedBehaviorSanitizer build: the unit tests;
#  3. a clang libFuzzer build: each fuzz target for a short while;
#  4. the Debian package: built (its unit tests run at build time), checked
#     by lintian and appstreamcli, installed with apt, used by a user who is
#     not root, purged; then in a bare Debian root with only what it pulls in,
#     upgraded from the previous build, removed and purged;
#  5. Debian 13 (tools/test-debian13.sh): in a Debian 13 root made from
#     Debian's archive, the normal build, every test of step 1, and the
#     package as in step 4.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fuzz_seconds=${ONDRAVA_FUZZ_SECONDS:-30}

"$root/tools/packages.sh" test

echo "== style: clang-format"
"$root/tools/check-format.sh"
echo "== normal build"
"$root/tools/build.sh" "$root/build" -DONDRAVA_WERROR=ON
echo "== sanitizer build"
"$root/tools/build.sh" "$root/build-asan" -DONDRAVA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DONDRAVA_WERROR=ON
echo "== fuzz build"
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DONDRAVA_FUZZ=ON -DONDRAVA_TESTS=ON >/dev/null
mapfile -t fuzz_targets < <(cmake --build "$root/build-fuzz" --target help | sed -n 's/^\.\.\. \(fuzz_[a-z_0-9]*\).*/\1/p')
cmake --build "$root/build-fuzz" -j "$(nproc)" --target "${fuzz_targets[@]}"

status=0
echo "== unit tests under sanitizers"
# Qt's and fontconfig's one-time allocations are not ours to chase.
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen \
   ctest -L unit --output-on-failure -j "$(nproc)") || status=1
echo "== fuzzing, ${fuzz_seconds}s per target"
"$root/tests/fuzz/run-fuzzers.sh" "$root/build-fuzz" "$fuzz_seconds" || status=1
echo "== all tests (unit and end-to-end, headless)"
(cd "$root/build" && "$root/tests/e2e/headless-session.sh" \
   ctest --output-on-failure --timeout 600) || status=1
echo "== the Debian package: built, checked, installed, used as a user, purged"
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
$sudo "$root/tests/package/test_package.sh" "$root/build-package" || status=1
echo "== the Debian package in a bare root: only what it pulls in, upgraded, removed, purged"
$sudo "$root/tests/package/test_clean_root.sh" "$(. /etc/os-release && echo "$VERSION_CODENAME")" \
  "$(echo "$root"/build-package/ondrava_*_"$(dpkg --print-architecture)".deb)" "$root/build-roots" || status=1
echo "== Debian 13: the build, every test and the package in a Debian 13 root"
$sudo "$root/tools/test-debian13.sh" "$root/build-debian13" || status=1
exit $status
