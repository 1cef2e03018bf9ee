# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Helpers of the tools' script tests; source this file.

fail() { echo "FAIL: $*" >&2; exit 1; }

# expect_near LABEL VALUE WANTED TOLERANCE
expect_near() {
  awk -v v="$2" -v w="$3" -v t="$4" 'BEGIN { d = v - w; if (d < 0) d = -d; exit !(d <= t) }' ||
    fail "$1: $2, expected $3 ± $4"
}

# in_scratch_folder: works in a fresh folder, removed on exit.
in_scratch_folder() {
  SCRATCH=$(mktemp -d)
  trap 'rm -rf "$SCRATCH"' EXIT
  cd "$SCRATCH"
}
