// Arithmetic modulo p = 2^255 - 19.
//
// The operations below are the field interface the curve code uses. They are
// served by the portable 5 x 51-bit backend (fe51.hpp). Unless a comment says
// otherwise, every function runs in constant time: no branch and no memory
// address depends on the values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/constant_time.hpp"
#include "field25519/fe51.hpp"

namespace c25519::field {

using Bytes32 = std::array<std::uint8_t, 32>;

inline constexpr FieldElement zero{};
inline constexpr FieldElement one{{1, 0, 0, 0, 0}};
// d = -121665/121666, the edwards25519 curve constant, and 2d.
inline constexpr FieldElement d{
    {0x34dca135978a3, 0x1a8283b156ebd, 0x5e7a26001c029, 0x739c663a03cbb, 0x52036cee2b6ff}};
inline constexpr FieldElement d2{
    {0x69b9426b2f159, 0x35050762add7a, 0x3cf44c0038052, 0x6738cc7407977, 0x2406d9dc56dff}};
// sqrt(-1) = 2^((p-1)/4).
inline constexpr FieldElement sqrtM1{
    {0x61b274a0ea0b0, 0xd5a5fc8f189d, 0x7ef5e9cbd0c60, 0x78595a6804c9e, 0x2b8324804fc1d}};

using fe51::add;
using fe51::carry;
using fe51::mul;
using fe51::negate;
using fe51::square;
using fe51::sub;

inline constexpr Bytes32 toBytes(const FieldElement& a) noexcept { return fe51::toBytes(a); }
inline constexpr FieldElement fromBytes(const Bytes32& s) noexcept { return fe51::fromBytes(s); }
inline FieldElement fromBytes(std::span<const std::uint8_t, 32> s) noexcept {
  Bytes32 b;
  for (std::size_t i = 0; i < 32; ++i) b[i] = s[i];
  return fe51::fromBytes(b);
}

// a^(2^n), by n squarings.
constexpr FieldElement squareTimes(FieldElement a, int n) noexcept {
  for (int i = 0; i < n; ++i) a = square(a);
  return a;
}

// 1/a by a fixed number of divsteps (divsteps.hpp); 0 maps to 0.
FieldElement invert(const FieldElement& a) noexcept;

// 1/a = a^(p-2) by an addition chain; 0 maps to 0. The reference for invert.
FieldElement invertFermat(const FieldElement& a) noexcept;

// 1/a for public a, by divsteps that stop when done; 0 maps to 0. Variable
// time: public data only.
FieldElement invertVartime(const FieldElement& a) noexcept;

// a^((p-5)/8) = a^(2^252 - 3), the exponent of the square-root formulas.
FieldElement powP58(const FieldElement& a) noexcept;

// The selections and comparisons, over the limbs by common/constant_time.hpp.

// r := flag ? a : r, for flag in {0, 1}. Constant time.
constexpr void conditionalAssign(FieldElement& r, const FieldElement& a,
                                 std::uint64_t flag) noexcept {
  ct::conditionalAssign(r.v, a.v, flag);
}

// Swaps a and b when flag is 1. Constant time.
constexpr void conditionalSwap(FieldElement& a, FieldElement& b, std::uint64_t flag) noexcept {
  ct::conditionalSwap(a.v, b.v, flag);
}

// Negates a when flag is 1. Constant time.
constexpr FieldElement conditionalNegate(const FieldElement& a, std::uint64_t flag) noexcept {
  return ct::conditionalNegate(a, flag);
}

// The lowest bit of the canonical value ("negative" in the point encoding).
constexpr std::uint64_t isNegative(const FieldElement& a) noexcept { return toBytes(a)[0] & 1; }

// 1 when a = 0 mod p, else 0: the canonical bytes are all zero. Constant time.
constexpr std::uint64_t isZero(const FieldElement& a) noexcept { return ct::isZero(toBytes(a)); }

// 1 when a = b mod p, else 0. Constant time.
constexpr std::uint64_t equal(const FieldElement& a, const FieldElement& b) noexcept {
  return isZero(sub(a, b));
}

}  // namespace c25519::field
