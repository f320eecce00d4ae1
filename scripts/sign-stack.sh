#!/usr/bin/env bash
# What signing leaves on the stack, in the builds that frame it differently:
# sign_stack_test built unoptimised (Debug) with g++ and with clang, and
# optimised: MinSizeRel with g++ (the deepest optimised frames) and Release
# with clang (npm test runs the g++ Release build). Each run checks that the signing's
# frames lie within the region signMessage clears, that no limb of a secret
# is left after it, and (its negative control) that the same scan finds the
# secrets when the clearing is left out.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${CT_JOBS:-4}"
headers="$(cd "$root" && node -p "require('node-api-headers').include_dir")"
status=0

for build in g++:Debug clang++:Debug g++:MinSizeRel clang++:Release; do
  cxx="${build%%:*}"
  type="${build#*:}"
  dir="$root/build-stack-$cxx-$type"
  cmake -S "$root" -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE="$type" \
    -DNODE_API_HEADERS="$headers" >/dev/null
  cmake --build "$dir" -j"$jobs" --target sign_stack_test >"$dir/build.log" 2>&1 ||
    { cat "$dir/build.log" >&2; exit 1; }
  log="$dir/sign_stack_test.log"
  name="sign_stack_test ($cxx, $type)"
  if "$dir/sign_stack_test" >"$log" 2>&1 &&
    [ "$(grep -c '^\[       OK \] SignStack\.' "$log")" = 3 ]; then
    used="$(grep -o 'signing used [0-9]* bytes of stack; cleared [0-9]*' "$log" | sort -t' ' -k3 -n | tail -1)"
    echo "sign-stack.sh: $name: PASS ($used); control: without the clearing the scan finds the secrets"
  else
    echo "sign-stack.sh: $name: FAIL; its output follows" >&2
    cat "$log" >&2
    status=1
  fi
done

exit "$status"
