#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ondrava-render as a user meets it: help and version, messages for bad values
# that name the option and the rule, the settings file, no file left behind on
# failure or Ctrl+C, rendered sweeps measured by wavscan (tones, pitches,
# joins and lengths), WAV that sox reads without a warning, and loops that
# join back onto themselves.
# Environment: RENDER (ondrava-render), WAVSCAN (wavscan).
set -euo pipefail
: "${RENDER:?}" "${WAVSCAN:?}"
source "$(dirname "${BASH_SOURCE[0]}")/../script_lib.sh"
in_scratch_folder
dir=$SCRATCH

# expect_error EXPECTED_MESSAGE ARGS...: the render fails with that message and leaves no file.
expect_error() {
  local wanted=$1
  shift
  local out status=0
  out=$("$RENDER" "$@" 2>&1) || status=$?
  ((status != 0)) || fail "'$*' succeeded"
  [[ "$out" == *"$wanted"* ]] || fail "'$*' said: $out (expected: $wanted)"
  ! compgen -G '*a.wav*' >/dev/null || fail "'$*' left files: $(ls -A)"
}

"$RENDER" --help | grep -q -- '--loop' || fail "--help"
[[ "$("$RENDER" --version)" == "ondrava-render 2.0" ]] || fail "--version: $("$RENDER" --version)"

expect_error "ondrava-render: --duration: '1e3' is not a valid integer value." --duration 1e3 --ticks 2 a.wav
expect_error "ondrava-render: --value-change: '10 ' is not a valid integer value." --value-change '10 ' --ticks 2 a.wav
expect_error "ondrava-render: --duration: must be -1 or more (Bleeper: MSecs < -1.)" --duration -5 --ticks 2 a.wav
expect_error "ondrava-render: --time-change: must be at least 1 ms" --time-change -1 --ticks 2 a.wav
expect_error "ondrava-render: --time-change: must be at least 1 ms" --time-change 0 --ticks 2 a.wav
expect_error "ondrava-render: --start: must lie in 15000..20000" --start 14999 --ticks 2 a.wav
expect_error "--loop renders a turn of the band or --ticks N, not --length" --loop --length 10 a.wav
expect_error "must end in .wav or .flac" --ticks 2 a.mp3
expect_error "--length TIME or --ticks N" a.wav
expect_error "no settings file at $dir/none.ini" --ini "$dir/none.ini" --ticks 2 a.wav
printf '[Ondrava2]\r\nTIME CHANGE=300\r\nVALUE CHANGE=10\r\n' >TORVEK.INI
expect_error "DURATION in TORVEK.INI: '' is not a valid integer value." --ini TORVEK.INI --ticks 2 a.wav
printf '[Ondrava2]\r\nTIME CHANGE=-1\r\nVALUE CHANGE=10\r\nDURATION=100\r\n' >TORVEK.INI
expect_error "TIME CHANGE in TORVEK.INI: must be at least 1 ms" --ini TORVEK.INI --ticks 2 a.wav
rm TORVEK.INI

# A failed render leaves the file already under the name as it was.
echo kept >old.wav
"$RENDER" --duration x --ticks 2 old.wav 2>/dev/null && fail "bad duration accepted"
[[ "$(cat old.wav)" == kept && "$(ls -A)" == old.wav ]] || fail "a failed render touched old.wav"
rm old.wav

# Ctrl+C in a long render removes its hidden file.
"$RENDER" --quiet --time-change 1 --duration 1 --length 20h long.wav &
pid=$!
for _ in $(seq 50); do compgen -G '.long.wav.*' >/dev/null && break; sleep 0.1; done
compgen -G '.long.wav.*' >/dev/null || fail "no hidden file while rendering"
kill -INT "$pid"
wait "$pid" && fail "the interrupted render reported success"
[[ -z "$(ls -A)" ]] || fail "Ctrl+C left: $(ls -A)"

