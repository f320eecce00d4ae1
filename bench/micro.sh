#!/usr/bin/env bash
# Builds the C++ micro benchmarks in their own build directory and runs them.
#
#   bench/micro.sh [--markdown] [Google Benchmark options...]
#
# BUILD_DIR (default build-bench) and JOBS (default 4) may be set in the
# environment. --markdown prints a Markdown table instead of the console
# report; any other argument goes to micro_bench (e.g. --benchmark_filter=Field).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-bench}"

markdown=0
args=()
for arg in "$@"; do
  if [[ "$arg" == --markdown ]]; then markdown=1; else args+=("$arg"); fi
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DC25519_BENCH=ON -DC25519_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-4}" --target micro_bench >/dev/null

if (( markdown )); then
  "$build/micro_bench" --benchmark_format=json ${args[@]+"${args[@]}"} | node "$root/bench/micro-table.js"
else
  "$build/micro_bench" ${args[@]+"${args[@]}"}
fi
