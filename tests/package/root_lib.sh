# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Debian roots made from Debian's archive, for the package tests and the
# Debian 13 stage (sourced; needs root):
#   root_tarball RELEASE CACHE_DIR    the bare root of RELEASE (mmdebstrap, variant
#                                     apt: the Essential set and apt), made once
#                                     and kept as CACHE_DIR/RELEASE.tar; prints its path
#   root_open TARBALL DIR [BIND...]   unpacks it into DIR (which must not exist)
#                                     and mounts /proc, /sys and /dev in it; each
#                                     BIND "HOST_DIR:DIR_IN_ROOT" is bound in too
#   root_run DIR CMD...               runs CMD in DIR as root, with a plain environment
#   root_close DIR                    ends what still runs in DIR, unmounts all under
#                                     it and removes it, but only once nothing is
#                                     mounted under it any more (else it fails)
# A caller runs root_close from its EXIT trap, so a failure leaves nothing
# mounted behind.

readonly ROOT_MIRROR=${ONDRAVA_DEBIAN_MIRROR:-http://deb.debian.org/debian}

root_log() { printf '[root %s] %s\n' "$(date +%T)" "$*" >&2; }

root_tarball() {
  local release=$1 cache=$2 tarball
  tarball=$cache/$release.tar
  mkdir -p "$cache"
  # A root a week old is made afresh: apt would otherwise fetch most of the
  # archive's updates into every root made from it.
  if [[ ! -s "$tarball" || -n $(find "$tarball" -mtime +7) ]]; then
    root_log "making the bare $release root with mmdebstrap ($tarball)"
    mmdebstrap --quiet --variant=apt --format=tar "$release" "$cache/$release.new.tar" "$ROOT_MIRROR" >&2
    mv -T "$cache/$release.new.tar" "$tarball"
  fi
  echo "$tarball"
}

# The mount points under DIR, deepest first.
root_mounts() {
  local dir
  dir=$(realpath -m "$1")
  awk -v dir="$dir/" 'index($5, dir) == 1 { print $5 }' /proc/self/mountinfo | sort -r
}

root_open() {
  local tarball=$1 dir=$2 bind host inside
  shift 2
  [[ ! -e "$dir" ]] || {
    root_log "$dir is there already"
    return 1
  }
  mkdir -p "$dir"
  tar -C "$dir" -xf "$tarball"
  cp /etc/resolv.conf "$dir/etc/resolv.conf"
  mount -t proc proc "$dir/proc"
  local tree
  for tree in sys dev; do
    mount --rbind "/$tree" "$dir/$tree"
    # Unmounting in the root must not unmount the host's own.
    mount --make-rslave "$dir/$tree"
  done
  for bind in "$@"; do
    host=${bind%%:*} inside=${bind#*:}
    mkdir -p "$host" "$dir/$inside"
    mount --bind "$host" "$dir/$inside"
  done
}

root_run() {
  local dir=$1
  shift
  chroot "$dir" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM=dumb DEBIAN_FRONTEND=noninteractive "$@"
}

# Processes whose root is DIR (what a test left running in it).
root_processes() {
  local dir proc
  dir=$(realpath -m "$1")
  for proc in /proc/[0-9]*; do
    [[ "$(readlink "$proc/root" 2>/dev/null)" == "$dir" ]] && echo "${proc#/proc/}"
  done
  return 0
}

root_close() {
  local dir=$1 pids mount left
  [[ -d "$dir" ]] || return 0
  mapfile -t pids < <(root_processes "$dir")
  if ((${#pids[@]})); then
    kill -TERM "${pids[@]}" 2>/dev/null || true
    sleep 2
    mapfile -t pids < <(root_processes "$dir")
    ((${#pids[@]} == 0)) || kill -KILL "${pids[@]}" 2>/dev/null || true
    sleep 0.5
  fi
  while read -r mount; do
    umount -R "$mount" 2>/dev/null || true
  done < <(root_mounts "$dir")
  left=$(root_mounts "$dir")
  if [[ -n "$left" ]]; then
    root_log "still mounted, $dir is kept: $left"
    return 1
  fi
  rm -rf --one-file-system "$dir"
}
