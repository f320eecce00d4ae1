#!/usr/bin/env bash
# What signing leaves on the stack, in the builds that frame it differently:
# sign_stack_test built unoptimised (Debug) with g++ and with clang, and
# optimised: MinSizeRel with g++ and Release with clang (npm test runs the
# g++ Release build). With --all, every pair of the two compilers and the
# four CMake build types (Debug, Release, RelWithDebInfo, MinSizeRel): the
# eight builds whose depths docs/constant-time.md lists.
#
# Each run, on every profile this processor runs, checks that the signing's
# frames lie within the region signMessage clears and that the region is
# cleared whole, that nothing of a secret is left after it, and (its
# negative controls) that the same scan finds the secrets when the clearing
# is left out and finds each kind of value the product's own code leaves.
# It prints the deepest signing per profile and the depth of the first
# call's backend choice.
#
# The Debug builds run once more under Valgrind's virtual processor (a
# Haswell: AVX2 without AVX-512 or ADX), where the SHA-512 compression is
# the AVX2 one: unoptimised, its frames are the signing's deepest, so the
# depth there is not the one of a processor with AVX-512 VL. (The clang
# builds write DWARF 4, which Valgrind 3.19 reads.)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${CT_JOBS:-4}"
headers="$(cd "$root" && node -p "require('node-api-headers').include_dir")"
builds=(g++:Debug clang++:Debug g++:MinSizeRel clang++:Release)
if [ "${1:-}" = --all ]; then
  builds=()
  for cxx in g++ clang++; do
    for type in Debug Release RelWithDebInfo MinSizeRel; do builds+=("$cxx:$type"); done
  done
elif [ $# -gt 0 ]; then
  echo "usage: scripts/sign-stack.sh [--all]" >&2
  exit 2
fi
status=0

for build in "${builds[@]}"; do
  cxx="${build%%:*}"
  type="${build#*:}"
  dir="$root/build-stack-$cxx-$type"
  flags=""
  [ "$cxx" = clang++ ] && flags="-gdwarf-4"
  cmake -S "$root" -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE="$type" \
    -DCMAKE_CXX_FLAGS="$flags" -DNODE_API_HEADERS="$headers" >/dev/null
  cmake --build "$dir" -j"$jobs" --target sign_stack_test >"$dir/build.log" 2>&1 ||
    { cat "$dir/build.log" >&2; exit 1; }
  runs=(native)
  if [ "$type" = Debug ]; then
    if command -v valgrind >/dev/null; then
      runs+=(valgrind)
    else
      echo "sign-stack.sh: $cxx $type under Valgrind skipped: valgrind is not installed (Debian package: valgrind)"
    fi
  fi
  for run in "${runs[@]}"; do
    log="$dir/sign_stack_test.$run.log"
    name="sign_stack_test ($cxx, $type)"
    command=("$dir/sign_stack_test")
    if [ "$run" = valgrind ]; then
      name="sign_stack_test ($cxx, $type, under Valgrind)"
      command=(valgrind --tool=none --quiet "$dir/sign_stack_test")
    fi
    if "${command[@]}" >"$log" 2>&1 &&
      [ "$(grep -c '^\[       OK \] SignStack\.' "$log")" = 5 ]; then
      # The deepest signing of each profile, in the order of the table.
      depths="$(sed -n 's/^\([a-z0-9+]*\), .*: signing used \([0-9]*\) bytes.*/\1 \2/p' "$log" |
        awk '!($1 in max) { order[++n] = $1 } $2 > max[$1] { max[$1] = $2 }
          END { for (i = 1; i <= n; ++i) printf "%s%s %d", (i > 1 ? ", " : ""), order[i], max[order[i]] }')"
      cleared="$(grep -o 'cleared [0-9]*' "$log" | head -1)"
      choice="$(grep -o 'choice used [0-9]*' "$log" | grep -o '[0-9]*')"
      echo "sign-stack.sh: $name: PASS (signing used $depths bytes; $cleared; the first call's choice $choice)"
    else
      echo "sign-stack.sh: $name: FAIL; its output follows" >&2
      cat "$log" >&2
      status=1
    fi
  done
done

exit "$status"
