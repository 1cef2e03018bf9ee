#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every caption stays legible under light and dark desktop styles, with the
# skin and without it: the window is shown under each style, the screen is
# saved, and each caption's box (found through the accessibility bus) is
# measured by caption_contrast.py: contrast at least 4.5:1. (That no caption
# is cut short is checked by the window's unit tests, from font metrics.)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_in_session "$0" "$@"
e2e_init styles

readonly TITLE="Ondrava 2.0"
readonly MEASURE="$E2E_LIB_DIR/caption_contrast.py" # Debian's Python, which has pyatspi

# The accessibility bus first, so the program finds it when it starts.
busctl --user call org.a11y.Bus /org/a11y/bus org.a11y.Bus GetAddress >/dev/null ||
  e2e_fail "no accessibility bus (at-spi2-core)"

# The program without its skin: a copy in a folder with no skin file.
noskin="$E2E_OUT/noskin"
mkdir -p "$noskin"
cp "$ONDRAVA_EXE" "$noskin/ondrava"

# check_style LABEL PROGRAM ENV=VALUE...
check_style() {
  local label=$1 program=$2
  shift 2
  local workdir win
  workdir=$(e2e_make_workdir "$label")
  ONDRAVA_EXE=$program e2e_start_app "$workdir" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
  win=$(e2e_wait_window "$TITLE")
  e2e_activate "$win"
  sleep 1.5 # the accessibility tree is announced after the window shows
  e2e_screenshot "$label.png" "$win" >/dev/null
  /usr/bin/python3 "$MEASURE" "$E2E_OUT/$label.png" "$TITLE" >"$E2E_OUT/$label.txt" ||
    e2e_fail "$label: could not measure the captions"
  e2e_stop_app
  local n worst
  n=$(grep -c . "$E2E_OUT/$label.txt" || true)
  ((n >= 16)) || e2e_fail "$label: only $n captions found: $(cat "$E2E_OUT/$label.txt")"
  worst=$(sort -n "$E2E_OUT/$label.txt" | head -n 1)
  e2e_log "$label: $n captions, lowest contrast: $worst"
  awk '$1 < 4.5' "$E2E_OUT/$label.txt" | grep . &&
    e2e_fail "$label: captions below 4.5:1 (see $label.png)"
  return 0
}

for skin in skin noskin; do
  program=$ONDRAVA_EXE
  [[ $skin == noskin ]] && program=$noskin/ondrava
  check_style "$skin-fusion" "$program" QT_STYLE_OVERRIDE=Fusion
  check_style "$skin-adwaita" "$program" QT_STYLE_OVERRIDE=Adwaita
  check_style "$skin-adwaita-dark" "$program" QT_STYLE_OVERRIDE=Adwaita-Dark
  check_style "$skin-gtk-dark" "$program" QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark
done
