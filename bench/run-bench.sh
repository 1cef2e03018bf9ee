#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Benchmark of the tone output: the real program, driven as a user drives it
# (TORVEK.INI, Alt+P / Alt+R, Alt+T), against a plain peer doing the same work
# the way a script would (sox run once per tone), both recorded from a null
# sink at 48000 Hz (44100 Hz in the 44100 passes). Prints one table; figures
# are printed, never asserted.
#
# Passes, each in a headless session of its own:
#   run1..run3  everything on PulseAudio; the table shows the worst of the three
#   loaded      the latency and 200 ms sweeps again beside `stress-ng --cpu 2`
#   pipewire    the latency and 200 ms sweeps and the sweep at the design values on
#               PipeWire (pipewire-pulse; ONDRAVA_PIPEWIRE_NATIVE=1 in the environment
#               plays the program's own PipeWire stream): the session's own server when it is
#               PipeWire, else a private one started here (pipewire, wireplumber,
#               pipewire-pulse, a null sink)
#   pipewire-N  the same with PipeWire's quantum forced to N frames (256, 1024, 2048;
#               unforced, the recorder's 10 ms request makes it 256)
#   pulseaudio-44100  as loaded, without the load, on PulseAudio whose null sink
#               runs at 44100 Hz (ONDRAVA_SINK_RATE): the server resamples our
#               48000 Hz stream and paplay's file; recorded at 44100 Hz
#   pipewire-44100  as pipewire-1024 with the graph forced to 44100 Hz
#               (clock.force-rate) and the null sink at 44100 Hz; recorded at 44100 Hz
#   pipewire-change  as pipewire-1024, the forced quantum changed during every
#               sweep and during paplay's: 1024, 2048 at a quarter of it, 512 at
#               half, 1024 at three quarters
#   alsa        no sound server reachable: the program plays to ALSA's default
#               device, a file device; the control is aplay of the same rendered
#               file to the same kind of device, and no peer or latency is taken
#               (a file has no clock to take them against)
# Every pass also plays the 200 / 200 ms sweep rendered ahead by ondrava-render
# through paplay (aplay in the alsa pass): the server's own faults, apart from ours.
# About 40 minutes; --quick: one short pass of each, about 14 minutes.
#
# usage: bench/run-bench.sh [--quick] [--passes "run1 run2 run3 loaded pipewire ..."] [BUILD_DIR]
#        (BUILD_DIR defaults to build-bench in the source tree)
# Output (recordings, logs, spectrogram, table.md): BUILD_DIR/bench-out/
set -euo pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(dirname "$BENCH_DIR")

QUICK=0
CONDITIONS="pulseaudio-44100 pipewire-44100 pipewire-change alsa"
PASSES="run1 run2 run3 loaded pipewire-256 pipewire-1024 pipewire-2048 $CONDITIONS"
PASS=""
while (($#)); do
  case "$1" in
    --quick) QUICK=1 ;;
    --passes) PASSES=$2; shift ;;
    --pass) PASS=$2; shift ;; # internal: one pass, inside its session
    -*) echo "usage: $0 [--quick] [--passes LIST] [BUILD_DIR]" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
BUILD=$(cd "${1:-$ROOT/build-bench}" && pwd)
export ONDRAVA_EXE="$BUILD/app/ondrava"
export WAVSCAN="$BUILD/tools/wavscan/wavscan"
export ONDRAVA_E2E_OUT="$BUILD/bench-out"
BENCH="$BUILD/bench/ondrava-bench"
WATCH="$BUILD/bench/ondrava-bench-watch"
RENDER="$BUILD/tools/render/ondrava-render"
for tool in "$BENCH" "$WATCH" "$ONDRAVA_EXE" "$WAVSCAN" "$RENDER"; do
  [[ -x "$tool" ]] || { echo "run-bench: $tool is missing; build first (see README)" >&2; exit 2; }
done

# --- the driver: one session per pass, then the table ----------------------------

