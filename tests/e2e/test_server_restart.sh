#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sound server stops in the middle of a sweep and starts again, as when a
# user's session restarts it: the program must neither crash nor hang, keep
# its sweep running, and sound again by itself once the server is back.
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

e2e_start_private_pulse "$pulse_dir" "$SINK"
PULSE_SERVER="$server" ONDRAVA_TEST_SINK="$SINK" e2e_start_recording after.wav
sleep 5
e2e_stop_recording >/dev/null
e2e_app_running || e2e_fail "the program exited after the sound server came back"

# The sweep went on meanwhile: the window still answers and stops it.
e2e_key "$win" alt+r
sleep 0.5
e2e_app_running || e2e_fail "the program exited at the stop"
e2e_stop_app

tones=$(e2e_scan "$E2E_OUT/after.wav")
[[ -n "$tones" ]] || e2e_fail "no sound came back after the server restarted"
read -r first_start _ first_hz _ <<<"$(head -1 <<<"$tones")"
((${first_hz%.*} > 15000)) || e2e_fail "the sound after the restart is not the sweep (${first_hz} Hz)"
e2e_log "sound back in the recording at $first_start ms, at $first_hz Hz"
