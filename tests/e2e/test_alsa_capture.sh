#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Without a sound server the program plays straight through ALSA's default
# device. Here that device is a file: an ALSA configuration of the test's own
# (ALSA_CONFIG_PATH, so neither the machine's cards nor the PulseAudio or
# PipeWire plug-in of the system's configuration are used) writes the raw
# samples to disk, and no sound server is reachable. The Test button (Alt+T)
# must leave one 100 ms tone at 1900 Hz there, and a short sweep (Time change
# 200 ms, Duration 150 ms) tones at 15010, 15020 ... Hz about 200 ms apart.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_session "$0" "$@"
e2e_init alsa_capture

readonly TITLE="Ondrava 2.0"

# alsa_config FILE RAW: a default device that writes 32-bit float samples to RAW.
alsa_config() {
  cat >"$1" <<EOF
pcm.!default {
  type plug
  slave.pcm "capture"
}
pcm.capture {
  type file
  slave.pcm "discard"
  file "$2"
  format "raw"
}
pcm.discard {
  type null
}
EOF
}

# play LABEL KEYS...: runs the program with only ALSA to play on, types the
# keys (a number waits that many seconds) and converts what it played to
# LABEL.wav.
play() {
  local label=$1
  shift
  local workdir raw="$E2E_OUT/$label.raw" log
  workdir=$(e2e_make_workdir "$label")
  printf '[Ondrava2]\r\nTIME CHANGE=200\r\nVALUE CHANGE=10\r\nDURATION=150\r\n' >"$workdir/TORVEK.INI"
  alsa_config "$E2E_OUT/$label.asoundrc" "$raw"
  e2e_start_app "$workdir" ALSA_CONFIG_PATH="$E2E_OUT/$label.asoundrc" \
    PULSE_SERVER="unix:$E2E_OUT/no-server" QT_LOGGING_RULES=ondrava.audio.debug=true
  local win step
  win=$(e2e_wait_window "$TITLE")
  for step in "$@"; do
    if [[ "$step" =~ ^[0-9.]+$ ]]; then sleep "$step"; else e2e_key "$win" "$step"; fi
  done
  e2e_app_running || e2e_fail "$label: the program exited"
  log="$E2E_APP_LOG.stderr"
  e2e_stop_app
  [[ -s "$raw" ]] || e2e_fail "$label: nothing was written to the ALSA device"
  local channels
  channels=$(sed -n "s/.*stream opened on ALSA device.* \([12]\) channel(s).*/\1/p" "$log" | head -n 1)
  [[ -n "$channels" ]] || e2e_fail "$label: the ALSA stream was not reported open"
  sox -q -t raw -r 48000 -e floating-point -b 32 -c "$channels" "$raw" "$E2E_OUT/$label.wav" ||
    e2e_fail "$label: could not convert $raw"
}

play test_tone 1 alt+t 1
tones=$(e2e_scan "$E2E_OUT/test_tone.wav")
count=$(grep -c . <<<"$tones" || true)
((count == 1)) || e2e_fail "Test tone: expected exactly one tone, wavscan found $count: ${tones:-nothing}"
read -r start end hz _ <<<"$tones"
e2e_expect_near "Test tone frequency (Hz)" "$hz" 1900 2
e2e_expect_near "Test tone length (ms)" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" 100 15

play sweep 1 alt+p 2.1 alt+r 1
tones=$(e2e_scan "$E2E_OUT/sweep.wav")
count=$(grep -c . <<<"$tones" || true)
((count >= 8 && count <= 14)) || e2e_fail "sweep: expected about 10 tones, wavscan found $count"
e2e_expect_sweep "$tones"
e2e_log "ALSA: Test tone and $count sweep tones as expected"
