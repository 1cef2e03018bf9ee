#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Save and load as a user meets them: in a fresh folder Alt+S writes
# TORVEK.INI with the design-time values and shows the "Info" box; after the
# file is changed by hand, the program started again shows the file's values
# (proved by saving them back: the file keeps every byte, its own spelling of
# the names included, so the boxes held what the file said).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_session "$0" "$@"
e2e_init settings_file

workdir=$(e2e_make_workdir settings)
ini="$workdir/TORVEK.INI"

save_and_confirm() {
  local win=$1 info
  e2e_key "$win" alt+s
  info=$(e2e_wait_window "Info" 10)
  e2e_screenshot "info-$2.png" >/dev/null
  e2e_key "$info" Return
  sleep 0.5
  if xdotool search --onlyvisible --name '^Info$' >/dev/null 2>&1; then
    e2e_fail "the Info box did not close"
  fi
}

e2e_start_app "$workdir"
win=$(e2e_wait_window "Ondrava 2.0")
save_and_confirm "$win" first
expected=$(printf '[Ondrava2]\r\nTIME CHANGE=1000\r\nVALUE CHANGE=10\r\nDURATION=1000\r\n' | od -c)
actual=$(od -c <"$ini")
[[ "$actual" == "$expected" ]] || e2e_fail "TORVEK.INI holds unexpected bytes:
$actual"
e2e_stop_app

# Changed by hand: lower-case names, blanks, another section kept. The boxes
# load the file's values, and saving them again keeps the file's own spelling
# and blanks: the file stays byte for byte as it was.
hand=$'; edited by hand\n[ondrava2]\ntime change = 250\nvalue change=30\nduration=150\n[Other]\nx=1\n'
printf '%s' "$hand" >"$ini"
e2e_start_app "$workdir"
win=$(e2e_wait_window "Ondrava 2.0")
save_and_confirm "$win" second
e2e_stop_app

[[ "$(od -c <"$ini")" == "$(printf '%s' "$hand" | od -c)" ]] || e2e_fail "the hand-edited file changed; TORVEK.INI now:
$(cat -A "$ini")"
e2e_log "settings: saved, confirmed and loaded back"
