#!/usr/bin/env bash
# Constant-time check by two methods, on each backend profile this processor
# runs (see docs/constant-time.md):
#   * memcheck: test/ct built with g++ (-O2 -g and the release -O3) and run
#     under Valgrind with the secrets marked undefined;
#   * msan: the same check built with clang's MemorySanitizer in every object
#     (-O2 -g and -O3), run natively with the secrets marked uninitialised;
#   * trace (x86-64 Linux): the shipped prebuild single-stepped on every
#     profile, its instruction and memory addresses compared across secrets
#     (scripts/ct-trace.sh).
# Passes when
#   * the real check (signing and its layers, on every profile) makes neither
#     method report anything, and
#   * each negative control (a secret-dependent branch, a secret-dependent
#     table index; each on the raw secret and on an encoding that each
#     profile computed from a secret scalar) is reported by each method,
#     in the leaky function, which shows the method can see leaks there.
# and (trace) the traces of several secrets are identical, with no
# variable-latency instruction, and each control is flagged.
# Then runs the stack test (what signing leaves on the stack) in a Debug and
# a Release build (scripts/sign-stack.sh).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-ct"
jobs="${CT_JOBS:-4}"

command -v valgrind >/dev/null || { echo "ct.sh: valgrind is not installed (Debian package: valgrind)" >&2; exit 2; }
[ -f /usr/include/valgrind/memcheck.h ] || { echo "ct.sh: valgrind/memcheck.h is missing (Debian package: valgrind)" >&2; exit 2; }
clang="${CT_CLANG:-clang++}"
command -v "$clang" >/dev/null || { echo "ct.sh: $clang is not installed (Debian package: clang)" >&2; exit 2; }
if [ "$(uname -s)-$(uname -m)" = Linux-x86_64 ] && [ ! -f /usr/include/Zydis/Zydis.h ]; then
  echo "ct.sh: Zydis 4 is missing, which the trace method needs (Debian package: libzydis-dev)" >&2
  exit 2
fi

headers="$(cd "$root" && node -p "require('node-api-headers').include_dir")"
configure() {  # build dir, compiler, build type, extra flags, extra cmake arguments...
  local dir="$1" cxx="$2" type="$3" flags="$4"
  shift 4
  cmake -S "$root" -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE="$type" \
    -DCMAKE_CXX_FLAGS="$flags" -DC25519_TESTS=OFF -DNODE_API_HEADERS="$headers" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs" --target ct_check >/dev/null
}

# memcheck: two builds of the check, -O2 -g, and the -O3 of the release
# build, since branch-free source only helps while the optimiser keeps it
# branch-free.
configure "$build" "${CXX:-g++}" RelWithDebInfo "" -DC25519_CT=ON
configure "$build-o3" "${CXX:-g++}" Release "-g" -DC25519_CT=ON
# msan: every object instrumented (no GoogleTest, no other library); the
# tables come from the generator of the memcheck build.
msan="-fsanitize=memory -fsanitize-memory-track-origins=2"
configure "$build-msan" "$clang" RelWithDebInfo "$msan -fno-omit-frame-pointer" -DC25519_CT_MSAN=ON \
  -DC25519_GEN_TABLES="$build/c25519_gen_tables"
configure "$build-msan-o3" "$clang" Release "$msan -g" -DC25519_CT_MSAN=ON \
  -DC25519_GEN_TABLES="$build/c25519_gen_tables"

logs="$build/logs"
mkdir -p "$logs"
status=0

# MSan sees only what it instrumented: every object of the check must be.
for dir in "$build-msan" "$build-msan-o3"; do
  while IFS= read -r object; do
    # (grep reads all of nm's output: with -q, nm could die of SIGPIPE)
    nm "$object" | grep '__msan_' >/dev/null ||
      { echo "ct.sh: ${object#"$dir"/} is not instrumented for MSan" >&2; status=1; }
  done < <(find "$dir/CMakeFiles" -name '*.o')
done

