#!/usr/bin/env bash
# The README's `npm install` and `npm test` in a fresh clone of this
# repository, on this machine with the files of some Debian packages hidden,
# as on a machine that lacks them: the test libraries that a new machine may
# not have (libsodium-dev, GoogleTest), musl and musl-dev (the musl host of
# npm test), mingw-w64 and Wine (npm test's Windows host) and the tools that
# only CI's later steps install (g++ 11, libc++, the aarch64 cross compiler,
# qemu). Passes when both commands pass, the quick start of the README runs
# right after `npm install` (which builds the addon), and the test run names
# each suite or host it skipped, with the package that enables it.
#
#   scripts/fresh-machine.sh [PACKAGE...]   default: libsodium-dev libgtest-dev
#                                           libgmock-dev googletest g++-11
#                                           g++-aarch64-linux-gnu libc++-14-dev
#                                           libc++abi-14-dev qemu-user-static
#                                           musl musl-dev
#                                           g++-mingw-w64-x86-64 (and the
#                                           packages of its compilers and
#                                           binutils) wine64
#
# Needs root (a private mount namespace, `unshare -m`, with an overlay over
# /usr whose upper layer holds a whiteout for each of the packages' files).
# The clone takes the committed HEAD, and CI is unset inside, so a missing
# library skips suites instead of failing the configuration.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
packages=("$@")
[ ${#packages[@]} -gt 0 ] || packages=(libsodium-dev libgtest-dev libgmock-dev googletest g++-11 g++-aarch64-linux-gnu
  libc++-14-dev libc++abi-14-dev qemu-user-static musl musl-dev g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-win32
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-win32 gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64)

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-machine.sh: needs root for unshare -m and the overlay over /usr" >&2
  exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/curve25519-signatures-fresh-XXXXXX")"
trap 'rm -rf "$work"' EXIT
git clone --quiet --no-local "$root" "$work/clone"

# The packages' files under /usr (directories stay: other packages share them).
# A file listed under /lib (musl's) is under /usr/lib where /lib links there.
hidden="$work/hidden.txt"
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || continue
  dpkg -L "$package" | while read -r file; do
    { [ -L "$file" ] || [ -f "$file" ]; } || continue
    file="$(realpath "$(dirname "$file")")/$(basename "$file")"
    if [[ "$file" == /usr/* ]]; then echo "${file#/usr/}"; fi
  done
done | sort -u >"$hidden"
echo "fresh-machine.sh: hiding $(wc -l <"$hidden") files of ${packages[*]}"

log="$work/npm-test.log"
# Inside the namespace: the overlay, then the two commands as a user types
# them. The tmpfs for the overlay's layers goes away with the namespace.
unshare -m bash -euo pipefail -c '
  layers="$1/layers"; mkdir -p "$layers"; mount -t tmpfs tmpfs "$layers"
  mkdir "$layers/upper" "$layers/work"
  while read -r file; do
    mkdir -p "$layers/upper/$(dirname "$file")"
    mknod "$layers/upper/$file" c 0 0
  done <"$1/hidden.txt"
  mount -t overlay overlay -o "lowerdir=/usr,upperdir=$layers/upper,workdir=$layers/work" /usr
  cd "$1/clone"
  env -u CI npm install --no-audit --no-fund --prefer-offline
  quick_start="$(node examples/quick-start.js)"
  [ "$quick_start" = "$(printf "true\nfalse")" ] ||
    { echo "fresh-machine.sh: node examples/quick-start.js after npm install printed: $quick_start" >&2; exit 1; }
  echo "fresh-machine.sh: node examples/quick-start.js works after npm install"
  env -u CI npm test
' fresh-machine "$work" 2>&1 | tee "$log"

# The JavaScript suites ran, and each hidden test library and host tool has
# its skip line.
grep -qE '^# pass [1-9]' "$log" || { echo "fresh-machine.sh: no JavaScript test ran" >&2; exit 1; }
for package in libsodium-dev libgtest-dev musl musl-dev g++-mingw-w64-x86-64 wine64; do
  [[ " ${packages[*]} " == *" $package "* ]] || continue
  literal="$(printf '%s' "$package" | sed 's/[.+]/\\&/g')"  # the regex characters of package names
  grep -qE "^skipped: .*\(Debian package: $literal\)$" "$log" ||
    { echo "fresh-machine.sh: no skip line names $package" >&2; exit 1; }
done
echo "fresh-machine.sh: npm install, the quick start and npm test pass with ${packages[*]} hidden; skipped:"
grep -E '^skipped: ' "$log" | sed 's/^skipped: /  /' || echo "  (nothing)"
