#!/usr/bin/env bash
# The dudect-style timing test of the whole signing (test/dudect/dudect.cpp),
# once per profile this processor runs, then its negative control; not part
# of npm test or CI (it takes minutes and wants a quiet core).
#
#   scripts/dudect.sh [MEASUREMENTS]
#
# MEASUREMENTS per profile (default 10,000,000; the control takes a tenth).
# The build is the release one (CMake Release with the default compiler,
# g++ as for the package) in build-dudect/. Each run is pinned to one core,
# DUDECT_CPU (default 2), one after the other. A profile fails when the
# largest |t| of its tests reaches 10, where dudect calls code probably not
# constant time; from 4.5 up it passes with a note to run it again, as the
# largest of 102 tests on a busy machine gets there by chance now and then.
# The control, the signing followed by the variable-time encoding of [k]B,
# must be flagged (|t| of 10 or more).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-dudect"
measurements="${1:-10000000}"
cpu="${DUDECT_CPU:-2}"
threshold=10
note=4.5

command -v taskset >/dev/null || { echo "dudect.sh: taskset is missing (Debian package: util-linux)" >&2; exit 2; }
headers="$(cd "$root" && node -p "require('node-api-headers').include_dir")"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DC25519_TESTS=OFF -DC25519_DUDECT=ON \
  -DNODE_API_HEADERS="$headers" >/dev/null
cmake --build "$build" -j"${CT_JOBS:-4}" --target dudect >/dev/null

max_t() { sed -n 's/.*max |t| = \([0-9.]*\).*/\1/p' <<<"$1"; }
below() { awk -v t="$1" -v h="$2" 'BEGIN { exit !(t < h) }'; }

status=0
for profile in $("$build/dudect" --list-profiles); do
  line="$(taskset -c "$cpu" "$build/dudect" --profile="$profile" --measurements="$measurements")"
  t="$(max_t "$line")"
  if below "$t" "$note"; then
    echo "$line: PASS"
  elif below "$t" "$threshold"; then
    echo "$line: PASS (|t| of $note or more: run it again)"
  else
    echo "$line: FAIL (|t| of $threshold or more)"
    status=1
  fi
done

chosen="$("$build/dudect" --list-profiles | head -1)"
line="$(taskset -c "$cpu" "$build/dudect" --control=vartime-encoding --profile="$chosen" \
  --measurements=$((measurements / 10)))"
if below "$(max_t "$line")" "$threshold"; then
  echo "$line: not flagged (the test does not see this leak)"
  status=1
else
  echo "$line: flagged"
fi

exit "$status"
