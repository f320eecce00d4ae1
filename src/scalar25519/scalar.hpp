// Scalars modulo the prime group order
//   l = 2^252 + 27742317777372353535851937790883648493
// of edwards25519, as canonical 32-byte little-endian values (0 <= s < l).
//
// Every operation here runs in constant time: no branch and no memory
// address depends on the values, since signing feeds secret scalars through
// them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace c25519::scalar {

struct Scalar {
  std::array<std::uint8_t, 32> bytes{};  // little-endian, always below l
  friend bool operator==(const Scalar&, const Scalar&) = default;
};

// l as 32 little-endian bytes.
inline constexpr std::array<std::uint8_t, 32> orderBytes = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// x mod l for a 256-bit little-endian x (all 256 bits count).
Scalar reduce(std::span<const std::uint8_t, 32> x) noexcept;

// x mod l for a 512-bit little-endian x, such as a SHA-512 digest.
Scalar reduce(std::span<const std::uint8_t, 64> x) noexcept;

// (a * b) mod l.
Scalar mul(const Scalar& a, const Scalar& b) noexcept;

// (a + b) mod l: the sum, less l once if it is not below l.
Scalar add(const Scalar& a, const Scalar& b) noexcept;

// Whether the 32 bytes are a canonical scalar (below l). Public data only:
// reduces the full 256 bits, compares with the input and requires bit 255
// to be clear.
bool isCanonical(std::span<const std::uint8_t, 32> x) noexcept;

}  // namespace c25519::scalar
