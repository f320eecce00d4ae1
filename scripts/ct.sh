#!/usr/bin/env bash
# Constant-time check: builds test/ct in build-ct and runs it under Valgrind's
# memcheck with the secrets marked undefined. Passes when
#   * the real check (signing and its layers) makes memcheck report nothing, and
#   * each negative control (a secret-dependent branch, a secret-dependent
#     table index) makes memcheck report, which shows the method can see leaks.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-ct"

command -v valgrind >/dev/null || { echo "ct.sh: valgrind is not installed (Debian package: valgrind)" >&2; exit 2; }
[ -f /usr/include/valgrind/memcheck.h ] || { echo "ct.sh: valgrind/memcheck.h is missing (Debian package: valgrind)" >&2; exit 2; }

# Two builds of the check: -O2 -g, and the -O3 of the release build, since
# branch-free source only helps while the optimiser keeps it branch-free.
headers="$(cd "$root" && node -p "require('node-api-headers').include_dir")"
configure() {  # build dir, build type, extra flags
  cmake -S "$root" -B "$1" -DCMAKE_CXX_COMPILER="${CXX:-g++}" -DCMAKE_BUILD_TYPE="$2" \
    -DCMAKE_CXX_FLAGS="$3" -DC25519_CT=ON -DC25519_TESTS=OFF -DNODE_API_HEADERS="$headers" >/dev/null
  cmake --build "$1" -j4 --target ct_check >/dev/null
}
configure "$build" RelWithDebInfo ""
configure "$build-o3" Release "-g"

memcheck=(valgrind --tool=memcheck --error-exitcode=1 --track-origins=yes --quiet)
logs="$build/logs"
mkdir -p "$logs"
status=0

for variant in O2 O3; do
  binary="$build/ct_check"
  [ "$variant" = O3 ] && binary="$build-o3/ct_check"
  name="ct_check ($variant)"
  log="$logs/ct_check-$variant.log"
  if "${memcheck[@]}" "$binary" >"$log" 2>&1; then
    echo "ct.sh: $name: PASS (no secret-dependent branch or index)"
  else
    echo "ct.sh: $name: FAIL; memcheck output follows" >&2
    cat "$log" >&2
    status=1
  fi

  controls=(branch index)
  [ "$(uname -m)" = x86_64 ] && controls+=(adcx adox)  # secrets through the fe64 carry chains
  for control in "${controls[@]}"; do
    log="$logs/ct_check-$variant-control-$control.log"
    case "$control" in
      branch | adcx | adox) expected="Conditional jump or move depends on uninitialised value" ;;
      index) expected="Use of uninitialised value of size" ;;
    esac
    if "${memcheck[@]}" "$binary" "--control=$control" >"$log" 2>&1; then
      echo "ct.sh: $name: control '$control' was NOT flagged; the check cannot see leaks" >&2
      cat "$log" >&2
      status=1
    elif grep -q "$expected" "$log"; then
      echo "ct.sh: $name: control '$control' flagged as expected"
    else
      echo "ct.sh: $name: control '$control' failed without the expected report" >&2
      cat "$log" >&2
      status=1
    fi
  done
done

exit "$status"
