#!/usr/bin/env bash
# The program on Wayland: weston runs nested in the session's X server (so
# that xdotool's keys reach it through weston's X window) and the program
# talks to it natively (QT_QPA_PLATFORM=wayland). A normal start logs no
# warning; the window shows and Alt+T sounds 1900 Hz; Alt+F4 closes the
# window, which ends the program, as the system menu's Close does.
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
trap 'rc=$?; e2e_stop_app; stop_weston; (exit $rc); e2e_cleanup' EXIT

weston --backend=x11-backend.so --use-pixman --width=1000 --height=700 --socket="$SOCKET" \
  --idle-time=0 >"$E2E_OUT/weston.log" 2>&1 &
weston_pid=$!
for ((i = 0; i < 100; i++)); do
  [[ -S "$XDG_RUNTIME_DIR/$SOCKET" ]] && weston_x=$(xdotool search --name '^Weston Compositor' 2>/dev/null | head -n 1) &&
    [[ -n "$weston_x" ]] && break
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
# The window is in weston's picture: the skin's caption colour shows.
convert "$E2E_OUT/started.png" -fill black +opaque '#3D5A73' -format '%[fx:mean*w*h]' info: >"$E2E_OUT/caption-pixels.txt" ||
  e2e_fail "could not measure the screenshot"
caption=$(awk '{print int($1)}' "$E2E_OUT/caption-pixels.txt")
((caption > 2000)) || e2e_fail "no skinned caption in weston's picture ($caption pixels of its colour)"
e2e_log "window shown: $caption pixels of the caption colour"

e2e_start_recording test.wav
e2e_key "$weston_x" alt+t
sleep 1
e2e_stop_recording >/dev/null
tones=$(e2e_scan "$E2E_OUT/test.wav")
count=$(grep -c . <<<"$tones" || true)
((count == 1)) || e2e_fail "expected one tone after Alt+T, wavscan found $count: ${tones:-nothing}"
read -r start end hz level <<<"$tones"
e2e_expect_near "Test tone frequency on Wayland (Hz)" "$hz" 1900 2

e2e_key "$weston_x" alt+F4
pid=$E2E_APP_PID
for ((i = 0; i < 50; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && e2e_fail "Alt+F4 did not close the window"
wait "$pid" 2>/dev/null || true
E2E_APP_PID=""
e2e_log "Alt+F4 ended the program"

# Everything the program said on its way: a normal start warns of nothing.
if grep -v '^$' "$E2E_APP_LOG.stderr" >"$E2E_OUT/warnings.txt"; then
  e2e_fail "the program logged on Wayland: $(head -n 5 "$E2E_OUT/warnings.txt")"
fi
e2e_log "nothing logged"
