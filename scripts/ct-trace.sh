#!/usr/bin/env bash
# Constant time on the shipped binary, by single-stepping
# (docs/constant-time.md, method 3): the x86-64 prebuild exactly as
# `npm pack` makes it (scripts/prebuild.js: g++, Release, stripped), loaded
# by a fake Node-API host and traced by test/trace/tracer.cpp on every
# profile this processor runs, with the control addon's three leaks per
# profile. Prints `trace <profile>: PASS` and
# `trace <profile> control <name>: flagged` lines; fails when a run diverges
# or a control is not flagged. scripts/ct.sh runs it.
#
#   bash scripts/ct-trace.sh [TRACER OPTIONS...]   e.g. --profiles=fe64 --seed=0x1234
#
# CT_JOBS sets the build's and the tracer's parallelism (4 by default, at
# most the processors this shell may use). CT_TRACE_BUILD names the build
# tree of the tracer, the host and the control addon (build-ct-trace by
# default; ct.sh gives the tree of memcheck's -O3 check, a g++ Release
# build whose libraries are then built already).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CT_TRACE_BUILD:-$root/build-ct-trace}"
logs="$build/logs"
jobs="${CT_JOBS:-4}"
cpus="$(nproc)"
((jobs <= cpus)) || jobs="$cpus"

if [ "$(uname -s)-$(uname -m)" != Linux-x86_64 ]; then
  echo "ct-trace.sh: skipped: the tracer runs on x86-64 Linux only"
  exit 0
fi
[ -f /usr/include/Zydis/Zydis.h ] ||
  { echo "ct-trace.sh: Zydis 4 is missing (Debian package: libzydis-dev)" >&2; exit 2; }
command -v g++ >/dev/null || { echo "ct-trace.sh: g++ is not installed (Debian package: g++)" >&2; exit 2; }

mkdir -p "$logs"
# The shipped addon, made as for the package. (prebuild.js starts by
# removing prebuilds/, an arm64 prebuild too.)
CMAKE_BUILD_PARALLEL_LEVEL="$jobs" node "$root/scripts/prebuild.js" --arch x64 >"$logs/prebuild.log" 2>&1 ||
  { echo "ct-trace.sh: the prebuild failed" >&2; cat "$logs/prebuild.log" >&2; exit 1; }
addon="$root/prebuilds/linux-x64/curve25519_signatures.node"
# The same file before stripping, for function names in the reports; the
# tracer uses it only if its code is the addon's.
symbols="$root/build-prebuild/linux-x64/curve25519_signatures.node"

# The tracer, the host and the control addon (g++, Release, like the
# prebuild).
headers="$(cd "$root" && node -p "require('node-api-headers').include_dir")"
generator=()
command -v ninja >/dev/null && [ ! -f "$build/CMakeCache.txt" ] && generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release \
  -DC25519_TESTS=OFF -DNODE_API_HEADERS="$headers" -DC25519_TRACE=ON >"$logs/configure.log" 2>&1 ||
  { echo "ct-trace.sh: the configuration failed" >&2; cat "$logs/configure.log" >&2; exit 1; }
cmake --build "$build" -j"$jobs" --target trace_check trace_host trace_control_addon >"$logs/build.log" 2>&1 ||
  { echo "ct-trace.sh: the build failed" >&2; cat "$logs/build.log" >&2; exit 1; }

args=(--host="$build/trace_host" --addon="$addon" --control-addon="$build/trace_control_addon.node"
  --jobs="$jobs")
[ -f "$symbols" ] && args+=(--symbols="$symbols")
built=$SECONDS
status=0
"$build/trace_check" "${args[@]}" "$@" || status=$?
echo "ct-trace.sh: $((SECONDS - built)) s of tracing after $built s of building"
exit "$status"
