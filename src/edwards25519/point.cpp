#include "edwards25519/point.hpp"

namespace c25519::edwards {

using namespace field;

ExtendedPoint basePoint() noexcept {
  return {
      {{0x62d608f25d51a, 0x412a4b4f6592a, 0x75b7171a4b31d, 0x1ff60527118fe, 0x216936d3cd6e5}},
      {{0x6666666666658, 0x4cccccccccccc, 0x1999999999999, 0x3333333333333, 0x6666666666666}},
      one,
      {{0x68ab3a5b7dda3, 0x00eea2a5eadbb, 0x2af8df483c27e, 0x332b375274732, 0x67875f0fd78b7}}};
}

namespace {

// Constant time.
Bytes32 encodeAffine(const FieldElement& x, const FieldElement& y) noexcept {
  Bytes32 s = toBytes(y);
  s[31] |= static_cast<std::uint8_t>(isNegative(x) << 7);
  return s;
}

}  // namespace

// Constant time.
Bytes32 encode(const ExtendedPoint& p) noexcept {
  const FieldElement zInv = invert(p.Z);
  return encodeAffine(mul(p.X, zInv), mul(p.Y, zInv));
}

// Variable time.
Bytes32 encodeVartime(const ExtendedPoint& p) noexcept {
  const FieldElement zInv = invertVartime(p.Z);
  return encodeAffine(mul(p.X, zInv), mul(p.Y, zInv));
}

// Montgomery's trick: 1/Z1 = Z2/(Z1 Z2) and 1/Z2 = Z1/(Z1 Z2). Constant time.
std::array<Bytes32, 2> encodeBoth(const ExtendedPoint& p, const ExtendedPoint& q) noexcept {
  const FieldElement both = invert(mul(p.Z, q.Z));
  const FieldElement pInv = mul(both, q.Z);
  const FieldElement qInv = mul(both, p.Z);
  return {encodeAffine(mul(p.X, pInv), mul(p.Y, pInv)),
          encodeAffine(mul(q.X, qInv), mul(q.Y, qInv))};
}

// Variable time.
std::optional<ExtendedPoint> decode(const Bytes32& s) noexcept {
  const FieldElement y = fromBytes(s);
  const bool sign = (s[31] >> 7) != 0;
  const FieldElement yy = square(y);
  const FieldElement n = sub(yy, one);
  const FieldElement w = add(mul(d, yy), one);
  // r = n w^3 (n w^7)^((p-5)/8) is a square root of n/w when one exists, up
  // to a factor sqrt(-1).
  const FieldElement w3 = mul(square(w), w);
  const FieldElement w7 = mul(square(w3), w);
  FieldElement r = mul(mul(n, w3), powP58(mul(n, w7)));
  const FieldElement c = mul(w, square(r));
  if (!equal(c, n)) {
    if (!equal(c, negate(n))) return std::nullopt;
    r = mul(r, sqrtM1);
  }
  if (isNegative(r)) r = negate(r);
  if (sign) r = negate(r);
  return ExtendedPoint{r, y, one, mul(r, y)};
}

AffineCached toAffineCached(const ExtendedPoint& p) noexcept {
  const FieldElement zInv = invert(p.Z);
  const FieldElement x = mul(p.X, zInv);
  const FieldElement y = mul(p.Y, zInv);
  return {carry(add(y, x)), sub(y, x), mul(mul(x, y), d2)};
}

// Variable time.
bool sameVartime(const ExtendedPoint& p, const ExtendedPoint& q) noexcept {
  return equal(mul(p.X, q.Z), mul(q.X, p.Z)) && equal(mul(p.Y, q.Z), mul(q.Y, p.Z));
}

}  // namespace c25519::edwards
