#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program on Wayland: weston runs nested in the session's X server (so
# that xdotool's keys reach it through weston's X window) and the program
# talks to it natively (QT_QPA_PLATFORM=wayland). A normal start logs no
# warning; the window shows and Alt+T sounds 1900 Hz. (Alt+F4 cannot be
# sent this way: openbox, and weston's X window with it, would take it; the
# window tests press it.)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_session "$0" "$@"
e2e_init wayland

readonly SOCKET="ondrava-weston-$$"
weston_pid=""
stop_weston() {
  [[ -n "$weston_pid" ]] || return 0
  kill -TERM "$weston_pid" 2>/dev/null || true
  wait "$weston_pid" 2>/dev/null || true
  weston_pid=""
}
# The program before its compositor; e2e_cleanup reports the script's status.
finish() {
  local status=$?
  e2e_stop_app
  stop_weston
  (exit "$status")
  e2e_cleanup
}
trap finish EXIT

weston --backend=x11-backend.so --use-pixman --width=1000 --height=700 --socket="$SOCKET" \
  --idle-time=0 >"$E2E_OUT/weston.log" 2>&1 &
weston_pid=$!
for ((i = 0; i < 100; i++)); do
  # (xdotool's search does not match the name weston gives its window)
  weston_x=$(xwininfo -root -tree | awk '/"Weston Compositor - screen0"/ {id = $1} END {print id}')
  [[ -S "$XDG_RUNTIME_DIR/$SOCKET" && -n "$weston_x" ]] && break
  kill -0 "$weston_pid" 2>/dev/null || e2e_fail "weston exited: $(tail -n 5 "$E2E_OUT/weston.log")"
  sleep 0.1
done
[[ -n "${weston_x:-}" ]] || e2e_fail "weston's window did not appear"
e2e_log "weston on socket $SOCKET, X window $weston_x"

workdir=$(e2e_make_workdir wayland)
e2e_start_app "$workdir" WAYLAND_DISPLAY="$SOCKET" QT_QPA_PLATFORM=wayland DISPLAY=
sleep 3 # no window to wait for from X11: the compositor shows it inside its own
e2e_app_running || e2e_fail "the program exited on Wayland"
e2e_screenshot started.png "$weston_x" >/dev/null
# The window is in weston's picture: the skin's caption colour (shaded)
# covers a caption bar's worth of pixels.
caption=$(convert "$E2E_OUT/started.png" -fuzz 6% -fill '#FF00FF' -opaque '#3D5A73' \
  -format %c histogram:info:- | awk '/#FF00FF/ {print $1 + 0}')
((${caption:-0} > 5000)) || e2e_fail "no skinned caption in weston's picture (${caption:-0} pixels of its colour)"
e2e_log "window shown: $caption pixels of the caption colour"

# Keys reach weston's X window once it has the X focus; weston gives them to
# the window it activated when the program mapped it. No click: on a loaded
# X server weston may not have seen the pointer move, and a click lands
# where it last saw it, on its panel's launcher.
press_alt_t() {
  e2e_start_recording "$1"
  xdotool key --clearmodifiers alt+t
  sleep 1.5
  e2e_stop_recording >/dev/null
  tones=$(e2e_scan "$E2E_OUT/$1")
  count=$(grep -c . <<<"$tones" || true)
}
focus_weston() {
  xdotool windowactivate "$weston_x" 2>/dev/null || xdotool windowfocus "$weston_x" 2>/dev/null || true
  for ((i = 0; i < 30; i++)); do
    [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$((weston_x))" ]] && return 0
    sleep 0.1
  done
  e2e_log "note: weston's window did not get the X focus"
}
# As a user would: a click into the window, on the "Select Pest" label
# below the caption's middle (a click on the caption would start a move),
# the pointer nudged there first so that weston sees it arrive.
click_into_window() {
  local wx wy cx cy
  read -r wx wy < <(xwininfo -id "$weston_x" | awk '/Absolute upper-left X/ {x = $4}
    /Absolute upper-left Y/ {y = $4} END {print x, y}')
  read -r cx cy < <(convert "$E2E_OUT/started.png" -sample 25% -fuzz 6% -fill '#FF00FF' -opaque '#3D5A73' txt:- |
    awk -F'[,: ]+' '/#FF00FF/ {x += $1; y += $2; n++} END {print int(4 * x / n), int(4 * y / n)}')
  xdotool mousemove $((wx + cx - 43)) $((wy + cy + 65))
  sleep 0.3
  xdotool mousemove_relative 1 1
  sleep 0.3
  xdotool click 1
  sleep 0.5
}
focus_weston
sleep 0.5
press_alt_t test.wav
if ((count == 0)); then
  # Pressed once more after a click into the window, counted and logged: a
  # key that went nowhere is the test's aim, not the program's fault.
  e2e_screenshot first-press.png >/dev/null
  e2e_log "note: Alt+T sounded nothing; clicking into the window and pressing it once more"
  click_into_window
  focus_weston
  press_alt_t test-again.wav
fi
((count == 1)) || e2e_fail "expected one tone after Alt+T, wavscan found $count: ${tones:-nothing}"
read -r _ _ hz _ <<<"$tones"
e2e_expect_near "Test tone frequency on Wayland (Hz)" "$hz" 1900 2

# Everything the program said so far: a normal start warns of nothing.
if grep -v '^$' "$E2E_APP_LOG.stderr" >"$E2E_OUT/warnings.txt"; then
  e2e_fail "the program logged on Wayland: $(head -n 5 "$E2E_OUT/warnings.txt")"
fi
e2e_log "nothing logged"
e2e_app_running || e2e_fail "the program ended on Wayland"
