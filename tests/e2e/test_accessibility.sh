#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every control heard by a screen reader: tabbing once round each page, every
# control's focus event reaches the accessibility bus with its name and role,
# and no control lies inside an object reported as a window of its own (the
# panels pnlBack and pnlPic are panels), which screen readers such as Orca
# take for an inactive window and pass over.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_session "$0" "$@"
e2e_init accessibility

readonly TITLE="Ondrava 2.0"
readonly WALK="$E2E_LIB_DIR/focus_walk.py" # Debian's Python, which has pyatspi
busctl --user call org.a11y.Bus /org/a11y/bus org.a11y.Bus GetAddress >/dev/null ||
  e2e_fail "no accessibility bus (at-spi2-core)"

workdir=$(e2e_make_workdir a11y)
e2e_start_app "$workdir" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
win=$(e2e_wait_window "$TITLE")
e2e_activate "$win"
sleep 1.5 # the accessibility tree is announced after the window shows

# walk PAGE TABS NAMES...: tabs round the page; every name must be heard.
walk() {
  local page=$1 tabs=$2 name out
  shift 2
  e2e_activate "$win"
  set +e
  out=$("$WALK" "$TITLE" "$tabs" 2>"$E2E_OUT/walk-$page.stderr")
  local status=$?
  set -e
  printf '%s\n' "$out" >"$E2E_OUT/walk-$page.txt"
  ((status == 0)) || e2e_fail "$page page: a control sits in a window of its own, or no focus came:
$out"
  for name in "$@"; do
    grep -q "\"$name\"" <<<"$out" || e2e_fail "$page page: no focus event named \"$name\":
$out"
  done
  e2e_log "$page page: $(grep -c . <<<"$out") focus events, each inside panels, not windows"
}

walk Work 16 "Go Tray" Frequency "Test" "Save" "Stop" "Exit"
grep -E '"(Test|Save|Stop|Exit)"' "$E2E_OUT/walk-Work.txt" | grep -q "panel" ||
  e2e_fail "the buttons' panel is not reported as a panel: $(cat "$E2E_OUT/walk-Work.txt")"
# The About page: its tab is the next one along.
e2e_key "$win" ctrl+Tab
sleep 0.5
walk About 4 "About Ondrava" "Author"
e2e_stop_app
