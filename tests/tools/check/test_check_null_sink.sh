#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ondrava-check through the headless session's sound server, recording the
# null sink's monitor: what it plays arrives unchanged, so it must report the
# band flat within 1 dB, and draw the response.
# Environment: CHECK (ondrava-check), ONDRAVA_E2E_OUT (output folder root).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/lib.sh"
e2e_in_session "$0" "$@"
: "${CHECK:?}" "${ONDRAVA_TEST_SINK:?}"
out="${ONDRAVA_E2E_OUT:-$PWD/e2e-out}/check_null_sink"
rm -rf "$out"
mkdir -p "$out"

fail() { echo "FAIL: $* (see $out)" >&2; exit 1; }

PULSE_SINK="$ONDRAVA_TEST_SINK" PULSE_SOURCE="$ONDRAVA_TEST_SINK.monitor" \
  "$CHECK" --plot "$out/response.png" --save-recording "$out/recording.wav" >"$out/report.txt" ||
  fail "ondrava-check failed: $(cat "$out/report.txt")"
cat "$out/report.txt"

spread=$(sed -n 's/^15–20 kHz: the steps lie within \([0-9.]*\) dB.*/\1/p' "$out/report.txt")
[[ -n "$spread" ]] || fail "no flatness line"
awk -v s="$spread" 'BEGIN { exit !(s <= 1.0) }' || fail "the band is not flat within 1 dB: $spread dB"
# Every step, up to 22 kHz at the sink's 48000 Hz, within 1 dB of the reference.
steps=$(awk '$1 ~ /^[0-9]+$/ && $1 >= 15000 { n++; d = $2 < 0 ? -$2 : $2; if (d > 1.0) bad = bad " " $1 } END { print n "," bad }' "$out/report.txt")
[[ "$steps" == "15," ]] || fail "steps (count, off by more than 1 dB): $steps"
grep -q '^18–20 kHz: 0.0 dB below 1 kHz, .*: carried$' "$out/report.txt" || fail "verdict for 18–20 kHz"
grep -q 'Roll-off: no step falls' "$out/report.txt" || fail "a roll-off on the null sink"
[[ "$(od -An -c -N4 "$out/response.png" | tr -d ' ')" == *PNG* ]] || fail "--plot wrote no PNG"

# A device that is not there is named, before any word of playing.
status=0
said=$(PULSE_SINK=no-such-sink "$CHECK" 2>&1) || status=$?
((status == 1)) || fail "with no such output the exit status was $status"
[[ "$said" == "ondrava-check: the sound server has no output no-such-sink (PULSE_SINK): "* ]] ||
  fail "with no such output: $said"
said=$(PULSE_SOURCE=no-such-source "$CHECK" 2>&1) || true
[[ "$said" == "ondrava-check: the sound server has no input no-such-source (PULSE_SOURCE): "* ]] ||
  fail "with no such input: $said"
echo PASS
