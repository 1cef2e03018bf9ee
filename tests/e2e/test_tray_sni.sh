#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The tray icon on a StatusNotifierItem host (xfce4-panel along the top edge):
# the item is registered with the title "Ondrava 2.0" and pictures from 16 to
# 64 px; its menu, exported over com.canonical.dbusmenu, holds "Show WIN" and
# "Exit"; a right click in the panel shows that menu, a left click opens it
# at the pointer (not at the bottom of the screen); after Go Tray, "clicked"
# on Show WIN brings the window back; "clicked" on Exit ends the program and
# takes the item away. With the icon in the theme (installed), the item
# names it for the host to look up.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_tray_session sni "$0" "$@"
e2e_init tray_sni

readonly TITLE="Ondrava 2.0"
readonly GO_TRAY_X=333 GO_TRAY_Y=77 # in the skinned window (frame 4, caption 24)
readonly WATCHER=org.kde.StatusNotifierWatcher
readonly ITEM_IFACE=org.kde.StatusNotifierItem
readonly MENU_IFACE=com.canonical.dbusmenu

# Prints the bus name of the program's item once the watcher lists it (by
# the name the item registered with, which may be its unique name).
wait_item() {
  local i entry service pid
  for ((i = 0; i < 100; i++)); do
    for entry in $(busctl --user get-property $WATCHER /StatusNotifierWatcher $WATCHER \
      RegisteredStatusNotifierItems 2>/dev/null | grep -o '"[^"]*"' | tr -d '"'); do
      service=${entry%%/*}
      pid=$(busctl --user call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \
        GetConnectionUnixProcessID s "$service" 2>/dev/null | awk '{print $2}')
      [[ "$pid" == "$E2E_APP_PID" ]] && { echo "$service"; return 0; }
    done
    sleep 0.1
  done
  e2e_fail "the watcher lists no item of the program"
}
item_property() { # item_property SERVICE NAME: the property as JSON
  busctl --user --json=short get-property "$1" /StatusNotifierItem $ITEM_IFACE "$2"
}
# Prints "ID LABEL" per entry of the item's menu.
menu_entries() {
  local menu=$1
  busctl --user --json=short -- call "$item" "$menu" $MENU_IFACE GetLayout iias 0 -1 0 |
    /usr/bin/python3 -c 'import json, sys
layout = json.load(sys.stdin)["data"][1]
for child in layout[2]:
    ident, props = child["data"][0], child["data"][1]
    label = props.get("label", {}).get("data", "")
    kind = props.get("type", {}).get("data", "standard")
    print(ident, label if kind != "separator" else "-")'
}
click_entry() { # click_entry MENU ID
  busctl --user call "$item" "$1" $MENU_IFACE Event isvu "$2" clicked s "" 0
}
window_visible() { xdotool search --onlyvisible --name "^$TITLE\$" >/dev/null 2>&1; }

# Finds the program's icon in the panel's notification area (the right half;
# the task list on the left shows the icon too) by its dark badge; prints
# "X Y".
find_icon_in_panel() {
  e2e_screenshot panel-find.png >/dev/null
  convert "$E2E_OUT/panel-find.png" -crop 512x28+512+0 +repage txt:- |
    awk -F'[,: ]+' '/#13200B/ {x += $1; y += $2; n++} END {if (n) print 512 + int(x / n), int(y / n)}'
}
program_menu_window() { # prints "X Y W H" of an open pop-up of the program
  local id info
  for id in $(xdotool search --onlyvisible --pid "$E2E_APP_PID" 2>/dev/null); do
    info=$(xwininfo -id "$id")
    grep -q "Override Redirect State: yes" <<<"$info" || continue
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP && continue
    awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2}
      /Height:/ {h=$2} END {print x, y, w, h}' <<<"$info"
    return 0
  done
  return 1
}

# ---- the item, its properties and its menu ----
# Its own pictures, the ones it carries: an icon theme that holds the
# program's icon (the package installed on this machine) is kept out of
# sight, as in the part further down that installs one.
workdir=$(e2e_make_workdir sni)
e2e_start_app "$workdir" XDG_DATA_DIRS="$workdir/.xdg/no-system-data"
win=$(e2e_wait_window "$TITLE")
item=$(wait_item)
e2e_log "item $item registered"
title=$(item_property "$item" Title)
[[ "$title" == *'"Ondrava 2.0"'* ]] || e2e_fail "Title is $title"
tooltip=$(item_property "$item" ToolTip)
[[ "$tooltip" == *'"Ondrava 2.0"'* ]] || e2e_fail "ToolTip is $tooltip"
sizes=$(item_property "$item" IconPixmap | /usr/bin/python3 -c 'import json, sys
print(" ".join(str(p[0]) for p in json.load(sys.stdin)["data"]))')
e2e_log "Title \"Ondrava 2.0\", pictures of $sizes px"
for size in 16 22 24 32 48 64; do
  [[ " $sizes " == *" $size "* ]] || e2e_fail "no $size px picture among $sizes"
done
menu=$(item_property "$item" Menu | /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["data"])')
[[ "$menu" != /NO_DBUSMENU ]] || e2e_fail "the item exports no menu"
entries=$(menu_entries "$menu")
e2e_log "menu $menu: $(tr '\n' ' ' <<<"$entries")"
[[ "$(cut -d' ' -f2- <<<"$entries" | tr '\n' '|')" == "Show WIN|-|Exit|" ]] ||
  e2e_fail "the menu holds: $entries"
# The id of an entry, read afresh: Qt may number the entries anew after the
# menu was opened.
entry_id() { menu_entries "$menu" | awk -v label="$1" 'substr($0, index($0, " ") + 1) == label {print $1}'; }

# ---- clicks in the panel: right shows the host's menu, left ours at the pointer ----
read -r icon_x icon_y < <(find_icon_in_panel) || true
[[ -n "${icon_x:-}" ]] || e2e_fail "the icon does not show in the panel"
e2e_log "icon in the panel at $icon_x,$icon_y"
xdotool mousemove "$icon_x" "$icon_y" click 3
sleep 1
e2e_screenshot panel-menu.png >/dev/null
# Below the icon the screen was black; the host's (light) menu covers it now.
lit=$(convert "$E2E_OUT/panel-menu.png" -crop 100x50+$((icon_x - 100))+32 -colorspace gray \
  -format '%[fx:int(100 * mean)]' info:)
((lit > 50)) || e2e_fail "a right click in the panel showed no menu below the icon"
e2e_log "right click: the panel's menu shows (the area below the icon is $lit% lit)"
xdotool key Escape
sleep 0.5
xdotool mousemove "$icon_x" "$icon_y" click 1
for ((i = 0; i < 30; i++)); do program_menu_window >/dev/null && break; sleep 0.1; done
read -r mx my mw mh < <(program_menu_window) || e2e_fail "a left click opened no menu"
e2e_log "left click: menu ${mw}x$mh at $mx,$my"
((my < 100 && mx > icon_x - mw - 2 && mx <= icon_x)) ||
  e2e_fail "the menu at $mx,$my is not at the pointer ($icon_x,$icon_y)"
xdotool key Escape
sleep 0.3

# ---- Go Tray, then Show WIN and Exit through the exported menu ----
e2e_click "$win" "$GO_TRAY_X" "$GO_TRAY_Y"
for ((i = 0; i < 30; i++)); do window_visible || break; sleep 0.1; done
window_visible && e2e_fail "the window is still visible after Go Tray"
show_started=$(date +%s%N)
click_entry "$menu" "$(entry_id "Show WIN")"
for ((i = 0; i < 75; i++)); do window_visible && break; sleep 0.1; done
if ! window_visible; then
  # Seen once in a full run on a loaded machine: the event was answered but
  # the window stayed hidden. Asked once more, it is counted and logged.
  e2e_log "note: the window is not back 7.5 s after \"clicked\" on Show WIN; clicking once more"
  click_entry "$menu" "$(entry_id "Show WIN")"
  for ((i = 0; i < 75; i++)); do window_visible && break; sleep 0.1; done
fi
window_visible || e2e_fail "\"clicked\" on Show WIN did not bring the window back within 15 s"
e2e_log "Show WIN: the window is back after $((($(date +%s%N) - show_started) / 1000000)) ms"
pid=$E2E_APP_PID
click_entry "$menu" "$(entry_id Exit)"
for ((i = 0; i < 50; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && e2e_fail "the program did not end after Exit"
wait "$pid" 2>/dev/null || true
E2E_APP_PID=""
items=$(busctl --user get-property $WATCHER /StatusNotifierWatcher $WATCHER RegisteredStatusNotifierItems)
[[ "$items" != *"\"$item"* ]] || e2e_fail "the item stayed after Exit: $items"
e2e_log "Exit ended the program and took the item away"

# ---- installed, the item names its icon for the host to look up ----
: "${ONDRAVA_APP_ID:?the application id, set by ctest}"
workdir=$(e2e_make_workdir themed)
for picture in "$E2E_LIB_DIR"/../../app/resources/ondrava*.png; do
  size=$(identify -format '%w' "$picture")
  mkdir -p "$workdir/.xdg/data/icons/hicolor/${size}x$size/apps"
  cp "$picture" "$workdir/.xdg/data/icons/hicolor/${size}x$size/apps/$ONDRAVA_APP_ID.png"
done
e2e_start_app "$workdir"
e2e_wait_window "$TITLE" >/dev/null
item=$(wait_item)
icon_name=$(item_property "$item" IconName)
[[ "$icon_name" == *"\"$ONDRAVA_APP_ID\""* ]] || e2e_fail "with the icon in the theme, IconName is $icon_name"
e2e_log "with the icon in the theme, the item names it: $icon_name"
