#!/usr/bin/env bash
# Builds the game's Debian package: a Release build in build-package/ with Debian's hardening
# flags, packed by CPack, left as the one file in dist/; then checked as Debian checks a package
# (lintian), with the desktop entry and the AppStream record checked by their own validators.
# Needs what `scripts/install-deps.sh --package` installs.
set -euo pipefail
cd "$(dirname "$0")/.."
build="build-package"

# Debian's build flags with every hardening feature (no -g: the package ships no debug information).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/zombies_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
rm -rf dist
mkdir dist
mv "$build"/zombies_*.deb dist/
deb=$(echo dist/zombies_*.deb)

contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"
desktop-file-validate "$contents"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$contents"/usr/share/metainfo/*.metainfo.xml
lintian --fail-on error "$deb"
echo "$deb"
dpkg-deb --field "$deb" Package Version Depends
