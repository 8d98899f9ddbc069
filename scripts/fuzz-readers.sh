#!/usr/bin/env bash
# Fuzzes the kit's HEIF or JPEG XL reader on its libraries built from Debian's own source with
# AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage; started by scripts/fuzz.sh.
#
#   scripts/fuzz.sh --heif-source|--jxl-source [seconds] [libFuzzer options...]
#
# e.g. ASAN_OPTIONS=detect_leaks=0 scripts/fuzz.sh --heif-source 1800 -fork=2 -ignore_crashes=1
#
# HEIF: libheif and libde265, so HEVC (HEIC) runs through instrumented code all the way, the kit's
# HEVC codec included; AV1 (AVIF) is decoded by the system's dav1d and libaom, not instrumented.
# JPEG XL: libjxl, against the system's highway, brotli and lcms2.
#
# Everything lands in build-fuzz-heif/ or build-fuzz-jxl/:
#   apt/           a private apt configuration: deb-src lines for this system's release, read from
#                  its own apt sources (the system's are untouched; apt checks signatures as always)
#   source/        `apt-get source` of the libraries, Debian's patches applied
#   prefix/        the libraries, shared, built with clang and the sanitizers
#   cmake/         the game's CMake build with ZOMBIES_FUZZ, against that prefix: bin/heif-reader-fuzzer
#                  or bin/jxl-reader-fuzzer
#   corpus/, findings/
#
# Replay one input: LD_LIBRARY_PATH=build-fuzz-heif/prefix/lib build-fuzz-heif/cmake/bin/heif-reader-fuzzer FILE
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
reader=${1:?"usage: scripts/fuzz.sh --heif-source|--jxl-source [seconds] [libFuzzer options...]"}
reader=${reader#--}
reader=${reader%-source}
shift
case $reader in
  heif) sources=(libde265 libheif) ;;
  jxl) sources=(jpeg-xl) ;;
  *) echo "fuzz-readers: unknown reader $reader" >&2; exit 2 ;;
esac
out=$repo/build-fuzz-$reader
seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))

. scripts/debian-sources.sh
. scripts/fuzz-seeds.sh

source_folder() {
  find "$out/source" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1
}

jobs=${FUZZ_BUILD_JOBS:-$(nproc)}
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fsanitize=fuzzer-no-link -Wno-everything"

build_library() {
  local name=$1
  shift
  [ -f "$out/prefix/.built-$name" ] && return 0
  CC=clang CXX=clang++ CFLAGS="$flags" CXXFLAGS="$flags" LDFLAGS="-fsanitize=address,undefined" \
    PKG_CONFIG_PATH="$out/prefix/lib/pkgconfig" cmake -S "$(source_folder "$name")" -B "$out/build-$name" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$out/prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=ON -DBUILD_TESTING=OFF "$@" >"$out/build-$name.log" 2>&1 &&
    cmake --build "$out/build-$name" -j "$jobs" >>"$out/build-$name.log" 2>&1 &&
    cmake --install "$out/build-$name" >>"$out/build-$name.log" 2>&1 ||
    { tail -n 40 "$out/build-$name.log" >&2; exit 1; }
  touch "$out/prefix/.built-$name"
}

install_packages dpkg-dev clang libclang-rt-dev cmake make pkg-config libdav1d-dev libaom-dev \
  libhwy-dev libbrotli-dev liblcms2-dev libheif-dev libde265-dev libjxl-dev libglfw3-dev libgl-dev \
  libtiff-dev libseccomp-dev libfreeimage-dev
fetch_sources "${sources[@]}"
mkdir -p "$out/prefix"
if [ "$reader" = heif ]; then
  build_library libde265 -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF
  build_library libheif -DWITH_EXAMPLES=OFF -DWITH_GDK_PIXBUF=OFF -DWITH_X265=OFF -DWITH_RAV1E=OFF \
    -DWITH_SvtEnc=OFF -DWITH_AOM_ENCODER=OFF -DWITH_KVAZAAR=OFF -DWITH_FFMPEG_DECODER=OFF \
    -DWITH_JPEG_DECODER=OFF -DWITH_JPEG_ENCODER=OFF -DWITH_OpenJPEG_DECODER=OFF -DWITH_OpenJPEG_ENCODER=OFF \
    -DENABLE_PLUGIN_LOADING=OFF -DWITH_LIBDE265=ON -DWITH_DAV1D=ON -DWITH_AOM_DECODER=ON
else
  build_library jpeg-xl -DJPEGXL_ENABLE_TOOLS=OFF -DJPEGXL_ENABLE_BENCHMARK=OFF -DJPEGXL_ENABLE_EXAMPLES=OFF \
    -DJPEGXL_ENABLE_MANPAGES=OFF -DJPEGXL_ENABLE_SJPEG=OFF -DJPEGXL_ENABLE_OPENEXR=OFF \
    -DJPEGXL_ENABLE_JNI=OFF -DJPEGXL_ENABLE_DOXYGEN=OFF -DJPEGXL_ENABLE_PLUGINS=OFF \
    -DJPEGXL_ENABLE_VIEWERS=OFF -DJPEGXL_ENABLE_FUZZERS=OFF -DJPEGXL_FORCE_SYSTEM_BROTLI=ON \
    -DJPEGXL_FORCE_SYSTEM_HWY=ON -DJPEGXL_FORCE_SYSTEM_LCMS2=ON -DJPEGXL_ENABLE_SKCMS=OFF
fi

PKG_CONFIG_PATH="$out/prefix/lib/pkgconfig" CC=clang CXX=clang++ cmake -S . -B "$out/cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOMBIES_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$out/cmake" -j "$jobs" --target "$reader-reader-fuzzer"
mkdir -p "$out/corpus" "$out/findings" "$out/seeds"
copy_reader_seeds "$reader" "$out/seeds"
LD_LIBRARY_PATH="$out/prefix/lib" exec "$out/cmake/bin/$reader-reader-fuzzer" -max_total_time="$seconds" \
  -timeout=10 -rss_limit_mb=4096 -artifact_prefix="$out/findings/" -print_final_stats=1 "$@" "$out/corpus" \
  "$out/seeds"
