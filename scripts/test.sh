#!/usr/bin/env bash
# Builds everything and runs every test: unit, display and end-to-end tests in a normal build and
# again in a build with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer; then a short
# run of the sprite fuzzer. FUZZ_SECONDS (default 30) sets the fuzzer's time.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
jobs=$(nproc)

stage_started=$SECONDS
stage_done() {
  echo "== $1: $((SECONDS - stage_started)) s"
  stage_started=$SECONDS
}

build_and_test() {
  local build_dir=$1
  shift
  cmake -S . -B "$build_dir" "$@" >/dev/null
  cmake --build "$build_dir" -j "$jobs"
  ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
}

build_and_test build -DCMAKE_BUILD_TYPE=RelWithDebInfo
stage_done "normal build and tests"

# The same tests on sanitized binaries; the end-to-end tests start the sanitized game and probe
# (BIN_DIR). A sanitizer report ends the process that made it with status 1, which fails its test.
# AddressSanitizer's and LeakSanitizer's reports are also written to files in $reports, and any file
# there fails the run, even one from a process that a test expected to fail anyway (GCC's
# UndefinedBehaviorSanitizer writes to standard error only).
reports=$repo/build-asan/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
status=0
ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:log_path=$reports/asan" \
  LSAN_OPTIONS="suppressions=$repo/tests/sanitizer/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="halt_on_error=1:abort_on_error=0:print_stacktrace=1" \
  build_and_test build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOMBIES_SANITIZE=ON || status=$?
if [ -n "$(ls -A "$reports")" ]; then
  for report in "$reports"/*; do
    echo "---- $report"
    cat "$report"
  done
  echo "sanitizer reports: $(ls "$reports" | wc -l) (above)" >&2
  exit 1
fi
[ "$status" -eq 0 ] || exit "$status"
stage_done "sanitizer build and tests"

bash scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
stage_done "fuzzer"
