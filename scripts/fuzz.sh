#!/usr/bin/env bash
# Fuzzes the sprite loader for a number of seconds (default 60): any bytes as the game's img.jpg,
# loaded and resized to 50 x 50 as the game does, with AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   scripts/fuzz.sh [seconds] [libFuzzer options...]     e.g. scripts/fuzz.sh 1800 -fork=2
#
# Builds build-fuzz/ with clang. The corpus grows in build-fuzz/corpus/, seeded with the picture
# fixtures. A crash, leak, timeout (10 s for one input) or out-of-memory input (4 GiB) is written to
# build-fuzz/findings/ and fails the run; to replay one: build-fuzz/bin/sprite-fuzzer FILE.
#
#   scripts/fuzz.sh --freeimage [seconds] [libFuzzer options...]
#
# fuzzes FreeImage itself, built from Debian's source with the sanitizers and coverage, in
# build-fuzz-freeimage/ (--freeimage-sprite: the sprite loader on that FreeImage); see
# scripts/fuzz-freeimage.sh.
#
#   scripts/fuzz.sh --heif|--jxl [seconds] [libFuzzer options...]
#
# fuzzes the kit's HEIF (HEIC, AVIF) or JPEG XL reader in the fuzzer's own process, on the system's
# libheif or libjxl, seeded with the fixtures of its formats: corpus in build-fuzz/corpus-heif/ or
# corpus-jxl/, findings in build-fuzz/findings-heif/ or findings-jxl/; to replay one:
# build-fuzz/bin/heif-reader-fuzzer FILE. --heif-source and --jxl-source fuzz the same readers on
# libheif and libde265, or libjxl, built from Debian's source with the sanitizers and coverage; see
# scripts/fuzz-readers.sh.
#
#   scripts/fuzz.sh --headers [seconds] [libFuzzer options...]
#
# fuzzes the kit's own bounded readers of picture headers (sizes, the JPEG walk and orientation,
# the BMP header rewrite) in the fuzzer's own process, seeded with every picture fixture: corpus in
# build-fuzz/corpus-headers/, findings in build-fuzz/findings-headers/.
set -euo pipefail
case ${1:-} in
  --freeimage*) exec bash "$(dirname "$0")/fuzz-freeimage.sh" "$@" ;;
  --heif-source | --jxl-source) exec bash "$(dirname "$0")/fuzz-readers.sh" "$@" ;;
esac
cd "$(dirname "$0")/.."
reader=""
case ${1:-} in
  --heif | --jxl | --headers) reader=${1#--}; shift ;;
esac
seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))

if [ -n "$reader" ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOMBIES_FUZZ=ON \
    -DBUILD_TESTING=OFF >/dev/null
  . scripts/fuzz-seeds.sh
  target=$reader-reader-fuzzer
  [ "$reader" = headers ] && target=picture-headers-fuzzer
  cmake --build build-fuzz -j "$(nproc)" --target "$target"
  seeds=build-fuzz/seeds-$reader
  rm -rf "$seeds"
  mkdir -p "$seeds" "build-fuzz/corpus-$reader" "build-fuzz/findings-$reader"
  copy_reader_seeds "$reader" "$seeds"
  exec "build-fuzz/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="build-fuzz/findings-$reader/" -print_final_stats=1 "$@" "build-fuzz/corpus-$reader" "$seeds"
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOMBIES_FUZZ=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target sprite-fuzzer
# Seeded with the picture fixtures but the pictures of many megapixels (named *mp.*), whose sound
# decodes take seconds each, longer than an input's time here under the sanitizers.
seeds=build-fuzz/seeds
rm -rf "$seeds"
mkdir -p "$seeds" build-fuzz/corpus build-fuzz/findings
find tests/fixtures/images -maxdepth 1 -type f ! -name '*mp.*' -exec cp {} "$seeds" \;
build-fuzz/bin/sprite-fuzzer -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
  -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 "$@" build-fuzz/corpus "$seeds"