# Valgrind's translator otherwise drops a register write that the same
# block overwrites, and with it a load whose value only went there, before
# memcheck sees the load's (secret) address.
memcheck=(valgrind --tool=memcheck --error-exitcode=1 --track-origins=yes --quiet
  --vex-iropt-register-updates=allregs-at-each-insn)
export MSAN_OPTIONS="${MSAN_OPTIONS:-exitcode=1}"

# run METHOD BINARY ARGS...: the check under the method.
run() {
  local method="$1" binary="$2"
  shift 2
  if [ "$method" = memcheck ]; then "${memcheck[@]}" "$binary" "$@"; else "$binary" "$@"; fi
}

# The report a control must raise, and the function it must name.
expected_report() {  # method control
  case "$1:$2" in
    memcheck:branch | memcheck:adcx | memcheck:adox) echo "Conditional jump or move depends on uninitialised value" ;;
    memcheck:*) echo "Use of uninitialised value of size" ;;
    msan:*) echo "WARNING: MemorySanitizer: use-of-uninitialized-value" ;;
  esac
}

for variant in memcheck:O2 memcheck:O3 msan:O2 msan:O3; do
  method="${variant%%:*}"
  level="${variant#*:}"
  case "$variant" in
    memcheck:O2) binary="$build/ct_check" ;;
    memcheck:O3) binary="$build-o3/ct_check" ;;
    msan:O2) binary="$build-msan/ct_check" ;;
    msan:O3) binary="$build-msan-o3/ct_check" ;;
  esac
  name="$method ($level)"
  log="$logs/ct_check-$method-$level.log"
  if run "$method" "$binary" >"$log" 2>&1; then
    echo "ct.sh: $name: PASS (no secret-dependent branch or index; profiles:" \
      "$(grep -o '^ct_check: [^ :]*: mulBase' "$log" | cut -d' ' -f2 | tr -d : | paste -sd' ')" \
      "and the layers; signing on the dispatcher's choice," \
      "$(grep "(the dispatcher's choice)" "$log" | cut -d' ' -f2 | tr -d :))"
  else
    echo "ct.sh: $name: FAIL; the report follows" >&2
    cat "$log" >&2
    status=1
  fi

  mapfile -t profiles < <(run "$method" "$binary" --list-profiles 2>/dev/null)
  [ "${#profiles[@]}" -gt 0 ] || { echo "ct.sh: $name: no profile listed" >&2; status=1; }
  for profile in "" "${profiles[@]}"; do
    controls=(branch index)
    if [ -z "$profile" ]; then
      controls+=(unused-index)
      # Secrets through the two carry chains, which memcheck follows and
      # MSan (which does not look into assembly) does not.
      [ "$method" = memcheck ] && [ "$(uname -m)" = x86_64 ] && controls+=(adcx adox)
    fi
    where="${profile:+profile $profile, }"
    for control in "${controls[@]}"; do
      log="$logs/ct_check-$method-$level-${profile:-raw}-$control.log"
      expected="$(expected_report "$method" "$control")"
      args=("--control=$control")
      [ -n "$profile" ] && args+=("--profile=$profile")
      if run "$method" "$binary" "${args[@]}" >"$log" 2>&1; then
        echo "ct.sh: $name: ${where}control '$control' was NOT flagged; the check cannot see leaks" >&2
        cat "$log" >&2
        status=1
      elif grep -q "$expected" "$log" && grep -q "leaky[A-Za-z]*(" "$log"; then
        echo "ct.sh: $name: ${where}control '$control' flagged as expected"
      else
        echo "ct.sh: $name: ${where}control '$control' failed without the expected report" >&2
        cat "$log" >&2
        status=1
      fi
    done
  done
done

# Method 3: the shipped addon, single-stepped; its control addon is built
# in the g++ -O3 tree above, whose libraries are the release build's.
trace_build=()
[ "${CXX:-g++}" = g++ ] && trace_build=(CT_TRACE_BUILD="$build-o3")
env "${trace_build[@]}" CT_JOBS="$jobs" bash "$root/scripts/ct-trace.sh" || status=1

bash "$root/scripts/sign-stack.sh" || status=1

exit "$status"
