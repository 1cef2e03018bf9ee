#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ondrava-check's analysis fed recordings of its own stimulus with a roll-off
# made by sox: it must report each step at the level the filter left it, the
# roll-off where the filter put it and as it prints the levels, and a floor of
# digital silence as below what it measures. Also: the tool without a sound
# server, --help and --version.
# Environment: CHECK (ondrava-check).
set -euo pipefail
: "${CHECK:?}"
source "$(dirname "${BASH_SOURCE[0]}")/../script_lib.sh"
in_scratch_folder

# level_of REPORT HZ: the step's level column.
level_of() { awk -v hz="$2" '$1 == hz { print $2 }' "$1"; }
# filter_gain HZ EFFECT...: what the effect does to a steady sine at HZ, in dB,
# measured on the sine alone.
filter_gain() {
  local hz=$1
  shift
  sox -n -r 48000 -c 1 -b 32 -e float tone.wav synth 2 sine "$hz" vol 0.25
  sox tone.wav filtered.wav "$@"
  local before after
  before=$(sox tone.wav -n trim 0.5 1 stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')
  after=$(sox filtered.wav -n trim 0.5 1 stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')
  awk -v a="$after" -v b="$before" 'BEGIN { print a - b }'
}

[[ "$("$CHECK" --version)" == "ondrava-check 2.0" ]] || fail "--version: $("$CHECK" --version)"
"$CHECK" --help | grep -q -- '--analyse' || fail "--help"

# No sound server: said at once, naming what is missing, before any word of playing.
status=0
said=$(PULSE_SERVER="unix:$PWD/no-server" "$CHECK" 2>&1) || status=$?
((status == 1)) || fail "without a sound server the exit status was $status"
[[ "$said" == "ondrava-check: no sound server answers (PulseAudio, or PipeWire with pipewire-pulse): "* ]] ||
  fail "without a sound server: $said"
[[ "$said" != *Playing* ]] || fail "said it played without a sound server: $said"

"$CHECK" --write-stimulus stimulus.wav

# The unfiltered stimulus, arriving late as through a sound server: flat.
sox -q stimulus.wav late.wav pad 0.25 0
"$CHECK" --analyse late.wav >flat.txt
grep -q 'within 0.0 dB of each other' flat.txt || fail "not flat: $(cat flat.txt)"
grep -q 'Roll-off: no step falls' flat.txt || fail "a roll-off in the flat stimulus: $(cat flat.txt)"
# Digital silence between the tones: a floor below what is measured, no figure.
grep -q '^15–18 kHz: 0.0 dB below 1 kHz, the noise floor below -120 dBFS: carried$' flat.txt ||
  fail "digital silence: $(cat flat.txt)"
awk '$1 == 15000 && $3 != "below" { exit 1 }' flat.txt || fail "a figure for the floor of silence: $(cat flat.txt)"

# sox's lowpass at 17 kHz leaves 18500 Hz 5.96 dB down: printed -6.0, and
# the roll-off where it is printed.
sox -q stimulus.wav lowpass.wav lowpass 17000
"$CHECK" --analyse lowpass.wav >lowpass.txt
[[ "$(level_of lowpass.txt 18500)" == "-6.0" ]] || fail "lowpass 17000 at 18500 Hz: $(level_of lowpass.txt 18500)"
grep -q 'Roll-off: 18500 Hz is the first step' lowpass.txt || fail "lowpass: $(grep Roll-off lowpass.txt)"

# A gentle low-pass below the band (29 taps, -6 dB at 12 kHz): every step
# must read what the filter does to a sine at its frequency.
sox -q stimulus.wav gentle.wav sinc -n 29 -12k
"$CHECK" --analyse gentle.wav --plot gentle.png >gentle.txt
for hz in 15000 16000 17000 18000; do
  expect_near "gentle roll-off at $hz Hz" "$(level_of gentle.txt "$hz")" "$(filter_gain "$hz" sinc -n 29 -12k)" 0.5
done
grep -q 'Roll-off: 15000 Hz is the first step' gentle.txt || fail "gentle: $(grep Roll-off gentle.txt)"
[[ "$(od -An -c -N4 gentle.png | tr -d ' ')" == *PNG* ]] || fail "--plot wrote no PNG"

# A steep cut inside the band at 17.75 kHz: carried below, gone above.
sox -q stimulus.wav steep.wav sinc -17.75k
"$CHECK" --analyse steep.wav >steep.txt
for hz in 17000 17500; do
  expect_near "steep cut at $hz Hz" "$(level_of steep.txt "$hz")" "$(filter_gain "$hz" sinc -17.75k)" 0.5
done
grep -q 'Roll-off: 18000 Hz is the first step' steep.txt || fail "steep: $(grep Roll-off steep.txt)"
# The cut leaves less than -120 dBFS there, below what is measured.
grep -q '^18–20 kHz: below -120 dBFS, nothing measured: .*does not carry it$' steep.txt ||
  fail "steep: $(grep '^18' steep.txt)"
echo PASS
