#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Awake while sweeping. logind is python3-dbusmock's on a system bus of the
# test's own: while the sweep runs the program holds a block inhibitor on
# sleep and idle, and lets it go at Stop, at Exit and when it is killed.
# After a resume (PrepareForSleep false) the sweep goes on. Without a system
# bus the program sweeps all the same and says so only in its debug log.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_session "$0" "$@"
e2e_init awake

readonly TITLE="Ondrava 2.0"
readonly AWAKE_LOG=QT_LOGGING_RULES=ondrava.awake.debug=true

e2e_start_logind
workdir=$(e2e_make_workdir awake)
printf '[Ondrava2]\r\nTIME CHANGE=200\r\nVALUE CHANGE=10\r\nDURATION=150\r\n' >"$workdir/TORVEK.INI"

# ---- held while sweeping, released at Stop ----
e2e_start_app "$workdir" "$AWAKE_LOG"
win=$(e2e_wait_window "$TITLE")
e2e_wait_inhibitors 0 "before the sweep"
e2e_key "$win" alt+p
e2e_wait_inhibitors 1 "while sweeping"
inhibitor=$(e2e_inhibitors)
[[ "$inhibitor" == "sleep:idle|Ondrava 2.0|"*"|block" ]] || e2e_fail "the inhibitor held is $inhibitor"
e2e_log "while sweeping logind lists: $inhibitor"
e2e_key "$win" alt+r
e2e_wait_inhibitors 0 "after Stop"
e2e_log "released at Stop"

# ---- a suspend and resume: the sweep goes on, still held ----
e2e_key "$win" alt+p
e2e_wait_inhibitors 1 "sweeping again"
emit_prepare_for_sleep() {
  busctl call --address="$DBUS_SYSTEM_BUS_ADDRESS" org.freedesktop.login1 /org/freedesktop/login1 \
    org.freedesktop.DBus.Mock EmitSignal sssav org.freedesktop.login1.Manager PrepareForSleep b 1 b "$1" ||
    e2e_fail "could not emit PrepareForSleep($1)"
}
emit_prepare_for_sleep true
emit_prepare_for_sleep false
e2e_start_recording after-resume.wav
sleep 2.5
e2e_stop_recording >/dev/null
grep -q "resumed from sleep while sweeping" "$E2E_APP_LOG.stderr" || e2e_fail "the program did not see the resume"
mapfile -t tones < <(e2e_scan "$E2E_OUT/after-resume.wav" --min-ms 50)
# One tick in 200 ms over the recording's length: a burst of made-up ticks
# would sound more, a sweep that stopped fewer.
recorded_ms=$(soxi -D "$E2E_OUT/after-resume.wav" | awk '{ printf "%d", $1 * 1000 }')
ticks=$((recorded_ms / 200))
((${#tones[@]} >= ticks - 3 && ${#tones[@]} <= ticks + 2)) ||
  e2e_fail "after the resume the sweep sounded ${#tones[@]} tones in $recorded_ms ms (about $ticks expected)"
e2e_wait_inhibitors 1 "after the resume"
e2e_log "after a resume the sweep went on (${#tones[@]} tones in $recorded_ms ms), the inhibitor still held"

# ---- released at Exit ----
e2e_key "$win" alt+x
for ((i = 0; i < 100; i++)); do e2e_app_running || break; sleep 0.1; done
e2e_app_running && e2e_fail "the program did not end at Exit"
wait "$E2E_APP_PID" || true
E2E_APP_PID=""
e2e_wait_inhibitors 0 "after Exit"
e2e_log "released at Exit"

# ---- released with the process ----
e2e_start_app "$workdir" "$AWAKE_LOG"
win=$(e2e_wait_window "$TITLE")
e2e_key "$win" alt+p
e2e_wait_inhibitors 1 "while sweeping"
kill -KILL "$E2E_APP_PID"
e2e_stop_app
e2e_wait_inhibitors 0 "after the program was killed"
e2e_log "released when the process ended"

# ---- no system bus: the sweep runs, the debug log says why nothing is held ----
e2e_start_app "$workdir" "$AWAKE_LOG" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$E2E_OUT/no-system-bus"
win=$(e2e_wait_window "$TITLE")
e2e_key "$win" alt+p
e2e_start_recording no-system-bus.wav
sleep 1.5
e2e_stop_recording >/dev/null
mapfile -t tones < <(e2e_scan "$E2E_OUT/no-system-bus.wav" --min-ms 50)
((${#tones[@]} >= 4)) || e2e_fail "without a system bus the sweep sounded ${#tones[@]} tones in 1.5 s"
grep -q "no system bus" "$E2E_APP_LOG.stderr" || e2e_fail "the debug log does not say the system bus is missing"
e2e_log "without a system bus the sweep ran (${#tones[@]} tones) and only the debug log noted it"
e2e_stop_app

# ---- the desktop portal's inhibitor, where a portal runs ----
# The portal is dbusmock's too, on the session bus: Inhibit answers with a
# request handle whose Close the program must call at Stop.
readonly REQUEST=/org/freedesktop/portal/desktop/request/1/ondrava
/usr/bin/python3 -m dbusmock org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
  org.freedesktop.portal.Inhibit >"$E2E_OUT/portal.log" 2>&1 &
portal_pid=$!
E2E_LOGIND_PIDS+=("$portal_pid") # stopped with logind
mock() { busctl --user --timeout=5 call org.freedesktop.portal.Desktop "$@"; }
for ((i = 0; i < 100; i++)); do
  mock /org/freedesktop/portal/desktop org.freedesktop.DBus.Mock GetCalls >/dev/null 2>&1 && break
  sleep 0.1
done
mock /org/freedesktop/portal/desktop org.freedesktop.DBus.Mock AddMethod sssss \
  org.freedesktop.portal.Inhibit Inhibit 'sua{sv}' o "ret = dbus.ObjectPath('$REQUEST')" >/dev/null
mock /org/freedesktop/portal/desktop org.freedesktop.DBus.Mock AddObject 'ssa{sv}a(ssss)' \
  "$REQUEST" org.freedesktop.portal.Request 0 1 Close '' '' '' >/dev/null
e2e_start_app "$workdir" "$AWAKE_LOG"
win=$(e2e_wait_window "$TITLE")
e2e_key "$win" alt+p
e2e_wait_inhibitors 1 "while sweeping beside a portal"
calls() { mock "$1" org.freedesktop.DBus.Mock GetCalls; }
for ((i = 0; i < 150; i++)); do
  [[ "$(calls /org/freedesktop/portal/desktop)" == *'"Inhibit"'*' 12 '* ]] && break
  sleep 0.1
done
[[ "$(calls /org/freedesktop/portal/desktop)" == *'"Inhibit"'*' 12 '* ]] ||
  e2e_fail "no portal Inhibit of suspend and idle (flags 12): $(calls /org/freedesktop/portal/desktop)"
e2e_key "$win" alt+r
for ((i = 0; i < 150; i++)); do
  [[ "$(calls "$REQUEST")" == *'"Close"'* ]] && break
  sleep 0.1
done
[[ "$(calls "$REQUEST")" == *'"Close"'* ]] || e2e_fail "the portal's inhibitor was not closed at Stop"
e2e_wait_inhibitors 0 "after Stop beside a portal"
e2e_log "beside a portal: its Inhibit (suspend and idle) taken while sweeping, its request closed at Stop"
e2e_stop_app
