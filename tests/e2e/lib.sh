# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Helpers for the end-to-end test scripts; source this file, do not run it.
#
# A test script looks like:
#   set -euo pipefail
#   source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
#   e2e_in_session "$0" "$@"      # re-runs the script inside headless-session.sh
#   e2e_init my_test              # output folder, clean-up on exit
#   ...
# The helpers expect `set -e`: a helper that fails inside $(...) only leaves
# the subshell, and errexit then stops the script.
#
# Environment: ONDRAVA_EXE (the program), WAVSCAN (the wavscan tool),
# ONDRAVA_E2E_OUT (root of the output folders; default ./e2e-out).

E2E_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly E2E_LIB_DIR
readonly E2E_RATE=48000

E2E_NAME=""
E2E_OUT=""
E2E_APP_PID=""
E2E_APP_LOG=""
E2E_APP_COUNT=0
E2E_REC_PID=""
E2E_REC_RAW=""
E2E_REC_WAV=""
E2E_REC_RATE=$E2E_RATE
E2E_PRIVATE_PULSE_PID=""
E2E_LOGIND_PIDS=()

e2e_log() {
  printf '[%s %s] %s\n' "${E2E_NAME:-e2e}" "$(date +%T.%3N)" "$*" >&2
}

# e2e_in_session SCRIPT [ARGS...]: unless already inside a headless session
# on the sound server asked for (ONDRAVA_SOUND_SERVER, ONDRAVA_PIPEWIRE_QUANTUM,
# ONDRAVA_SINK_RATE; see headless-session.sh), runs SCRIPT again inside a new
# one and exits with its status.
e2e_in_session() {
  local wanted=${ONDRAVA_SOUND_SERVER:-pulseaudio}
  [[ "$wanted" == pipewire ]] && wanted+="${ONDRAVA_PIPEWIRE_QUANTUM:+:$ONDRAVA_PIPEWIRE_QUANTUM}"
  [[ "${ONDRAVA_SINK_RATE:-48000}" == 48000 ]] || wanted+="@$ONDRAVA_SINK_RATE"
  if [[ "${ONDRAVA_HEADLESS_SESSION:-}" != 1 || "${ONDRAVA_SESSION_SOUND:-pulseaudio}" != "$wanted" ]]; then
    exec "$E2E_LIB_DIR/headless-session.sh" bash "$@"
  fi
}

# e2e_in_tray_session HOST SCRIPT [ARGS...]: as e2e_in_session, in a session
# whose tray host is HOST (xembed, sni or none; see headless-session.sh); a
# session with another host gets a new one of its own.
e2e_in_tray_session() {
  local host=$1
  shift
  if [[ "${ONDRAVA_TRAY_HOST:-xembed}" != "$host" ]]; then
    export ONDRAVA_TRAY_HOST=$host
    unset ONDRAVA_HEADLESS_SESSION
  fi
  e2e_in_session "$@"
}

# e2e_init NAME: checks the environment, makes a fresh output folder
# $ONDRAVA_E2E_OUT/NAME (kept after the test; NAME_SERVER when a sound server
# was asked for by name, so runs on both servers keep their own) and arranges
# clean-up on exit.
e2e_init() {
  E2E_NAME=$1${ONDRAVA_SOUND_SERVER:+_$ONDRAVA_SOUND_SERVER}
  local var
  for var in ONDRAVA_EXE WAVSCAN ONDRAVA_TEST_SINK DISPLAY; do
    if [[ -z "${!var:-}" ]]; then
      echo "e2e: $var is not set (run through ctest or headless-session.sh)" >&2
      exit 2
    fi
  done
  [[ -x "$ONDRAVA_EXE" ]] || { echo "e2e: $ONDRAVA_EXE is not executable" >&2; exit 2; }
  [[ -x "$WAVSCAN" ]] || { echo "e2e: $WAVSCAN is not executable (build the wavscan target)" >&2; exit 2; }
  E2E_OUT="${ONDRAVA_E2E_OUT:-$PWD/e2e-out}/$E2E_NAME"
  rm -rf "$E2E_OUT"
  mkdir -p "$E2E_OUT"
  E2E_OUT=$(cd "$E2E_OUT" && pwd)
  trap e2e_cleanup EXIT
  e2e_log "output in $E2E_OUT"
}

