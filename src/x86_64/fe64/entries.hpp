// The entries of the serial code over the 4 x 64-bit field: the "fe64"
// profile, and the serial half of "avx2+fe64". Points come in and go out in
// the 5 x 51-bit form of the callers. Only to be called where
// field::fe64::usable() holds. dispatch/profiles.hpp has the contracts.
#pragma once

#if !defined(__x86_64__)
#error "x86_64/fe64/entries.hpp is for x86-64 builds only"
#endif

#include <array>
#include <optional>

#include "edwards25519/multi_scalar.hpp"
#include "edwards25519/point.hpp"
#include "edwards25519/table_entries.hpp"

namespace c25519::edwards::fe64 {

ExtendedPoint mulBase(const Bytes32& s) noexcept;
std::array<ExtendedPoint, 2> mulBasePair(const Bytes32& k, const Bytes32& r) noexcept;
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p, const Bytes32& b) noexcept;
ExtendedPoint quadMulVartime(const QuadScalars& s, const ExtendedPoint& p,
                             const ExtendedPoint& q) noexcept;
Bytes32 encode(const ExtendedPoint& p) noexcept;
std::array<Bytes32, 2> encodeBoth(const ExtendedPoint& p, const ExtendedPoint& q) noexcept;
Bytes32 encodeVartime(const ExtendedPoint& p) noexcept;
std::optional<ExtendedPoint> decode(const Bytes32& s) noexcept;
std::optional<EncodedPoint<FieldElement>> fromMontgomery(const Bytes32& u, bool signBit) noexcept;
KeyAndCommitment<FieldElement> fromMontgomeryAndDecode(const Bytes32& u, bool signBit,
                                                       const Bytes32& r) noexcept;

// The base-point tables of the multiplications above (tables_fe64.hpp).
inline constexpr FixedBaseShape fixedBaseShape = radix16Shape;
std::optional<AffineNielsPoint> tableEntry(BaseTable table, std::size_t index) noexcept;

}  // namespace c25519::edwards::fe64
