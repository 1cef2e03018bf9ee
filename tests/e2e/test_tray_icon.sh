#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The tray icon under an XEmbed tray host (trayer): the icon is docked with
# its tooltip; a press opens the menu at (W - 150, H - 70) placed on the
# screen; Go Tray hides the window while the sweep keeps sounding; Show WIN
# brings it back with the saved parameters reloaded; Exit from the tray menu
# silences a tone of Duration -1 and ends the program, taking the icon away.
# Without the skin a right press opens the system's modal menu at that point
# and, once it is closed, again at the pointer.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_session "$0" "$@"
e2e_init tray_icon

readonly TITLE="Ondrava 2.0"
# Places in the skinned window (frame 4, caption 24) of our skin's layout.
readonly GO_TRAY_X=333 GO_TRAY_Y=77
readonly TIME_BOX_X=240 TIME_BOX_Y=122

write_ini() { # write_ini DIR TIME VALUE DURATION
  printf '[Ondrava2]\r\nTIME CHANGE=%s\r\nVALUE CHANGE=%s\r\nDURATION=%s\r\n' "$2" "$3" "$4" >"$1/TORVEK.INI"
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Prints "ID X Y W H" of the program's tray icon window docked in trayer.
find_tray_icon() {
  local trayer tx ty tw th id x y w h
  trayer=$(xdotool search --onlyvisible --class Trayer | head -n 1)
  read -r tx ty tw th < <(xwininfo -id "$trayer" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
  for id in $(xdotool search --pid "$E2E_APP_PID" 2>/dev/null); do
    read -r x y w h < <(xwininfo -id "$id" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
      /Width:/ {w=$2} /Height:/ {h=$2} /Map State/ {m=$3} END {if (m == "IsViewable") print x, y, w, h}')
    [[ -n "${x:-}" ]] || continue
    if ((x >= tx && y >= ty && x + w <= tx + tw && y + h <= ty + th)); then
      echo "$id $x $y $w $h"
      return 0
    fi
  done
  return 1
}
wait_tray_icon() {
  local i
  for ((i = 0; i < 100; i++)); do
    find_tray_icon && return 0
    sleep 0.1
  done
  e2e_fail "no icon of the program docked in trayer"
}
# Prints "ID X Y W H" of the first visible pop-up (override-redirect) window
# of the program of the kind KIND: TOOLTIP, or MENU (any other pop-up; Qt
# does not always mark its menus as such).
find_typed_window() {
  local kind=$1 id info tooltip
  # Pop-ups carry the program's class but not always its pid.
  for id in $(program_windows); do
    [[ "$((id))" != "$((${ICON_ID:-0}))" ]] || continue # the docked icon itself
    info=$(xwininfo -id "$id")
    grep -q "Override Redirect State: yes" <<<"$info" || continue
    tooltip=no
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP && tooltip=yes
    if [[ ($kind == TOOLTIP && $tooltip == yes) || ($kind == MENU && $tooltip == no) ]]; then
      echo "$id $(awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}' <<<"$info")"
      return 0
    fi
  done
  return 1
}
wait_typed_window() {
  local i
  for ((i = 0; i < 40; i++)); do
    find_typed_window "$1" && return 0
    sleep 0.1
  done
  e2e_fail "no $1 window of the program appeared"
}
program_windows() {
  { xdotool search --onlyvisible --pid "$E2E_APP_PID" 2>/dev/null
    xdotool search --onlyvisible --classname '^ondrava$' 2>/dev/null; } | sort -u
}
press_icon() { # press_icon BUTTON
  local id x y w h
  read -r id x y w h < <(wait_tray_icon)
  ICON_ID=$id
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) click "$1"
}
# choose_from_menu first|last: opens the tray menu with a left press and
# clicks its first item (Show WIN) or its last (Exit).
choose_from_menu() {
  local menu mx my mw mh y
  press_icon 1
  read -r menu mx my mw mh < <(wait_typed_window MENU)
  if [[ $1 == first ]]; then y=$((my + 15)); else y=$((my + mh - 15)); fi
  xdotool mousemove $((mx + mw / 2)) "$y"
  sleep 0.2
  xdotool click 1
  CLICKED_AT=$(now_ms)
}
window_visible() { xdotool search --onlyvisible --name "^$TITLE\$" >/dev/null 2>&1; }

# ---- icon, tooltip and menu ----
workdir=$(e2e_make_workdir tray)
write_ini "$workdir" 300 100 150
e2e_start_app "$workdir"
win=$(e2e_wait_window "$TITLE")
read -r icon ix iy iw ih < <(wait_tray_icon)
e2e_log "tray icon $icon at $ix,$iy (${iw}x$ih)"
ICON_ID=$icon

xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2))
sleep 0.3
xdotool mousemove $((ix + iw / 2 - 1)) $((iy + ih / 2))
read -r tip tx ty tw th < <(wait_typed_window TOOLTIP)
e2e_screenshot tooltip.png >/dev/null
e2e_log "tooltip window ${tw}x$th at $tx,$ty"
# The tooltip is a line of text about the width of "Ondrava 2.0".
((tw > 40 && tw < 200)) || e2e_fail "tooltip width $tw does not fit \"Ondrava 2.0\""

