#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The render against the real program: the program sweeps with a TORVEK.INI
# (200 ms steps of 10 Hz, 150 ms tones) on the headless session's null sink,
# on both families; ondrava-render renders as many ticks from the same file.
# wavscan must find the same tones in both: pitch, length and level, and the
# same spacing within the program's tick jitter (30 ms).
# Environment: ONDRAVA_EXE, WAVSCAN, RENDER.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/lib.sh"
e2e_in_session "$0" "$@"
: "${RENDER:?}"
e2e_init render_matches_program

# compare FAMILY LENGTH_TOLERANCE_MS [ENV=VALUE...]
compare() {
  local family=$1 length_tolerance=$2
  shift 2
  local workdir
  workdir=$(e2e_make_workdir "$family")
  printf '[Ondrava2]\r\nTIME CHANGE=200\r\nVALUE CHANGE=10\r\nDURATION=150\r\n' >"$workdir/TORVEK.INI"

  e2e_start_recording "$family-program.wav"
  e2e_start_app "$workdir" "$@"
  local win
  win=$(e2e_wait_window "Ondrava 2.0")
  e2e_key "$win" alt+p
  sleep 2.5
  e2e_key "$win" alt+r
  sleep 1
  e2e_stop_recording >/dev/null
  e2e_stop_app

  local -a played rendered
  mapfile -t played < <(e2e_scan "$E2E_OUT/$family-program.wav")
  ((${#played[@]} >= 8)) || e2e_fail "$family: the program played ${#played[@]} tones"
  "$RENDER" --quiet --family "$family" --ini "$workdir/TORVEK.INI" --ticks "${#played[@]}" \
    "$E2E_OUT/$family-render.wav"
  mapfile -t rendered < <(e2e_scan "$E2E_OUT/$family-render.wav")
  ((${#rendered[@]} == ${#played[@]})) || e2e_fail "$family: ${#played[@]} tones played, ${#rendered[@]} rendered"

  local i p_start p_end p_hz p_level r_start r_end r_hz r_level p_first r_first
  read -r p_first _ <<<"${played[0]}"
  read -r r_first _ <<<"${rendered[0]}"
  for ((i = 0; i < ${#played[@]}; i++)); do
    read -r p_start p_end p_hz p_level <<<"${played[i]}"
    read -r r_start r_end r_hz r_level <<<"${rendered[i]}"
    e2e_expect_near "$family tone $((i + 1)) pitch, program vs render (Hz)" "$p_hz" "$r_hz" 0.5
    e2e_expect_near "$family tone $((i + 1)) length, program vs render (ms)" \
      "$(awk -v a="$p_start" -v b="$p_end" 'BEGIN { print b - a }')" \
      "$(awk -v a="$r_start" -v b="$r_end" 'BEGIN { print b - a }')" "$length_tolerance"
    e2e_expect_near "$family tone $((i + 1)) level, program vs render (dB)" "$p_level" "$r_level" 0.3
    e2e_expect_near "$family tone $((i + 1)) start after the first, program vs render (ms)" \
      "$(awk -v a="$p_first" -v b="$p_start" 'BEGIN { print b - a }')" \
      "$(awk -v a="$r_first" -v b="$r_start" 'BEGIN { print b - a }')" 30
  done
  e2e_log "$family: ${#played[@]} tones alike"
}

# The tone service's tones are timed in samples, so their lengths match
# closely; the PC speaker's are timed by the program's thread reading the
# clock, which a busy machine can hold up for a few milliseconds.
compare nt 1
compare 9x 15 __COMPAT_LAYER=Win98
