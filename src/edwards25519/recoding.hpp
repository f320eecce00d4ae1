// Scalar recodings shared by the scalar-multiplication backends, so that
// every backend walks exactly the same digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/constant_time.hpp"
#include "edwards25519/point.hpp"

namespace c25519::edwards::recoding {

// Signed radix-2^W digits of an s with bit 255 clear, W <= 8:
// s = sum e[i] 2^(W i) over ceil(256 / W) windows of W bits, each brought
// into [-2^(W-1), 2^(W-1)) by passing a carry up; the top window, below
// 2^(W-1) as bit 255 is clear, takes the last carry and ends at most
// 2^(W-1) (radix 16: in [-8, 8]; radix 32: its top window holds bit 255
// alone, so the top digit is the carry, 0 or 1). The byte indices follow i
// only. Constant time.
template <std::size_t W>
inline std::array<std::int8_t, (256 + W - 1) / W> signedRadix(const Bytes32& s) noexcept {
  static_assert(W >= 2 && W <= 8);
  std::array<std::int8_t, (256 + W - 1) / W> e{};
  for (std::size_t i = 0; i < e.size(); ++i) {
    const std::size_t bit = W * i;
    unsigned window = s[bit / 8];
    if (bit / 8 + 1 < s.size()) window |= unsigned{s[bit / 8 + 1]} << 8;
    e[i] = static_cast<std::int8_t>((window >> (bit % 8)) & ((1u << W) - 1));
  }
  std::int8_t carry = 0;
  for (std::size_t i = 0; i + 1 < e.size(); ++i) {
    e[i] = static_cast<std::int8_t>(e[i] + carry);
    carry = static_cast<std::int8_t>((e[i] + (1 << (W - 1))) >> W);
    e[i] = static_cast<std::int8_t>(e[i] - carry * (1 << W));
  }
  e.back() = static_cast<std::int8_t>(e.back() + carry);
  return e;
}

// The digit sets of the constant-time fixed-base multiplication (the loops
// of fixed_base.hpp take them from their policy).
struct Radix16 {
  static std::array<std::int8_t, 64> digits(const Bytes32& s) noexcept { return signedRadix<4>(s); }
};
struct Radix32 {
  static std::array<std::int8_t, 52> digits(const Bytes32& s) noexcept { return signedRadix<5>(s); }
};

// A signed digit as the table scans take it: its magnitude (at most 8 in
// radix 16, 16 in radix 32), which is the row entry to keep (0 keeps the
// identity), and 1 when it is negative, 0 otherwise. Constant time.
struct SplitDigit {
  std::uint32_t magnitude;
  std::uint64_t negative;
};
constexpr SplitDigit splitDigit(std::int8_t digit) noexcept {
  const auto negative = static_cast<std::uint64_t>(static_cast<std::uint8_t>(digit) >> 7);
  // |digit| = digit - 2 digit when negative: the mask, not a branch, picks.
  const int minusTwice = (static_cast<int>(ct::mask(negative)) & digit) * 2;
  return {static_cast<std::uint32_t>(digit - minusTwice), negative};
}

// The width-w non-adjacent form of s < 2^253: s = sum r[i] 2^i with every
// non-zero r[i] odd, |r[i]| < 2^(w-1), and at least w - 1 zeros after each
// non-zero digit. A window of w bits is read where the running value is odd;
// a window of 2^(w-1) or more becomes the negative digit window - 2^w and
// carries 1 into the next window. Variable time.
inline std::array<std::int8_t, 256> nonAdjacentForm(const Bytes32& s, int w) noexcept {
  std::uint64_t words[5] = {};
  for (std::size_t i = 0; i < 32; ++i) words[i / 8] |= std::uint64_t{s[i]} << (8 * (i % 8));
  const std::uint64_t width = std::uint64_t{1} << w;
  const std::uint64_t mask = width - 1;
  std::array<std::int8_t, 256> r{};
  std::uint64_t carry = 0;
  int position = 0;
  while (position < 256) {
    const int word = position / 64, bit = position % 64;
    std::uint64_t bits = words[word] >> bit;
    if (bit > 64 - w) bits |= words[word + 1] << (64 - bit);
    const std::uint64_t window = carry + (bits & mask);
    if ((window & 1) == 0) {
      ++position;
      continue;
    }
    if (window < width / 2) {
      carry = 0;
      r[static_cast<std::size_t>(position)] = static_cast<std::int8_t>(window);
    } else {
      carry = 1;
      r[static_cast<std::size_t>(position)] =
          static_cast<std::int8_t>(static_cast<int>(window) - static_cast<int>(width));
    }
    position += w;
  }
  return r;
}

// Window widths of the variable-time multi-scalar multiplications: odd
// multiples up to 15P of a point are made per call, those up to 127B of the
// base point come from a table.
inline constexpr int pointWindow = 5;
inline constexpr int baseWindow = 8;

}  // namespace c25519::edwards::recoding
