// The limb layout of the four-lane field elements of field_x4.hpp, as plain
// integers: shared by the AVX2 code, the table generator and the tests.
//
// An element has ten limbs in radix 2^25.5 (value = sum l[i] 2^ceil(25.5 i)),
// even limbs 26 bits, odd limbs 25 bits. Four elements (lanes 0 to 3) take
// 40 words of 32 bits: word 8 (i / 2) + 2 lane + (i % 2) is limb i of the
// element in that lane, which is the memory image of five 256-bit registers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "field25519/fe51.hpp"

namespace c25519::edwards::avx2 {

using field::FieldElement;

using PackedWords = std::array<std::uint32_t, 40>;

inline constexpr std::uint32_t mask26 = (1u << 26) - 1;
inline constexpr std::uint32_t mask25 = (1u << 25) - 1;

// The ten radix-2^25.5 limbs of a 5 x 51-bit element, carried first; each
// limb ends below 1.01 times its nominal size (2^26 or 2^25).
constexpr std::array<std::uint32_t, 10> splitLimbs(const FieldElement& a) noexcept {
  const FieldElement c = field::fe51::carry(a);
  std::array<std::uint32_t, 10> l{};
  for (std::size_t i = 0; i < 5; ++i) {
    l[2 * i] = static_cast<std::uint32_t>(c.v[i] & mask26);
    l[2 * i + 1] = static_cast<std::uint32_t>(c.v[i] >> 26);
  }
  return l;
}

// Four elements in the packed memory order of a FieldX4.
constexpr PackedWords packWords(const FieldElement& e0, const FieldElement& e1,
                                const FieldElement& e2, const FieldElement& e3) noexcept {
  const std::array<std::uint32_t, 10> l[4] = {splitLimbs(e0), splitLimbs(e1), splitLimbs(e2),
                                              splitLimbs(e3)};
  PackedWords w{};
  for (std::size_t k = 0; k < 4; ++k)
    for (std::size_t i = 0; i < 10; ++i) w[8 * (i / 2) + 2 * k + (i % 2)] = l[k][i];
  return w;
}

// One element back from packed words; the inverse of packWords for reduced
// limbs. The result is carried.
constexpr FieldElement unpackWords(const PackedWords& w, std::size_t lane) noexcept {
  FieldElement r;
  for (std::size_t i = 0; i < 5; ++i)
    r.v[i] = std::uint64_t{w[8 * i + 2 * lane]} + (std::uint64_t{w[8 * i + 2 * lane + 1]} << 26);
  return field::fe51::carry(r);
}

}  // namespace c25519::edwards::avx2