press_icon 1
read -r menu mx my mw mh < <(wait_typed_window MENU)
ex=874 ey=698 # W - 150, H - 70 on the 1024 x 768 screen
((ex + mw > 1024)) && ex=$((ex - mw))
((ey + mh > 768)) && ey=$((ey - mh))
((mx == ex && my == ey)) || e2e_fail "menu ${mw}x$mh at $mx,$my, expected $ex,$ey"
e2e_log "left press: menu ${mw}x$mh at $mx,$my"
e2e_screenshot tray-menu.png >/dev/null
xdotool key Escape
sleep 0.3

# A right press leaves one menu open, at the pointer.
xdotool mousemove 500 400
press_icon 3
sleep 0.5
count=0
for id in $(program_windows); do
  [[ "$((id))" != "$((ICON_ID))" ]] || continue
  xwininfo -id "$id" | grep -q "Override Redirect State: yes" || continue
  xprop -id "$id" _NET_WM_WINDOW_TYPE | grep -q TOOLTIP || count=$((count + 1))
done
read -r menu mx my mw mh < <(wait_typed_window MENU)
((count == 1)) || e2e_fail "$count menus open after a right press"
px=$((ix + iw / 2)) py=$((iy + ih / 2))
((px + mw > 1024)) && px=$((px - mw))
((py + mh > 768)) && py=$((py - mh))
((mx == px && my == py)) || e2e_fail "right press: menu at $mx,$my, expected $px,$py at the pointer"
e2e_log "right press: one menu, at $mx,$my"
xdotool key Escape
sleep 0.3

# ---- Go Tray while the sweep runs, Show WIN reloads the saved parameters ----
e2e_key "$win" alt+p # the Run button's caption reads "Sto&p" while stopped
sleep 0.5
e2e_click "$win" "$TIME_BOX_X" "$TIME_BOX_Y" 1
xdotool key --clearmodifiers ctrl+a
xdotool type "777"
sleep 0.3
e2e_screenshot typed.png "$win" >/dev/null
e2e_click "$win" "$GO_TRAY_X" "$GO_TRAY_Y"
for ((i = 0; i < 30; i++)); do window_visible || break; sleep 0.1; done
window_visible && e2e_fail "the window is still visible after Go Tray"
find_tray_icon >/dev/null || e2e_fail "the icon went away with the window"
e2e_start_recording hidden.wav
sleep 2.5
e2e_stop_recording >/dev/null
tones=$(e2e_scan "$E2E_OUT/hidden.wav" --min-ms 50)
n=$(grep -c . <<<"$tones" || true)
((n >= 4)) || e2e_fail "only $n tones while hidden: ${tones:-none}"
e2e_log "$n tones while hidden"
awk '{print $3}' <<<"$tones" | sort -n | awk 'NR == 1 && $1 < 15050 {exit 1}' ||
  e2e_fail "the sweep did not move while hidden: $tones"

choose_from_menu first
# The sweep holds the interface for most of each interval; a click that lands
# while the menu is still being set up is lost, and a user would press again.
for ((i = 0; i < 80; i++)); do window_visible && break; sleep 0.1; done
if ! window_visible; then
  e2e_log "Show WIN: no window after 8 s, choosing it once more"
  xdotool key Escape
  choose_from_menu first
