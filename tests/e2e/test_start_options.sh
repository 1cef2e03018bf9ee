#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Started as a tray program is at login: `ondrava --tray --run` comes up
# hidden in the tray (where there is none, as Go Tray leaves it) with the sweep running
# (seen as the sleep inhibitor the sweep holds, logind being dbusmock's).
# Run with each tray host (ONDRAVA_START_TRAY_HOST xembed, sni, none). In the XEmbed
# session also: a second launch acts on the running copy (plain: the window
# comes back; --tray: it goes; --stop, --run: the sweep), the menu entry's
# actions over the bus (gapplication action), its StartupWMClass against the
# window's WM_CLASS, and --autostart on|off.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
host=${ONDRAVA_START_TRAY_HOST:-xembed}
e2e_in_tray_session "$host" "$0" "$@"
e2e_init "start_options_$host"
: "${ONDRAVA_APP_ID:?the application id, set by ctest}"
: "${ONDRAVA_DESKTOP_ENTRY:?the menu entry as built, set by ctest}"

readonly TITLE="Ondrava 2.0"
e2e_start_logind
workdir=$(e2e_make_workdir start)
printf '[Ondrava2]\r\nTIME CHANGE=200\r\nVALUE CHANGE=10\r\nDURATION=150\r\n' >"$workdir/TORVEK.INI"

# second NAME [ARGS...]: a second launch; it must hand over and end with 0.
second() {
  local name=$1 status
  shift
  set +e
  (cd "$workdir" && exec "$ONDRAVA_EXE" "$@") >"$E2E_OUT/$name.stdout" 2>"$E2E_OUT/$name.stderr" </dev/null
  status=$?
  set -e
  ((status == 0)) || e2e_fail "the launch with '$*' ended with $status: $(cat "$E2E_OUT/$name.stderr")"
}
# The window of the program, shown or not (the one with the title).
main_window() { xdotool search --name "^$TITLE\$" 2>/dev/null | head -n 1; }

