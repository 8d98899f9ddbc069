#!/usr/bin/env bash
# The Debian package as a user gets it, on Debian 12 and 13 (SUITES, default "bookworm trixie"):
# for each, a fresh root builds the package from this checkout's last commit with the README's
# command (`scripts/install-deps.sh --package && scripts/package.sh`), and another fresh root that
# never saw the build installs ./dist/zombies_*.deb with apt-get (tests/package/installed.sh:
# only what the package declares comes), an ordinary user runs the desktop entry's command under
# an Xvfb of this machine (tests/package/play_installed.py: the sprite shows, nothing on standard
# error), and `apt-get purge zombies` leaves none of its files behind.
#
# Needs root, debootstrap, unshare and what `scripts/install-deps.sh --tests` installs; exits
# with 77 and the reason when this machine cannot make roots. The roots are made by
# scripts/debian-root.sh, their bases kept in /var/tmp/zombies-debian-roots; the packages built
# are kept in build-package-test/SUITE/.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

cannot() {
  echo "test-package.sh: skipped: $1" >&2
  exit 77
}
[ "$(id -u)" -eq 0 ] || cannot "making a Debian root needs root (debootstrap, mount, chroot)"
command -v debootstrap >/dev/null || cannot "no debootstrap (scripts/install-deps.sh --tests installs it)"
unshare --mount --pid --fork --kill-child true 2>/dev/null ||
  cannot "this machine cannot make mount and PID namespaces (unshare failed), as in a container without CAP_SYS_ADMIN"

work=$(mktemp -d /var/tmp/zombies-package-test.XXXXXX)
cleanup() {
  for root in "$work"/*/; do
    [ -d "$root" ] && bash scripts/debian-root.sh drop "$root"
  done
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
for suite in ${SUITES:-bookworm trixie}; do
  started=$SECONDS
  build=$work/build-$suite
  installed=$work/installed-$suite
  echo "== $suite: building the package in a fresh root"
  bash scripts/debian-root.sh make "$suite" "$build"
  mkdir "$build/root/zombies"
  git -C "$repo" archive --format=tar HEAD | tar -x -C "$build/root/zombies"
  bash scripts/debian-root.sh run "$build" \
    'cd zombies && bash scripts/install-deps.sh --package >/dev/null && bash scripts/package.sh >package.log 2>&1 ||
     { tail -n 40 package.log; exit 1; }; ls dist; tail -n 4 package.log' | sed 's/^/  /'
  [ "$(find "$build/root/zombies/dist" -mindepth 1 | wc -l)" -eq 1 ] || { echo "dist/ holds more than the package" >&2; exit 1; }

  echo "== $suite: installing it in another fresh root"
  bash scripts/debian-root.sh make "$suite" "$installed"
  mkdir "$installed/root/dist"
  cp "$build"/root/zombies/dist/zombies_*.deb "$installed/root/dist/"
  mkdir -p "build-package-test/$suite"
  cp "$build"/root/zombies/dist/zombies_*.deb "build-package-test/$suite/"
  bash scripts/debian-root.sh drop "$build"
  cp tests/package/installed.sh "$installed/root/"
  bash scripts/debian-root.sh run "$installed" 'bash installed.sh install' | sed 's/^/  /'

  echo "== $suite: playing it as an ordinary user"
  exec_line=$(cat "$installed/root/desktop-exec")
  python3 tests/package/play_installed.py bash scripts/debian-root.sh run "$installed" \
    "exec runuser -l player -c 'DISPLAY={display} exec $exec_line'" | sed 's/^/  /'

  echo "== $suite: purging it"
  bash scripts/debian-root.sh run "$installed" 'bash installed.sh purge' | sed 's/^/  /'
  bash scripts/debian-root.sh drop "$installed"
  echo "== $suite: passed in $((SECONDS - started)) s"
  passed=$((passed + 1))
done
echo "package: $passed passed, 0 failed"
