// The entries of the AVX-512 IFMA backend (radix 2^51 limbs through the
// 52-bit multiply-add instructions): the multiplications of the "ifma+fe64"
// profile, whose encodings are serial code. Points cross in the 5 x 51-bit
// form. dispatch/profiles.hpp has the contracts. Two builds of one source:
//   ifma          the AVX-512 F/VL/IFMA instructions; only to be called where
//                 the processor runs them (cpu::Info::avx512Ifma);
//   ifma_standin  the same source over scalar stand-ins of those
//                 instructions (lanes.hpp): runs anywhere, for the tests and
//                 the constant-time check.
#pragma once

#if !defined(__x86_64__)
#error "x86_64/ifma/entries.hpp is for x86-64 builds only"
#endif

#include <array>
#include <cstddef>
#include <optional>

#include "edwards25519/multi_scalar.hpp"
#include "edwards25519/point.hpp"
#include "edwards25519/table_entries.hpp"

namespace c25519::edwards {

// [s]B on four lanes; ([k]B, [r]B) in one pass on eight; [a]P + [b]B on four;
// the four-scalar multiplication as two chains on eight.
#define C25519_IFMA_ENTRY_POINTS                                                         \
  ExtendedPoint mulBase(const Bytes32& s) noexcept;                                      \
  std::array<ExtendedPoint, 2> mulBasePair(const Bytes32& k, const Bytes32& r) noexcept; \
  ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p,               \
                                 const Bytes32& b) noexcept;                             \
  ExtendedPoint quadMulVartime(const QuadScalars& s, const ExtendedPoint& p,             \
                               const ExtendedPoint& q) noexcept;

namespace ifma {
C25519_IFMA_ENTRY_POINTS

// The base-point tables that both builds read (tables_ifma.hpp), read as
// plain data: radix-16 rows for the fixed-base multiplications.
inline constexpr FixedBaseShape fixedBaseShape = radix16Shape;
std::optional<AffineNielsPoint> tableEntry(BaseTable table, std::size_t index) noexcept;
}  // namespace ifma

namespace ifma_standin {
C25519_IFMA_ENTRY_POINTS
}  // namespace ifma_standin

#undef C25519_IFMA_ENTRY_POINTS

}  // namespace c25519::edwards
