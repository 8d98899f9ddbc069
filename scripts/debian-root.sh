#!/usr/bin/env bash
# Throwaway Debian roots, as fresh as a new machine: debootstrap's minimal Debian of a release,
# made once and copied for each use, with commands run inside as root in a private mount and PID
# namespace, so that every mount and process made inside ends with the command.
#
#   scripts/debian-root.sh make SUITE ROOT      ROOT: a fresh copy of SUITE (bookworm, trixie, ...)
#   scripts/debian-root.sh run ROOT 'COMMAND'   COMMAND (bash -c) inside ROOT, in /root, as root
#   scripts/debian-root.sh drop ROOT            ROOT removed
#
# Files go in and out through ROOT/root. The bases are kept in DEBIAN_ROOT_CACHE (default
# /var/tmp/zombies-debian-roots) and fetched from DEBIAN_MIRROR (default the host's first Debian
# archive, else deb.debian.org). Needs root, debootstrap and unshare; a chroot cannot make user
# namespaces.
set -euo pipefail

cache=${DEBIAN_ROOT_CACHE:-/var/tmp/zombies-debian-roots}

host_mirror() {
  sed -n 's/^URIs: *\([^ ]*\/debian\)$/\1/p; s/^deb \+\(\[[^]]*\] \+\)\?\([^ ]*\/debian\) .*/\2/p' \
    /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null | head -n 1 || true
}

make_base() {
  local suite=$1 base=$cache/$1 mirror
  mirror=${DEBIAN_MIRROR:-$(host_mirror)}
  mirror=${mirror:-http://deb.debian.org/debian}
  local recipe="v1 debootstrap --variant=minbase $suite $mirror; $suite-updates, $suite-security; no apt lists"
  [ -f "$base/complete" ] && [ "$(cat "$base/complete")" = "$recipe" ] && return
  echo "debian-root.sh: making the $suite base in $base (a minute or two)" >&2
  rm -rf --one-file-system "$base"
  mkdir -p "$base"
  debootstrap --variant=minbase "$suite" "$base/root" "$mirror" >"$base/debootstrap.log" 2>&1 ||
    { tail -n 20 "$base/debootstrap.log" >&2; echo "debian-root.sh: debootstrap failed" >&2; return 1; }
  local root=$base/root
  : >"$root/etc/apt/sources.list"
  {
    printf 'Types: deb\nURIs: %s\nSuites: %s %s-updates\nComponents: main\n' "$mirror" "$suite" "$suite"
    printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    case $mirror in
    */debian)
      printf '\nTypes: deb\nURIs: %s-security\nSuites: %s-security\nComponents: main\n' "$mirror" "$suite"
      printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' ;;
    esac
  } >"$root/etc/apt/sources.list.d/debian.sources"
  # As on a machine without init: package scripts start no services.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  rm -rf "$root"/var/lib/apt/lists/* "$root"/var/cache/apt/*.bin "$root"/var/cache/apt/archives/*.deb
  printf '%s\n' "$recipe" >"$base/complete"
}

command=${1:-}
case $command in
make)
  suite=$2 root=$3
  mkdir -p "$cache"
  exec 9>"$cache/lock"
  flock 9
  make_base "$suite"
  flock -u 9
  rm -rf --one-file-system "$root"
  cp -a "$cache/$suite/root" "$root"
  cp /etc/resolv.conf /etc/hosts "$root/etc/"
  ;;
run)
  root=$(readlink -f "$2")
  unshare --mount --pid --fork --kill-child --mount-proc --propagation private -- bash -c '
    set -e
    root=$1
    mount --bind /proc "$root/proc"
    mount --bind /sys "$root/sys"
    mount -o remount,bind,ro "$root/sys"
    mount --bind /dev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"
    mount -t tmpfs -o nosuid,nodev,mode=1777 shm "$root/dev/shm"
    mount -t tmpfs -o mode=1777 tmp "$root/tmp"
    exec chroot "$root" env -i HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      bash -c "cd /root && $2"' inner "$root" "$3"
  ;;
drop)
  root=$(readlink -f "$2")
  case $root in /|/var/tmp|/tmp|"$cache"*) echo "debian-root.sh: refusing to remove $root" >&2; exit 2 ;; esac
  rm -rf --one-file-system "$root"
  ;;
*)
  sed -n '5,7p' "$0" >&2
  exit 2
  ;;
esac
