#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Pressing the Test button (Alt+T) plays one 100 ms tone at 1900 Hz; under the
# Windows 98 compatibility layer the program drives the emulated PC speaker
# instead, whose divider gives 1193181/627 = 1903 Hz.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_session "$0" "$@"
e2e_init "button_tone${ONDRAVA_PIPEWIRE_NATIVE:+_native}${ONDRAVA_SINK_RATE:+_$ONDRAVA_SINK_RATE}"

readonly TITLE="Ondrava 2.0"

# check_test_button LABEL EXPECTED_HZ [ENV=VALUE...]
check_test_button() {
  local label=$1 expected_hz=$2
  shift 2
  local workdir
  workdir=$(e2e_make_workdir "$label")

  e2e_start_recording "$label.wav"
  e2e_start_app "$workdir" "$@"
  local win
  win=$(e2e_wait_window "$TITLE")
  e2e_key "$win" alt+t
  sleep 1
  e2e_screenshot "$label-window.png" "$win" >/dev/null
  e2e_stop_recording >/dev/null
  e2e_app_running || e2e_fail "the program exited after Alt+T"
  e2e_stop_app

  local tones count
  tones=$(e2e_scan "$E2E_OUT/$label.wav")
  count=$(grep -c . <<<"$tones" || true)
  ((count == 1)) || e2e_fail "$label: expected exactly one tone, wavscan found $count: ${tones:-nothing}"
  local start end hz level
  read -r start end hz level <<<"$tones"
  e2e_expect_near "$label tone frequency (Hz)" "$hz" "$expected_hz" 2
  e2e_expect_near "$label tone length (ms)" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" 100 15
  e2e_log "$label tone level $level dBFS"
}

check_test_button plain 1900
check_test_button win98 1903 __COMPAT_LAYER=Win98
