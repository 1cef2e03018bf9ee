#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Exit (Alt+X) while a tone sounds on and on (Duration -1): the tone fades out
# before the program lets its stream go. Cut off at full level instead, it
# clicks: a burst of energy far below the tone, where a listener hears it even
# when the tone itself is beyond their hearing. Measured in the 200 ms around
# the tone's end, below 12 kHz; both families.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_session "$0" "$@"
e2e_init "exit_fade${ONDRAVA_PIPEWIRE_NATIVE:+_native}"

readonly TITLE="Ondrava 2.0"

# check_exit LABEL [ENV=VALUE...]
check_exit() {
  local label=$1
  shift
  local workdir
  workdir=$(e2e_make_workdir "$label")
  # The first tick, a second after Alt+P, sounds a tone until the exit.
  printf '[Ondrava2]\r\nTIME CHANGE=1000\r\nVALUE CHANGE=10\r\nDURATION=-1\r\n' >"$workdir/TORVEK.INI"

  e2e_start_recording "$label.wav"
  e2e_start_app "$workdir" "$@"
  local win i
  win=$(e2e_wait_window "$TITLE")
  e2e_key "$win" alt+p
  sleep 1.5
  e2e_key "$win" alt+x
  for ((i = 0; i < 50; i++)); do
    e2e_app_running || break
    sleep 0.1
  done
  e2e_app_running && e2e_fail "$label: the program did not exit on Alt+X"
  e2e_stop_app
  sleep 0.5
  e2e_stop_recording >/dev/null

  # One tone, or two where a late Alt+X let the second tick step its pitch:
  # the last one is cut by the exit.
  local tones end
  tones=$(e2e_scan "$E2E_OUT/$label.wav")
  [[ -n "$tones" ]] || e2e_fail "$label: no tone was recorded"
  read -r _ end _ <<<"$(tail -n1 <<<"$tones")"
  # 200 ms around the end, its own edges faded so that they add nothing below
  # 12 kHz, then only what lies below 12 kHz: its level over the window.
  local level
  level=$(sox "$E2E_OUT/$label.wav" -n trim "$(awk -v e="$end" 'BEGIN { print (e - 150) / 1000 }')" 0.2 \
    fade h 0.03 0.2 0.03 sinc -12k stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')
  e2e_log "$label: the tone ended at $end ms; below 12 kHz around its end: $level dBFS"
  awk -v l="$level" 'BEGIN { exit !(l == "-inf" || l < -85) }' ||
    e2e_fail "$label: the end of the tone clicks: $level dBFS below 12 kHz (at most -85)"
}

check_exit plain
check_exit win98 __COMPAT_LAYER=Win98
