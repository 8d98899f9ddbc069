#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the game need (Debian 12 and 13,
# and the distributions built on them). Safe to run again: apt-get skips what is already there.
# Other systems: README.md names the packages for Fedora (dnf) and Arch (pacman).
set -euo pipefail

if ! command -v apt-get >/dev/null 2>&1 || ! command -v dpkg-query >/dev/null 2>&1; then
  echo "install-deps.sh: no apt-get here, and this script knows only Debian's package names." >&2
  echo "Install the packages that README.md lists for your system, then run scripts/test.sh." >&2
  exit 1
fi

packages=(
  # build
  build-essential cmake pkg-config
  # the kit's libraries: window, OpenGL (Mesa, with its software rasterizer), pictures
  libglfw3-dev libgl-dev libgl1-mesa-dri libfreeimage-dev libtiff-dev libseccomp-dev
  # tests and benchmarks
  libgtest-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils python3 python3-xlib imagemagick
  # for the desktop tests: a Wayland compositor and its X server, a reparenting X window manager
  weston xwayland openbox
  # sanitizers and the fuzzer
  clang libclang-rt-dev
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