fi
win=$(e2e_wait_window "$TITLE")
e2e_log "Show WIN: window back"
e2e_screenshot shown-again.png "$win" >/dev/null
e2e_key "$win" alt+s # saves what the boxes hold now
sleep 0.5
xdotool key Return # closes the confirmation
sleep 0.3
grep -q "TIME CHANGE=300" "$workdir/TORVEK.INI" ||
  e2e_fail "the typed, unsaved 777 was not replaced by the saved 300: $(tr -d '\r' <"$workdir/TORVEK.INI")"
e2e_log "saved parameters reloaded by Show WIN"
e2e_stop_app

# ---- Exit from the tray menu while a tone of Duration -1 sounds ----
workdir=$(e2e_make_workdir exit)
write_ini "$workdir" 400 100 -1
e2e_start_app "$workdir"
win=$(e2e_wait_window "$TITLE")
wait_tray_icon >/dev/null
e2e_start_recording exit.wav
rec_start=$(now_ms)
e2e_key "$win" alt+p
sleep 1.5
e2e_click "$win" "$GO_TRAY_X" "$GO_TRAY_Y"
sleep 0.5
choose_from_menu last
exit_at=$((CLICKED_AT - rec_start))
pid=$E2E_APP_PID
for ((i = 0; i < 50; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && e2e_fail "the program did not end after Exit"
E2E_APP_PID=""
wait "$pid" 2>/dev/null || true
sleep 1
e2e_stop_recording >/dev/null
tones=$(e2e_scan "$E2E_OUT/exit.wav")
[[ -n "$tones" ]] || e2e_fail "no tone sounded before Exit"
last_end=$(tail -n 1 <<<"$tones" | awk '{print int($2)}')
e2e_log "tone ended at ${last_end} ms, Exit chosen at ${exit_at} ms"
((last_end > exit_at - 300)) || e2e_fail "the tone stopped before Exit (at $last_end ms)"
((last_end < exit_at + 400)) || e2e_fail "the tone went on after Exit (until $last_end ms)"
trayer=$(xdotool search --onlyvisible --class Trayer | head -n 1)
e2e_log "program ended; trayer window $trayer remains"

# ---- without the skin: a right press opens the system's modal menu twice ----
# First at the fixed point; once that menu is closed, again at the pointer.
noskin="$E2E_OUT/noskin"
mkdir -p "$noskin"
cp "$ONDRAVA_EXE" "$noskin/ondrava" # no skin/neworg.ksp beside this copy
workdir=$(e2e_make_workdir noskin)
ONDRAVA_EXE=$noskin/ondrava e2e_start_app "$workdir"
win=$(e2e_wait_window "$TITLE")
read -r icon ix iy iw ih < <(wait_tray_icon)
xdotool mousemove 500 400
press_icon 3
read -r menu mx my mw mh < <(wait_typed_window MENU)
ex=874 ey=698
((ex + mw > 1024)) && ex=$((ex - mw))
((ey + mh > 768)) && ey=$((ey - mh))
((mx == ex && my == ey)) || e2e_fail "no skin, right press: first menu at $mx,$my, expected $ex,$ey"
e2e_log "no skin, right press: first menu at $mx,$my"
xdotool key Escape
px=$((ix + iw / 2)) py=$((iy + ih / 2))
((px + mw > 1024)) && px=$((px - mw))
((py + mh > 768)) && py=$((py - mh))
for ((i = 0; i < 40; i++)); do
  read -r _ mx my mw mh < <(find_typed_window MENU) || true
  [[ "${mx:-}" == "$px" && "${my:-}" == "$py" ]] && break
  sleep 0.1
done
[[ "${mx:-}" == "$px" && "${my:-}" == "$py" ]] ||
  e2e_fail "no skin: after the first menu closed, no menu at the pointer ($px,$py; last seen ${mx:-none},${my:-})"
e2e_log "no skin: then at the pointer, $mx,$my"
e2e_screenshot noskin-second-menu.png >/dev/null
xdotool key Escape
e2e_stop_app
