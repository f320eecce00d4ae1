// The serial curve code instantiated for the 4 x 64-bit field. Only this
// file includes the field's inline assembly into curve code (see
// CMakeLists.txt for why).
#include "x86_64/fe64/entries.hpp"

#include "edwards25519/fixed_base.hpp"
#include "edwards25519/multi_scalar.hpp"
#include "edwards25519/serial.hpp"
#include "x86_64/fe64/tables_fe64.hpp"

namespace c25519::edwards::fe64 {

using field::fe64::Fe64;

// Constant time.
ExtendedPoint mulBase(const Bytes32& s) noexcept {
  return fixedbase::mulBase<serial::FixedBaseOps<Fe64, tables::radix16>>(s);
}

// The two fixed-base multiplications in one loop. Constant time.
std::array<ExtendedPoint, 2> mulBasePair(const Bytes32& k, const Bytes32& r) noexcept {
  return fixedbase::mulBasePair<serial::FixedBasePairOps<Fe64, tables::radix16>>(k, r);
}

// Variable time.
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p,
                               const Bytes32& b) noexcept {
  return multiscalar::doubleMulVartime<serial::MultiScalarOps<Fe64>>(a, p, b,
                                                                     tables::baseMultiples);
}

// Variable time.
ExtendedPoint quadMulVartime(const QuadScalars& s, const ExtendedPoint& p,
                             const ExtendedPoint& q) noexcept {
  return multiscalar::quadMulVartime<serial::MultiScalarOps<Fe64>>(s, p, q, tables::baseMultiples,
                                                                   tables::baseMultiplesHigh);
}

// Constant time.
Bytes32 encode(const ExtendedPoint& p) noexcept { return serial::encode(convert<Fe64>(p)); }

// Constant time.
std::array<Bytes32, 2> encodeBoth(const ExtendedPoint& p, const ExtendedPoint& q) noexcept {
  return serial::encodeBoth(convert<Fe64>(p), convert<Fe64>(q));
}

// Variable time.
Bytes32 encodeVartime(const ExtendedPoint& p) noexcept {
  return serial::encodeVartime(convert<Fe64>(p));
}

// Variable time.
std::optional<ExtendedPoint> decode(const Bytes32& s) noexcept {
  const auto p = serial::decode<Fe64>(s);
  if (!p) return std::nullopt;
  return convert<FieldElement>(*p);
}

// Variable time.
std::optional<EncodedPoint<FieldElement>> fromMontgomery(const Bytes32& u, bool signBit) noexcept {
  const auto image = serial::fromMontgomery<Fe64>(u, signBit);
  if (!image) return std::nullopt;
  return EncodedPoint<FieldElement>{image->encoding, convert<FieldElement>(image->point)};
}

// Variable time.
KeyAndCommitment<FieldElement> fromMontgomeryAndDecode(const Bytes32& u, bool signBit,
                                                       const Bytes32& r) noexcept {
  const auto both = serial::fromMontgomeryAndDecode<Fe64>(u, signBit, r);
  KeyAndCommitment<FieldElement> out;
  if (both.key)
    out.key =
        EncodedPoint<FieldElement>{both.key->encoding, convert<FieldElement>(both.key->point)};
  if (both.commitment) out.commitment = convert<FieldElement>(*both.commitment);
  return out;
}

}  // namespace c25519::edwards::fe64
