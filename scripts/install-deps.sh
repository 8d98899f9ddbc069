#!/usr/bin/env bash
# Installs the Debian packages (Debian 12 and 13, and the distributions built on them) that a
# purpose needs, and skips those already there, so it is safe to run again:
#
#   scripts/install-deps.sh             building and playing: compiler, CMake, the kit's libraries, Mesa
#   scripts/install-deps.sh --tests     and the tests, the fuzzer, the benchmarks and the desktop suites
#   scripts/install-deps.sh --package   and building the Debian package (scripts/package.sh) and checking it
#
# The two options go together. Other systems: README.md names the packages for Fedora (dnf) and
# Arch (pacman).
set -euo pipefail

tests=false
package=false
for argument in "$@"; do
  case $argument in
  --tests) tests=true ;;
  --package) package=true ;;
  *) sed -n '2,10p' "$0" >&2; exit 2 ;;
  esac
done

if ! command -v apt-get >/dev/null 2>&1 || ! command -v dpkg-query >/dev/null 2>&1; then
  echo "install-deps.sh: no apt-get here, and this script knows only Debian's package names." >&2
  echo "Install the packages that README.md lists for your system, then run scripts/play.sh." >&2
  exit 1
fi
debian=$(. /etc/os-release && echo "${VERSION_ID%%.*}")
[ "$debian" -ge 0 ] 2>/dev/null || debian=0

packages=(
  # build
  build-essential cmake pkg-config
  # the kit's libraries: window, OpenGL (Mesa, with its software rasterizer), pictures
  libglfw3-dev libgl-dev libgl1-mesa-dri libfreeimage-dev libtiff-dev libseccomp-dev
  libheif-dev libde265-dev libjxl-dev
)
# Packages that only some releases have: from libheif 1.16 on (Debian 13) its codecs are plugins of
# their own; the kit decodes AV1 through one (it brings its own HEVC decoding).
optional_packages=(libheif-plugin-dav1d)

if $tests; then
  packages+=(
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
    # the package's test (scripts/test-package.sh): fresh Debian roots
    debootstrap
  )
  # Debian 13 and later: GLFW runs natively on Wayland there; the desktop tests add sway (headless,
  # with swaymsg), grim for its pictures, wtype for keys, mutter (headless, under a D-Bus session
  # bus of its own, driven through its D-Bus API from Python, its pictures a PipeWire screen cast
  # that GStreamer's pipewiresrc reads), kwin (virtual, driven by kwin scripts over D-Bus with
  # qdbus6, its outputs set by kscreen-doctor, which needs Qt's Wayland platform), and libdecor's
  # frame plugins.
  if [ "$debian" -ge 13 ]; then
    packages+=(sway grim wtype mutter dbus-daemon python3-dbus python3-gi libdecor-0-plugin-1-gtk
               libdecor-0-plugin-1-cairo pipewire wireplumber gstreamer1.0-pipewire gstreamer1.0-tools
               gstreamer1.0-plugins-base kwin-wayland qdbus-qt6 libkscreen-bin qt6-wayland)
  fi
  # libheif's own tools' codecs (Debian 13 on).
  optional_packages+=(libheif-plugin-libde265 libheif-plugin-x265 libheif-plugin-aomenc)
fi

if $package; then
  # CPack's .deb and its dependencies (dpkg-shlibdeps, and file to find the executables), Debian's
  # check of a package, and the validators of the desktop entry and the AppStream record.
  packages+=(dpkg-dev file lintian desktop-file-utils appstream)
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
known() { [ -n "$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p' | grep -v '(none)')" ]; }
missing_packages() {
  for name in "${packages[@]}"; do
    installed "$name" || echo "$name"
  done
  for name in "${optional_packages[@]}"; do
    installed "$name" || ! known "$name" || echo "$name"
  done
}

mapfile -t missing < <(missing_packages)
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# The optional packages are known only once the package lists are.
mapfile -t missing < <(missing_packages)
[ ${#missing[@]} -eq 0 ] && exit 0
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
