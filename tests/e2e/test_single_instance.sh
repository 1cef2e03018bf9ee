#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One running copy per desktop session. The program holds its application id
# on the session bus; started again while it runs hidden in the tray, it
# brings the running window back and ends; the desktop's
# org.freedesktop.Application.Activate does the same. Without a session bus it
# starts as usual. --help and --version answer without any display.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_session "$0" "$@"
e2e_init single_instance
: "${ONDRAVA_APP_ID:?the application id, set by ctest}"

readonly TITLE="Ondrava 2.0"
readonly GO_TRAY_X=333 GO_TRAY_Y=77 # in the skinned window (frame 4, caption 24)
object_path=/${ONDRAVA_APP_ID//./\/}

go_tray() {
  e2e_click "$1" "$GO_TRAY_X" "$GO_TRAY_Y"
  e2e_wait_window_state "$TITLE" hidden "after Go Tray"
  e2e_wait_wm_hidden "$1"
}

# ---- --help and --version: printed, no window, no display needed ----
usage=$(env -u DISPLAY -u QT_QPA_PLATFORM "$ONDRAVA_EXE" --help) || e2e_fail "--help failed"
[[ "$usage" == "usage: ondrava "* ]] || e2e_fail "--help printed: $usage"
[[ "$usage" == *"$(readlink -f "$ONDRAVA_EXE")"* ]] || e2e_fail "--help does not name the program file"
version=$(env -u DISPLAY -u QT_QPA_PLATFORM "$ONDRAVA_EXE" --version) || e2e_fail "--version failed"
[[ "$version" =~ ^ondrava\ [0-9]+\.[0-9]+$ ]] || e2e_fail "--version printed: $version"
e2e_log "--help and --version answered without a display ($version)"

# ---- the first copy holds the id on the session bus ----
workdir=$(e2e_make_workdir first)
e2e_start_app "$workdir" QT_LOGGING_RULES=ondrava.instance.debug=true
win=$(e2e_wait_window "$TITLE")
first=$E2E_APP_PID
owner=$(busctl --user status "$ONDRAVA_APP_ID" | sed -n 's/^PID=//p')
[[ "$owner" == "$first" ]] || e2e_fail "the bus name $ONDRAVA_APP_ID is held by pid ${owner:-nobody}, not $first"
e2e_log "pid $first holds $ONDRAVA_APP_ID"

# ---- started again: the hidden window comes back, the second copy ends ----
go_tray "$win"
(cd "$workdir" && exec "$ONDRAVA_EXE") >"$E2E_OUT/second.stdout" 2>"$E2E_OUT/second.stderr" &
second=$!
set +e
wait "$second"
status=$?
set -e
((status == 0)) || e2e_fail "the second copy ended with status $status: $(cat "$E2E_OUT/second.stderr")"
grep -q "action \"show-window\" over the session bus" "$E2E_APP_LOG.stderr" || e2e_fail "the first copy was not activated"
e2e_wait_window_state "$TITLE" visible "after the program was started again"
shown=$(xdotool search --onlyvisible --name "^$TITLE\$" | head -n 1)
[[ "$(xdotool getwindowpid "$shown")" == "$first" ]] || e2e_fail "the window shown is not the first copy's"
e2e_app_running || e2e_fail "the first copy ended"
e2e_log "started again: the first copy's window came back, the second copy ended"

# ---- the desktop's activation over the bus ----
go_tray "$win"
busctl --user call "$ONDRAVA_APP_ID" "$object_path" org.freedesktop.Application Activate 'a{sv}' 0 ||
  e2e_fail "Activate on $object_path failed"
e2e_wait_window_state "$TITLE" visible "after Activate"
e2e_log "org.freedesktop.Application.Activate brought the window back"
e2e_stop_app

# ---- no session bus: the program starts on its own ----
e2e_start_app "$workdir" DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_OUT/no-bus"
e2e_wait_window "$TITLE" >/dev/null
e2e_log "without a session bus the window opened"
e2e_stop_app
