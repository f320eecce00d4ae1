// The one dispatch point: a table of backend profiles, each a complete set
// of the curve entries that the scheme uses, and the choice of one for this
// processor.
//
// A profile pairs a multiplication backend with the serial field of its
// encodings where the two differ: the AVX-512 IFMA lanes with the 4 x 64-bit
// field ("ifma+fe64"), the four AVX2 lanes with it ("avx2+fe64") or, without
// ADX, with the 5 x 51-bit one ("avx2+fe51"); the 4 x 64-bit field alone
// ("fe64"); the portable 5 x 51-bit code ("portable"), which every target
// runs. Every profile gives the same group elements, hence the same bytes,
// for every input; the choice only affects speed.
//
// The table lists the profiles in order of preference. The choice is the
// first row that cpu::worthChoosing allows on this processor and that passes
// the self-check (self_check.cpp): every entry on inputs derived from
// constants and every entry of its base-point tables against the portable
// code. It is made on first use (nothing runs at load) and then read from a
// function-local static.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "cpu/info.hpp"
#include "edwards25519/multi_scalar.hpp"
#include "edwards25519/point.hpp"
#include "edwards25519/table_entries.hpp"

namespace c25519::dispatch {

using edwards::Bytes32;
using edwards::EncodedPoint;
using edwards::ExtendedPoint;
using edwards::KeyAndCommitment;
using edwards::QuadScalars;
using field::FieldElement;

struct Profile {
  std::string_view name;
  cpu::Needs needs;

  // [s]B for a secret s below 2^255. Constant time.
  ExtendedPoint (*mulBase)(const Bytes32& s) noexcept;
  // ([k]B, [r]B) for secrets below 2^255, the two of signing. Constant time.
  std::array<ExtendedPoint, 2> (*mulBasePair)(const Bytes32& k, const Bytes32& r) noexcept;
  // [a]P + [b]B for public a, b below 2^253. Variable time.
  ExtendedPoint (*doubleMulVartime)(const Bytes32& a, const ExtendedPoint& p,
                                    const Bytes32& b) noexcept;
  // [b0]B + [b1]([2^128]B) + [a]P + [r]Q (multi_scalar.hpp). Variable time.
  ExtendedPoint (*quadMulVartime)(const QuadScalars& s, const ExtendedPoint& p,
                                  const ExtendedPoint& q) noexcept;

  // The compressed encoding: canonical y, little-endian, with the low bit
  // of the canonical x in bit 7 of byte 31. Constant time.
  Bytes32 (*encode)(const ExtendedPoint& p) noexcept;
  // Two points with one shared inversion. Constant time.
  std::array<Bytes32, 2> (*encodeBoth)(const ExtendedPoint& p, const ExtendedPoint& q) noexcept;
  // encode for a public point, with the faster variable-time inversion.
  Bytes32 (*encodeVartime)(const ExtendedPoint& p) noexcept;
  // Decoding with the acceptance rules of the Montgomery-key entry: y is the
  // 255-bit value with no range test (y >= p stands for y - p), and x = 0
  // with the sign bit set is accepted as x = 0. None when y^2 - 1 over
  // d y^2 + 1 has no square root. Variable time.
  std::optional<ExtendedPoint> (*decode)(const Bytes32& s) noexcept;
  // The image of a Montgomery u-coordinate (32 bytes, bit 255 ignored, u
  // taken mod p) under the birational map y = (u - 1)/(u + 1), with the x
  // whose sign is signBit: the point that decoding the bytes of y with that
  // sign bit gives, and its canonical encoding. None for u = p - 1, which
  // has no image, and for u of the quadratic twist. Variable time.
  std::optional<EncodedPoint<FieldElement>> (*fromMontgomery)(const Bytes32& u,
                                                              bool signBit) noexcept;
  // fromMontgomery(u, signBit) and decode(r), the two public points of a
  // signature check, made together. Variable time.
  KeyAndCommitment<FieldElement> (*fromMontgomeryAndDecode)(const Bytes32& u, bool signBit,
                                                            const Bytes32& r) noexcept;

  // The base-point tables that the multiplications read, for the self-check.
  edwards::BaseTables tables;

