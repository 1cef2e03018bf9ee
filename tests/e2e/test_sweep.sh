#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sweep as a user runs it: Time change 200 ms, Duration 150 ms, step 10,
# started with Alt+P (the caption "Sto&p" names the stopped state) and stopped
# with Alt+R, in both families: the tone service, and the PC speaker under the
# Windows 98 compatibility layer. The recording must hold tones at 15010,
# 15020 ... Hz (the speaker: the pitches its timer makes of them), each about
# 150 ms long and about 200 ms apart, and nothing after the stop.
# ONDRAVA_QUANTUM_CHANGES="2048 512 1024": on PipeWire, the graph's quantum is
# forced to each in turn while the sweep runs, as when another program asks
# for a smaller latency and leaves again. PipeWire drops part of what every
# stream has queued at such a change (tens of milliseconds), so the same sweep
# rendered by ondrava-render and played by paplay under the same changes is
# the control: the program's tones may depart from their lengths and spacing
# by as much more as the control's do.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_session "$0" "$@"
e2e_init "sweep${ONDRAVA_SINK_RATE:+_$ONDRAVA_SINK_RATE}${ONDRAVA_QUANTUM_CHANGES:+_quantum_change}"

readonly SWEEP_SECONDS=2.5
read -r -a quantum_changes <<<"${ONDRAVA_QUANTUM_CHANGES:-}"
if ((${#quantum_changes[@]})) && [[ "${ONDRAVA_SESSION_SOUND:-}" != pipewire* ]]; then
  e2e_fail "ONDRAVA_QUANTUM_CHANGES needs a PipeWire session"
fi

# run_sweep: the sweep for SWEEP_SECONDS, the quantum changed at even steps
# through it.
run_sweep() {
  local pause quantum
  if ((${#quantum_changes[@]} == 0)); then
    sleep "$SWEEP_SECONDS"
    return
  fi
  pause=$(awk -v s="$SWEEP_SECONDS" -v n="${#quantum_changes[@]}" 'BEGIN { print s / (n + 1) }')
  for quantum in "${quantum_changes[@]}"; do
    sleep "$pause"
    pw-metadata -n settings 0 clock.force-quantum "$quantum" >/dev/null
    e2e_log "PipeWire quantum forced to $quantum frames"
  done
  sleep "$pause"
}

# restore_quantum: the session's own quantum again after the changes.
restore_quantum() {
  ((${#quantum_changes[@]} == 0)) ||
    pw-metadata -n settings 0 clock.force-quantum "${ONDRAVA_PIPEWIRE_QUANTUM:-0}" >/dev/null
}

# control_slack FAMILY: plays the sweep rendered ahead through paplay under
# the quantum changes and prints the worst departure of its tones (ms).
control_slack() {
  local family=$1 family_option=nt tones
  [[ -x "${ONDRAVA_RENDER:-}" ]] || e2e_fail "ONDRAVA_RENDER must name ondrava-render"
  [[ "$family" == speaker ]] && family_option=9x
  "$ONDRAVA_RENDER" --time-change 200 --value-change 10 --duration 150 --family "$family_option" --ticks 14 \
    --quiet "$E2E_OUT/control-$family-rendered.wav" || e2e_fail "ondrava-render failed"
  e2e_start_recording "control-$family.wav"
  paplay "$E2E_OUT/control-$family-rendered.wav" &
  local player=$!
  run_sweep
  wait "$player" || e2e_fail "paplay failed"
  restore_quantum
  sleep 0.5
  e2e_stop_recording >/dev/null
  tones=$(e2e_scan "$E2E_OUT/control-$family.wav")
  e2e_sweep_slack "$tones"
}

# check_sweep LABEL FAMILY [ENV=VALUE...]
check_sweep() {
  local label=$1 family=$2
  shift 2
  local slack=0
  if ((${#quantum_changes[@]})); then
    slack=$(control_slack "$family")
    e2e_log "$label: the control's tones depart up to $slack ms from their lengths and spacing"
  fi
  local workdir win
  workdir=$(e2e_make_workdir "$label")
  printf '[Ondrava2]\r\nTIME CHANGE=200\r\nVALUE CHANGE=10\r\nDURATION=150\r\n' >"$workdir/TORVEK.INI"

  e2e_start_recording "$label.wav"
  e2e_start_app "$workdir" "$@"
  win=$(e2e_wait_window "Ondrava 2.0")
  e2e_key "$win" alt+p
  run_sweep
  e2e_screenshot "$label-running.png" "$win" >/dev/null
  e2e_key "$win" alt+r
  restore_quantum
  if [[ "${ONDRAVA_SESSION_SOUND:-}" == pipewire* ]]; then
    # Every stream's latency pulls the block of the whole desktop's sound down
    # to the smallest asked for: the program must not ask for less than the
    # usual default of 1024 frames at 48000 Hz, or every player on the desktop
    # runs at its pace. Asked after the stop (the stream stays open through
    # 5 s of silence), so that the query's own work cannot hold up the
    # sweep's ticks.
    local latency
    latency=$(e2e_pipewire_node_latency Ondrava)
    e2e_log "$label: the program's stream asks PipeWire for a latency of ${latency:-nothing}"
    [[ "$latency" =~ ^([0-9]+)/([0-9]+)$ ]] && ((BASH_REMATCH[1] * 48000 >= 1024 * BASH_REMATCH[2])) ||
      e2e_fail "$label: the program's stream asks PipeWire for a latency of '${latency}', less than 1024/48000"
  fi
  sleep 1.5
  e2e_stop_recording >/dev/null
  e2e_app_running || e2e_fail "$label: the program exited during the sweep"
  e2e_stop_app

  local tones count lines recording_ms last_end
  tones=$(e2e_scan "$E2E_OUT/$label.wav")
  mapfile -t lines <<<"$tones"
  count=${#lines[@]}
  ((count >= 8)) || e2e_fail "$label: expected at least 8 tones, wavscan found $count"
  ((count <= 16)) || e2e_fail "$label: expected the sweep to stop after Alt+R, wavscan found $count tones"

  e2e_expect_sweep "$tones" "$family" "$slack"

  # Nothing sounds in the last second of the recording: the sweep stopped.
  recording_ms=$(sox --i -D "$E2E_OUT/$label.wav" | awk '{ print $1 * 1000 }')
  read -r _ last_end _ <<<"${lines[count - 1]}"
  awk -v e="$last_end" -v r="$recording_ms" 'BEGIN { exit !(e < r - 1000) }' ||
    e2e_fail "$label: a tone sounded after the stop (last tone ends at $last_end ms of $recording_ms ms)"
  e2e_log "$label: $count tones as expected"
}

check_sweep sweep tone
check_sweep speaker speaker __COMPAT_LAYER=Win98
