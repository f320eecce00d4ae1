#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, with clang, ASan and UBSan) in
# build-fuzz and runs each one for SECONDS seconds (default 60), then prints
# each target's executions per second on one line. Fails on any crash,
# sanitizer report or mismatch against the GMP/libsodium oracle or the
# big-integer model (which judges a sample of the inputs).
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# The committed seeds in fuzz/corpus/<target>/ are only read; what the
# fuzzer finds goes to build-fuzz/corpus/<target>/, and a failing input to
# build-fuzz/artifacts/<target>/ (replay it with build-fuzz/<target> FILE).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_verify fuzz_sign fuzz_arith)

case "$seconds" in
  '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2; exit 2 ;;
esac

cxx="${FUZZ_CXX:-clang++}"
if ! command -v "$cxx" >/dev/null; then
  echo "fuzz.sh: $cxx not found (Debian packages: clang, libclang-rt-14-dev)" >&2
  exit 2
fi

# Every object of the build, the libraries included, carries the sanitizers
# and the coverage instrumentation that guides the fuzzer.
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fsanitize=fuzzer-no-link -fno-omit-frame-pointer"
flags+=" -fsanitize-coverage-ignorelist=$root/fuzz/coverage_ignore.txt -fsanitize-ignorelist=$root/fuzz/asan_ignore.txt"
headers="$(cd "$root" && node -p "require('node-api-headers').include_dir")"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DC25519_FUZZ=ON -DC25519_TESTS=ON -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DNODE_API_HEADERS="$headers" >/dev/null
# The ignore lists below steer how every object is compiled, but no build
# rule depends on them: a change of them rebuilds everything.
lists="$(cat "$root/fuzz/coverage_ignore.txt" "$root/fuzz/asan_ignore.txt" "$root/fuzz/sanitizer_ignore.txt" | cksum)"
if [ -f "$build/ignore-lists.cksum" ] && [ "$(cat "$build/ignore-lists.cksum")" != "$lists" ]; then
  cmake --build "$build" --target clean >/dev/null
fi
echo "$lists" >"$build/ignore-lists.cksum"
if ! cmake --build "$build" -j3 --target fuzz_verify fuzz_sign fuzz_arith ed25519_model_test gmp_sodium_oracle_test \
    >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  if grep -q "libclang_rt.fuzzer\|fsanitize=fuzzer" "$build/build.log"; then
    echo "fuzz.sh: the libFuzzer runtime is missing (Debian package: libclang-rt-14-dev)" >&2
  fi
  exit 1
fi

# Each entry of the ignore lists must still name a function or file of this
# build: a renamed function would leave an entry that spares nothing.
node "$root/scripts/check-ignore-lists.js" "$build"

# No allocation stack traces: the BigInt model allocates constantly and the
# traces would cost most of the run. Replay a failing input with the default
# options to see them.
export ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=0:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# The judges first: their own vectors must hold before they judge the product.
for judge in ed25519_model_test gmp_sodium_oracle_test; do
  if ! "$build/$judge" >"$build/$judge.log" 2>&1; then
    cat "$build/$judge.log" >&2
    echo "fuzz.sh: $judge, a test of the fuzzers' judges, fails" >&2
    exit 1
  fi
done

status=0
summary=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  log="$build/$target.log"
  echo "fuzz.sh: $target for ${seconds}s"
  if "$build/$target" -max_total_time="$seconds" -timeout=60 -max_len=512 -print_final_stats=1 \
      -dict="$root/fuzz/dictionaries/curve25519.dict" \
      -artifact_prefix="$artifacts/" "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    grep -E "^stat::number_of_executed_units|^Done" "$log" | sed "s/^/  /"
    # libFuzzer's last status line: "#RUNS DONE cov: ... exec/s: N rss: ..."
    rate="$(grep -E "^#[0-9]+[[:space:]]+DONE" "$log" | tail -n 1 | sed -E 's/.*exec\/s: ([0-9]+).*/\1/')"
    summary+=("$target ${rate:-?}/s")
  else
    echo "fuzz.sh: $target FAILED; the end of its log ($log):" >&2
    tail -n 40 "$log" >&2
    ls "$artifacts" >&2 || true
    summary+=("$target FAILED")
    status=1
  fi
done
cpu="$(grep -m1 '^model name' /proc/cpuinfo 2>/dev/null | sed 's/^model name[[:space:]]*: //')"
echo "fuzz.sh: executions per second (${seconds}s each, ${cpu:-unknown CPU}, $(nproc) CPUs): $(IFS=,; echo "${summary[*]}" | sed 's/,/, /g')"
exit "$status"
