#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan and runs
#   1. the C++ tests (ctest), leak detection on;
#   2. the JavaScript tests (node --test test/js/) against the sanitized
#      addon: the ASan runtime is preloaded into node (which is not built
#      with it) and a --require hook loads build-asan's addon wherever the
#      package's build/ addon is asked for, so the tests and the package
#      layout they check stay as they are. Leak detection is off there:
#      node itself does not free everything at exit.
# If node cannot run the sanitized addon, the script says why, keeps the
# C++ result, and skips step 2.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-asan"
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g"

headers="$(cd "$root" && node -p "require('node-api-headers').include_dir")"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DC25519_TESTS=ON -DC25519_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DNODE_API_HEADERS="$headers" >/dev/null
cmake --build "$build" -j4 >"$build/build.log" 2>&1 || { cat "$build/build.log" >&2; exit 1; }

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0

echo "sanitize.sh: C++ tests under ASan and UBSan"
if ASAN_OPTIONS="detect_leaks=1" ctest --test-dir "$build" --output-on-failure -j4; then
  echo "sanitize.sh: C++ tests PASS"
else
  echo "sanitize.sh: C++ tests FAILED" >&2
  status=1
fi

addon="$build/curve25519_signatures.node"
libasan="$(gcc -print-file-name=libasan.so)"
if [ ! -f "$libasan" ]; then
  echo "sanitize.sh: no ASan runtime for preloading into node ('gcc -print-file-name=libasan.so' gave '$libasan'; Debian package: libasan8); JavaScript tests skipped" >&2
  exit "$status"
fi

# Loads the sanitized addon in place of the package's one, in every process
# and worker thread that node starts (NODE_OPTIONS is inherited).
hook="$build/load-sanitized-addon.js"
cat >"$hook" <<HOOK
'use strict';
const path = require('node:path');
const packaged = path.join(${root@Q}, 'build', 'curve25519_signatures.node');
const sanitized = ${addon@Q};
const dlopen = process.dlopen;
process.dlopen = function (module, filename, ...rest) {
  return dlopen.call(this, module, path.resolve(filename) === packaged ? sanitized : filename, ...rest);
};
HOOK

# The JavaScript tests also load the package's own build: it must exist.
[ -f "$root/build/curve25519_signatures.node" ] || (cd "$root" && node scripts/build.js >/dev/null)

run_node() {
  # A small quarantine keeps the resident memory that the load test watches
  # close to what the allocations themselves need.
  LD_PRELOAD="$libasan" ASAN_OPTIONS="detect_leaks=0:quarantine_size_mb=16" NODE_OPTIONS="--require=$hook" "$@"
}

probe="$build/probe.log"
if ! (cd "$root" && run_node node -e "
  const { sign, verify } = require('.');
  const maps = require('node:fs').readFileSync('/proc/self/maps', 'utf8');
  if (!maps.includes(${addon@Q})) throw new Error('the sanitized addon is not the one loaded');
  if (!maps.includes('libasan')) throw new Error('the ASan runtime is not loaded');
  const signature = sign(new Uint8Array(32), new Uint8Array(3));
  if (signature.length !== 64 || typeof verify(new Uint8Array(32), new Uint8Array(3), signature) !== 'boolean')
    throw new Error('the sanitized addon gave wrong results');
" >"$probe" 2>&1); then
  echo "sanitize.sh: node cannot run the sanitized addon, JavaScript tests skipped; its output:" >&2
  cat "$probe" >&2
  exit "$status"
fi

echo "sanitize.sh: JavaScript tests with the sanitized addon (ASan preloaded into node)"
if (cd "$root" && run_node node --test test/js/); then
  echo "sanitize.sh: JavaScript tests PASS"
else
  echo "sanitize.sh: JavaScript tests FAILED" >&2
  status=1
fi
exit "$status"
