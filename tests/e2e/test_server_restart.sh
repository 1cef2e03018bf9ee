#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sound server stops in the middle of a sweep and starts again, as when a
# user's session restarts it: the program must neither crash nor hang, keep
# its sweep running, and sound again by itself once the server is back, from
# silence: faded in, at the sweep's pitch of the moment, with nothing that was
# queued for the stream the server took away.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_session "$0" "$@"
e2e_init server_restart

readonly SINK=ondrava_restart
pulse_dir="$E2E_OUT/private-pulse"
server="unix:$pulse_dir/native"

workdir=$(e2e_make_workdir restart)
# Tones as long as the ticks, so they join and the stream never rests.
printf '[Ondrava2]\r\nTIME CHANGE=200\r\nVALUE CHANGE=10\r\nDURATION=200\r\n' >"$workdir/TORVEK.INI"

e2e_start_private_pulse "$pulse_dir" "$SINK"
e2e_start_app "$workdir" PULSE_SERVER="$server"
win=$(e2e_wait_window "Ondrava 2.0")
e2e_key "$win" alt+p
sleep 1.5

e2e_stop_private_pulse
sleep 2
e2e_app_running || e2e_fail "the program exited when the sound server stopped"

# Recorded from before the program can reach the server again.
e2e_start_private_pulse "$pulse_dir" "$SINK" closed
PULSE_SERVER="unix:$pulse_dir/tools" ONDRAVA_TEST_SINK="$SINK" e2e_start_recording after.wav
e2e_open_private_pulse "$pulse_dir"
sleep 5
e2e_stop_recording >/dev/null
e2e_app_running || e2e_fail "the program exited after the sound server came back"

# The sweep went on meanwhile: the window still answers and stops it.
e2e_key "$win" alt+r
sleep 0.5
e2e_app_running || e2e_fail "the program exited at the stop"
e2e_stop_app

after="$E2E_OUT/after.wav"
tones=$(e2e_scan "$after")
[[ -n "$tones" ]] || e2e_fail "no sound came back after the server restarted"
read -r first_start _ first_hz _ <<<"$(head -1 <<<"$tones")"
((${first_hz%.*} > 15000)) || e2e_fail "the sound after the restart is not the sweep (${first_hz} Hz)"
e2e_log "sound back in the recording at $first_start ms, at $first_hz Hz"

# The onset fades in: 200 ms around it, its own edges faded so that they add
# nothing below 12 kHz, then only what lies below 12 kHz: its level.
onset_level=$(sox "$after" -n trim "$(awk -v s="$first_start" 'BEGIN { print (s - 100) / 1000 }')" 0.2 \
  fade h 0.03 0.2 0.03 sinc -12k stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')
e2e_log "below 12 kHz around the onset: $onset_level dBFS"
awk -v l="$onset_level" 'BEGIN { exit !(l == "-inf" || l < -85) }' ||
  e2e_fail "the sound after the restart starts with a click: $onset_level dBFS below 12 kHz (at most -85)"

# Nothing from before the restart: the pitch, taken over 20 ms every 50 ms for
# a second from the onset, only ever stays or rises by the sweep's step of
# 10 Hz (a window across a join lies between the two); a tone queued for the
# old stream would sound first and then jump ahead to the sweep's pitch.
pitch_at() {
  local from_ms=$1 piece="$E2E_OUT/after-piece.wav"
  sox "$after" "$piece" trim "$(awk -v t="$from_ms" 'BEGIN { print t / 1000 }')" 0.02
  "$WAVSCAN" --threshold-db -30 "$piece" | awk 'NR == 1 { print $3 }'
}
previous=""
pitches=()
for ((k = 0; k < 20; k++)); do
  hz=$(pitch_at "$(awk -v s="$first_start" -v k="$k" 'BEGIN { print s + 10 + 50 * k }')")
  [[ -n "$hz" ]] || e2e_fail "no tone $((10 + 50 * k)) ms after the onset"
  pitches+=("$hz")
  if [[ -n "$previous" ]]; then
    awk -v a="$previous" -v b="$hz" 'BEGIN { d = b - a; exit !(d > -2 && d < 12) }' ||
      e2e_fail "the pitch went from $previous to $hz Hz after the restart: not the sweep's next step"
  fi
  previous=$hz
done
e2e_log "pitches after the onset: ${pitches[*]}"
