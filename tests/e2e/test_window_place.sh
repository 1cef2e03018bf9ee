#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Where the window opens: centred on the desktop by its outer size, the
# window manager's frame included, counted from the primary monitor's
# corner; with the skin (no window manager frame) and without it. A working
# folder whose settings file and stopped-state picture are FIFOs still
# opens the window at once.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_session "$0" "$@"
e2e_init window_place

readonly TITLE="Ondrava 2.0"

read -r SCREEN_W SCREEN_H < <(xdpyinfo | sed -n 's/.*dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p')
[[ -n "$SCREEN_W" && -n "$SCREEN_H" ]] || e2e_fail "cannot read the screen size"

# outer_place WIN: prints "X Y W H" of the window with the window manager's
# frame. The client's place comes from xwininfo: xdotool adds the offset inside
# the frame once more for a reparented window.
outer_place() {
  local x y w h extents l=0 r=0 t=0 b=0
  read -r x y w h < <(xwininfo -id "$1" | awk -F: '
    /Absolute upper-left X/ {x=$2} /Absolute upper-left Y/ {y=$2}
    /^ *Width/ {w=$2} /^ *Height/ {h=$2} END {print x, y, w, h}')
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
  [[ -n "$extents" ]] && IFS=, read -r l r t b <<<"$extents"
  echo $((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))
}

# expect_centred WIN LOOK: the outer frame is centred, waiting a little for the
# window manager to frame and the program to place it again.
expect_centred() {
  local win=$1 look=$2 x y w h ex ey i
  for ((i = 0; i < 40; i++)); do
    read -r x y w h < <(outer_place "$win")
    ex=$(((SCREEN_W - w) / 2))
    ey=$(((SCREEN_H - h) / 2))
    ((x == ex && y == ey)) && break
    sleep 0.1
  done
  e2e_log "$look: outer ${w}x$h at $x,$y on a ${SCREEN_W}x$SCREEN_H screen (centred: $ex,$ey)"
  ((x == ex && y == ey)) || e2e_fail "$look window's outer frame is at $x,$y, expected $ex,$ey"
}

# ---- skinned: no window manager frame ----
workdir=$(e2e_make_workdir skinned)
e2e_start_app "$workdir"
win=$(e2e_wait_window "$TITLE")
expect_centred "$win" skinned
e2e_stop_app

# ---- unskinned: the window manager's frame counts ----
bare="$E2E_OUT/bare-program"
mkdir -p "$bare"
cp "$ONDRAVA_EXE" "$bare/ondrava"
workdir=$(e2e_make_workdir unskinned)
ONDRAVA_EXE="$bare/ondrava" e2e_start_app "$workdir"
win=$(e2e_wait_window "$TITLE")
expect_centred "$win" unskinned
e2e_stop_app

# ---- FIFOs in place of the settings file and the picture ----
workdir=$(e2e_make_workdir fifos)
rm -f "$workdir/skin/mos1.bmp"
mkfifo "$workdir/skin/mos1.bmp" "$workdir/TORVEK.INI"
e2e_start_app "$workdir"
box=$(e2e_wait_window "$TITLE") # the error box about the picture comes first
e2e_key "$box" Return
for ((i = 0; i < 50; i++)); do
  win=$(e2e_wait_window "$TITLE")
  [[ "$win" != "$box" ]] && break
  sleep 0.1
done
[[ "$win" != "$box" ]] || e2e_fail "no main window after the error box"
e2e_app_running || e2e_fail "the program ended with FIFOs in its working folder"
e2e_log "error box, then the window, with FIFOs as TORVEK.INI and skin/mos1.bmp"
e2e_stop_app