# ---- --tray --run ----
e2e_start_app "$workdir" -- --tray --run
e2e_wait_inhibitors 1 "after --tray --run (the sweep should run)"
e2e_start_recording tray-run.wav
sleep 1.5
e2e_stop_recording >/dev/null
mapfile -t tones < <(e2e_scan "$E2E_OUT/tray-run.wav" --min-ms 50)
((${#tones[@]} >= 4)) || e2e_fail "after --tray --run the sweep sounded ${#tones[@]} tones in 1.5 s"
# Where the window was not shown, nothing could have shown it later either.
if [[ "$host" == none ]]; then
  # Go Tray's way without a tray: minimised into a taskbar, and where there
  # is none (this session) left shown, since nothing could bring it back.
  e2e_wait_window "$TITLE" >/dev/null
  e2e_log "no tray, no taskbar: --tray --run left the window shown, as Go Tray does; the sweep runs (${#tones[@]} tones in 1.5 s)"
else
  sleep 1
  e2e_window_visible "$TITLE" && e2e_fail "--tray showed the window"
  e2e_log "$host tray: --tray --run left the window hidden, the sweep runs (${#tones[@]} tones in 1.5 s)"
  # Show WIN's way back: a plain launch.
  second show
  e2e_wait_window_state "$TITLE" visible "after a plain second launch"
  [[ "$(xdotool getwindowpid "$(e2e_wait_window "$TITLE")")" == "$E2E_APP_PID" ]] ||
    e2e_fail "the window shown is not the first copy's"
fi
[[ "$host" == xembed ]] || { e2e_stop_app; exit 0; }

# ---- a second launch acts on the running copy ----
win=$(e2e_wait_window "$TITLE")
second tray --tray
e2e_wait_window_state "$TITLE" hidden "after a second launch with --tray"
e2e_wait_inhibitors 1 "after a second launch with --tray (the sweep goes on)"
second stop --stop
e2e_wait_inhibitors 0 "after a second launch with --stop"
e2e_window_visible "$TITLE" && e2e_fail "--stop showed the window"
second run --run
e2e_wait_inhibitors 1 "after a second launch with --run"
e2e_window_visible "$TITLE" && e2e_fail "--run showed the window"
second show-again
e2e_wait_window_state "$TITLE" visible "after a plain second launch"
e2e_log "second launches with --tray, --stop and --run acted on the running copy, a plain one showed it"

# ---- the menu entry's actions over the bus ----
mapfile -t actions < <(sed -n 's/^Actions=//p' "$ONDRAVA_DESKTOP_ENTRY" | tr ';' '\n' | grep .)
[[ "${actions[*]}" == "start-sweep stop-sweep show-window" ]] || e2e_fail "the menu entry's actions are ${actions[*]}"
e2e_click "$win" 333 77 # Go Tray
e2e_wait_window_state "$TITLE" hidden "after Go Tray"
gapplication action "$ONDRAVA_APP_ID" stop-sweep || e2e_fail "gapplication action stop-sweep failed"
e2e_wait_inhibitors 0 "after the action stop-sweep"
gapplication action "$ONDRAVA_APP_ID" start-sweep || e2e_fail "gapplication action start-sweep failed"
e2e_wait_inhibitors 1 "after the action start-sweep"
e2e_window_visible "$TITLE" && e2e_fail "start-sweep showed the window"
gapplication action "$ONDRAVA_APP_ID" show-window || e2e_fail "gapplication action show-window failed"
e2e_wait_window_state "$TITLE" visible "after the action show-window"
e2e_log "the menu entry's actions start-sweep, stop-sweep and show-window work over the bus"

# ---- the desktop knows the window ----
entry_class=$(sed -n 's/^StartupWMClass=//p' "$ONDRAVA_DESKTOP_ENTRY")
win=$(e2e_wait_window "$TITLE")
wm_class=$(xprop -id "$win" WM_CLASS)
[[ "$wm_class" == *", \"$entry_class\"" ]] || e2e_fail "WM_CLASS is $wm_class, the menu entry says $entry_class"
grep -qx "StartupNotify=true" "$ONDRAVA_DESKTOP_ENTRY" || e2e_fail "the menu entry lacks StartupNotify=true"
e2e_log "StartupWMClass=$entry_class matches $wm_class"
e2e_stop_app

# ---- --autostart on|off ----
config="$E2E_OUT/config"
entry="$config/autostart/$ONDRAVA_APP_ID.desktop"
(cd "$workdir" && XDG_CONFIG_HOME=$config "$ONDRAVA_EXE" --autostart on) || e2e_fail "--autostart on failed"
[[ -f "$entry" ]] || e2e_fail "--autostart on wrote no $entry"
grep -qx "Exec=$(readlink -f "$ONDRAVA_EXE") --tray --run" "$entry" || e2e_fail "the start-up entry runs: $(grep Exec "$entry")"
grep -qx "Path=$workdir" "$entry" || e2e_fail "the start-up entry's folder is: $(grep Path "$entry")"
if command -v desktop-file-validate >/dev/null; then
  ! desktop-file-validate "$entry" | grep . || e2e_fail "desktop-file-validate complains about $entry"
fi
(cd "$workdir" && XDG_CONFIG_HOME=$config "$ONDRAVA_EXE" --autostart off) || e2e_fail "--autostart off failed"
[[ ! -e "$entry" ]] || e2e_fail "--autostart off left $entry"
(cd "$workdir" && XDG_CONFIG_HOME=$config "$ONDRAVA_EXE" --autostart off) || e2e_fail "a second --autostart off failed"
set +e
"$ONDRAVA_EXE" --autostart maybe 2>"$E2E_OUT/autostart-maybe.stderr"
status=$?
set -e
((status == 2)) || e2e_fail "--autostart maybe ended with $status"
e2e_log "--autostart on wrote the start-up entry, off removed it"
