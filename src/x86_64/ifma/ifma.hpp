// Entry points of the AVX-512 IFMA backend (radix 2^51 limbs through the
// 52-bit multiply-add instructions), in its two builds:
//   ifma          the AVX-512 F/VL/IFMA instructions; only to be called when
//                 ifma::supported() holds;
//   ifma_standin  the same source over scalar stand-ins of those
//                 instructions (lanes.hpp): runs anywhere, for the tests.
// Contracts as in edwards25519/scalar_mul.hpp and quad_mul.hpp; every result
// is the same group element as the portable code's.
#pragma once

#include <array>

#include "edwards25519/point.hpp"
#include "edwards25519/quad_mul.hpp"

namespace c25519::edwards {

#define C25519_IFMA_ENTRY_POINTS                                                         \
  /* [s]B, four lanes. Constant time. */                                                 \
  ExtendedPoint mulBase(const Bytes32& s) noexcept;                                      \
  /* ([k]B, [r]B) in one pass, eight lanes. Constant time in both scalars. */            \
  std::array<ExtendedPoint, 2> mulBasePair(const Bytes32& k, const Bytes32& r) noexcept; \
  /* [a]P + [b]B, four lanes. Variable time. */                                          \
  ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p,               \
                                 const Bytes32& b) noexcept;                             \
  /* The four-scalar multiplication, four lanes. Variable time. */                       \
  ExtendedPoint quadMulVartime(const QuadScalars& s, const ExtendedPoint& p,             \
                               const ExtendedPoint& q) noexcept;

namespace ifma {
// Whether this processor has AVX-512 F, VL and IFMA and the operating system
// saves the zmm state. Asked on first use, then a cached read.
bool supported() noexcept;
C25519_IFMA_ENTRY_POINTS
}  // namespace ifma

namespace ifma_standin {
C25519_IFMA_ENTRY_POINTS
}  // namespace ifma_standin

#undef C25519_IFMA_ENTRY_POINTS

}  // namespace c25519::edwards
