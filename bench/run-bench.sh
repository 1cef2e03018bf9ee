#!/usr/bin/env bash
# Benchmark of the tone output: the real program, driven as a user drives it
# (TORVEK.INI, Alt+P / Alt+R, Alt+T), against a plain peer doing the same work
# the way a script would (sox run once per tone), both recorded from a
# PulseAudio null sink at 48000 Hz. Prints one table; figures are printed,
# never asserted. Takes about five minutes.
#
# usage: bench/run-bench.sh [BUILD_DIR]     (default: build-bench in the source tree)
# Output (recordings, logs, spectrogram): BUILD_DIR/bench-out/run/
set -euo pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(dirname "$BENCH_DIR")
BUILD=$(cd "${1:-$ROOT/build-bench}" && pwd)
export ONDRAVA_EXE="$BUILD/app/ondrava"
export WAVSCAN="$BUILD/tools/wavscan/wavscan"
export ONDRAVA_E2E_OUT="$BUILD/bench-out"
BENCH="$BUILD/bench/ondrava-bench"
WATCH="$BUILD/bench/ondrava-bench-watch"
for tool in "$BENCH" "$WATCH" "$ONDRAVA_EXE" "$WAVSCAN"; do
  [[ -x "$tool" ]] || { echo "run-bench: $tool is missing; build first (see README)" >&2; exit 2; }
done

# shellcheck source=../tests/e2e/lib.sh
source "$ROOT/tests/e2e/lib.sh"
if [[ "${ONDRAVA_HEADLESS_SESSION:-}" != 1 ]]; then
  exec "$ROOT/tests/e2e/headless-session.sh" bash "$0" "$BUILD"
fi
e2e_init run
RESULTS="$E2E_OUT/results.txt"
: >"$RESULTS"

readonly TITLE="Ondrava 2.0"
readonly TICKS_200=200      # 200 ticks of 200 ms: drift, gaps, lengths, pitch
readonly DESIGN_SECONDS=60  # one minute at the design values: gaps, CPU, spectrogram
readonly PIT_TICKS=50       # the speaker-port family, 200 ms ticks
readonly PEER_200_TONES=50
readonly PEER_1000_TONES=30

WATCH_PID=""
PRIVATE_PAREC_PID=""
bench_cleanup() {
  local rc=$?
  [[ -n "$WATCH_PID" ]] && kill "$WATCH_PID" 2>/dev/null
  [[ -n "$PRIVATE_PAREC_PID" ]] && kill "$PRIVATE_PAREC_PID" 2>/dev/null
  (exit "$rc")
  e2e_cleanup
}
trap bench_cleanup EXIT

now_ns() { date +%s%N; }

# CPU time (s) a process has used, user plus system.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$1/stat"
}

# record NAME: starts the recording NAME.wav and a watcher that ties it to the
# wall clock (NAME.watch); stop_record ends both.
record() {
  e2e_start_recording "$1.wav"
  "$WATCH" "$E2E_OUT/$1.raw" >"$E2E_OUT/$1.watch" &
  WATCH_PID=$!
}
stop_record() {
  kill "$WATCH_PID" 2>/dev/null || true
  wait "$WATCH_PID" 2>/dev/null || true
  WATCH_PID=""
  e2e_stop_recording >/dev/null
}

# workdir_with LABEL INTERVAL STEP DURATION: a working folder whose TORVEK.INI
# holds the three parameters.
workdir_with() {
  local dir
  dir=$(e2e_make_workdir "$1")
  printf '[Ondrava2]\r\nTIME CHANGE=%s\r\nVALUE CHANGE=%s\r\nDURATION=%s\r\n' "$2" "$3" "$4" >"$dir/TORVEK.INI"
  echo "$dir"
}

