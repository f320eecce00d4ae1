// Scalars that the multiplication tests share: the corners of the digit
// recodings and of the group order, and random ones of three kinds.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "cpp/support.hpp"
#include "scalar25519/scalar.hpp"

namespace testing_support::scalars {

using Bytes32 = std::array<std::uint8_t, 32>;

inline Bytes32 small(std::uint64_t n) {
  Bytes32 s{};
  for (int i = 0; i < 8; ++i) s[i] = static_cast<std::uint8_t>(n >> (8 * i));
  return s;
}
inline Bytes32 orderPlus(int delta) {  // l + delta for |delta| < 0xed
  Bytes32 s = c25519::scalar::orderBytes;
  s[0] = static_cast<std::uint8_t>(s[0] + delta);
  return s;
}
inline Bytes32 allOnes(int bits) {  // 2^bits - 1
  Bytes32 s{};
  for (int i = 0; i < bits; ++i) s[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
  return s;
}
inline Bytes32 power(int bit) {  // 2^bit
  Bytes32 s{};
  s[bit / 8] = static_cast<std::uint8_t>(1u << (bit % 8));
  return s;
}

// Scalars below 2^253, valid for every multiplication: the digit recodings'
// corners (0, 1, the window limits and their carries), the group order's
// neighbourhood, 2^252, 2^253 - 1, 2^128 and sparse patterns.
inline std::vector<Bytes32> edgeScalars() {
  return {small(0),
          small(1),
          small(2),
          small(7),
          small(8),
          small(9),
          small(15),
          small(16),
          small(127),
          small(128),
          small(255),
          small(256),
          orderPlus(-1),
          orderPlus(0),
          orderPlus(1),
          power(252),
          allOnes(252),
          allOnes(253),
          allOnes(128),
          power(128),
          arrayFromHex<32>("8888888888888888888888888888888888888888888888888888888888888808"),
          arrayFromHex<32>("7777777777777777777777777777777777777777777777777777777777777707")};
}

// Random scalars below 2^253 of three kinds: reduced, any 253 bits, and
// sparse.
inline std::vector<Bytes32> randomScalars(SplitMix64& rng, int count) {
  std::vector<Bytes32> out;
  for (int i = 0; i < count; ++i) {
    Bytes32 s = rng.bytes<32>();
    if (i % 3 == 0) s = c25519::scalar::reduce(std::span<const std::uint8_t, 32>(s)).bytes;
    if (i % 3 == 1) s[31] &= 0x1f;
    if (i % 3 == 2) {
      const Bytes32 mask = rng.bytes<32>();
      for (int k = 0; k < 32; ++k) s[k] &= mask[k];
      s[31] &= 0x1f;
    }
    out.push_back(s);
  }
  return out;
}

}  // namespace testing_support::scalars
