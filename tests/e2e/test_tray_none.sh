#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# With no tray host and no panel (openbox alone), Go Tray leaves the window
# shown and not minimised: hidden or minimised, nothing could bring it back
# while the sweep went on sounding.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_tray_session none "$0" "$@"
e2e_init tray_none

readonly TITLE="Ondrava 2.0"
readonly GO_TRAY_X=333 GO_TRAY_Y=77 # in the skinned window (frame 4, caption 24)

workdir=$(e2e_make_workdir none)
e2e_start_app "$workdir"
win=$(e2e_wait_window "$TITLE")
e2e_click "$win" "$GO_TRAY_X" "$GO_TRAY_Y"
sleep 1
xdotool search --onlyvisible --name "^$TITLE\$" >/dev/null || e2e_fail "Go Tray hid the window"
state=$(xprop -id "$win" _NET_WM_STATE)
[[ "$state" != *_NET_WM_STATE_HIDDEN* ]] || e2e_fail "Go Tray minimised the window: $state"
e2e_screenshot after-go-tray.png >/dev/null
e2e_log "Go Tray left the window shown ($state)"
e2e_app_running || e2e_fail "the program ended"