# ours_sweep LABEL INTERVAL DURATION SECONDS GRID [ENV=VALUE...]: the real
# program sweeps for SECONDS after Alt+P; its recording, figures and CPU time
# go into the results.
ours_sweep() {
  local label=$1 interval=$2 duration=$3 seconds=$4 grid=$5
  shift 5
  local dir win cpu0 cpu1 t0 t1
  dir=$(workdir_with "$label" "$interval" 10 "$duration")
  record "$label"
  e2e_start_app "$dir" "$@"
  win=$(e2e_wait_window "$TITLE")
  sleep 1
  e2e_key "$win" alt+p
  cpu0=$(cpu_seconds "$E2E_APP_PID")
  t0=$(now_ns)
  sleep "$seconds"
  cpu1=$(cpu_seconds "$E2E_APP_PID")
  t1=$(now_ns)
  e2e_key "$win" alt+r
  sleep 1.2
  stop_record
  e2e_app_running || e2e_fail "$label: the program exited during the sweep"
  e2e_stop_app
  "$BENCH" sweep "$E2E_OUT/$label.wav" "$duration" "$interval" "$grid" "$label" >>"$RESULTS"
  awk -v a="$cpu0" -v b="$cpu1" -v t0="$t0" -v t1="$t1" -v l="$label" \
    'BEGIN { printf "%s.cpu_s=%.3f\n%s.seconds=%.3f\n", l, b - a, l, (t1 - t0) / 1e9 }' >>"$RESULTS"
  e2e_log "$label: $(grep "^$label\.\(tones\|joins\|max_gap_ms\|cpu_s\)=" "$RESULTS" | tr '\n' ' ')"
}

# ours_latency: Alt+T pressed right after start (stream not yet open), then
# four times a second apart, then once more after 7 s of silence (stream
# released meanwhile): the wall time just before each press goes into the
# request log. Also counts the program's streams left on the sink in the silence.
ours_latency() {
  local dir win i inputs
  dir=$(e2e_make_workdir test)
  record ours_test
  e2e_start_app "$dir"
  win=$(e2e_wait_window "$TITLE")
  sleep 1
  e2e_activate "$win"
  : >"$E2E_OUT/ours_test.requests"
  for ((i = 0; i < 5; i++)); do
    now_ns >>"$E2E_OUT/ours_test.requests"
    xdotool key --clearmodifiers alt+t
    sleep 1
  done
  sleep 6
  inputs=$(pactl list short sink-inputs | grep -c . || true)
  echo "ours_release.sink_inputs=$inputs" >>"$RESULTS"
  e2e_activate "$win"
  now_ns >>"$E2E_OUT/ours_test.requests"
  xdotool key --clearmodifiers alt+t
  sleep 1
  stop_record
  e2e_stop_app
  # The first request of the log was made with no stream open; list it first.
  "$BENCH" latency "$E2E_OUT/ours_test.wav" "$E2E_OUT/ours_test.watch" "$E2E_OUT/ours_test.requests" ours_latency \
    >>"$RESULTS"
  "$BENCH" sweep "$E2E_OUT/ours_test.wav" 100 1000 tens ours_test >>"$RESULTS"
  e2e_log "latency: $(grep '^ours_latency\.' "$RESULTS" | tr '\n' ' ')"
}

# peer_sweep LABEL SECONDS_PER_TONE MS COUNT: sox once per tone, one after the
# other, as a shell script would sweep; the children's CPU time is summed.
peer_sweep() {
  local label=$1 tone=$2 ms=$3 count=$4 t0 t1 cpu
  record "$label"
  t0=$(now_ns)
  cpu=$(
    for ((i = 1; i <= count; i++)); do
      sox -q -n -d synth "$tone" sine $((15000 + 10 * i)) 2>/dev/null
    done
    # Not in a pipeline: that would run in a subshell of its own, without these children.
    times >"$E2E_OUT/$label.times"
    awk 'NR == 2 { gsub(/[ms]/, " "); print $1 * 60 + $2 + $3 * 60 + $4 }' "$E2E_OUT/$label.times"
  )
  t1=$(now_ns)
  sleep 0.5
  stop_record
  "$BENCH" sweep "$E2E_OUT/$label.wav" "$ms" "$ms" tens "$label" >>"$RESULTS"
  awk -v c="$cpu" -v t0="$t0" -v t1="$t1" -v l="$label" \
    'BEGIN { printf "%s.cpu_s=%.3f\n%s.seconds=%.3f\n", l, c, l, (t1 - t0) / 1e9 }' >>"$RESULTS"
  e2e_log "$label: $(grep "^$label\.\(tones\|max_gap_ms\|cpu_s\)=" "$RESULTS" | tr '\n' ' ')"
}

