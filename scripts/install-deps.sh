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
  libheif-dev libde265-dev libjxl-dev
  # tests and benchmarks
  libgtest-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils python3 python3-xlib imagemagick
  # remaking the picture fixtures (scripts/make-fixtures.py): Pillow, exiftool, avifenc and avifdec
  python3-pil libimage-exiftool-perl libavif-bin
  # HEIF and JPEG XL: encoders for the fixtures and benchmarks, decoders for the tests to compare with
  libheif-examples libjxl-tools
  # for the desktop tests: a Wayland compositor and its X server, a reparenting X window manager
  weston xwayland openbox
  # sanitizers and the fuzzer
  clang libclang-rt-dev
)
# Debian 13 and later: GLFW runs natively on Wayland there; the desktop tests add sway (headless,
# with swaymsg), grim for its pictures, wtype for keys, mutter (headless, under a D-Bus session bus
# of its own, driven through its D-Bus API from Python, its pictures a PipeWire screen cast that
# GStreamer's pipewiresrc reads), and libdecor's frame plugins.
if [ "$(. /etc/os-release && echo "${VERSION_ID%%.*}")" -ge 13 ] 2>/dev/null; then
  packages+=(sway grim wtype mutter dbus-daemon python3-dbus python3-gi libdecor-0-plugin-1-gtk libdecor-0-plugin-1-cairo
             pipewire wireplumber gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base)
fi

# From libheif 1.16 on (Debian 13) its codecs are plugins of their own, which Debian 12 does not
# have: AV1 decoding (the kit's), and the codecs of libheif's own tools. The kit brings its own HEVC
# decoding.
heif_plugins=(libheif-plugin-dav1d libheif-plugin-libde265 libheif-plugin-x265 libheif-plugin-aomenc)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
known() { [ -n "$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p' | grep -v '(none)')" ]; }
missing_packages() {
  for package in "${packages[@]}"; do
    installed "$package" || echo "$package"
  done
  for package in "${heif_plugins[@]}"; do
    installed "$package" || ! known "$package" || echo "$package"
  done
}

mapfile -t missing < <(missing_packages)
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# The plugins are known only once the package lists are.
mapfile -t missing < <(missing_packages)
[ ${#missing[@]} -eq 0 ] && exit 0
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
