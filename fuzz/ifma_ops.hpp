// The IFMA backend's field operations under the names of fe51.hpp, on
// 5 x 51-bit elements, for the arithmetic fuzz target. ifma_ops.cpp is
// compiled twice: over the backend's scalar stand-ins (ifmaops_standin, runs
// anywhere) and over its instructions (ifmaops, only where usable()). Each
// operation runs on all eight lanes of a zmm-sized vector and gives lane 0;
// a product's inputs pass through the backend's carry step first, since its
// multiplier takes limbs below 2^52 and the target's chains build limbs up
// to 2^53.
#pragma once

#include <array>
#include <cstdint>

#include "field25519/fe51.hpp"

namespace fuzzing {

#define C25519_FUZZ_IFMA_OPS                                               \
  using c25519::field::FieldElement;                                       \
  using Bytes32 = std::array<std::uint8_t, 32>;                            \
  bool usable() noexcept;                                                  \
  FieldElement fromBytes(const Bytes32& s) noexcept;                       \
  Bytes32 toBytes(const FieldElement& a) noexcept;                         \
  FieldElement carry(const FieldElement& a) noexcept;                      \
  FieldElement add(const FieldElement& a, const FieldElement& b) noexcept; \
  FieldElement sub(const FieldElement& a, const FieldElement& b) noexcept; \
  FieldElement negate(const FieldElement& a) noexcept;                     \
  FieldElement mul(const FieldElement& a, const FieldElement& b) noexcept; \
  FieldElement square(const FieldElement& a) noexcept;

namespace ifmaops {
C25519_FUZZ_IFMA_OPS
}  // namespace ifmaops
namespace ifmaops_standin {
C25519_FUZZ_IFMA_OPS
}  // namespace ifmaops_standin

#undef C25519_FUZZ_IFMA_OPS

}  // namespace fuzzing
