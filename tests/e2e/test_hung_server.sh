#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A sound server that takes the connection and never answers (here a listener
# on the socket that accepts and stays silent; ALSA's PulseAudio plugin is sent
# to it as well, and, asked for the program's own PipeWire stream, PipeWire's
# socket too): the window must go on
# answering its keys, tones are timed without sound, and sound comes back once
# a real server answers on that socket. Measures how soon the window answers again after each key (the
# window's _NET_WM_USER_TIME, which the toolkit sets when it takes a key) and
# prints it; asserts only generous bounds.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_session "$0" "$@"
e2e_init hung_server

readonly SINK=ondrava_hung
readonly ANSWER_LIMIT_S=5 # before the change a key froze the window for about 32 s
server_dir="$E2E_OUT/server"
socket="$server_dir/native"
mkdir -p "$server_dir"

LISTENER_PID="" SPY_PID=""
hung_cleanup() {
  local rc=$?
  [[ -n "$SPY_PID" ]] && kill "$SPY_PID" 2>/dev/null
  [[ -n "$LISTENER_PID" ]] && kill "$LISTENER_PID" 2>/dev/null
  (exit "$rc")
  e2e_cleanup
}
trap hung_cleanup EXIT

start_listener() {
  rm -f "$socket"
  python3 -c '
import socket, sys
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(sys.argv[1])
server.listen(64)
held = []
while True:
    held.append(server.accept()[0])  # accepted, never answered
' "$socket" &
  LISTENER_PID=$!
  local i
  for ((i = 0; i < 100; i++)); do
    [[ -S "$socket" ]] && return 0
    sleep 0.05
  done
  e2e_fail "the silent listener did not start"
}

stop_listener() {
  kill "$LISTENER_PID" 2>/dev/null || true
  wait "$LISTENER_PID" 2>/dev/null || true
  LISTENER_PID=""
  rm -f "$socket"
}

# watch_user_time WINDOW: logs "epoch_seconds value" at every change of the
# window's _NET_WM_USER_TIME into $E2E_OUT/user-time.log.
watch_user_time() {
  : >"$E2E_OUT/user-time.log"
  xprop -spy -id "$1" _NET_WM_USER_TIME > >(while IFS= read -r line; do
    printf '%s %s\n' "$EPOCHREALTIME" "${line##* }"
  done >>"$E2E_OUT/user-time.log") &
  SPY_PID=$! # xprop itself: the time-stamping loop ends with it
  sleep 0.3
}

# answer_time WINDOW KEY: presses KEY (Alt and a letter: two key presses the
# toolkit stamps), then a key that does nothing (F12), and prints the seconds
# from the first press until the window took the third: the time KEY held the
# window. Empty when it did not answer within the limit.
answer_time() {
  local win=$1 key=$2 before t0 i
  e2e_activate "$win"
  before=$(wc -l <"$E2E_OUT/user-time.log")
  t0=$EPOCHREALTIME
  xdotool key --clearmodifiers "$key"
  xdotool key F12
  for ((i = 0; i < ANSWER_LIMIT_S * 20; i++)); do
    if (($(wc -l <"$E2E_OUT/user-time.log") >= before + 3)); then
      awk -v t0="$t0" -v n=$((before + 3)) 'NR == n { printf "%.3f\n", $1 - t0 }' "$E2E_OUT/user-time.log"
      return 0
    fi
    sleep 0.05
  done
}

# check_keys FAMILY [ENV=VALUE...]: Alt+T, Alt+P (sweep of 100 ms tones every
# 200 ms), Alt+R, Alt+T again, then Alt+X, all with the server hung.
check_keys() {
  local family=$1 dir win key t pid t0 gone
  shift
  dir=$(e2e_make_workdir "$family")
  printf '[Ondrava2]\r\nTIME CHANGE=200\r\nVALUE CHANGE=10\r\nDURATION=100\r\n' >"$dir/TORVEK.INI"
  e2e_start_app "$dir" PULSE_SERVER="unix:$socket" "$@"
  win=$(e2e_wait_window "Ondrava 2.0")
  watch_user_time "$win"
  for key in alt+t alt+p alt+t alt+r alt+t; do
    t=$(answer_time "$win" "$key")
    [[ -n "$t" ]] || e2e_fail "$family: the window did not answer within ${ANSWER_LIMIT_S} s after $key"
    e2e_log "$family: $key held the window ${t} s"
    [[ "$key" == alt+p ]] && sleep 1.5 # ticks sound meanwhile
  done
  kill "$SPY_PID" 2>/dev/null || true
  SPY_PID=""
  pid=$E2E_APP_PID
  e2e_activate "$win"
  t0=$EPOCHREALTIME
  xdotool key --clearmodifiers alt+x
  gone=""
  for ((i = 0; i < ANSWER_LIMIT_S * 20; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      gone=$(awk -v t0="$t0" -v t1="$EPOCHREALTIME" 'BEGIN { printf "%.3f", t1 - t0 }')
      break
    fi
    sleep 0.05
  done
  [[ -n "$gone" ]] || e2e_fail "$family: Alt+X did not end the program within ${ANSWER_LIMIT_S} s"
  e2e_log "$family: Alt+X ended the program after ${gone} s"
  local status=0
  wait "$pid" 2>/dev/null || status=$?
  E2E_APP_PID=""
  # The stream was still being opened on the hung server when the program ended.
  ((status == 0)) || e2e_fail "$family: the program ended with status $status"
}

start_listener
check_keys nt
check_keys 9x __COMPAT_LAYER=Win98
# A PipeWire socket that takes the connection and never answers: the native
# stream is tried first and must give up in its own time, and nothing else is
# tried on the same server.
check_keys pipewire PIPEWIRE_REMOTE="$socket" ONDRAVA_PIPEWIRE_NATIVE=1 QT_LOGGING_RULES="ondrava.audio.debug=true"
grep -qs "PipeWire server took the connection but did not answer" "$E2E_OUT"/app-*.stderr ||
  e2e_fail "pipewire: the program did not try the silent PipeWire socket"

# The server answers at last: a later tone sounds.
e2e_start_app "$(e2e_make_workdir resumed)" PULSE_SERVER="unix:$socket"
win=$(e2e_wait_window "Ondrava 2.0")
e2e_key "$win" alt+t # asks the hung listener; timed without sound
sleep 0.5
stop_listener
e2e_start_private_pulse "$server_dir" "$SINK"
PULSE_SERVER="unix:$socket" ONDRAVA_TEST_SINK="$SINK" e2e_start_recording resumed.wav
for ((i = 0; i < 4; i++)); do
  e2e_key "$win" alt+t
  sleep 1.2
done
e2e_stop_recording >/dev/null
e2e_app_running || e2e_fail "the program exited when the server came back"
e2e_stop_app
tones=$(e2e_scan "$E2E_OUT/resumed.wav")
grep -q . <<<"$tones" || e2e_fail "no sound after the server answered"
read -r _ _ hz _ <<<"$(head -1 <<<"$tones")"
e2e_expect_near "pitch of the test tone after the server answered" "$hz" 1900 5
