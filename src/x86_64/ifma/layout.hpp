// The memory layout of the IFMA backend's elements, as plain integers: shared
// by its two builds, the table generator and the tests.
//
// Four elements (lanes 0 to 3) take 20 words of 64 bits: word 4 i + k is
// limb i (radix 2^51) of the element in lane k. The limbs are those of the
// portable 5 x 51-bit element, carried.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "field25519/fe51.hpp"

namespace c25519::edwards::ifma {

using field::FieldElement;

struct alignas(32) Group4 {
  std::uint64_t w[20];
};

constexpr Group4 packGroup(const FieldElement& e0, const FieldElement& e1, const FieldElement& e2,
                           const FieldElement& e3) noexcept {
  const FieldElement e[4] = {field::fe51::carry(e0), field::fe51::carry(e1), field::fe51::carry(e2),
                             field::fe51::carry(e3)};
  Group4 g{};
  for (std::size_t k = 0; k < 4; ++k)
    for (std::size_t i = 0; i < 5; ++i) g.w[4 * i + k] = e[k].v[i];
  return g;
}

// Lane `lane` of `lanes` lanes from words laid out as words[lanes i + k];
// the result is carried.
constexpr FieldElement unpackLane(const std::uint64_t* words, int lanes, int lane) noexcept {
  const auto stride = static_cast<std::size_t>(lanes);
  FieldElement r;
  for (std::size_t i = 0; i < 5; ++i) r.v[i] = words[stride * i + static_cast<std::size_t>(lane)];
  return field::fe51::carry(r);
}

}  // namespace c25519::edwards::ifma
