// The entries of the serial code over the 5 x 51-bit field: the "portable"
// profile, which every 64-bit target runs, and the serial half of the
// "avx2+fe51" profile. dispatch/profiles.hpp has the contracts.
#pragma once

#include <array>
#include <optional>

#include "edwards25519/multi_scalar.hpp"
#include "edwards25519/point.hpp"
#include "edwards25519/table_entries.hpp"

namespace c25519::edwards::portable {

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

// The base-point tables of the multiplications above (edwards25519/tables.hpp).
inline constexpr FixedBaseShape fixedBaseShape = radix16Shape;
std::optional<AffineNielsPoint> tableEntry(BaseTable table, std::size_t index) noexcept;

}  // namespace c25519::edwards::portable
