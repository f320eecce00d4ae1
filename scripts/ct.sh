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

cmake -S "$root/test/ct" -B "$build" -DCMAKE_CXX_COMPILER="${CXX:-g++}" >/dev/null
cmake --build "$build" -j4 >/dev/null

memcheck=(valgrind --tool=memcheck --error-exitcode=1 --track-origins=yes --quiet)
logs="$build/logs"
mkdir -p "$logs"
status=0

for binary in ct_check ct_check_o3; do
  log="$logs/$binary.log"
  if "${memcheck[@]}" "$build/$binary" >"$log" 2>&1; then
    echo "ct.sh: $binary: PASS (no secret-dependent branch or index)"
  else
    echo "ct.sh: $binary: FAIL; memcheck output follows" >&2
    cat "$log" >&2
    status=1
  fi

  for control in branch index; do
    log="$logs/$binary-control-$control.log"
    case "$control" in
      branch) expected="Conditional jump or move depends on uninitialised value" ;;
      index) expected="Use of uninitialised value of size" ;;
    esac
    if "${memcheck[@]}" "$build/$binary" "--control=$control" >"$log" 2>&1; then
      echo "ct.sh: $binary: control '$control' was NOT flagged; the check cannot see leaks" >&2
      cat "$log" >&2
      status=1
    elif grep -q "$expected" "$log"; then
      echo "ct.sh: $binary: control '$control' flagged as expected"
    else
      echo "ct.sh: $binary: control '$control' failed without the expected report" >&2
      cat "$log" >&2
      status=1
    fi
  done
done

exit "$status"
