#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sweep as a user runs it: Time change 200 ms, Duration 150 ms, step 10,
# started with Alt+P (the caption "Sto&p" names the stopped state) and stopped
# with Alt+R. The recording must hold tones at 15010, 15020, 15030 ... Hz, each
# about 150 ms long and about 200 ms apart, and nothing after the stop.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_session "$0" "$@"
e2e_init sweep

workdir=$(e2e_make_workdir sweep)
printf '[Ondrava2]\r\nTIME CHANGE=200\r\nVALUE CHANGE=10\r\nDURATION=150\r\n' >"$workdir/TORVEK.INI"

e2e_start_recording sweep.wav
e2e_start_app "$workdir"
win=$(e2e_wait_window "Ondrava 2.0")
e2e_key "$win" alt+p
sleep 2.5
e2e_screenshot running.png "$win" >/dev/null
e2e_key "$win" alt+r
if [[ "${ONDRAVA_SESSION_SOUND:-}" == pipewire* ]]; then
  # Every stream's latency pulls the block of the whole desktop's sound down
  # to the smallest asked for: the program must not ask for less than the
  # usual default of 1024 frames, or every player on the desktop runs at its
  # pace. Asked after the stop (the stream stays open through 5 s of
  # silence): on a busy machine the query lengthened the sweep past its count.
  latency=$(e2e_pipewire_node_latency Ondrava)
  e2e_log "the program's stream asks PipeWire for a latency of ${latency:-nothing}"
  [[ "$latency" =~ ^([0-9]+)/48000$ ]] && ((BASH_REMATCH[1] >= 1024)) ||
    e2e_fail "the program's stream asks PipeWire for a latency of '${latency}', less than 1024/48000"
fi
sleep 1.5
e2e_stop_recording >/dev/null
e2e_app_running || e2e_fail "the program exited during the sweep"
e2e_stop_app

tones=$(e2e_scan "$E2E_OUT/sweep.wav")
mapfile -t lines <<<"$tones"
count=${#lines[@]}
((count >= 8)) || e2e_fail "expected at least 8 tones, wavscan found $count"
((count <= 16)) || e2e_fail "expected the sweep to stop after Alt+R, wavscan found $count tones"

e2e_expect_sweep "$tones"

# Nothing sounds in the last second of the recording: the sweep stopped.
recording_ms=$(sox --i -D "$E2E_OUT/sweep.wav" | awk '{ print $1 * 1000 }')
read -r _ last_end _ <<<"${lines[count - 1]}"
awk -v e="$last_end" -v r="$recording_ms" 'BEGIN { exit !(e < r - 1000) }' ||
  e2e_fail "a tone sounded after the stop (last tone ends at $last_end ms of $recording_ms ms)"
e2e_log "sweep: $count tones as expected"
