#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Redraws docs/check-plot.png, the picture of ondrava-check's report in the
# README: its tones passed through a gentle low-pass at 18 kHz with faint
# noise added, as a laptop's speaker and microphone might give them, then
# measured with --analyse. Needs sox and a built ondrava-check.
# Usage: tools/make-check-plot.sh [path/to/ondrava-check]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
check=${1:-$root/build/tools/check/ondrava-check}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$check" --write-stimulus "$tmp/tones.wav"
sox -q "$tmp/tones.wav" "$tmp/filtered.wav" sinc -n 29 -18k
length=$(soxi -D "$tmp/tones.wav")
sox -q -n -r 48000 -c 1 -b 32 -e float "$tmp/noise.wav" synth "$length" whitenoise vol 0.0003
sox -q -m "$tmp/filtered.wav" "$tmp/noise.wav" "$tmp/recording.wav"
"$check" --analyse "$tmp/recording.wav" --plot "$root/docs/check-plot.png"
