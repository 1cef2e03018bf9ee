#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs CMD inside a throw-away headless desktop and returns CMD's exit code:
#   a D-Bus session bus of its own, Xvfb (own display number and cookie),
#   openbox, a tray host and a private sound server whose default sink is a
#   null sink at 48000 Hz (or ONDRAVA_SINK_RATE).
# ONDRAVA_TRAY_HOST picks the tray host: xembed (default; trayer), sni
# (xfce4-panel, a StatusNotifierItem host, with a task list) or none.
# ONDRAVA_SOUND_SERVER picks the sound server: pulseaudio (default) or
# pipewire (PipeWire, WirePlumber and pipewire-pulse: the same libpulse
# clients, parec and pactl work unchanged); ONDRAVA_PIPEWIRE_QUANTUM=N forces
# PipeWire's block size to N frames. ONDRAVA_SINK_RATE=R makes the null sink
# run at R Hz instead of 48000 (on PipeWire the whole graph is forced to R,
# clock.force-rate, as a desktop whose device runs at R): streams at another
# rate are resampled by the server, and lib.sh records at R.
# Everything started here is stopped again when the script ends, whatever the
# reason. Inside such a session already (ONDRAVA_HEADLESS_SESSION=1) with the
# same sound server it just runs CMD, so test scripts can wrap themselves
# unconditionally; a different sound server asked for starts a new session.
#
# usage: headless-session.sh CMD [ARGS...]
#
# shellcheck disable=SC2317  # functions called through traps and wait_until
set -euo pipefail

if [[ $# -eq 0 ]]; then
  echo "usage: $0 CMD [ARGS...]" >&2
  exit 2
fi
# What the session plays on, e.g. "pulseaudio" or "pipewire:1024@44100";
# lib.sh computes the same to tell whether a session fits.
SOUND_SERVER=${ONDRAVA_SOUND_SERVER:-pulseaudio}
QUANTUM=${ONDRAVA_PIPEWIRE_QUANTUM:-}
SINK_RATE=${ONDRAVA_SINK_RATE:-48000}
case "$SOUND_SERVER" in
  pulseaudio) SESSION_SOUND=pulseaudio sound_tools=(pulseaudio pactl) ;;
  pipewire)
    SESSION_SOUND="pipewire${QUANTUM:+:$QUANTUM}"
    sound_tools=(pipewire wireplumber pipewire-pulse pw-metadata pactl)
    ;;
  *)
    echo "headless-session: ONDRAVA_SOUND_SERVER must be pulseaudio or pipewire, not '$SOUND_SERVER'" >&2
    exit 2
    ;;
esac
if [[ -n "$QUANTUM" && ! "$QUANTUM" =~ ^[1-9][0-9]*$ ]]; then
  echo "headless-session: ONDRAVA_PIPEWIRE_QUANTUM must be a number of frames, not '$QUANTUM'" >&2
  exit 2
fi
if [[ ! "$SINK_RATE" =~ ^[1-9][0-9]{3,5}$ ]]; then
  echo "headless-session: ONDRAVA_SINK_RATE must be a rate in Hz, not '$SINK_RATE'" >&2
  exit 2
fi
# A sink at another rate than 48000 is part of what the session plays on.
[[ "$SINK_RATE" == 48000 ]] || SESSION_SOUND+="@$SINK_RATE"
if [[ "${ONDRAVA_HEADLESS_SESSION:-}" == 1 && "${ONDRAVA_SESSION_SOUND:-pulseaudio}" == "$SESSION_SOUND" ]]; then
  exec "$@"
fi
unset ONDRAVA_HEADLESS_SESSION

for tool in dbus-daemon Xvfb xauth mcookie xdpyinfo xprop openbox trayer xdotool "${sound_tools[@]}"; do
  if ! command -v "$tool" >/dev/null; then
    echo "headless-session: '$tool' is not installed" >&2
    exit 2
  fi
done

readonly SINK_NAME=ondrava_test
readonly SCREEN="1024x768x24"
readonly FIRST_DISPLAY=90
readonly LAST_DISPLAY=189