# The settings file's values, with an option replacing one: 200 ms steps of
# 30 Hz, 100 ms tones, so each tone stands alone.
printf '[ondrava2]\r\ntime change=200\r\nvalue change=30\r\nduration=$3E8\r\n' >TORVEK.INI
"$RENDER" --ini TORVEK.INI --duration 100 --start 19940 --ticks 4 sweep.wav 2>/dev/null
mapfile -t tones < <("$WAVSCAN" sweep.wav)
((${#tones[@]} == 4)) || fail "expected 4 tones, wavscan found: ${tones[*]}"
expected=(19970 15000 15030 15060) # 20000 wraps to 15000
for i in 0 1 2 3; do
  read -r start end hz _ <<<"${tones[$i]}"
  expect_near "tone $i pitch" "$hz" "${expected[$i]}" 1
  expect_near "tone $i length" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" 100 2
  expect_near "tone $i start" "$start" "$((i * 200 + 10))" 3 # the 9 ms scheduling lead and half the fade-in
done

# Duration equal to the interval: the tones join without a gap into one sound
# as long as the ticks.
"$RENDER" --time-change 250 --duration 250 --ticks 6 joined.flac 2>/dev/null
sox joined.flac joined.wav
mapfile -t tones < <("$WAVSCAN" joined.wav)
((${#tones[@]} == 1)) || fail "joined tones split: ${tones[*]}"
read -r start end _ <<<"${tones[0]}"
expect_near "joined length" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" 1500 2

# The PC speaker's pitches: 1193181 / divisor.
"$RENDER" --family 9x --time-change 200 --duration 100 --value-change 1000 --ticks 3 speaker.wav 2>/dev/null
mapfile -t tones < <("$WAVSCAN" speaker.wav)
((${#tones[@]} == 3)) || fail "expected 3 speaker tones: ${tones[*]}"
expected=(16124.07 17045.44 18078.50) # divisors 74, 70, 66 for 16000, 17000, 18000
for i in 0 1 2; do
  read -r start end hz _ <<<"${tones[$i]}"
  expect_near "speaker tone $i pitch" "$hz" "${expected[$i]}" 1
  expect_near "speaker tone $i length" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" 100 2
done
# The float WAV as sox takes it: without a warning.
warnings=$(sox -V2 sweep.wav -n 2>&1)
[[ -z "$warnings" ]] || fail "sox warns about the WAV: $warnings"

# Loops, played twice back to back as a player loops them. Joined tones: one
# unbroken sound twice the loop's length, a tone's step at the seam as at any
# join.
"$RENDER" --loop --time-change 200 --duration 200 --ticks 5 loop.wav 2>/dev/null
sox loop.wav loop.wav twice.wav
mapfile -t tones < <("$WAVSCAN" twice.wav)
((${#tones[@]} == 1)) || fail "the joined loop played twice splits: ${tones[*]}"
read -r start end _ <<<"${tones[0]}"
expect_near "joined loop start" "$start" 0 0.5
expect_near "joined loop played twice" "$end" 2000 0.5
# Separate tones: one turn of the band (16000, 17000, 18000, 19000, 15000),
# each on its tick from the file's first sample, the seam a gap like the others.
"$RENDER" --loop --time-change 250 --duration 100 --value-change 1000 turn.wav 2>/dev/null
sox turn.wav turn.wav twice.wav
mapfile -t tones < <("$WAVSCAN" twice.wav)
((${#tones[@]} == 10)) || fail "expected the turn's 5 tones twice: ${tones[*]}"
expected=(16000 17000 18000 19000 15000)
for i in $(seq 0 9); do
  read -r start end hz _ <<<"${tones[$i]}"
  expect_near "loop tone $i start" "$start" "$((i * 250 + 2))" 1 # wavscan finds it 2 ms into the fade-in
  expect_near "loop tone $i length" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" 100 2
  expect_near "loop tone $i pitch" "$hz" "${expected[$((i % 5))]}" 1
done
echo PASS
