#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The skinned and the unskinned frame: with skin/neworg.ksp beside the
# program the window is undecorated by the window manager and carries the
# engine's caption (roll-up shrinks it to the caption bar and back); with
# the program copied to a folder without the skin it gets the window
# manager's frame. Screenshots of the Work and About pages in both looks go
# to $ONDRAVA_E2E_OUT/screenshots/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_session "$0" "$@"
e2e_init skin_frame

readonly TITLE="Ondrava 2.0"
SHOTS="$(dirname "$E2E_OUT")/screenshots"
mkdir -p "$SHOTS"

# Frame metrics of our skin, read from the skin file the program uses.
SKIN_FILE="$(dirname "$ONDRAVA_EXE")/skin/neworg.ksp"
metric() { sed -n "s/^$1 *= *\([0-9]*\).*/\1/p" "$SKIN_FILE"; }
CAPTION=$(metric caption.height)
BORDER=$(metric border.width)
BUTTON=$(metric caption.button.size)
[[ -n "$CAPTION" && -n "$BORDER" && -n "$BUTTON" ]] || e2e_fail "cannot read the metrics of $SKIN_FILE"

geometry() { # prints "W H" of window $1
  xdotool getwindowgeometry --shell "$1" | awk -F= '/^WIDTH/ {w=$2} /^HEIGHT/ {h=$2} END {print w, h}'
}
frame_extents() { # prints the window manager's frame extents, or "none"
  xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ' | grep . || echo none
}
wait_height() { # wait_height WIN HEIGHT
  local i
  for ((i = 0; i < 50; i++)); do
    [[ "$(geometry "$1" | cut -d' ' -f2)" == "$2" ]] && return 0
    sleep 0.1
  done
  e2e_fail "window height stayed $(geometry "$1" | cut -d' ' -f2), expected $2"
}

# shoot_pages WIN LOOK CLIENT_X CLIENT_Y: screenshots of the Work page, then
# the About page (its tab clicked), then back to Work.
shoot_pages() {
  local win=$1 look=$2 cx=$3 cy=$4
  sleep 0.5
  e2e_screenshot "$SHOTS/work-$look.png" "$win" >/dev/null
  e2e_click "$win" $((cx + 100)) $((cy + 18))   # the "About" tab
  sleep 0.5
  e2e_screenshot "$SHOTS/about-$look.png" "$win" >/dev/null
  e2e_click "$win" $((cx + 30)) $((cy + 18))    # back to "Work"
  sleep 0.3
}

# ---- skinned: the program as built, with skin/neworg.ksp beside it ----
workdir=$(e2e_make_workdir skinned)
e2e_start_app "$workdir"
win=$(e2e_wait_window "$TITLE")
sleep 0.5
read -r w h < <(geometry "$win")
((w == 377 + 2 * BORDER && h == 245 + CAPTION + 2 * BORDER)) ||
  e2e_fail "skinned window is ${w}x$h, expected $((377 + 2 * BORDER))x$((245 + CAPTION + 2 * BORDER))"
extents=$(frame_extents "$win")
[[ "$extents" == none || "$extents" == "0,0,0,0" ]] || e2e_fail "skinned window has a window manager frame: $extents"
e2e_log "skinned window ${w}x$h, frame extents $extents"
shoot_pages "$win" skinned "$BORDER" $((BORDER + CAPTION))

# Roll-up: the second button from the right of the caption.
top=$(((CAPTION - BUTTON) / 2))
rx=$((w - BORDER - top - BUTTON - 2 - BUTTON / 2))
ry=$((BORDER + CAPTION / 2))
e2e_click "$win" "$rx" "$ry"
wait_height "$win" $((CAPTION + 2 * BORDER))
e2e_screenshot "rolled-up.png" "$win" >/dev/null
e2e_log "rolled up to $(geometry "$win")"
e2e_click "$win" "$rx" "$ry"
wait_height "$win" "$h"
e2e_log "restored to $(geometry "$win")"
e2e_app_running || e2e_fail "the program ended during roll-up"
e2e_stop_app

# ---- unskinned: a copy of the program in a folder without the skin ----
bare="$E2E_OUT/bare-program"
mkdir -p "$bare"
cp "$ONDRAVA_EXE" "$bare/ondrava"
workdir=$(e2e_make_workdir unskinned) # the pictures and a skin file in the working folder do not count
[[ -f "$workdir/skin/neworg.ksp" ]] || e2e_log "note: no neworg.ksp in the working folder copy"
ONDRAVA_EXE="$bare/ondrava" e2e_start_app "$workdir"
win=$(e2e_wait_window "$TITLE")
sleep 0.5
read -r w h < <(geometry "$win")
((w == 377 && h == 245)) || e2e_fail "unskinned window is ${w}x$h, expected 377x245"
extents=$(frame_extents "$win")
[[ "$extents" != none && "$extents" != "0,0,0,0" ]] || e2e_fail "unskinned window has no window manager frame"
e2e_log "unskinned window ${w}x$h, frame extents $extents"
shoot_pages "$win" unskinned 0 0
# The whole screen, to show the window manager's frame as well.
e2e_screenshot "$SHOTS/screen-unskinned.png" >/dev/null
e2e_stop_app
e2e_log "screenshots in $SHOTS"
