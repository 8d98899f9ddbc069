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
set -euo pipefail
case ${1:-} in
  --freeimage*) exec bash "$(dirname "$0")/fuzz-freeimage.sh" "$@" ;;
esac
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOMBIES_FUZZ=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target sprite-fuzzer
mkdir -p build-fuzz/corpus build-fuzz/findings
build-fuzz/bin/sprite-fuzzer -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
  -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 "$@" build-fuzz/corpus tests/fixtures/images
