#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One copy, whatever the timing: two copies started at the same instant leave
# one; a launch beside a copy that holds the bus name but does not answer
# (stopped with SIGSTOP) ends within 15 s with a non-zero status and a message
# naming that copy's process id, and starts no sweep of its own; a launch right
# after Exit starts afresh instead of handing over to the copy that is ending.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_session "$0" "$@"
e2e_init one_copy
: "${ONDRAVA_APP_ID:?the application id, set by ctest}"

readonly TITLE="Ondrava 2.0"
workdir=$(e2e_make_workdir one-copy)
launches=()

# launch NAME [ARGS...]: starts a copy beside the test's own, pid in $launched.
launch() {
  local name=$1
  shift
  (cd "$workdir" && exec "$ONDRAVA_EXE" "$@") >"$E2E_OUT/$name.stdout" 2>"$E2E_OUT/$name.stderr" </dev/null &
  launched=$!
  launches+=("$launched")
}
alive() { kill -0 "$1" 2>/dev/null; }
holder() { busctl --user status "$ONDRAVA_APP_ID" 2>/dev/null | sed -n 's/^PID=//p'; }
windows() { xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null | wc -l; }
end_all() {
  local pid
  for pid in "${launches[@]}"; do
    kill -CONT "$pid" 2>/dev/null || true
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${launches[@]}"; do wait "$pid" 2>/dev/null || true; done
  launches=()
  return 0
}
trap 'end_all; e2e_cleanup' EXIT

# ---- two copies started at the same instant leave one ----
launch a
a=$launched
launch b
b=$launched
for ((i = 0; i < 200; i++)); do
  { alive "$a" && alive "$b"; } || break
  sleep 0.1
done
if alive "$a"; then first=$a other=$b; else first=$b other=$a; fi
alive "$first" || e2e_fail "neither of two copies started at once kept running"
alive "$other" && e2e_fail "two copies started at once both still run after 20 s"
wait "$other" || e2e_fail "the copy that handed over ended with status $?: $(cat "$E2E_OUT"/[ab].stderr)"
e2e_wait_window "$TITLE" >/dev/null
[[ "$(holder)" == "$first" ]] || e2e_fail "the bus name is held by $(holder), not by the copy that runs ($first)"
(($(windows) == 1)) || e2e_fail "$(windows) windows after two copies started at once"
e2e_log "two copies started at once: pid $first runs, pid $other handed over and ended"

# ---- beside a copy that does not answer ----
kill -STOP "$first"
started_ns=$(date +%s%N)
launch beside
beside=$launched
for ((i = 0; i < 200; i++)); do
  alive "$beside" || break
  sleep 0.1
done
alive "$beside" && e2e_fail "a launch beside a stopped copy still runs after 20 s"
set +e
wait "$beside"
status=$?
set -e
took_ms=$((($(date +%s%N) - started_ns) / 1000000))
e2e_log "beside a stopped copy the launch ended after $took_ms ms with status $status"
((status != 0)) || e2e_fail "a launch beside a stopped copy ended with status 0"
grep -q "process $first" "$E2E_OUT/beside.stderr" ||
  e2e_fail "the launch beside a stopped copy does not name pid $first: $(cat "$E2E_OUT/beside.stderr")"
((took_ms <= 15000)) || e2e_fail "the launch beside a stopped copy took $took_ms ms to end, more than 15 s"
kill -CONT "$first"
[[ "$(holder)" == "$first" ]] || e2e_fail "after the stopped copy went on, the name is held by $(holder)"
e2e_log "it said: $(head -n 1 "$E2E_OUT/beside.stderr")"

# ---- a launch right after Exit starts afresh ----
win=$(e2e_wait_window "$TITLE")
e2e_key "$win" alt+x
launch after-exit
after=$launched
for ((i = 0; i < 200; i++)); do
  alive "$first" || break
  sleep 0.1
done
alive "$first" && e2e_fail "the copy told to Exit still runs after 20 s"
for ((i = 0; i < 200; i++)); do
  [[ "$(holder)" == "$after" ]] && break
  alive "$after" || break
  sleep 0.1
done
alive "$after" || e2e_fail "the launch right after Exit ended: $(cat "$E2E_OUT/after-exit.stderr")"
[[ "$(holder)" == "$after" ]] || e2e_fail "the launch right after Exit does not hold the bus name"
e2e_wait_window "$TITLE" >/dev/null
e2e_log "a launch right after Exit started afresh (pid $after)"
end_all
