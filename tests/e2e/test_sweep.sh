#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sweep as a user runs it: Time change 200 ms, Duration 150 ms, step 10,
# started with Alt+P (the caption "Sto&p" names the stopped state) and stopped
# with Alt+R, in both families: the tone service, and the PC speaker under the
# Windows 98 compatibility layer. The recording must hold tones at 15010,
# 15020 ... Hz (the speaker: the pitches its timer makes of them), each about
# 150 ms long and about 200 ms apart, and nothing after the stop.
# ONDRAVA_QUANTUM_CHANGES="2048 512 1024": on PipeWire, the graph's quantum is
# forced to each in turn while the sweep runs (5 s then), as when another
# program asks for a smaller latency and leaves again. At such a change
# PipeWire cuts out or plays again up to a quantum of every stream it passes
# through, a plain player's and the recorder's alike: the tones that
# sound while it settles may come out cut, glued or split by the server. Those
# tones, in a window from shortly before each change to 500 ms after, are left
# out; every other tone must be exact, and take the place on the sweep that
# its distance from the tones before gives it, so that no tick is lost or
# doubled across a change.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_session "$0" "$@"
e2e_init "sweep${ONDRAVA_PIPEWIRE_NATIVE:+_native}${ONDRAVA_SINK_RATE:+_$ONDRAVA_SINK_RATE}${ONDRAVA_QUANTUM_CHANGES:+_quantum_change}"

