#!/usr/bin/env bash
# Builds the benchmarks in build-bench/ and runs them: the game against the floor program as whole
# programs under Xvfb, then the micro-benchmarks. Prints one markdown table on stdout; progress
# goes to stderr. Takes a few minutes. BENCH_RUNS (default 7) sets the runs of each program.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build-bench
mkdir -p "$build_dir"
log="$build_dir/bench-build.log"
if ! { cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOMBIES_BENCHMARKS=ON &&
       cmake --build "$build_dir" -j "$(nproc)" --target zombies floor make-picture micro-bench; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
exec python3 bench/whole_program.py "$build_dir/bin"
