#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Heard by a screen reader: Orca, its speech going nowhere (no speech server
# reachable) and what it would say written to its debug file ("SPEECH OUTPUT"
# lines), announces every control of both pages by name and role while Tab
# goes once round each page.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_session "$0" "$@"
e2e_init orca
command -v orca >/dev/null || e2e_fail "orca is not installed"
busctl --user call org.a11y.Bus /org/a11y/bus org.a11y.Bus GetAddress >/dev/null ||
  e2e_fail "no accessibility bus (at-spi2-core)"

readonly TITLE="Ondrava 2.0"
readonly SAID="$E2E_OUT/orca.debug"
workdir=$(e2e_make_workdir orca)
e2e_start_app "$workdir" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
win=$(e2e_wait_window "$TITLE")

# Orca's settings in the test's folder; no speech server, so nothing sounds.
mkdir -p "$E2E_OUT/orca-config" "$E2E_OUT/orca-data"
XDG_CONFIG_HOME="$E2E_OUT/orca-config" XDG_DATA_HOME="$E2E_OUT/orca-data" \
  SPEECHD_ADDRESS="unix_socket:$E2E_OUT/no-speech-server" \
  orca --replace --debug-file="$SAID" >"$E2E_OUT/orca.log" 2>&1 &
orca_pid=$!
# Orca may take its time over SIGTERM: after 5 s it is killed.
stop_orca() {
  local i
  kill "$orca_pid" 2>/dev/null || return 0
  for ((i = 0; i < 50; i++)); do
    kill -0 "$orca_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$orca_pid" 2>/dev/null || true
  wait "$orca_pid" 2>/dev/null || true
}
trap 'stop_orca; e2e_cleanup' EXIT
for ((i = 0; i < 300; i++)); do
  grep -q "SPEECH OUTPUT: 'Screen reader on" "$SAID" 2>/dev/null && break
  sleep 0.1
done
grep -q "SPEECH OUTPUT: 'Screen reader on" "$SAID" || e2e_fail "Orca did not start: $(tail -n 5 "$E2E_OUT/orca.log")"

# tab_round PAGE TABS PHRASES...: Tab TABS times; Orca must say every phrase.
tab_round() {
  local page=$1 tabs=$2 phrase i
  shift 2
  e2e_activate "$win"
  local start
  start=$(grep -c . "$SAID")
  for ((i = 0; i < tabs; i++)); do
    xdotool key Tab
    sleep 0.5 # one announcement at a time, as a user tabs
  done
  for phrase in "$@"; do
    for ((i = 0; i < 100; i++)); do
      tail -n "+$start" "$SAID" | grep "SPEECH OUTPUT" | grep -qF "$phrase" && continue 2
      sleep 0.1
    done
    tail -n "+$start" "$SAID" | grep "SPEECH OUTPUT" >"$E2E_OUT/said-$page.txt"
    e2e_fail "$page page: Orca did not say \"$phrase\"; it said: $(cut -d: -f4- "$E2E_OUT/said-$page.txt" | tr '\n' ' ')"
  done
  tail -n "+$start" "$SAID" | grep "SPEECH OUTPUT" >"$E2E_OUT/said-$page.txt"
  e2e_log "$page page: Orca announced all $# controls"
}

tab_round Work 14 "Go Tray push button" "Test push button" "Save push button" "Stop push button" \
  "Exit push button" "Frequency slider" "combo box" "Auto run check box" "Time change text" \
  "Value change text" "Duration text"
e2e_key "$win" ctrl+Tab
tab_round About 3 "About Ondrava" "Author"
e2e_stop_app
