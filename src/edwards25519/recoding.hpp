// Scalar recodings shared by the scalar-multiplication backends, so that
// every backend walks exactly the same digits.
#pragma once

#include <array>
#include <cstdint>

#include "edwards25519/point.hpp"

namespace c25519::edwards::recoding {

// s = sum e[i] 16^i with every e[i] in [-8, 8). The last digit is at most 8
// since bit 255 is clear. Constant time.
inline std::array<std::int8_t, 64> signedRadix16(const Bytes32& s) noexcept {
  std::array<std::int8_t, 64> e{};
  for (int i = 0; i < 32; ++i) {
    e[2 * i] = static_cast<std::int8_t>(s[i] & 15);
    e[2 * i + 1] = static_cast<std::int8_t>(s[i] >> 4);
  }
  std::int8_t carry = 0;
  for (int i = 0; i < 63; ++i) {
    e[i] = static_cast<std::int8_t>(e[i] + carry);
    carry = static_cast<std::int8_t>((e[i] + 8) >> 4);
    e[i] = static_cast<std::int8_t>(e[i] - carry * 16);
  }
  e[63] = static_cast<std::int8_t>(e[63] + carry);
  return e;
}

// Signed sliding-window digits of s < 2^253: s = sum r[i] 2^i with every
// non-zero r[i] odd and |r[i]| <= 2^(w-1) - 1. Variable time.
inline std::array<std::int8_t, 256> slidingWindow(const Bytes32& s, int w) noexcept {
  std::array<std::int8_t, 256> r{};
  for (int i = 0; i < 256; ++i) r[i] = static_cast<std::int8_t>((s[i >> 3] >> (i & 7)) & 1);
  const int limit = (1 << (w - 1)) - 1;
  for (int i = 0; i < 256; ++i) {
    if (r[i] == 0) continue;
    for (int b = 1; b <= w + 1 && i + b < 256; ++b) {
      if (r[i + b] == 0) continue;
      const int high = r[i + b] << b;
      if (r[i] + high <= limit) {
        r[i] = static_cast<std::int8_t>(r[i] + high);
        r[i + b] = 0;
      } else if (r[i] - high >= -limit) {
        r[i] = static_cast<std::int8_t>(r[i] - high);
        // Add 2^(i+b): ripple the carry up to the next clear bit.
        for (int k = i + b; k < 256; ++k) {
          if (r[k] == 0) {
            r[k] = 1;
            break;
          }
          r[k] = 0;
        }
      } else {
        break;
      }
    }
  }
  return r;
}

// Window widths of the double-scalar multiplication: odd multiples up to
// 15P are made per call, those up to 127B come from a table.
inline constexpr int pointWindow = 5;
inline constexpr int baseWindow = 8;

}  // namespace c25519::edwards::recoding