if [[ -z "$PASS" ]]; then
  ((QUICK)) && [[ "$PASSES" == "run1 run2 run3 loaded pipewire-256 pipewire-1024 pipewire-2048 $CONDITIONS" ]] &&
    PASSES="run1 loaded pipewire-256 pipewire-1024 pipewire-2048 $CONDITIONS"
  mkdir -p "$ONDRAVA_E2E_OUT"
  runs=() extra=()
  for pass in $PASSES; do
    quick=()
    ((QUICK)) && quick=(--quick)
    # The null sink of the 44100 passes runs at that rate.
    rate=48000
    [[ "$pass" == *-44100 ]] && rate=44100
    echo "run-bench: pass $pass ($(date -u +%H:%M:%S))" >&2
    if ! ONDRAVA_SINK_RATE=$rate "$ROOT/tests/e2e/headless-session.sh" bash "$0" "${quick[@]}" --pass "$pass" "$BUILD"; then
      echo "run-bench: pass $pass failed; its figures are left out" >&2
      continue
    fi
    case "$pass" in
      run*) runs+=("$ONDRAVA_E2E_OUT/$pass/results.txt") ;;
      *) extra+=("--$pass" "$ONDRAVA_E2E_OUT/$pass/results.txt") ;;
    esac
  done
  ((${#runs[@]} + ${#extra[@]})) || { echo "run-bench: no pass succeeded" >&2; exit 1; }
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  {
    echo
    echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); Debian 12; null sinks at 48000 Hz (44100 Hz in the 44100 passes); load average at the end $load$( ((QUICK)) && echo '; quick mode')"
    echo
    "$BENCH" table "${runs[@]}" "${extra[@]}"
    echo
    echo "Spectrogram of one minute of our sweep: $ONDRAVA_E2E_OUT/run1/spectrogram.png"
  } | tee "$ONDRAVA_E2E_OUT/table.md"
  exit 0
fi

# shellcheck source=../tests/e2e/lib.sh
source "$ROOT/tests/e2e/lib.sh"
e2e_init "$PASS"
RESULTS="$E2E_OUT/results.txt"
: >"$RESULTS"

readonly TITLE="Ondrava 2.0"
TICKS_200=200      # 200 ticks of 200 ms: drift, gaps, lengths, pitch
DESIGN_SECONDS=60  # one minute at the design values: gaps, CPU, wakeups, spectrogram
PIT_TICKS=50       # the speaker-port family, 200 ms ticks
PIT_SECONDS=20     # the speaker-port family at the design values: CPU, wakeups
PEER_200_TONES=50
PEER_1000_TONES=30
STOPPED_SECONDS=10 # wakeups while stopped, after the stream's release
if ((QUICK)); then
  TICKS_200=50 DESIGN_SECONDS=15 PIT_SECONDS=10 PEER_200_TONES=20 PEER_1000_TONES=8 STOPPED_SECONDS=5
fi
readonly TICKS_200 DESIGN_SECONDS PIT_TICKS PIT_SECONDS PEER_200_TONES PEER_1000_TONES STOPPED_SECONDS

WATCH_PID=""
PRIVATE_PAREC_PID=""
XEV_PID=""
STRESS_PID=""
PW_PIDS=()
QUANTUM_FORCED=0
RATE_FORCED=0
QUANTUM_STEPS=0 # pipewire-change: the quantum changes during each sweep
QUANTUM_STEPS_PID=""
ALSA=0 # the alsa pass: the program and the control play to a file device
bench_cleanup() {
  local rc=$?
  [[ -n "$QUANTUM_STEPS_PID" ]] && kill "$QUANTUM_STEPS_PID" 2>/dev/null
  # A session's own PipeWire gets its quantum and rate back.
  ((QUANTUM_FORCED)) && pw-metadata -n settings 0 clock.force-quantum 0 >/dev/null 2>&1
  ((RATE_FORCED)) && pw-metadata -n settings 0 clock.force-rate 0 >/dev/null 2>&1
  [[ -n "$WATCH_PID" ]] && kill "$WATCH_PID" 2>/dev/null
  [[ -n "$PRIVATE_PAREC_PID" ]] && kill "$PRIVATE_PAREC_PID" 2>/dev/null
  [[ -n "$XEV_PID" ]] && kill "$XEV_PID" 2>/dev/null
  [[ -n "$STRESS_PID" ]] && kill "$STRESS_PID" 2>/dev/null
  ((${#PW_PIDS[@]})) && stop_private_pipewire
  (exit "$rc")
  e2e_cleanup
}
trap bench_cleanup EXIT

now_ns() { date +%s%N; }

# The bench turns the output's log on; its writer thread ("audio-log") is the
# bench's own doing, so neither figure below counts it.
log_threads() {
  grep -lx audio-log /proc/"$1"/task/*/comm 2>/dev/null | xargs -r -n1 dirname || true
}

# CPU time (s) a process has used, user plus system.
cpu_seconds() {
  local hz log
  hz=$(getconf CLK_TCK)
  log=$(log_threads "$1" | sed 's|$|/stat|' | tr '\n' ' ')
  # shellcheck disable=SC2086 # one path per log thread
  awk -v hz="$hz" 'FNR == 1 { t = ($14 + $15) / hz; total += (NR == FNR ? t : -t) } END { print total }' \
    "/proc/$1/stat" $log
}

# Context switches of all the process's threads now alive, voluntary and not:
# each is a wake-up of one of its threads.
context_switches() {
  local task log
  log=$(log_threads "$1")
  for task in /proc/"$1"/task/*; do
    grep -qxF "$task" <<<"$log" || cat "$task/status" 2>/dev/null
  done | awk '/ctxt_switches/ { n += $2 } END { print n + 0 }'
}

# measure LABEL PID SECONDS: CPU seconds and wake-ups over SECONDS, into
# the results as LABEL.cpu_s, .seconds, .wakeups.
measure() {
  local label=$1 pid=$2 seconds=$3 c0 c1 w0 w1 t0 t1
  c0=$(cpu_seconds "$pid") w0=$(context_switches "$pid") t0=$(now_ns)
  sleep "$seconds"
  c1=$(cpu_seconds "$pid") w1=$(context_switches "$pid") t1=$(now_ns)
  awk -v a="$c0" -v b="$c1" -v w0="$w0" -v w1="$w1" -v t0="$t0" -v t1="$t1" -v l="$label" \
    'BEGIN { printf "%s.cpu_s=%.3f\n%s.seconds=%.3f\n%s.wakeups=%d\n", l, b - a, l, (t1 - t0) / 1e9, l, w1 - w0 }' \
    >>"$RESULTS"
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

# --- what the passes change ---------------------------------------------------------

# start_quantum_steps LABEL SECONDS: in the background, PipeWire's forced
# quantum goes from 1024 to 2048 at a quarter of SECONDS from now, to 512 at
# half and back to 1024 at three quarters; each change's offset (s) and
# quantum go to LABEL.quanta. wait_quantum_steps waits for the last.
start_quantum_steps() {
  local label=$1 seconds=$2 t0
  t0=$(now_ns)
  : >"$E2E_OUT/$label.quanta"
  (
    for step in "0.25 2048" "0.5 512" "0.75 1024"; do
      read -r part quantum <<<"$step"
      sleep "$(awk -v t0="$t0" -v now="$(now_ns)" -v s="$seconds" -v p="$part" \
        'BEGIN { d = (t0 + p * s * 1e9 - now) / 1e9; print (d > 0 ? d : 0) }')"
      pw-metadata -n settings 0 clock.force-quantum "$quantum" >/dev/null
      awk -v t0="$t0" -v now="$(now_ns)" -v q="$quantum" 'BEGIN { printf "%.3f %d\n", (now - t0) / 1e9, q }' \
        >>"$E2E_OUT/$label.quanta"
    done
  ) &
  QUANTUM_STEPS_PID=$!
}
wait_quantum_steps() {
  wait "$QUANTUM_STEPS_PID" || e2e_fail "the quantum changes failed"
  QUANTUM_STEPS_PID=""
}

# alsa_device LABEL: an ALSA configuration LABEL.asoundrc whose default device
# writes what is played to LABEL.raw as 32-bit float samples (a file device
# before a null one: no card, no sound server's plug-in); ALSA_ENV becomes the
# environment that makes a program play there and find no sound server.
ALSA_ENV=()
alsa_device() {
  cat >"$E2E_OUT/$1.asoundrc" <<EOF
pcm.!default {
  type plug
  slave { pcm "capture"; format FLOAT_LE }
}
pcm.capture {
  type file
  slave.pcm "discard"
  file "$E2E_OUT/$1.raw"
  format "raw"
}
pcm.discard {
  type null
}
EOF
  ALSA_ENV=("ALSA_CONFIG_PATH=$E2E_OUT/$1.asoundrc" PULSE_SERVER=unix:/nonexistent)
}

# alsa_to_wav LABEL RATE CHANNELS: LABEL.raw as a mono WAV file LABEL.wav, the
# samples as written (float, the first channel).
alsa_to_wav() {
  [[ -s "$E2E_OUT/$1.raw" ]] || e2e_fail "$1: nothing was written to the ALSA device"
  sox -q -t raw -r "$2" -e floating-point -b 32 -c "$3" "$E2E_OUT/$1.raw" "$E2E_OUT/$1.wav" remix 1 ||
    e2e_fail "$1: could not convert $1.raw"
  rm -f "$E2E_OUT/$1.raw"
}

# alsa_app_to_wav LABEL: the program's ALSA recording as LABEL.wav, at the
# rate and channels its log says the device was opened with.
alsa_app_to_wav() {
  local opened rate channels
  opened=$(grep -m1 'stream opened on ALSA device' "$E2E_APP_LOG.stderr") ||
    e2e_fail "$1: the ALSA stream was not reported open"
  rate=$(sed -n 's/.* \([0-9]*\) Hz, .*/\1/p' <<<"$opened")
  channels=$(sed -n 's/.* \([12]\) channel(s).*/\1/p' <<<"$opened")
  alsa_to_wav "$1" "$rate" "$channels"
}

# ours_sweep LABEL INTERVAL DURATION SECONDS GRID [ENV=VALUE...]: the real
# program sweeps for SECONDS after Alt+P; its recording, figures, CPU time and
# wake-ups go into the results. With STOPPED_LABEL set, the program is then
# watched, stopped, once its stream has been released.
ours_sweep() {
  local label=$1 interval=$2 duration=$3 seconds=$4 grid=$5
  shift 5
  local dir win alsa_env=()
  dir=$(workdir_with "$label" "$interval" 10 "$duration")
  if ((ALSA)); then
    alsa_device "$label"
    alsa_env=("${ALSA_ENV[@]}")
  else
    record "$label"
  fi
  # The output's log says when the server ran short of our samples: a gap
  # without such an underrun was not our stream's.
  e2e_start_app "$dir" QT_LOGGING_RULES="ondrava.audio.debug=true" "${alsa_env[@]}" "$@"
  win=$(e2e_wait_window "$TITLE")
  sleep 1
  e2e_key "$win" alt+p
  ((QUANTUM_STEPS)) && start_quantum_steps "$label" "$seconds"
  measure "$label" "$E2E_APP_PID" "$seconds"
  ((QUANTUM_STEPS)) && wait_quantum_steps
  e2e_key "$win" alt+r
  sleep 1.2
  ((ALSA)) || stop_record
  e2e_app_running || e2e_fail "$label: the program exited during the sweep"
  if [[ -n "${STOPPED_LABEL:-}" ]]; then
    sleep 5 # the stream is corked after 1 s of silence, or released after 5 s
    measure "$STOPPED_LABEL" "$E2E_APP_PID" "$STOPPED_SECONDS"
  fi
  e2e_stop_app
  ((ALSA)) && alsa_app_to_wav "$label"
  echo "$label.underruns=$(grep -c 'underrun:' "$E2E_APP_LOG.stderr" || true)" >>"$RESULTS"
  "$BENCH" sweep "$E2E_OUT/$label.wav" "$duration" "$interval" "$grid" "$label" >>"$RESULTS"
  e2e_log "$label: $(grep "^$label\.\(tones\|joins\|max_gap_ms\|underruns\|cpu_s\|wakeups\)=" "$RESULTS" | tr '\n' ' ')"
}

# ours_latency: Alt+T pressed right after start (stream not yet open), then
# four times a second apart, then once more after 7 s of silence (stream
# corked or released meanwhile): the wall time just before each press goes
# into the request log. Also counts the program's streams still playing on
# the sink in the silence, and splits each press's latency: key sent to the X server's key
# event (xev's time stamp), to the tone asked of the sound output, to its
# first samples handed to the server (the output's log), to the first sample
# heard (the recording).
ours_latency() {
  local dir win i inputs
  dir=$(e2e_make_workdir test)
  record ours_test
  e2e_start_app "$dir" QT_LOGGING_RULES="ondrava.audio.debug=true"
  win=$(e2e_wait_window "$TITLE")
  stdbuf -oL xev -id "$win" -event keyboard >"$E2E_OUT/ours_test.xev" 2>/dev/null &
  XEV_PID=$!
  sleep 1
  e2e_activate "$win"
  "$BENCH" clocks >"$E2E_OUT/ours_test.clocks"
  : >"$E2E_OUT/ours_test.requests"
  for ((i = 0; i < 5; i++)); do
    now_ns >>"$E2E_OUT/ours_test.requests"
    xdotool key --clearmodifiers alt+t
    sleep 1
  done
  sleep 6
  # Corked or released, the program's stream costs the server nothing.
  inputs=$(pactl list sink-inputs | grep -c 'Corked: no' || true)
  echo "ours_release.sink_inputs=$inputs" >>"$RESULTS"
  e2e_activate "$win"
  now_ns >>"$E2E_OUT/ours_test.requests"
  xdotool key --clearmodifiers alt+t
  sleep 1
  stop_record
  kill "$XEV_PID" 2>/dev/null || true
  XEV_PID=""
  e2e_stop_app
  # The first request of the log was made with no stream open; list it first.
  "$BENCH" latency "$E2E_OUT/ours_test.wav" "$E2E_OUT/ours_test.watch" "$E2E_OUT/ours_test.requests" ours_latency \
    >>"$RESULTS"
  latency_breakdown >>"$RESULTS"
  "$BENCH" sweep "$E2E_OUT/ours_test.wav" 100 1000 tens ours_test >>"$RESULTS"
  e2e_log "latency: $(grep '^ours_latency\.' "$RESULTS" | tr '\n' ' ')"
}

# latency_breakdown: the four parts of each press's latency, from the request
# log (wall clock), xev's key events (X server time, monotonic ms), the output's
# log (monotonic s) and the measured latencies; prints their means and worsts.
latency_breakdown() {
  local app_log=$E2E_APP_LOG.stderr
  awk -v clocks="$E2E_OUT/ours_test.clocks" -v xev="$E2E_OUT/ours_test.xev" -v app="$app_log" \
    -v results="$RESULTS" -v requests="$E2E_OUT/ours_test.requests" '
    BEGIN {
      getline line < clocks; split(line, c, " "); offset = c[1] - c[2] # wall - monotonic, ns
      while ((getline line < requests) > 0) sent[++n] = (line - offset) / 1e6 # monotonic ms
      # KeyPress of "t": the "time" of the event line before the keysym line.
      while ((getline line < xev) > 0) {
        if (line ~ /^KeyPress/) pressed = 1
        else if (line ~ /^KeyRelease/) pressed = 0
        if (pressed && match(line, /time [0-9]+/)) t = substr(line, RSTART + 5, RLENGTH - 5)
        if (pressed && line ~ /keysym 0x74, t\)/) xt[++nx] = t
      }
      while ((getline line < app) > 0) {
        if (!match(line, /monotonic [0-9.]+/)) continue
        ms = substr(line, RSTART + 10, RLENGTH - 10) * 1000
        if (line ~ /tone asked for/) asked[++na] = ms
        else if (line ~ /tone handed to the stream/) written[++nw] = ms
        else if (line ~ /no stream ready/) written[++nw] = -1
      }
      while ((getline line < results) > 0)
        if (match(line, /^ours_latency\.request_[0-9]+_ms=/)) {
          split(substr(line, 22), kv, "_ms="); heard[kv[1]] = sent[kv[1]] + kv[2]
        }
      # X time is whole milliseconds of the same monotonic clock, 32 bits wide.
      for (i = 1; i <= n; i++) {
        x = -1; for (j = 1; j <= nx; j++) { v = xt[j] + int(sent[i] / 4294967296) * 4294967296
          if (v >= int(sent[i]) - 1) { x = v; break } }
        a = -1; for (j = 1; j <= na; j++) if (asked[j] >= sent[i]) { a = asked[j]; w = written[j]; break }
        if (x < 0 || a < 0 || w < 0 || !(i in heard)) continue
        part["key_to_x"] += x - sent[i]; worst("key_to_x", x - sent[i])
        part["x_to_handler"] += a - x; worst("x_to_handler", a - x)
        part["handler_to_written"] += w - a; worst("handler_to_written", w - a)
        part["written_to_heard"] += heard[i] - w; worst("written_to_heard", heard[i] - w)
        part["x_to_heard"] += heard[i] - x; worst("x_to_heard", heard[i] - x)
        ++m
      }
      if (m) for (k in part) printf "ours_latency.%s_ms=%.3f\nours_latency.%s_max_ms=%.3f\n", k, part[k] / m, k, top[k]
      printf "ours_latency.breakdown_presses=%d\n", m
    }
    function worst(k, v) { if (!(k in top) || v > top[k]) top[k] = v }'
}

# ours_test_alsa: on the ALSA file device, Alt+T pressed right after start
# (stream not yet open), then four times a second apart: the tones' lengths.
# No latency: the file's samples have no clock to set a request against.
ours_test_alsa() {
  local dir win i
  dir=$(e2e_make_workdir test)
  alsa_device ours_test
  e2e_start_app "$dir" QT_LOGGING_RULES="ondrava.audio.debug=true" "${ALSA_ENV[@]}"
  win=$(e2e_wait_window "$TITLE")
  sleep 1
  e2e_activate "$win"
  for ((i = 0; i < 5; i++)); do
    xdotool key --clearmodifiers alt+t
    sleep 1
  done
  e2e_stop_app
  alsa_app_to_wav ours_test
  "$BENCH" sweep "$E2E_OUT/ours_test.wav" 100 1000 tens ours_test >>"$RESULTS"
  e2e_log "test tones: $(grep '^ours_test\.\(tones\|max_length_error_ms\)=' "$RESULTS" | tr '\n' ' ')"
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

# server_alone LABEL TICKS: our 200 / 200 ms sweep rendered ahead to a file
# (ondrava-render, sample for sample as the program plays it) and played by
# paplay, which queues seconds ahead: what gaps remain are the server's and
# the recording's own, the floor under our figures on the same server. With
# QUANTUM_STEPS the quantum changes at the same offsets as in our sweep; in
# the alsa pass aplay plays the file to the same kind of file device.
server_alone() {
  local label=$1 ticks=$2
  "$RENDER" --time-change 200 --duration 200 --ticks "$ticks" --quiet "$E2E_OUT/$label.render.wav" ||
    e2e_fail "$label: ondrava-render failed"
  if ((ALSA)); then
    alsa_device "$label"
    env "${ALSA_ENV[@]}" aplay -q "$E2E_OUT/$label.render.wav" || e2e_fail "$label: aplay failed"
    alsa_to_wav "$label" "$(soxi -r "$E2E_OUT/$label.render.wav")" 1
  else
    record "$label"
    ((QUANTUM_STEPS)) && start_quantum_steps "$label" "$(ticks_seconds "$ticks")"
    paplay "$E2E_OUT/$label.render.wav" || e2e_fail "$label: paplay failed"
    ((QUANTUM_STEPS)) && wait_quantum_steps
    sleep 0.5
    stop_record
  fi
  rm -f "$E2E_OUT/$label.render.wav"
  "$BENCH" sweep "$E2E_OUT/$label.wav" 200 200 tens "$label" >>"$RESULTS"
  e2e_log "$label: $(grep "^$label\.\(tones\|joins\|max_gap_ms\)=" "$RESULTS" | tr '\n' ' ')"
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

# --- PipeWire ----------------------------------------------------------------------

# use_pipewire: the pass plays on PipeWire: the session's own server when it is
# PipeWire already, else a private one (pipewire, wireplumber, pipewire-pulse)
# with a null sink at 48000 Hz (or ONDRAVA_SINK_RATE), made the default for the
# program, the peer and the recorder.
use_pipewire() {
  if pactl info 2>/dev/null | grep -q 'on PipeWire'; then
    e2e_log "the session's sound server is PipeWire"
    return 0
  fi
  local dir="$E2E_OUT/private-pipewire" i
  mkdir -p "$dir/runtime"
  chmod 700 "$dir/runtime"
  export XDG_RUNTIME_DIR="$dir/runtime"
  pipewire >"$dir/pipewire.log" 2>&1 &
  PW_PIDS+=($!)
  for ((i = 0; i < 100; i++)); do
    [[ -S "$XDG_RUNTIME_DIR/pipewire-0" ]] && break
    sleep 0.05
  done
  wireplumber >"$dir/wireplumber.log" 2>&1 &
  PW_PIDS+=($!)
  pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
  PW_PIDS+=($!)
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  for ((i = 0; i < 100; i++)); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.05
  done
  pactl load-module module-null-sink sink_name=bench_pipewire rate="${ONDRAVA_SINK_RATE:-48000}" channels=2 >/dev/null
  for ((i = 0; i < 50; i++)); do
    pactl list short sinks | grep -q bench_pipewire && break
    sleep 0.1
  done
  pactl set-default-sink bench_pipewire
  export ONDRAVA_TEST_SINK=bench_pipewire
  e2e_log "private PipeWire: $(pactl info | grep 'Server Name')"
}

stop_private_pipewire() {
  local i
  for ((i = ${#PW_PIDS[@]} - 1; i >= 0; i--)); do
    kill "${PW_PIDS[i]}" 2>/dev/null || true
    wait "${PW_PIDS[i]}" 2>/dev/null || true
  done
  PW_PIDS=()
}

# --- passes ------------------------------------------------------------------------

ticks_seconds() { awk -v n="$1" 'BEGIN { print n * 0.2 + 0.1 }'; }

echo "server=$(pactl info | sed -n 's/^Server Name: //p')" >"$E2E_OUT/server.txt"
case "$PASS" in
  run*)
    ours_latency
    ours_sweep ours_nt200 200 200 "$(ticks_seconds "$TICKS_200")" tens
    server_alone server_alone200 "$TICKS_200"
    STOPPED_LABEL=ours_stopped ours_sweep ours_nt1000 1000 1000 "$DESIGN_SECONDS" tens
    ours_sweep ours_9x200 200 200 "$(ticks_seconds "$PIT_TICKS")" pit __COMPAT_LAYER=Win98
    ours_sweep ours_9x1000 1000 1000 "$PIT_SECONDS" pit __COMPAT_LAYER=Win98
    "$BENCH" counter-wait "$PIT_SECONDS" wait_alone >>"$RESULTS" # the floor under the last two
    ours_restart
    peer_latency
    peer_sweep peer200 0.2 200 "$PEER_200_TONES"
    peer_sweep peer1000 1 1000 "$PEER_1000_TONES"
    sox "$E2E_OUT/ours_nt1000.wav" -n trim 1 "$DESIGN_SECONDS" spectrogram -x 1200 -y 513 -z 120 \
      -t "Ondrava 2.0: the sweep at 1000 / 1000 ms (null sink, 48 kHz)" \
      -o "$E2E_OUT/spectrogram.png"
    ;;
  loaded | pulseaudio-44100 | pipewire | pipewire-*)
    if [[ "$PASS" == loaded ]]; then
      stress-ng --cpu 2 --timeout 1h --quiet &
      STRESS_PID=$!
      sleep 1
    elif [[ "$PASS" == pipewire* ]]; then
      use_pipewire
      quantum=${PASS#pipewire-}
      case "$PASS" in
        pipewire-44100)
          pw-metadata -n settings 0 clock.force-rate 44100 >/dev/null
          RATE_FORCED=1
          quantum=1024
          e2e_log "PipeWire graph forced to 44100 Hz"
          ;;
        pipewire-change) quantum=1024 QUANTUM_STEPS=1 ;;
      esac
      if [[ "$PASS" == pipewire-* ]]; then
        pw-metadata -n settings 0 clock.force-quantum "$quantum" >/dev/null
        QUANTUM_FORCED=1
        e2e_log "PipeWire quantum forced to $quantum frames"
      fi
    fi
    e2e_log "null sink at ${ONDRAVA_SINK_RATE:-48000} Hz"
    ours_latency
    ours_sweep ours_nt200 200 200 "$(ticks_seconds "$TICKS_200")" tens
    server_alone server_alone200 "$TICKS_200"
    [[ "$PASS" == pipewire* ]] && ours_sweep ours_nt1000 1000 1000 "$DESIGN_SECONDS" tens
    ours_sweep ours_9x200 200 200 "$(ticks_seconds "$PIT_TICKS")" pit __COMPAT_LAYER=Win98
    peer_latency
    peer_sweep peer200 0.2 200 "$PEER_200_TONES"
    ;;
  alsa)
    ALSA=1
    ours_test_alsa
    ours_sweep ours_nt200 200 200 "$(ticks_seconds "$TICKS_200")" tens
    server_alone server_alone200 "$TICKS_200"
    ours_sweep ours_9x200 200 200 "$(ticks_seconds "$PIT_TICKS")" pit __COMPAT_LAYER=Win98
    ;;
  *) e2e_fail "unknown pass $PASS" ;;
esac
e2e_log "figures in $RESULTS"
