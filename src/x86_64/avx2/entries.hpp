// The entries of the four-lane AVX2 code: the multiplications of the
// "avx2+fe64" and "avx2+fe51" profiles (their encodings are serial code).
// Points cross in the 5 x 51-bit form. Only to be called where the processor
// runs AVX2. dispatch/profiles.hpp has the contracts.
#pragma once

#if !defined(__x86_64__)
#error "x86_64/avx2/entries.hpp is for x86-64 builds only"
#endif

#include <array>
#include <cstddef>
#include <optional>

#include "edwards25519/multi_scalar.hpp"
#include "edwards25519/point.hpp"
#include "edwards25519/table_entries.hpp"

namespace c25519::edwards::avx2 {

ExtendedPoint mulBase(const Bytes32& s) noexcept;
std::array<ExtendedPoint, 2> mulBasePair(const Bytes32& k, const Bytes32& r) noexcept;
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p, const Bytes32& b) noexcept;
ExtendedPoint quadMulVartime(const QuadScalars& s, const ExtendedPoint& p,
                             const ExtendedPoint& q) noexcept;

// The base-point tables of the multiplications above (tables_x4.hpp), read
// without AVX2: radix-32 rows for the fixed-base multiplication.
inline constexpr FixedBaseShape fixedBaseShape = radix32Shape;
std::optional<AffineNielsPoint> tableEntry(BaseTable table, std::size_t index) noexcept;

}  // namespace c25519::edwards::avx2
