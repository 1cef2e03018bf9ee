#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed package as a user who is not root meets it, inside a headless
# session (run by test_package.sh with that user's plain environment):
#  - the menu entry (gio launch) starts the program in the per-user folder,
#    with its state picture, and Save writes TORVEK.INI there and nowhere else;
#  - started again while it is hidden in the tray, by typing `ondrava` or from
#    the menu, the running window comes back and no second copy stays;
#  - `ondrava` typed in a terminal in the home folder does the same as the
#    menu entry;
#  - the menu entry's action Start sweep starts the program over the bus;
#  - ondrava-render answers --version, `man ondrava` shows the manual page.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_session "$0" "$@"
# The helpers want a program and a tone analyser: the program is the
# installed command, and nothing is recorded here.
export ONDRAVA_EXE=/usr/bin/ondrava WAVSCAN=/bin/true
e2e_init package

readonly TITLE="Ondrava 2.0"
readonly GO_TRAY_X=333 GO_TRAY_Y=77 # in the skinned window (frame 4, caption 24)
readonly PICTURE=/usr/share/ondrava/skin/mos1.bmp
work=$HOME/.local/share/ondrava
mapfile -t entries < <(find /usr/share/applications -name '*.desktop' -exec grep -l '^Exec=/usr/bin/ondrava$' {} +)
((${#entries[@]} == 1)) || e2e_fail "menu entries starting ondrava: ${entries[*]:-none}"
desktop=${entries[0]}

# A desktop session hands its display and sound to the programs the session
# bus starts (as Xsession does); the menu entry is started through the bus.
dbus-update-activation-environment DISPLAY XAUTHORITY XDG_RUNTIME_DIR PULSE_SERVER QT_QPA_PLATFORM

# Live copies of the program (a process that has ended but is not yet
# reaped does not count).
program_copies() { ps -u "$(id -u)" -o stat=,comm= | awk '$1 !~ /^Z/ && $2 == "ondrava"' | wc -l; }

# check_window WIN WHAT: the window runs in the per-user folder and shows the
# state picture: its three commonest colours, each at least as often as in
# the picture (a window without it holds none of them).
check_window() {
  local win=$1 what=$2 pid shot colour count
  pid=$(xdotool getwindowpid "$win")
  [[ "$(readlink "/proc/$pid/cwd")" == "$work" ]] || e2e_fail "$what: the program runs in $(readlink "/proc/$pid/cwd")"
  sleep 0.5 # the first paint
  shot=$(e2e_screenshot "window-$what.png" "$win")
  while read -r count colour; do
    [[ "$(convert "$shot" -fill black +opaque "$colour" -fill white -opaque "$colour" -format '%[fx:int(mean*w*h+0.5)]' info:)" -ge "$count" ]] ||
      e2e_fail "$what: the window lacks the state picture ($colour fewer than $count times)"
  done < <(convert "$PICTURE" -format %c histogram:info:- | sort -rn | head -n 3 |
    sed -E 's/^ *([0-9]+):.*(#[0-9A-F]{6}).*/\1 \2/')
  e2e_log "$what: pid $pid in $work, the state picture shown"
}

# save WIN WHAT: Save (Alt+S) writes TORVEK.INI into the per-user folder and
# nowhere else the user may write. Only files this user wrote since the key
# count: other programs on the machine may keep settings files of their own.
save() {
  local win=$1 what=$2 info found marker
  rm -f "$work/TORVEK.INI"
  marker=$(mktemp "$HOME/.save-marker.XXXXXX")
  e2e_key "$win" alt+s
  info=$(e2e_wait_window "Info" 10)
  e2e_key "$info" Return
  [[ -s "$work/TORVEK.INI" ]] || e2e_fail "$what: Save wrote no $work/TORVEK.INI"
  found=$(find "$HOME" /tmp -name TORVEK.INI -user "$(id -un)" -newer "$marker" 2>/dev/null |
    grep -vxF "$work/TORVEK.INI" || true)
  rm -f "$marker"
  [[ -z "$found" && ! -e /TORVEK.INI ]] || e2e_fail "$what: TORVEK.INI also in $found"
  e2e_log "$what: Save wrote $work/TORVEK.INI only"
}

go_tray() {
  e2e_click "$1" "$GO_TRAY_X" "$GO_TRAY_Y"
  e2e_wait_window_state "$TITLE" hidden "after Go Tray"
  e2e_wait_wm_hidden "$1"
}

# exit_program WIN: Exit (Alt+X) ends it.
exit_program() {
  local i
  e2e_key "$1" alt+x
  for ((i = 0; i < 100; i++)); do
    kill -0 "$E2E_APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$E2E_APP_PID" 2>/dev/null && e2e_fail "Exit did not end the program"
  wait "$E2E_APP_PID" 2>/dev/null || true
  E2E_APP_PID=""
}

cd "$HOME"

# ---- the menu entry ----
gio launch "$desktop" || e2e_fail "gio launch $desktop failed"
win=$(e2e_wait_window "$TITLE")
E2E_APP_PID=$(xdotool getwindowpid "$win")
check_window "$win" menu
save "$win" menu

# ---- started again while it runs: the running window comes back ----
go_tray "$win"
# It ends at once; the time limit only keeps a copy that wrongly stays from
# holding the test up.
timeout 60 ondrava >"$E2E_OUT/again.stdout" 2>"$E2E_OUT/again.stderr" ||
  e2e_fail "ondrava typed again ended with status $? (124: it stayed)"
e2e_wait_window_state "$TITLE" visible "after ondrava was typed again"
go_tray "$win"
gio launch "$desktop" || e2e_fail "gio launch again failed"
e2e_wait_window_state "$TITLE" visible "after the menu entry was started again"
[[ "$(program_copies)" == 1 ]] || e2e_fail "$(program_copies) copies of the program run:
$(ps -o pid,ppid,stat,args -u "$(id -u)")"
e2e_log "typed again and from the menu again: the hidden window came back, one copy runs"
exit_program "$win"

# ---- typed in a terminal in the home folder ----
ondrava >"$E2E_OUT/terminal.stdout" 2>"$E2E_OUT/terminal.stderr" &
E2E_APP_PID=$!
win=$(e2e_wait_window "$TITLE")
check_window "$win" terminal
save "$win" terminal
exit_program "$win"

# ---- the menu entry's action starts it over the bus ----
gapplication action "$(basename "$desktop" .desktop)" start-sweep ||
  e2e_fail "the menu entry's action start-sweep failed"
win=$(e2e_wait_window "$TITLE")
E2E_APP_PID=$(xdotool getwindowpid "$win")
gapplication action "$(basename "$desktop" .desktop)" stop-sweep ||
  e2e_fail "the menu entry's action stop-sweep failed on the running copy"
[[ "$(program_copies)" == 1 ]] || e2e_fail "$(program_copies) copies run after the menu entry's actions"
e2e_log "the menu entry's action start-sweep started the program, stop-sweep reached it"
exit_program "$win"

# ---- the companion tool and the manual page ----
version=$(ondrava-render --version 2>&1) || e2e_fail "ondrava-render --version failed: $version"
[[ "$version" == "ondrava-render "* ]] || e2e_fail "ondrava-render --version printed: $version"
e2e_log "ondrava-render --version: $version"
manual=$(MANPAGER=cat MANWIDTH=80 man ondrava 2>&1) || e2e_fail "man ondrava: $manual"
grep -q "/usr/libexec/ondrava/ondrava" <<<"$manual" || e2e_fail "the manual page does not say where the program is"
for page in ondrava-render ondrava-check; do
  man -w "$page" >/dev/null || e2e_fail "no manual page $page"
done
e2e_log "man ondrava shows the manual page"
