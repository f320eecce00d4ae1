#!/usr/bin/env bash
# Builds one addon per backend profile that this processor runs, each with
# its profile fixed at compile time (CMake's C25519_PROFILE), into
# build-bench/profiles/<name>/curve25519_signatures.node, for
# `node bench/bench.js --profiles=build-bench/profiles`. The shipped addon
# has no such setting: it picks its profile from CPUID.
#
# BUILD_DIR (default build-bench) and JOBS (default 4) may be set in the
# environment.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-bench}"
jobs="${JOBS:-4}"
headers="$(cd "$root" && node -p "require('node-api-headers').include_dir")"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DC25519_BENCH=ON -DC25519_TESTS=OFF \
  -DNODE_API_HEADERS="$headers" >/dev/null
cmake --build "$build" -j"$jobs" --target list_profiles >/dev/null

rm -f "$build/profiles/LIST"
mkdir -p "$build/profiles"
while read -r name; do
  echo "$name" >>"$build/profiles/LIST"
  [[ "$name" == chosen:* ]] && continue
  dir="$build/profiles/$name"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DC25519_TESTS=OFF \
    -DC25519_PROFILE="$name" -DNODE_API_HEADERS="$headers" >/dev/null
  cmake --build "$dir" -j"$jobs" --target addon >/dev/null
  echo "profiles.sh: built $name" >&2
done < <("$build/list_profiles")