# Stops whatever the test left running; installed as the EXIT trap.
e2e_cleanup() {
  local rc=$?
  set +e
  [[ -n "$E2E_REC_PID" ]] && e2e_stop_recording >/dev/null
  [[ -n "$E2E_APP_PID" ]] && e2e_stop_app
  [[ -n "$E2E_PRIVATE_PULSE_PID" ]] && e2e_stop_private_pulse
  ((${#E2E_LOGIND_PIDS[@]})) && e2e_stop_logind
  if ((rc == 0)); then
    e2e_log "PASS"
  else
    e2e_log "FAILED (exit code $rc); see $E2E_OUT"
  fi
  exit "$rc"
}

# e2e_fail MESSAGE: reports the failure with a screenshot and the program's
# output saved in the output folder, then exits 1.
e2e_fail() {
  e2e_log "FAIL: $*"
  [[ -n "$E2E_OUT" ]] || exit 1
  echo "$*" >>"$E2E_OUT/failure.txt"
  if [[ -n "${DISPLAY:-}" ]]; then
    e2e_screenshot "$E2E_OUT/failure.png" >/dev/null 2>&1 || true
  fi
  if [[ -n "$E2E_APP_LOG" && -s "$E2E_APP_LOG.stderr" ]]; then
    echo "----- program stderr ($E2E_APP_LOG.stderr) -----" >&2
    tail -n 40 "$E2E_APP_LOG.stderr" >&2
  fi
  exit 1
}

# e2e_make_workdir NAME: prints the path of a fresh working folder holding a
# copy of the run-time skin/ folder found beside the program.
e2e_make_workdir() {
  local dir="$E2E_OUT/work-$1"
  local skin
  skin="$(dirname "$ONDRAVA_EXE")/skin"
  rm -rf "$dir"
  mkdir -p "$dir"
  if [[ -d "$skin" ]]; then
    cp -r "$skin" "$dir/skin"
  else
    e2e_log "warning: no skin folder at $skin"
  fi
  echo "$dir"
}

_e2e_file_size() {
  stat -c %s "$1" 2>/dev/null || echo 0
}

# e2e_start_recording OUT.wav: records the test sink (what the program plays)
# at the sink's rate (48000 Hz, or ONDRAVA_SINK_RATE: no resampler of the
# recorder's own between the sink and the file), mono 16-bit, until
# e2e_stop_recording, which writes OUT.wav. Returns only once samples are
# really arriving, so nothing played afterwards is missed.
e2e_start_recording() {
  [[ -z "$E2E_REC_PID" ]] || e2e_fail "a recording is already running"
  E2E_REC_WAV=$1
  [[ "$E2E_REC_WAV" == /* ]] || E2E_REC_WAV="$E2E_OUT/$E2E_REC_WAV"
  E2E_REC_RAW="${E2E_REC_WAV%.wav}.raw"
  # A short latency makes PulseAudio's otherwise idle null sink hand out data
  # every few milliseconds instead of in blocks of up to two seconds. On
  # PipeWire the smallest latency any stream asks for sets the block of the
  # whole graph, and 10 ms would make it 256 frames for the program too: left
  # to itself the server runs at its default, as on a desktop, unless the
  # session forces a quantum (which no stream's latency changes).
  local latency_ms=10
  [[ "${ONDRAVA_SESSION_SOUND:-}" == pipewire || "${ONDRAVA_SESSION_SOUND:-}" == pipewire@* ]] && latency_ms=50
  E2E_REC_RATE=${ONDRAVA_SINK_RATE:-$E2E_RATE}
  parec -d "$ONDRAVA_TEST_SINK.monitor" --rate="$E2E_REC_RATE" --channels=1 --format=s16le \
    --latency-msec=$latency_ms >"$E2E_REC_RAW" 2>"$E2E_REC_RAW.log" &
  E2E_REC_PID=$!
  local i first=""
  for ((i = 0; i < 100; i++)); do
    kill -0 "$E2E_REC_PID" 2>/dev/null || e2e_fail "parec exited: $(cat "$E2E_REC_RAW.log")"
    local size
    size=$(_e2e_file_size "$E2E_REC_RAW")
    if ((size > 0)); then
      if [[ -z "$first" ]]; then
        first=$size
      elif ((size > first)); then
        e2e_wait_sink_caught_up "$ONDRAVA_TEST_SINK"
        e2e_log "recording to $E2E_REC_WAV"
        return 0
      fi
    fi
    sleep 0.05
  done
  e2e_fail "no audio data arrived from $ONDRAVA_TEST_SINK.monitor within 5 s"
}

# e2e_pipewire_node_latency NAME: prints the latency the PipeWire node NAME
# asks for, as frames/rate (e.g. 1024/48000); nothing when there is no such node.
e2e_pipewire_node_latency() {
  pw-dump | python3 -c '
import json, sys
for item in json.load(sys.stdin):
    props = (item.get("info") or {}).get("props") or {}
    if item.get("type", "").endswith(":Node") and props.get("node.name") == sys.argv[1]:
        print(props.get("node.latency", ""))
        break
' "$1"
}

# e2e_pipewire_node_client_pid NAME: prints the process id of the client that
# made the PipeWire node NAME, as the server saw it on the connection: the
# program's own for a native stream, pipewire-pulse's for one made through it.
# Nothing when there is no such node.
e2e_pipewire_node_client_pid() {
  pw-dump | python3 -c '
import json, sys
items = json.load(sys.stdin)
props = {item["id"]: (item.get("info") or {}).get("props") or {} for item in items}
for item in items:
    node = props[item["id"]]
    if item.get("type", "").endswith(":Node") and node.get("node.name") == sys.argv[1]:
        print(props.get(node.get("client.id"), {}).get("pipewire.sec.pid", ""))
        break
' "$1"
}

# e2e_wait_sink_caught_up SINK [SERVER]: an idle null sink renders up to two
# seconds ahead; once a recording asks for a short latency it renders only that
# far ahead, but what it rendered before must first play out, and a stream that
# connects meanwhile stays silent until then. Waits (at most 3 s) until the sink
# is no further ahead than a real device would be.
e2e_wait_sink_caught_up() {
  local sink=$1 i usec
  local -a server=()
  [[ -n "${2:-}" ]] && server=(--server="$2")
  for ((i = 0; i < 60; i++)); do
    usec=$(pactl "${server[@]}" list sinks | awk -v name="$sink" '
      $1 == "Name:" { ours = ($2 == name) }
      ours && $1 == "Latency:" { print $2; exit }')
    [[ -n "$usec" ]] && ((usec < 50000)) && return 0
    sleep 0.05
  done
  e2e_log "warning: the null sink $sink is still ${usec:-?} us ahead"
}

# e2e_start_private_pulse DIR SINK [closed]: starts a sound server of the
# test's own, which it may stop and start again: socket DIR/native (pass
# PULSE_SERVER=unix:DIR/native to the program), one null sink SINK at 48000 Hz;
# the test's own tools may use socket DIR/tools. With `closed`, DIR/native
# opens only at e2e_open_private_pulse, so that a recording can be running
# before the program can reach the server.
# Its pid goes into E2E_PRIVATE_PULSE_PID; e2e_cleanup stops it.
e2e_start_private_pulse() {
  local dir=$1 sink=$2 closed=${3:-} i
  local program_socket=(-L "module-native-protocol-unix auth-anonymous=1 socket=$dir/native")
  [[ "$closed" == closed ]] && program_socket=()
  mkdir -p "$dir/runtime"
  chmod 700 "$dir/runtime"
  # No D-Bus for it: on the session's bus the name org.PulseAudio1 is the
  # session server's, and taking it is fatal; without a bus it is not sought.
  XDG_RUNTIME_DIR="$dir/runtime" PULSE_STATE_PATH="$dir/state" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-bus" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=stderr \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/tools" "${program_socket[@]}" \
    -L "module-null-sink sink_name=$sink rate=$E2E_RATE" -L module-always-sink \
    >>"$dir/pulseaudio.log" 2>&1 &
  E2E_PRIVATE_PULSE_PID=$!
  for ((i = 0; i < 100; i++)); do
    pactl --server="unix:$dir/tools" info >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  e2e_fail "the private sound server did not start"
}

# e2e_open_private_pulse DIR: opens the program's socket of a server started closed.
e2e_open_private_pulse() {
  local dir=$1
  pactl --server="unix:$dir/tools" load-module module-native-protocol-unix \
    auth-anonymous=1 socket="$dir/native" >/dev/null || e2e_fail "the program's socket did not open"
}

# e2e_stop_private_pulse: stops that server as a user's session would.
e2e_stop_private_pulse() {
  kill -TERM "$E2E_PRIVATE_PULSE_PID" 2>/dev/null || true
  wait "$E2E_PRIVATE_PULSE_PID" 2>/dev/null || true
  E2E_PRIVATE_PULSE_PID=""
}

# e2e_stop_recording: ends the recording, writes the WAV file and prints its path.
e2e_stop_recording() {
  [[ -n "$E2E_REC_PID" ]] || e2e_fail "no recording is running"
  local pid=$E2E_REC_PID
  E2E_REC_PID=""
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  sox -q -t raw -r "$E2E_REC_RATE" -e signed-integer -b 16 -c 1 "$E2E_REC_RAW" "$E2E_REC_WAV" ||
    e2e_fail "could not convert $E2E_REC_RAW to WAV"
  rm -f "$E2E_REC_RAW" "$E2E_REC_RAW.log"
  echo "$E2E_REC_WAV"
}

# e2e_start_app WORKDIR [ENV=VALUE...] [-- ARGS...]: starts $ONDRAVA_EXE in
# WORKDIR with the extra environment and arguments, and with XDG config, data
# and cache folders inside WORKDIR/.xdg; its pid goes into
# E2E_APP_PID, its output into $E2E_OUT/app-N.stdout and .stderr.
# Call it directly, not inside $(...), so the program stays our child.
e2e_start_app() {
  [[ -z "$E2E_APP_PID" ]] || e2e_fail "the program is already running (pid $E2E_APP_PID)"
  local workdir=$1
  shift
  local -a env_vars=() args=()
  while (($#)); do
    if [[ "$1" == -- ]]; then
      shift
      args=("$@")
      break
    fi
    env_vars+=("$1")
    shift
  done
  E2E_APP_COUNT=$((E2E_APP_COUNT + 1))
  E2E_APP_LOG="$E2E_OUT/app-$E2E_APP_COUNT"
  # Per-run XDG folders keep settings written by one run out of the next
  # (explicit ENV=VALUE arguments come later and win).
  local xdg="$workdir/.xdg"
  mkdir -p "$xdg/config" "$xdg/data" "$xdg/cache"
  (cd "$workdir" && exec env XDG_CONFIG_HOME="$xdg/config" XDG_DATA_HOME="$xdg/data" XDG_CACHE_HOME="$xdg/cache" \
    "${env_vars[@]}" "$ONDRAVA_EXE" "${args[@]}") \
    >"$E2E_APP_LOG.stdout" 2>"$E2E_APP_LOG.stderr" </dev/null &
  E2E_APP_PID=$!
  e2e_log "started $(basename "$ONDRAVA_EXE") (pid $E2E_APP_PID) in $workdir ${env_vars[*]}"
}

# e2e_app_running: true while the program started last is alive.
e2e_app_running() {
  [[ -n "$E2E_APP_PID" ]] && kill -0 "$E2E_APP_PID" 2>/dev/null
}

# e2e_stop_app: asks the program to quit (SIGTERM) and kills it if it is
# still there after 5 s. Prints nothing; returns 0.
e2e_stop_app() {
  [[ -n "$E2E_APP_PID" ]] || return 0
  local pid=$E2E_APP_PID i
  E2E_APP_PID=""
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    e2e_log "program did not quit on SIGTERM, killing it"
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}

# e2e_wait_window TITLE [TIMEOUT]: prints the id of the visible window whose
# title is exactly TITLE, waiting up to TIMEOUT seconds (default 20).
e2e_wait_window() {
  local title=$1 timeout=${2:-20} i ids
  local pattern
  pattern="^$(printf '%s' "$title" | sed 's/[][\.*^$+?(){}|]/\\&/g')\$"
  for ((i = 0; i < timeout * 10; i++)); do
    if ids=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null) && [[ -n "$ids" ]]; then
      head -n 1 <<<"$ids"
      return 0
    fi
    if [[ -n "$E2E_APP_PID" ]] && ! kill -0 "$E2E_APP_PID" 2>/dev/null; then
      e2e_fail "the program exited before showing the window \"$title\""
    fi
    sleep 0.1
  done
  e2e_fail "no visible window \"$title\" within ${timeout}s"
}

# e2e_wait_wm_hidden WINDOW: waits (up to 15 s) until the window manager has
# taken in that the hidden WINDOW is no longer shown (its WM_STATE is no longer
# Normal), then a second more for the program to take in the manager's answer.
# Go Tray asks the manager to iconify the window before it hides it; shown
# again at once on a loaded machine, the window was sometimes iconified after
# all (about one run in eight beside stress-ng --cpu 4 on two cores), as a
# user showing it again the moment it went could see too.
e2e_wait_wm_hidden() {
  local win=$1 i
  for ((i = 0; i < 150; i++)); do
    if ! xprop -id "$win" WM_STATE 2>/dev/null | grep -q "window state: Normal"; then
      sleep 1
      return 0
    fi
    sleep 0.1
  done
  e2e_fail "the window manager still shows the hidden window $win"
}

# e2e_activate WINDOW: raises WINDOW and gives it the keyboard focus.
e2e_activate() {
  local win=$1 i
  for ((i = 0; i < 50; i++)); do
    xdotool windowactivate "$win" 2>/dev/null || true
    if [[ "$(xdotool getactivewindow 2>/dev/null)" == "$win" ]]; then
      # Let the toolkit process the focus change before input arrives.
      sleep 0.1
      return 0
    fi
    sleep 0.1
  done
  e2e_fail "could not activate window $win"
}

# e2e_window_visible TITLE: a window of that title is shown.
e2e_window_visible() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }

# e2e_wait_window_state TITLE visible|hidden WHAT: the window reaches the state
# within 15 s; a failure names the map state and window-manager states of the
# windows of that title.
e2e_wait_window_state() {
  local title=$1 state=$2 what=$3 i w
  for ((i = 0; i < 150; i++)); do
    if e2e_window_visible "$title"; then [[ $state == visible ]] && return 0; else [[ $state == hidden ]] && return 0; fi
    sleep 0.1
  done
  e2e_fail "the window is not $state $what (map state, WM_STATE and _NET_WM_STATE of its windows: $(
    for w in $(xdotool search --name "^$title\$"); do xwininfo -id "$w" | grep "Map State"; xprop -id "$w" WM_STATE _NET_WM_STATE; done | tr -s '\n\t' '  '))"
}

# e2e_key WINDOW KEYS...: activates WINDOW and types the key combinations
# (xdotool names, e.g. alt+t, Return) through XTEST, as a user would.
e2e_key() {
  local win=$1
  shift
  e2e_activate "$win"
  xdotool key --clearmodifiers "$@" || e2e_fail "xdotool key $* failed"
}

# e2e_click WINDOW X Y [BUTTON]: clicks at X,Y relative to WINDOW's top-left.
e2e_click() {
  local win=$1 x=$2 y=$3 button=${4:-1}
  e2e_activate "$win"
  xdotool mousemove --window "$win" "$x" "$y" click "$button" || e2e_fail "click at $x,$y failed"
}

# e2e_screenshot FILE [WINDOW]: saves the whole screen (or just WINDOW) as
# FILE (relative names go into the output folder); prints the path.
e2e_screenshot() {
  local file=$1 win=${2:-root}
  [[ "$file" == /* ]] || file="$E2E_OUT/$file"
  import -window "$win" "$file" || { e2e_log "screenshot of $win failed"; return 1; }
  echo "$file"
}

# e2e_scan WAV [WAVSCAN OPTIONS...]: runs wavscan on WAV, keeps its output
# beside it (WAV.tones.txt) and prints it: one "start_ms end_ms freq_hz
# level_dbfs" line per tone.
e2e_scan() {
  local wav=$1
  shift
  "$WAVSCAN" "$@" "$wav" >"${wav%.wav}.tones.txt" || e2e_fail "wavscan failed on $wav"
  cat "${wav%.wav}.tones.txt"
}

# e2e_expect_sweep TONES [FAMILY]: checks wavscan's lines TONES as the
# sweep at Value change 10, Duration 150 ms and Time change 200 ms from its
# start: tones at 15010, 15020 ... Hz (FAMILY speaker: the pitches the
# speaker's timer can make of them), each 150 ± 15 ms long, 200 ± 25 ms apart.
e2e_expect_sweep() {
  local -a lines
  mapfile -t lines <<<"$1"
  local family=${2:-tone} i start end hz expected previous_start=""
  for ((i = 0; i < ${#lines[@]}; i++)); do
    read -r start end hz _ <<<"${lines[i]}"
    expected=$((15010 + 10 * i))
    # The speaker's timer counts down from the quotient of its clock and the pitch.
    [[ "$family" == speaker ]] && expected=$(awk -v f="$expected" 'BEGIN { printf "%.1f", 1193181 / int(1193181 / f) }')
    e2e_expect_near "tone $((i + 1)) frequency (Hz)" "$hz" "$expected" 2
    e2e_expect_near "tone $((i + 1)) length (ms)" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" 150 15
    if [[ -n "$previous_start" ]]; then
      e2e_expect_near "tone $((i + 1)) spacing (ms)" "$(awk -v a="$previous_start" -v b="$start" 'BEGIN { print b - a }')" 200 25
    fi
    previous_start=$start
  done
}

# e2e_expect_near WHAT VALUE EXPECTED TOLERANCE: fails unless
# |VALUE - EXPECTED| <= TOLERANCE (decimal numbers).
e2e_expect_near() {
  local what=$1 value=$2 expected=$3 tolerance=$4
  if ! awk -v v="$value" -v e="$expected" -v t="$tolerance" \
    'BEGIN { d = v - e; if (d < 0) d = -d; exit !(v ~ /^[-+]?[0-9]+(\.[0-9]*)?$/ && d <= t) }'; then
    e2e_fail "$what is $value, expected $expected ± $tolerance"
  fi
  e2e_log "$what = $value (expected $expected ± $tolerance)"
}

# e2e_start_logind: a system bus of the test's own (a private dbus-daemon,
# DBUS_SYSTEM_BUS_ADDRESS exported) with python3-dbusmock's logind on it;
# returns once logind answers. Programs started afterwards see it as the
# machine's logind: its ListInhibitors shows what they hold.
e2e_start_logind() {
  local address_file="$E2E_OUT/system-bus-address" i
  dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$address_file" \
    >"$E2E_OUT/system-bus.log" 2>&1 &
  E2E_LOGIND_PIDS+=($!)
  for ((i = 0; i < 100; i++)); do
    [[ -s "$address_file" ]] && break
    sleep 0.1
  done
  [[ -s "$address_file" ]] || e2e_fail "the private system bus did not start"
  DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$address_file")
  export DBUS_SYSTEM_BUS_ADDRESS
  # Debian's Python, which has dbusmock.
  /usr/bin/python3 -m dbusmock --system --template logind >"$E2E_OUT/logind.log" 2>&1 &
  E2E_LOGIND_PIDS+=($!)
  for ((i = 0; i < 100; i++)); do
    e2e_inhibitors >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  e2e_fail "the mock logind did not answer on $DBUS_SYSTEM_BUS_ADDRESS"
}

e2e_stop_logind() {
  local pid
  for pid in "${E2E_LOGIND_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${E2E_LOGIND_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  E2E_LOGIND_PIDS=()
}

# e2e_inhibitors: prints logind's inhibitors, one a line: WHAT|WHO|WHY|MODE.
e2e_inhibitors() {
  busctl --json=short --timeout=5 call --address="$DBUS_SYSTEM_BUS_ADDRESS" org.freedesktop.login1 \
    /org/freedesktop/login1 org.freedesktop.login1.Manager ListInhibitors |
    python3 -c 'import json, sys
for what, who, why, mode, uid, pid in json.load(sys.stdin)["data"][0]:
    print(f"{what}|{who}|{why}|{mode}")'
}

# e2e_wait_inhibitors COUNT WHAT: waits up to 15 s until logind lists COUNT
# inhibitors; fails naming WHAT otherwise.
e2e_wait_inhibitors() {
  local count=$1 what=$2 i list
  for ((i = 0; i < 150; i++)); do
    list=$(e2e_inhibitors)
    (($(grep -c . <<<"$list") == count)) && return 0
    sleep 0.1
  done
  e2e_fail "logind lists $(grep -c . <<<"$list") inhibitors, not $count, $what: $list"
}
