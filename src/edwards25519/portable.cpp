/*
 * Binds the field-generic point code to the 5 x 51-bit element and to the base-point tables in
 * that form. The fixed-base and multi-scalar loops are forced inline, so their bodies are compiled
 * into the functions here, while encoding and decoding forward to the serial code. No function
 * here changes shared state, so calls need no order.
 */
#include "edwards25519/portable.hpp"

#include "edwards25519/fixed_base.hpp"
#include "edwards25519/multi_scalar.hpp"
#include "edwards25519/serial.hpp"
#include "edwards25519/tables.hpp"

namespace c25519::edwards::portable {

// Constant time.
ExtendedPoint mulBase(const Bytes32& s) noexcept {
  return fixedbase::mulBase<serial::FixedBaseOps<FieldElement, tables::radix16>>(s);
}

// The two fixed-base multiplications in one loop. Constant time.
std::array<ExtendedPoint, 2> mulBasePair(const Bytes32& k, const Bytes32& r) noexcept {
  return fixedbase::mulBasePair<serial::FixedBasePairOps<FieldElement, tables::radix16>>(k, r);
}

// Variable time.
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p,
                               const Bytes32& b) noexcept {
  using Ops = serial::MultiScalarOps<FieldElement>;
  // Both scalars must be below 2^253, as the recoding requires. A digit d picks entry |d| / 2: -7
  // subtracts entry 3, which is 7B, and 127 adds entry 63.
  return multiscalar::doubleMulVartime<Ops>(a, p, b, tables::baseMultiples);
}

// Variable time.
ExtendedPoint quadMulVartime(const QuadScalars& s, const ExtendedPoint& p,
                             const ExtendedPoint& q) noexcept {
  using Ops = serial::MultiScalarOps<FieldElement>;
  // The table order matters: b0 goes with the multiples of B and b1 with those of [2^128]B, so
  // swapping them gives a different sum.
  return multiscalar::quadMulVartime<Ops>(s, p, q, tables::baseMultiples,
                                          tables::baseMultiplesHigh);
}

// Constant time.
Bytes32 encode(const ExtendedPoint& p) noexcept { return serial::encode(p); }

// Constant time.
std::array<Bytes32, 2> encodeBoth(const ExtendedPoint& p, const ExtendedPoint& q) noexcept {
  return serial::encodeBoth(p, q);
}

// Variable time.
Bytes32 encodeVartime(const ExtendedPoint& p) noexcept { return serial::encodeVartime(p); }

// Variable time.
std::optional<ExtendedPoint> decode(const Bytes32& s) noexcept {
  // The field is named because it cannot be deduced from the byte argument.
  return serial::decode<FieldElement>(s);
}

// Variable time.
std::optional<EncodedPoint<FieldElement>> fromMontgomery(const Bytes32& u, bool signBit) noexcept {
  return serial::fromMontgomery<FieldElement>(u, signBit);
}

// Variable time.
KeyAndCommitment<FieldElement> fromMontgomeryAndDecode(const Bytes32& u, bool signBit,
                                                       const Bytes32& r) noexcept {
  return serial::fromMontgomeryAndDecode<FieldElement>(u, signBit, r);
}

// Variable time.
std::optional<AffineNielsPoint> tableEntry(BaseTable table, std::size_t index) noexcept {
  const auto canonical = [](const AffineNielsPoint& a) {
    return affineNielsEntry(canonicalElement(a.yPlusX.v), canonicalElement(a.yMinusX.v),
                            canonicalElement(a.xy2d.v));
  };
  switch (table) {
    case BaseTable::fixedBase:
      // The flat index runs row by row, so index perRow is entry 0 of row 1. The bound is checked
      // before the table is read.
      if (index >= fixedBaseShape.rows * fixedBaseShape.perRow) break;
      return canonical(
          tables::radix16[index / fixedBaseShape.perRow][index % fixedBaseShape.perRow]);
    case BaseTable::multiples:
      if (index >= tables::baseMultiples.size()) break;
      return canonical(tables::baseMultiples[index]);
    case BaseTable::multiplesHigh:
      if (index >= tables::baseMultiplesHigh.size()) break;
      return canonical(tables::baseMultiplesHigh[index]);
  }
  // Reached when an index is past the end of its table.
  return std::nullopt;
}

}  // namespace c25519::edwards::portable
