#!/usr/bin/env bash
# The package's test inside a fresh Debian root (see scripts/test-package.sh), as root in /root:
#
#   installed.sh install   apt-get installs ./dist/zombies_*.deb; checks that it pulled only what
#                          the package declares (and what that declares), and no build tools; adds
#                          the ordinary user `player`; writes the desktop entry's command to
#                          ./desktop-exec
#   installed.sh purge     apt-get purges zombies; checks that it took every file, link and folder
#                          of the package away and left nothing new
set -euo pipefail
cd /root

# Every file and link of the machine but the changing state of the system and its tools, sorted.
files() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /run -o -path /root \
    -o -path /home -o -path /var/cache -o -path /var/log -o -path /var/lib/apt -o -path /var/lib/dpkg \) -prune \
    -o \( -type f -o -type l \) -print | LC_ALL=C sort
}
packages() { dpkg-query -W -f='${db:Status-Status} ${Package}\n' | sed -n 's/^installed //p' | LC_ALL=C sort; }

case $1 in
install)
  useradd --create-home --shell /bin/bash player
  packages >packages-before
  apt-get update -qq
  apt-get install -y -qq ./dist/zombies_*.deb >apt-install.log 2>&1 || { cat apt-install.log; exit 1; }
  packages >packages-after
  LC_ALL=C comm -13 packages-before packages-after >pulled
  kib=$(xargs dpkg-query -W -f='${Installed-Size}\n' <pulled | awk '{ s += $1 } END { print s }')
  echo "installed: $(wc -l <pulled) packages, $((kib / 1024)) MiB"
  # What the package declares, and what that declares in turn (Depends, Pre-Depends, Recommends):
  # every package the recursion visits, which it names at the start of a line.
  apt-cache depends --recurse --no-suggests --no-conflicts --no-breaks --no-replaces --no-enhances \
    zombies | grep -E '^[a-z0-9]' | LC_ALL=C sort -u >declared
  undeclared=$(LC_ALL=C comm -23 pulled declared)
  [ -z "$undeclared" ] || { echo "pulled but not declared: $undeclared" >&2; exit 1; }
  tools=$(grep -E -- '-dev$|-dbg$|^(gcc|g\+\+|cpp|clang|cmake|make|binutils|pkgconf|pkg-config|dpkg-dev|lintian)(-|$)' \
    pulled || true)
  [ -z "$tools" ] || { echo "installing the package pulled build tools: $tools" >&2; exit 1; }
  sed -n 's/^Exec=//p' /usr/share/applications/*.desktop | sed "s/ *%[fFuUdDnNickvm]//g" >desktop-exec
  echo "desktop entry's command: $(cat desktop-exec)"
  ;;
purge)
  # The package runs no script of its own as it is installed or removed, so its files are all
  # that it leaves on the machine: what dpkg lists for it.
  scripts=$(dpkg-deb --ctrl-tarfile dist/zombies_*.deb | tar -t | grep -Ev '^\./(control|md5sums)?$' || true)
  [ -z "$scripts" ] || { echo "the package has maintainer scripts: $scripts" >&2; exit 1; }
  dpkg-query -L zombies | LC_ALL=C sort >zombies-paths
  while read -r path; do
    [ -d "$path" ] && [ ! -L "$path" ] || echo "$path"
  done <zombies-paths >zombies-files
  files >files-installed
  apt-get purge -y -qq zombies >apt-purge.log 2>&1 || { cat apt-purge.log; exit 1; }
  ! dpkg-query -W -f='${db:Status-Status}\n' zombies 2>/dev/null | grep -qv '^not-installed$' ||
    { echo "zombies is still known to dpkg after its purge" >&2; exit 1; }
  files >files-purged
  appeared=$(LC_ALL=C comm -13 files-installed files-purged)
  [ -z "$appeared" ] || { echo "files that appeared as the package was purged: $appeared" >&2; exit 1; }
  # What the purge took away: the package's files, and the caches that other packages' triggers
  # had made of them (the icon theme's).
  LC_ALL=C comm -23 files-installed files-purged >removed
  kept=$(LC_ALL=C comm -13 removed zombies-files)
  [ -z "$kept" ] || { echo "files of the package that the purge did not remove: $kept" >&2; exit 1; }
  caches=$(LC_ALL=C comm -23 removed zombies-files | paste -sd ' ')
  left=()
  while read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    dpkg-query -S "$path" >/dev/null 2>&1 || left+=("$path")  # a folder another package holds stays
  done <zombies-paths
  [ ${#left[@]} -eq 0 ] || { echo "left by the purge: ${left[*]}" >&2; exit 1; }
  echo "purged: its $(wc -l <zombies-files) files and links and its folders gone, nothing new${caches:+; gone with them: $caches}"
  ;;
*)
  sed -n '2,10p' "$0" >&2
  exit 2
  ;;
esac
