#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that are missing for a task:
#   packages.sh build | run | package | test
# Runs apt-get only when something is missing, so repeated runs are quick.
set -euo pipefail

build=(cmake g++ make pkg-config qt6-base-dev qt6-qpa-plugins libasound2-dev libpulse-dev libjpeg62-turbo-dev
       libsndfile1-dev libgtest-dev libgmock-dev fonts-thai-tlwg fonts-dejavu-core)
run=(libpulse0 libasound2 libsndfile1 pulseaudio-utils)
test=(clang clang-format libclang-rt-14-dev dbus-daemon xvfb xauth x11-utils x11-xserver-utils desktop-file-utils openbox trayer xdotool
      pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber sox libsox-fmt-pulse imagemagick procps
      python3 libasound2-plugins stress-ng
      xfce4-panel xfconf systemd weston qt6-wayland adwaita-qt6 qt6-gtk-platformtheme gnome-themes-extra
      at-spi2-core python3-pyatspi gir1.2-atspi-2.0)
# The Debian package: built, checked, and used as a desktop user would.
package=(build-essential debhelper lintian appstream desktop-file-utils man-db libglib2.0-bin dbus-bin)

wanted=("${build[@]}")
case "${1:-build}" in
  build) ;;
  run) wanted+=("${run[@]}") ;;
  package) wanted+=("${package[@]}") ;;
  test) wanted+=("${run[@]}" "${test[@]}" "${package[@]}") ;;
  *) echo "usage: $0 build|run|package|test" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
