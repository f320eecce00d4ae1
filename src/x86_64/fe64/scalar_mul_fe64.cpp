// The serial curve code instantiated for the 4 x 64-bit field. Points come
// in and go out in the 5 x 51-bit form of the callers. Only this folder
// includes the field's inline assembly (see CMakeLists.txt for why).
#include "edwards25519/backends.hpp"
#include "edwards25519/quad_mul.hpp"
#include "edwards25519/serial.hpp"
#include "x86_64/fe64/tables_fe64.hpp"

namespace c25519::edwards::fe64 {

using field::fe64::Fe64;

// Constant time.
ExtendedPoint mulBase(const Bytes32& s) noexcept {
  return convert<FieldElement>(serial::mulBase(s, tables::radix16));
}

// Variable time.
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p, const Bytes32& b) noexcept {
  return convert<FieldElement>(serial::doubleMulVartime(a, convert<Fe64>(p), b, tables::oddMultiples));
}

// Variable time.
ExtendedPoint quadMulVartime(const QuadScalars& s, const ExtendedPoint& p, const ExtendedPoint& q) noexcept {
  return quad::mulVartime<quad::SerialOps<Fe64, tables::oddMultiples, tables::oddMultiplesHigh>>(s, p, q);
}

// Constant time.
Bytes32 encode(const ExtendedPoint& p) noexcept { return serial::encode(convert<Fe64>(p)); }

// Variable time.
Bytes32 encodeVartime(const ExtendedPoint& p) noexcept {
  return serial::encodeVartime(convert<Fe64>(p));
}

// Constant time.
std::array<Bytes32, 2> encodeBoth(const ExtendedPoint& p, const ExtendedPoint& q) noexcept {
  return serial::encodeBoth(convert<Fe64>(p), convert<Fe64>(q));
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

}  // namespace c25519::edwards::fe64
