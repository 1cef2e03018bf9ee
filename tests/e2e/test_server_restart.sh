#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sound server stops in the middle of a sweep and starts again, as when a
# user's session restarts it: the program must neither crash nor hang, keep
# its sweep running, and sound again by itself once the server is back, from
# silence: faded in, at the sweep's pitch of the moment, with nothing that was
# queued for the stream the server took away. The first tone after the
# restart starts late (the stream opens for it); the run it begins gives that
# back, so that its tones are heard as long after their ticks as before the
# restart, within the follower tolerance. ONDRAVA_BENCH (ondrava-bench, with ondrava-bench-watch beside it)
# ties both recordings and the program's ticks to the wall clock.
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

[[ -x "${ONDRAVA_BENCH:-}" && -x "${ONDRAVA_BENCH%/*}/ondrava-bench-watch" ]] ||
  e2e_fail "ONDRAVA_BENCH must name ondrava-bench, ondrava-bench-watch beside it"
watch_pid=""
# record_watched NAME: records the private server's sink into NAME.wav, a
# watcher logging when each piece of it arrived (NAME.watch).
record_watched() {
  PULSE_SERVER="unix:$pulse_dir/tools" ONDRAVA_TEST_SINK="$SINK" e2e_start_recording "$1.wav"
  "${ONDRAVA_BENCH%/*}/ondrava-bench-watch" "$E2E_REC_RAW" >"$E2E_OUT/$1.watch" &
  watch_pid=$!
}
stop_recording_watched() {
  kill "$watch_pid" 2>/dev/null || true
  wait "$watch_pid" 2>/dev/null || true
  e2e_stop_recording >/dev/null
}

e2e_start_private_pulse "$pulse_dir" "$SINK"
# The program's log says when each tick asked for its tone.
e2e_start_app "$workdir" PULSE_SERVER="$server" QT_LOGGING_RULES="ondrava.audio.debug=true"
win=$(e2e_wait_window "Ondrava 2.0")
record_watched before
e2e_key "$win" alt+p
sleep 2.5
stop_recording_watched

e2e_stop_private_pulse
sleep 2
e2e_app_running || e2e_fail "the program exited when the sound server stopped"

# Recorded from before the program can reach the server again.
e2e_start_private_pulse "$pulse_dir" "$SINK" closed
record_watched after
e2e_open_private_pulse "$pulse_dir"
sleep 6
stop_recording_watched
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

# Each tone against its tick: the n-th tone of the sweep (15010 + 10 n Hz) is
# asked for at the n-th tick the program logged (its monotonic clock, tied to
# the wall clock here) and placed to be heard the stream's lead after it, as
# the log also says. How much later than that it was heard (the recording's
# own delay, the same for every tone, and any lateness), over the last tones
# before the restart, the first one after it and the last ones after it.
read -r wall_ns mono_ns <<<"$("$ONDRAVA_BENCH" clocks)"
awk 'match($0, /monotonic [0-9.]+/) { t = substr($0, RSTART + 10, RLENGTH - 10) }
     /tone asked for/ { if (n++) print tick, lead; tick = t; lead = "-" }
     match($0, /tone handed to the stream \(lead [0-9.]+/) { lead = substr($0, RSTART + 32, RLENGTH - 32) }
     END { if (n) print tick, lead }' "$E2E_APP_LOG.stderr" >"$E2E_OUT/ticks.txt"
past_placement() {
  "$ONDRAVA_BENCH" heard "$E2E_OUT/$1.wav" "$E2E_OUT/$1.watch" 200 200 tens |
    awk -v w="$wall_ns" -v m="$mono_ns" 'NR == FNR { tick[FNR - 1] = $1; lead[FNR - 1] = $2; next }
      { n = int(($2 - 15010) / 10 + 0.5)
        if ((n in tick) && lead[n] != "-")
          printf "%d %.2f %.3f\n", n, $2, ($1 - w + m) / 1e6 - tick[n] * 1000 - lead[n] }' \
      "$E2E_OUT/ticks.txt" - >"$E2E_OUT/$1.past-placement.txt"
}
past_placement before
past_placement after
# median: the median of the third column of the lines read.
median() { awk '{ print $3 }' | sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
before_ms=$(tail -n 5 "$E2E_OUT/before.past-placement.txt" | median)
first_ms=$(head -n 1 "$E2E_OUT/after.past-placement.txt" | median)
last_ms=$(tail -n 5 "$E2E_OUT/after.past-placement.txt" | median)
count=$(grep -c . "$E2E_OUT/after.past-placement.txt" || true)
[[ -n "$before_ms" && -n "$last_ms" ]] && ((count >= 15)) ||
  e2e_fail "too few tones tied to their ticks ($count after the restart; see $E2E_OUT/*.past-placement.txt)"
e2e_log "heard past their placement: ${before_ms} ms before the restart; after it ${first_ms} ms (the first tone), ${last_ms} ms (the last five)"
# Within the follower tolerance (6 ms) a run keeps its joins exact rather
# than follow its ticks, so a placement that far off at the run's first tone
# (the first timing report of a new stream) stays.
awk -v a="$last_ms" -v b="$before_ms" 'BEGIN { d = a - b; exit !(d > -6 && d < 6) }' ||
  e2e_fail "after the restart the run is heard ${last_ms} ms past where its ticks place it, before it ${before_ms} ms: it did not return to its ticks"