# peer_latency: the 100 ms test tone through sox, five times a second apart.
peer_latency() {
  record peer_test
  : >"$E2E_OUT/peer_test.requests"
  for ((i = 0; i < 5; i++)); do
    now_ns >>"$E2E_OUT/peer_test.requests"
    sox -q -n -d synth 0.1 sine 1900 2>/dev/null
    sleep 1
  done
  stop_record
  "$BENCH" latency "$E2E_OUT/peer_test.wav" "$E2E_OUT/peer_test.watch" "$E2E_OUT/peer_test.requests" peer_latency \
    >>"$RESULTS"
  "$BENCH" sweep "$E2E_OUT/peer_test.wav" 100 1000 tens peer_test >>"$RESULTS"
}

# --- the sound server stopped and restarted in the middle of a sweep ----------------

PRIVATE_DIR="$E2E_OUT/private-pulse"
PRIVATE_SERVER="unix:$PRIVATE_DIR/native"

# private_record NAME: records the private server's sink, with a watcher.
private_record() {
  parec --server="$PRIVATE_SERVER" -d bench_restart.monitor --rate=48000 --channels=1 --format=s16le \
    --latency-msec=10 >"$E2E_OUT/$1.raw" 2>/dev/null &
  PRIVATE_PAREC_PID=$!
  "$WATCH" "$E2E_OUT/$1.raw" >"$E2E_OUT/$1.watch" &
  WATCH_PID=$!
  e2e_wait_sink_caught_up bench_restart "$PRIVATE_SERVER"
}
private_stop_record() {
  kill "$WATCH_PID" "$PRIVATE_PAREC_PID" 2>/dev/null || true
  wait "$WATCH_PID" "$PRIVATE_PAREC_PID" 2>/dev/null || true
  WATCH_PID="" PRIVATE_PAREC_PID=""
  sox -q -t raw -r 48000 -e signed-integer -b 16 -c 1 "$E2E_OUT/$1.raw" "$E2E_OUT/$1.wav"
}

ours_restart() {
  local dir win restarted
  dir=$(workdir_with restart 200 10 150)
  e2e_start_private_pulse "$PRIVATE_DIR" bench_restart
  private_record restart_before
  e2e_start_app "$dir" PULSE_SERVER="$PRIVATE_SERVER"
  win=$(e2e_wait_window "$TITLE")
  sleep 1
  e2e_key "$win" alt+p
  sleep 4
  e2e_stop_private_pulse
  private_stop_record restart_before
  sleep 3
  e2e_start_private_pulse "$PRIVATE_DIR" bench_restart
  restarted=$(now_ns)
  private_record restart_after
  sleep 5
  e2e_key "$win" alt+r
  sleep 1
  private_stop_record restart_after
  if e2e_app_running; then echo "restart.alive=1" >>"$RESULTS"; else echo "restart.alive=0" >>"$RESULTS"; fi
  e2e_stop_app
  e2e_stop_private_pulse
  "$BENCH" restart "$E2E_OUT/restart_before.wav" "$E2E_OUT/restart_before.watch" "$E2E_OUT/restart_after.wav" \
    "$E2E_OUT/restart_after.watch" "$restarted" 200 restart >>"$RESULTS"
  e2e_log "restart: $(grep '^restart\.' "$RESULTS" | tr '\n' ' ')"
}

# --- runs ------------------------------------------------------------------------

ours_latency
ours_sweep ours_nt200 200 200 "$(awk -v n=$TICKS_200 'BEGIN { print n * 0.2 + 0.1 }')" tens
ours_sweep ours_nt1000 1000 1000 "$DESIGN_SECONDS" tens
ours_sweep ours_9x200 200 200 "$(awk -v n=$PIT_TICKS 'BEGIN { print n * 0.2 + 0.1 }')" pit __COMPAT_LAYER=Win98
ours_restart
peer_latency
peer_sweep peer200 0.2 200 "$PEER_200_TONES"
peer_sweep peer1000 1 1000 "$PEER_1000_TONES"

sox "$E2E_OUT/ours_nt1000.wav" -n trim 1 60 spectrogram -x 1200 -y 513 -z 120 \
  -t "Ondrava 2.0: one minute of the sweep at 1000 / 1000 ms (null sink, 48 kHz)" \
  -o "$E2E_OUT/spectrogram.png"

{
  echo
  echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); Debian 12, PulseAudio null sink at 48000 Hz"
  echo
  "$BENCH" table "$RESULTS"
  echo
  echo "Spectrogram of one minute of our sweep: $E2E_OUT/spectrogram.png"
} | tee "$E2E_OUT/table.md"