  // Whether this processor runs the profile's code.
  bool supported() const noexcept { return cpu::runs(cpu::info(), needs); }
};

// Every profile built for this target, in order of preference; the last is
// the portable one.
std::span<const Profile> profiles() noexcept;

// The reference of the self-check, and the choice when no other profile
// runs.
const Profile& portableProfile() noexcept;

// The profiles this processor runs, in order of preference: what tests,
// fuzzers and benchmarks iterate over.
std::span<const Profile* const> supportedProfiles() noexcept;

// The profile of that name among profiles(); none when there is none.
const Profile* findProfile(std::string_view name) noexcept;

// The rule, a pure function of the processor: the first of `rows` that
// cpu::worthChoosing allows on c, or the portable profile.
const Profile& preferred(std::span<const Profile> rows, const cpu::Info& c) noexcept;

// The parts of a profile that the self-check holds against the portable
// code: each entry point, and each base-point table entry by entry.
enum class Part : std::uint8_t {
  mulBase,
  mulBasePair,
  doubleMulVartime,
  quadMulVartime,
  encode,
  encodeBoth,
  encodeVartime,
  decode,
  fromMontgomery,
  fromMontgomeryAndDecode,
  fixedBaseTable,
  multiplesTable,
  multiplesHighTable,
};
inline constexpr std::size_t partCount = 13;

// What the self-check found: the parts that gave another answer than the
// portable code's.
struct SelfCheck {
  std::uint32_t failed = 0;  // bit k: Part k
  constexpr bool passed() const noexcept { return failed == 0; }
  constexpr bool failedAt(Part part) const noexcept {
    return (failed >> static_cast<unsigned>(part)) & 1;
  }
  constexpr void fail(Part part) noexcept {
    failed |= std::uint32_t{1} << static_cast<unsigned>(part);
  }
};

// The part's name, as in Profile ("mulBase", ...; the tables "fixedBase
// table", "multiples table", "multiplesHigh table").
std::string_view partName(Part part) noexcept;

// The self-check of a profile against the portable one (self_check.cpp):
// each multiplication on enough inputs of the kind signing and verification
// give it that a fault biting once in 2^14 operations of a vector lane is
// caught with high probability (docs/design.md has the numbers), each
// encoding, decoding and key-map entry on valid inputs and on its special
// cases, and every entry of the base-point tables. Entries and tables that
// are the portable profile's own are not compared with themselves. Variable
// time; its inputs are constants or derived from constants.
SelfCheck selfCheck(const Profile& profile) noexcept;

// The choice: the preferred row among `rows` on c that passes the
// self-check, trying the rows after it in order when it does not; the
// portable profile when none does.
const Profile& choose(std::span<const Profile> rows, const cpu::Info& c) noexcept;

// Bytes of stack below the caller that the first selection clears after it
// has made its choice. The self-check's frames hold only public values,
// but lie deeper than the region a signature clears (scheme/sign.hpp), and
// a function there may save a register of its caller's: the selection
// clears its own region, so that the first signature, in which it is made,
// leaves no more behind than any other. Optimised, g++ 12 and clang 14 at
// -O2, -O3 and -Os, the check reaches 22 to 26 KiB deep, and 48 KiB are
// cleared, once. Unoptimised, where every temporary has its slot, it
// reaches about 51 KiB (g++) and 94 KiB (clang). A build may set its own
// bound with C25519_SELECTION_STACK_CLEAR_BYTES; test/cpp/profiles_test.cpp
// measures the depth against it.
#if defined(C25519_SELECTION_STACK_CLEAR_BYTES)
inline constexpr std::size_t selectionStackClearBytes = C25519_SELECTION_STACK_CLEAR_BYTES;
#elif defined(__OPTIMIZE__)
inline constexpr std::size_t selectionStackClearBytes = 48 * 1024;
#elif defined(__clang__)
inline constexpr std::size_t selectionStackClearBytes = 192 * 1024;
#else
inline constexpr std::size_t selectionStackClearBytes = 96 * 1024;
#endif

// choose(rows, c), then selectionStackClearBytes of the stack below the
// caller's frame cleared: what chosen() runs once.
const Profile& chooseAndClear(std::span<const Profile> rows, const cpu::Info& c) noexcept;

// chooseAndClear(profiles(), cpu::info()), made once on first use.
const Profile& chosen() noexcept;

}  // namespace c25519::dispatch
