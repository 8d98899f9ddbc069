#!/usr/bin/env bash
# Fuzzes FreeImage itself, built from Debian's own source with AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer's coverage; started by scripts/fuzz.sh.
#
#   scripts/fuzz.sh --freeimage [seconds] [libFuzzer options...]         FreeImage's decode alone
#   scripts/fuzz.sh --freeimage-sprite [seconds] [libFuzzer options...]  the kit's whole load path
#   scripts/fuzz.sh --freeimage-build                                    builds everything, runs nothing
#
# e.g. ASAN_OPTIONS=detect_leaks=0 scripts/fuzz.sh --freeimage 2400 -fork=8 -ignore_crashes=1
#
# To catalogue faults, keep on going after each (-fork with -ignore_crashes=1), and leave leaks out
# with ASAN_OPTIONS=detect_leaks=0 (FreeImage leaks often, which drowns the rest; a run with them
# catalogues them): libFuzzer's own -detect_leaks=0 would also drop its -malloc_limit_mb check.
# scripts/triage-freeimage-findings.py sorts the findings into distinct faults and shrinks them.
#
# Everything lands in build-fuzz-freeimage/:
#   apt/           a private apt configuration: deb-src lines for this system's release, read from
#                  its own apt sources, with lists and caches of their own (the system's are untouched;
#                  apt checks the signed Release files and the hashes as always)
#   source/        `apt-get source freeimage`, Debian's patches applied
#   freeimage/     libfreeimage.a and FreeImage.h, built with clang and the sanitizers against the
#                  system libraries Debian's package uses (libjpeg, libpng, libtiff, OpenEXR,
#                  OpenJPEG, LibRaw, libwebp, jxrlib)
#   cmake/         the game's CMake build with ZOMBIES_FUZZ, linked with that FreeImage:
#                  bin/freeimage-fuzzer, bin/sprite-fuzzer and bin/freeimage-seeds
#   seeds/         one or more small files of every format FreeImage reads (remade on every run)
#   corpus-freeimage/, corpus-sprite/   the growing corpora
#   findings-freeimage/, findings-sprite/   crashes, leaks, timeouts and out-of-memory inputs
#
# Replay one input: build-fuzz-freeimage/cmake/bin/freeimage-fuzzer FILE
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
out=$repo/build-fuzz-freeimage

mode=${1:?"usage: scripts/fuzz.sh --freeimage|--freeimage-sprite|--freeimage-build [seconds] [libFuzzer options...]"}
shift
seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))

. scripts/debian-sources.sh

source_folder() {
  find "$out/source" -mindepth 1 -maxdepth 1 -type d -name 'freeimage-*' | head -n 1
}

# Debian's Build-Depends that are libraries (the -dev packages) and the tools its build uses.
install_build_depends() {
  local dsc
  dsc=$(find "$out/source" -maxdepth 1 -name 'freeimage_*.dsc' | head -n 1)
  mapfile -t libraries < <(sed -n 's/^Build-Depends: //p' "$dsc" | tr ',' '\n' |
    sed 's/[[:space:]]*\([^[:space:](]*\).*/\1/' | grep -- '-dev$')
  install_packages "${libraries[@]}" pkg-config
}

build_freeimage() {
  local source flags
  source=$(source_folder)
  [ -f "$out/freeimage/libfreeimage.a" ] && [ "$out/freeimage/libfreeimage.a" -nt "$source/debian/changelog" ] && return 0
  flags="-O1 -g -fPIC -fno-omit-frame-pointer -fsanitize=address,undefined -fsanitize=fuzzer-no-link"
  (
    cd "$source"
    # As Debian's rules do: the source list is made anew from what the unbundling patches left.
    sh gensrclist.sh
    make -f Makefile.gnu clean >/dev/null
    make -f Makefile.gnu -j "$(nproc)" CC=clang CXX=clang++ CFLAGS="$flags -Wno-everything" \
      CXXFLAGS="$flags -Wno-everything" libfreeimage.a >"$out/freeimage-build.log" 2>&1 ||
      { tail -n 40 "$out/freeimage-build.log" >&2; exit 1; }
  )
  mkdir -p "$out/freeimage"
  cp "$source/libfreeimage.a" "$source/Source/FreeImage.h" "$out/freeimage/"
}

# The libraries FreeImage links, as Debian's Makefile.gnu names them (and jxrlib's codec, which a
# static FreeImage needs beside its glue), as a CMake list.
freeimage_link_list() {
  local libraries
  libraries=$(cd "$(source_folder)" &&
    printf 'print-libraries:\n\t@echo $(LIBRARIES)\n' | make -s -f Makefile.gnu -f - print-libraries)
  echo "$out/freeimage/libfreeimage.a;$(echo "$libraries -ljpegxr" | tr -s ' ' ';')"
}

build_targets() {
  CC=clang CXX=clang++ cmake -S . -B "$out/cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOMBIES_FUZZ=ON \
    -DBUILD_TESTING=OFF -DFREEIMAGE_INCLUDE_DIR="$out/freeimage" -DFREEIMAGE_LIBRARY="$(freeimage_link_list)" \
    >/dev/null
  cmake --build "$out/cmake" -j "$(nproc)" --target freeimage-fuzzer sprite-fuzzer freeimage-seeds
}

make_seeds() {
  rm -rf "$out/seeds"
  mkdir -p "$out/seeds"
  # FreeImage's writers leak here and there; that is for the fuzzer to report, not the seed maker.
  ASAN_OPTIONS=detect_leaks=0 "$out/cmake/bin/freeimage-seeds" "$out/seeds"
  bash scripts/make-freeimage-seeds.sh "$out/seeds"
}

# What building FreeImage as Debian does needs beyond the game's own packages, apart from the
# libraries named in its Build-Depends, which are read from the source package.
install_packages dpkg-dev clang libclang-rt-dev cmake make python3 imagemagick libjxr-tools \
  libglfw3-dev libgl-dev libtiff-dev libseccomp-dev
fetch_sources freeimage
install_build_depends
build_freeimage
build_targets
make_seeds

case $mode in
  --freeimage-build) exit 0 ;;
  --freeimage) target=freeimage ;;
  --freeimage-sprite) target=sprite ;;
  *) echo "fuzz-freeimage: unknown mode $mode" >&2; exit 2 ;;
esac
mkdir -p "$out/corpus-$target" "$out/findings-$target"
"$out/cmake/bin/$target-fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -malloc_limit_mb=3072 \
  -max_len=65536 -artifact_prefix="$out/findings-$target/" -print_final_stats=1 "$@" \
  "$out/corpus-$target" "$out/seeds" tests/fixtures/images