# Folders of sessions that were killed outright (SIGKILL, e.g. a ctest
# timeout) cannot clean up after themselves; their services died with them.
remove_stale_sessions() {
  local dir owner
  for dir in "${TMPDIR:-/tmp}"/ondrava-session.*; do
    [[ -f "$dir/owner.pid" ]] || continue
    owner=$(<"$dir/owner.pid")
    kill -0 "$owner" 2>/dev/null || rm -rf "$dir"
  done
}
remove_stale_sessions

SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/ondrava-session.XXXXXX")
echo $$ >"$SESSION_DIR/owner.pid"
LOG_DIR="$SESSION_DIR/logs"
mkdir -p "$LOG_DIR"

cmd_pid="" dbus_pid="" xvfb_pid="" openbox_pid="" trayer_pid="" pulse_pid=""
panel_pid="" xfconf_pid=""
pipewire_pid="" wireplumber_pid="" pipewire_pulse_pid=""
failed_to_start=0

# Asks a process to stop, waits a little, then forces it.
stop_process() {
  local pid=$1
  [[ -n "$pid" ]] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  local i
  for ((i = 0; i < 50; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

print_logs() {
  local f
  for f in "$LOG_DIR"/*.log; do
    [[ -s "$f" ]] || continue
    echo "----- $(basename "$f") -----" >&2
    tail -n 40 "$f" >&2
  done
}

cleanup() {
  local rc=$?
  trap - EXIT INT TERM HUP
  set +e
  # The command first (only still running when we were interrupted), then
  # the clients (they would otherwise log lost connections), servers last.
  stop_process "$cmd_pid"
  stop_process "$trayer_pid"
  stop_process "$panel_pid"
  stop_process "$xfconf_pid"
  stop_process "$openbox_pid"
  stop_process "$pulse_pid"
  stop_process "$pipewire_pulse_pid"
  stop_process "$wireplumber_pid"
  stop_process "$pipewire_pid"
  stop_process "$xvfb_pid"
  stop_process "$dbus_pid"
  if ((failed_to_start)); then
    echo "headless-session: could not start the session; service logs:" >&2
    print_logs
    rc=3
  elif ((rc != 0)); then
    echo "headless-session: command failed with exit code $rc; service logs:" >&2
    print_logs
  fi
  rm -rf "$SESSION_DIR"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Polls CONDITION (a command) every 0.1 s for up to SECONDS; fails early when
# the watched pid has died, since then the condition can never come true.
wait_until() {
  local what=$1 pid=$2 seconds=$3
  shift 3
  local i
  for ((i = 0; i < seconds * 10; i++)); do
    if "$@" >/dev/null 2>&1; then
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "headless-session: $what exited during start-up" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "headless-session: $what did not come up within ${seconds}s" >&2
  return 1
}

# A display is taken while its lock file names a live process. A lock or
# socket left behind by a killed server does not count: Xvfb replaces both.
display_taken() {
  local lock="/tmp/.X$1-lock" owner
  [[ -e "$lock" ]] || return 1
  owner=$(tr -d ' ' <"$lock" 2>/dev/null || true)
  [[ -n "$owner" ]] && kill -0 "$owner" 2>/dev/null
}

# A bus of the session's own: on a desktop, services would otherwise meet on
# the user's bus (or one that dbus-x11 autolaunches on the display) and clash
# with the desktop's own, e.g. over the name org.PulseAudio1.
start_dbus() {
  local address_file="$SESSION_DIR/bus-address"
  dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$address_file" \
    >"$LOG_DIR/dbus.log" 2>&1 &
  dbus_pid=$!
  wait_until dbus-daemon "$dbus_pid" 10 test -s "$address_file"
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$address_file")
  export DBUS_SESSION_BUS_ADDRESS
}

start_xvfb() {
  export XAUTHORITY="$SESSION_DIR/Xauthority"
  : >"$XAUTHORITY"
  local cookie n
  cookie=$(mcookie)
  for ((n = FIRST_DISPLAY; n <= LAST_DISPLAY; n++)); do
    display_taken "$n" && continue
    xauth -q -f "$XAUTHORITY" add ":$n" . "$cookie"
    # -noreset: otherwise the server resets when the probing xdpyinfo
    # disconnects, and a client connecting during the reset is refused.
    Xvfb ":$n" -screen 0 "$SCREEN" -nolisten tcp -noreset -auth "$XAUTHORITY" \
      >"$LOG_DIR/xvfb.log" 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    if wait_until Xvfb "$xvfb_pid" 10 xdpyinfo; then
      return 0
    fi
    # Another session may have grabbed the same number meanwhile: try the next.
    stop_process "$xvfb_pid"
    xvfb_pid=""
    mv "$LOG_DIR/xvfb.log" "$LOG_DIR/xvfb-failed-$n.log"
  done
  echo "headless-session: no free X display in :$FIRST_DISPLAY..:$LAST_DISPLAY" >&2
  return 1
}

wm_running() {
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'
}

start_openbox() {
  openbox --sm-disable >"$LOG_DIR/openbox.log" 2>&1 &
  openbox_pid=$!
  wait_until openbox "$openbox_pid" 10 wm_running
}

start_trayer() {
  trayer --edge bottom --align right --widthtype request --height 24 \
    --transparent false --expand true >"$LOG_DIR/trayer.log" 2>&1 &
  trayer_pid=$!
  # trayer takes the _NET_SYSTEM_TRAY_S0 selection right after creating its
  # windows, so the window showing up means tray icons can dock.
  wait_until trayer "$trayer_pid" 10 xdotool search --class Trayer
}

# xfce4-panel with its own settings: one panel along the top edge holding a
# task list, the notification area (XEmbed and StatusNotifierItem) and a clock.
# Ready once the panel's StatusNotifierWatcher is on the session bus.
start_xfce4_panel() {
  local config="$SESSION_DIR/xfce-config" xfconfd
  mkdir -p "$config/xfce4/xfconf/xfce-perchannel-xml"
  cp "$(dirname "${BASH_SOURCE[0]}")/xfce4-panel.xml" "$config/xfce4/xfconf/xfce-perchannel-xml/"
  # Started by hand so that it reads that folder (D-Bus activation would
  # start it with the bus's environment).
  xfconfd=$(find /usr/lib -path '*xfce4/xfconf/xfconfd' -type f 2>/dev/null | head -n 1)
  XDG_CONFIG_HOME="$config" "$xfconfd" >"$LOG_DIR/xfconfd.log" 2>&1 &
  xfconf_pid=$!
  wait_until xfconfd "$xfconf_pid" 10 busctl --user status org.xfce.Xfconf
  XDG_CONFIG_HOME="$config" xfce4-panel --disable-wm-check >"$LOG_DIR/xfce4-panel.log" 2>&1 &
  panel_pid=$!
  wait_until xfce4-panel "$panel_pid" 20 busctl --user status org.kde.StatusNotifierWatcher
}

start_tray_host() {
  case "${ONDRAVA_TRAY_HOST:-xembed}" in
    xembed) start_trayer ;;
    sni) start_xfce4_panel ;;
    none) ;;
    *) echo "headless-session: ONDRAVA_TRAY_HOST is xembed, sni or none" >&2; return 1 ;;
  esac
}

# The sound servers' sockets, for them and every client.
make_runtime_dir() {
  export XDG_RUNTIME_DIR="$SESSION_DIR/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
}

start_pulseaudio() {
  make_runtime_dir
  export PULSE_STATE_PATH="$SESSION_DIR/pulse-state"
  # Kept in the foreground of a background job (not --daemonize) so its pid is
  # ours: it is stopped by pid and dies with the process tree if we are killed.
  # Anonymous auth: clients need no cookie file shared with the server.
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit=yes \
    --log-target=stderr \
    -L "module-native-protocol-unix auth-anonymous=1" \
    -L "module-null-sink sink_name=$SINK_NAME rate=$SINK_RATE" \
    -L module-always-sink \
    >"$LOG_DIR/pulseaudio.log" 2>&1 &
  pulse_pid=$!
  wait_until pulseaudio "$pulse_pid" 15 pactl info
  pactl set-default-sink "$SINK_NAME"
  export ONDRAVA_TEST_SINK="$SINK_NAME"
}

# PipeWire's services read their settings and keep their state here, not in
# the user's folders; WirePlumber leaves the machine's sound cards (and
# cameras) to the desktop's own server and plays only on the null sink.
# Run in the background, exec makes the service itself the child whose pid
# is kept, so that stopping that pid stops the service, not a subshell.
pipewire_env() {
  exec env XDG_CONFIG_HOME="$SESSION_DIR/pipewire-config" XDG_STATE_HOME="$SESSION_DIR/pipewire-state" "$@"
}

start_pipewire() {
  make_runtime_dir
  local config="$SESSION_DIR/pipewire-config"
  mkdir -p "$config/wireplumber/main.lua.d" "$config/wireplumber/wireplumber.conf.d" "$SESSION_DIR/pipewire-state"
  # WirePlumber 0.4 reads Lua, 0.5 and later its own configuration format.
  printf '%s\n' "alsa_monitor.enabled = false" "v4l2_monitor.enabled = false" \
    "libcamera_monitor.enabled = false" >"$config/wireplumber/main.lua.d/60-headless.lua"
  printf '%s\n' "wireplumber.profiles = {" "  main = {" "    monitor.alsa = disabled" \
    "    monitor.alsa-midi = disabled" "    monitor.v4l2 = disabled" "    monitor.libcamera = disabled" \
    "    monitor.bluez = disabled" "  }" "}" >"$config/wireplumber/wireplumber.conf.d/60-headless.conf"
  pipewire_env pipewire >"$LOG_DIR/pipewire.log" 2>&1 &
  pipewire_pid=$!
  wait_until pipewire "$pipewire_pid" 10 test -S "$XDG_RUNTIME_DIR/pipewire-0"
}

start_wireplumber() {
  pipewire_env wireplumber >"$LOG_DIR/wireplumber.log" 2>&1 &
  wireplumber_pid=$!
}

# pipewire-pulse answers a moment before it takes modules: asked again until
# the sink is there.
null_sink_loaded() {
  pactl list short sinks | grep -qw "$SINK_NAME" ||
    pactl load-module module-null-sink "sink_name=$SINK_NAME" rate="$SINK_RATE" channels=2
}

# The null sink becomes the default once WirePlumber has taken the choice up.
default_sink_is_ours() {
  pactl set-default-sink "$SINK_NAME" && pactl info | grep -qx "Default Sink: $SINK_NAME"
}

start_pipewire_pulse() {
  pipewire_env pipewire-pulse >"$LOG_DIR/pipewire-pulse.log" 2>&1 &
  pipewire_pulse_pid=$!
  wait_until pipewire-pulse "$pipewire_pulse_pid" 10 pactl info
  wait_until "the null sink" "$pipewire_pulse_pid" 10 null_sink_loaded
  wait_until wireplumber "$wireplumber_pid" 10 default_sink_is_ours
  if [[ -n "$QUANTUM" ]]; then
    pw-metadata -n settings 0 clock.force-quantum "$QUANTUM" >/dev/null
  fi
  if [[ "$SINK_RATE" != 48000 ]]; then
    pw-metadata -n settings 0 clock.force-rate "$SINK_RATE" >/dev/null
  fi
  export ONDRAVA_TEST_SINK="$SINK_NAME"
}

start_sound_server() {
  if [[ "$SOUND_SERVER" == pipewire ]]; then
    start_pipewire
    start_wireplumber
    start_pipewire_pulse
  else
    start_pulseaudio
  fi
}

# Keep the session independent of whatever desktop this runs from.
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER PULSE_SINK PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR
export QT_QPA_PLATFORM=xcb

# Called outside any condition so that set -e stops at the first failing step.
failed_to_start=1
start_dbus
start_xvfb
start_openbox
start_tray_host
start_sound_server
failed_to_start=0

export ONDRAVA_HEADLESS_SESSION=1
export ONDRAVA_SESSION_SOUND="$SESSION_SOUND"
export ONDRAVA_SESSION_LOGS="$LOG_DIR"

# Run as a background job and waited for, so that a signal to this script is
# handled at once (bash defers traps while a foreground command runs) and
# the traps can stop CMD as well as the servers. Explicit stdin because
# background jobs would otherwise read from /dev/null.
"$@" <&0 &
cmd_pid=$!
set +e
wait "$cmd_pid"
rc=$?
cmd_pid=""
set -e
exit "$rc"