read -r -a quantum_changes <<<"${ONDRAVA_QUANTUM_CHANGES:-}"
SWEEP_SECONDS=2.5
((${#quantum_changes[@]} == 0)) || SWEEP_SECONDS=5
readonly SWEEP_SECONDS
# Where in the recording (ms) each quantum change was made.
change_ms=()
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
    force_quantum "$quantum"
  done
  sleep "$pause"
}

# force_quantum FRAMES: forces the graph's quantum (0: the session's own
# again) and notes where the recording stood.
force_quantum() {
  change_ms+=("$(recorded_ms)")
  pw-metadata -n settings 0 clock.force-quantum "$1" >/dev/null
  e2e_log "PipeWire quantum forced to $1 frames at ${change_ms[-1]} ms of the recording"
}

# recorded_ms: how much the running recording holds (ms).
recorded_ms() {
  local bytes
  bytes=$(stat -c %s "$E2E_REC_RAW")
  awk -v b="$bytes" -v r="${ONDRAVA_SINK_RATE:-$E2E_RATE}" 'BEGIN { printf "%d\n", b / 2 / r * 1000 }'
}

# restore_quantum: the session's own quantum again after the changes.
restore_quantum() {
  ((${#quantum_changes[@]} == 0)) || force_quantum "${ONDRAVA_PIPEWIRE_QUANTUM:-0}"
}

# expect_sweep_across_changes LABEL TONES FAMILY: wavscan's lines TONES as the
# sweep of e2e_expect_sweep, but for the tones that overlap a change's window.
# Each tone's place on the sweep is the place of the tone before it plus its
# distance from that one in spacings (a change moves a tone by well under half
# a spacing); in a window, a sliver shorter than 43 ms (a quantum of 2048
# frames) and the piece after a quantum of silence inside a tone are the
# server's.
expect_sweep_across_changes() {
  local label=$1 tones=$2 family=$3 report
  report=$(awk -v family="$family" -v changes="${change_ms[*]}" '
    function window(s, e,   i) {
      for (i = 1; i <= n; i++) if (e > c[i] - 60 && s < c[i] + 500) return 1
      return 0
    }
    function pitch(k,   f) {
      f = 15010 + 10 * k
      return family == "speaker" ? 1193181 / int(1193181 / f) : f
    }
    function abs(x) { return x < 0 ? -x : x }
    BEGIN { n = split(changes, c, " "); slot = -1; clean = 0 }
    {
      s = $1; e = $2; hz = $3; len = e - s; out = window(s, e)
      if (out && len < 43) { print "sliver " s " " len; next }
      # A tone the server split with a quantum of silence: the piece after
      # the gap begins at most a quantum after the piece before ends, and the
      # two make up no more than a tone and a quantum.
      if (out && slot >= 0 && s - last_end <= 45 && last_len + len <= 150 + 15 + 43) {
        print "piece " s " " len; last_end = e; last_len += len; next
      }
      if (slot < 0) {
        if (out) { print "FAIL the first tone (at " s " ms) sounds in a change window"; exit }
        slot = 0
      } else {
        step = int((s - last) / 200 + 0.5)
        if (step < 1) {
          if (out) { print "piece " s " " len; next } # a tone the server split
          print "FAIL a tone at " s " ms starts " s - last " ms after the one before"; exit
        }
        slot += step
      }
      if (!out) {
        clean++
        if (abs(hz - pitch(slot)) > 2) { print "FAIL tone " slot + 1 " at " s " ms: " hz " Hz, expected " pitch(slot); exit }
        if (abs(len - 150) > 15) { print "FAIL tone " slot + 1 " at " s " ms: " len " ms long, expected 150 +- 15"; exit }
        if (was_clean && abs(s - last - 200 * step) > 25) {
          print "FAIL tone " slot + 1 " at " s " ms: " s - last " ms after the one before, expected " 200 * step " +- 25"; exit
        }
      }
      was_clean = !out; last = s; last_end = e; last_len = len
    }
    END { print "clean " clean " last " slot + 1 }' <<<"$tones")
  e2e_log "$label: $(tr '\n' ';' <<<"$report")"
  ! grep -q '^FAIL' <<<"$report" || e2e_fail "$label: $(grep '^FAIL' <<<"$report" | cut -c6-)"
  local clean
  clean=$(awk '$1 == "clean" { print $2 }' <<<"$report")
  ((clean >= 10)) || e2e_fail "$label: only $clean tones outside the changes' windows, expected at least 10"
}

# check_sweep LABEL FAMILY [ENV=VALUE...]
check_sweep() {
  local label=$1 family=$2
  shift 2
  local workdir win
  workdir=$(e2e_make_workdir "$label")
  printf '[Ondrava2]\r\nTIME CHANGE=200\r\nVALUE CHANGE=10\r\nDURATION=150\r\n' >"$workdir/TORVEK.INI"

  e2e_start_recording "$label.wav"
  e2e_start_app "$workdir" "$@"
  win=$(e2e_wait_window "Ondrava 2.0")
  change_ms=()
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
    # Asked for (ONDRAVA_PIPEWIRE_NATIVE=1), the stream is PipeWire's own
    # client; else pipewire-pulse makes it. A stream that silently took the
    # other way would pass every other check here.
    local client_pid
    client_pid=$(e2e_pipewire_node_client_pid Ondrava)
    e2e_log "$label: the program's stream was made by process ${client_pid:-none} (the program is $E2E_APP_PID)"
    [[ -n "$client_pid" ]] || e2e_fail "$label: no client made the program's PipeWire stream"
    if [[ "${ONDRAVA_PIPEWIRE_NATIVE:-}" == 1 ]]; then
      [[ "$client_pid" == "$E2E_APP_PID" ]] ||
        e2e_fail "$label: the program's PipeWire stream was made by process '${client_pid}', not the program ($E2E_APP_PID): not a native stream"
    else
      [[ "$client_pid" != "$E2E_APP_PID" ]] ||
        e2e_fail "$label: the program made its PipeWire stream itself, where pipewire-pulse should have"
    fi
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
  # A tone every 200 ms, two more for the keys' way, and slivers of two a change.
  local most
  most=$(awk -v s="$SWEEP_SECONDS" -v c="${#change_ms[@]}" 'BEGIN { print int(s * 5) + 3 + 2 * c }')
  ((count <= most)) || e2e_fail "$label: expected the sweep to stop after Alt+R, wavscan found $count tones"

  if ((${#quantum_changes[@]})); then
    expect_sweep_across_changes "$label" "$tones" "$family"
  else
    e2e_expect_sweep "$tones" "$family"
  fi

  # Nothing sounds in the last second of the recording: the sweep stopped.
  recording_ms=$(sox --i -D "$E2E_OUT/$label.wav" | awk '{ print $1 * 1000 }')
  read -r _ last_end _ <<<"${lines[count - 1]}"
  awk -v e="$last_end" -v r="$recording_ms" 'BEGIN { exit !(e < r - 1000) }' ||
    e2e_fail "$label: a tone sounded after the stop (last tone ends at $last_end ms of $recording_ms ms)"
  e2e_log "$label: $count tones as expected"
}

check_sweep sweep tone
check_sweep speaker speaker __COMPAT_LAYER=Win98
