#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that are missing for a task:
#   packages.sh build | run | package | test
# Runs apt-get only when something is missing, so repeated runs are quick.
set -euo pipefail

build=(cmake g++ make pkg-config qt6-base-dev qt6-qpa-plugins libasound2-dev libpulse-dev libjpeg62-turbo-dev
       libsndfile1-dev libgtest-dev libgmock-dev fonts-thai-tlwg fonts-dejavu-core)
run=(libpulse0 libasound2 libsndfile1 pulseaudio-utils)
test=(clang clang-format libclang-rt-dev dbus-daemon xvfb xauth x11-utils x11-xserver-utils desktop-file-utils openbox trayer xdotool
      pulseaudio pulseaudio-utils sox libsox-fmt-pulse imagemagick procps
      python3 libasound2-plugins alsa-utils stress-ng
      xfce4-panel xfconf systemd weston qt6-wayland adwaita-qt6 qt6-gtk-platformtheme gnome-themes-extra
      at-spi2-core python3-pyatspi gir1.2-atspi-2.0
      python3-dbusmock libglib2.0-bin orca speech-dispatcher)
# The sound server of today's desktops: PipeWire 1.4 with its PulseAudio service.
pipewire=(pipewire pipewire-bin pipewire-pulse wireplumber)
pipewire_version=1.4
# The program's native PipeWire stream builds on 0.3.65 (Debian 12's own) and
# later; the headers must match the library installed (apt keeps the two at
# one version), so they come from wherever PipeWire comes from.
pipewire_dev=libpipewire-0.3-dev
# The Debian package: built, checked, and used as a desktop user would (also
# in a bare Debian root, which mmdebstrap makes).
package=(build-essential debhelper lintian appstream desktop-file-utils man-db libglib2.0-bin dbus-bin mmdebstrap)

wanted=("${build[@]}")
case "${1:-build}" in
  build) ;;
  run) wanted+=("${run[@]}") ;;
  package) wanted+=("${package[@]}") ;;
  test) wanted+=("${run[@]}" "${test[@]}" "${package[@]}") ;;
  *) echo "usage: $0 build|run|package|test" >&2; exit 2 ;;
esac

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
for p in "${wanted[@]}"; do
  installed "$p" || missing+=("$p")
done

# PipeWire older than 1.4 (Debian 12's own) is replaced by the one Debian
# builds for Debian 12 in bookworm-backports; newer releases carry 1.4 or later.
want_pipewire=0
if [[ "${1:-build}" == test ]]; then
  server=$(dpkg-query -W -f='${Version}' pipewire-bin 2>/dev/null || true)
  dpkg --compare-versions "${server:-0}" lt "$pipewire_version" && want_pipewire=1
  for p in "${pipewire[@]}"; do installed "$p" || want_pipewire=1; done
fi
# The headers are installed, or follow the library up, with PipeWire from
# bookworm-backports when that is where the library is or comes from.
want_pipewire_dev=$want_pipewire
installed "$pipewire_dev" || want_pipewire_dev=1
library=$(dpkg-query -W -f='${Version}' libpipewire-0.3-0 2>/dev/null || true)
dev_with_pipewire=$want_pipewire
dpkg --compare-versions "${library:-0}" ge 1.0 && dev_with_pipewire=1
if ((want_pipewire_dev && !dev_with_pipewire)); then
  missing+=("$pipewire_dev")
  want_pipewire_dev=0
fi
[[ ${#missing[@]} -eq 0 && $want_pipewire -eq 0 && $want_pipewire_dev -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
apt_install() {
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$@"
}
backports=()
if grep -qx 'VERSION_CODENAME=bookworm' /etc/os-release; then
  backports=(-t bookworm-backports)
  sources=/etc/apt/sources.list.d/bookworm-backports.sources
  if ((want_pipewire)) && ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "Adding Debian's bookworm-backports for PipeWire $pipewire_version ($sources)"
    printf '%s\n' "Types: deb" "URIs: http://deb.debian.org/debian" "Suites: bookworm-backports" \
      "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" | $sudo tee "$sources" >/dev/null
  fi
fi
with_pipewire=()
((want_pipewire)) && with_pipewire+=("${pipewire[@]}")
((want_pipewire_dev)) && with_pipewire+=("$pipewire_dev")
echo "Installing: ${missing[*]} ${with_pipewire[*]}"
$sudo apt-get update -qq
[[ ${#missing[@]} -eq 0 ]] || apt_install "${missing[@]}"
[[ ${#with_pipewire[@]} -eq 0 ]] || apt_install "${backports[@]}" "${with_pipewire[@]}"
