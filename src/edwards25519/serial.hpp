// The curve code written once over a field backend F (field25519/generic.hpp):
// encoding and decoding, and the policies with which the loops of
// fixed_base.hpp and multi_scalar.hpp run one field operation at a time. A
// backend supplies its field type and its copy of the base-point tables; a
// new field gives a new backend without a new copy of these algorithms.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "common/table_scan.hpp"
#include "common/wipe.hpp"
#include "edwards25519/point.hpp"
#include "edwards25519/recoding.hpp"
#include "field25519/pair.hpp"

namespace c25519::edwards {

// rows[i][j] = (j + 1) * 256^i * B, for signed radix-16 digits.
template <typename F>
using Radix16Rows = std::array<std::array<AffineNiels<F>, 8>, 32>;

// multiples[j] = (2j + 1) * B (or of [2^128]B), for width-8 signed windows.
template <typename F>
using BaseMultiples = std::array<AffineNiels<F>, 64>;

namespace serial {

// Constant time.
template <typename F>
Bytes32 encodeAffine(const F& x, const F& y) noexcept {
  Bytes32 s = toBytes(y);
  s[31] |= static_cast<std::uint8_t>(isNegative(x) << 7);
  return s;
}

// Constant time.
template <typename F>
Bytes32 encode(const Extended<F>& p) noexcept {
  const F zInv = field::Traits<F>::invert(p.Z);
  return encodeAffine(mul(p.X, zInv), mul(p.Y, zInv));
}

// Variable time.
template <typename F>
Bytes32 encodeVartime(const Extended<F>& p) noexcept {
  const F zInv = field::Traits<F>::invertVartime(p.Z);
  return encodeAffine(mul(p.X, zInv), mul(p.Y, zInv));
}

// Montgomery's trick: 1/Z1 = Z2/(Z1 Z2) and 1/Z2 = Z1/(Z1 Z2). Constant time.
template <typename F>
std::array<Bytes32, 2> encodeBoth(const Extended<F>& p, const Extended<F>& q) noexcept {
  const F both = field::Traits<F>::invert(mul(p.Z, q.Z));
  const F pInv = mul(both, q.Z);
  const F qInv = mul(both, p.Z);
  return {encodeAffine(mul(p.X, pInv), mul(p.Y, pInv)),
          encodeAffine(mul(q.X, qInv), mul(q.Y, qInv))};
}

// Decoding up to its exponentiation: y, the sign bit, n = y^2 - 1,
// w = d y^2 + 1, n w^3, and the base n w^7 of the power (p-5)/8.
template <typename F>
struct DecodeInput {
  F y, n, w, nw3, base;
  bool sign;
};

// Variable time.
template <typename F>
DecodeInput<F> decodeInput(const Bytes32& s) noexcept {
  using K = field::Traits<F>;
  const F y = K::fromBytes(s);
  const F yy = square(y);
  const F n = sub(yy, K::one);
  const F w = add(mul(K::d, yy), K::one);
  const F w3 = mul(square(w), w);
  const F w7 = mul(square(w3), w);
  return {y, n, w, mul(n, w3), mul(n, w7), (s[31] >> 7) != 0};
}

// Decoding from its input and power = base^((p-5)/8): r = n w^3 power is a
// square root of n/w when one exists, up to a factor sqrt(-1). Variable time.
template <typename F>
std::optional<Extended<F>> decodeWithPower(const DecodeInput<F>& in, const F& power) noexcept {
  using K = field::Traits<F>;
  F r = mul(in.nw3, power);
  const F c = mul(in.w, square(r));
  if (!equal(c, in.n)) {
    if (!equal(c, negate(in.n))) return std::nullopt;
    r = mul(r, K::sqrtM1);
  }
  if (isNegative(r)) r = negate(r);
  if (in.sign) r = negate(r);
  return Extended<F>{r, in.y, K::one, mul(r, in.y)};
}

// Contract as edwards::decode. Variable time.
template <typename F>
std::optional<Extended<F>> decode(const Bytes32& s) noexcept {
  const DecodeInput<F> in = decodeInput<F>(s);
  return decodeWithPower(in, field::generic::powP58(in.base));
}

// 1/sqrt(w) from w, w^3 and power = (w^7)^((p-5)/8): r = w^3 power is
// 1/sqrt(w) up to a factor sqrt(-1). None when w is not a square.
// Variable time.
template <typename F>
std::optional<F> inverseSquareRootWithPower(const F& w, const F& w3, const F& power) noexcept {
  using K = field::Traits<F>;
  const F r = mul(w3, power);
  const F check = mul(w, square(r));
  if (equal(check, K::one)) return r;
  if (equal(check, negate(K::one))) return mul(r, K::sqrtM1);
  return std::nullopt;
}

// 1/sqrt(w) when w is a non-zero square, by r = w^3 (w^7)^((p-5)/8). None
// when w is not a square. Variable time.
template <typename F>
std::optional<F> inverseSquareRoot(const F& w) noexcept {
  const F w3 = mul(square(w), w);
  const F w7 = mul(square(w3), w);
  return inverseSquareRootWithPower(w, w3, field::generic::powP58(w7));
}

// The key map (fromMontgomery below) up to its exponentiation, for u other
// than -1 and 0: with D = u + 1, a = -4u and b = d (u - 1)^2 + D^2, the
// value w = a b D^4 whose inverse square root it takes, w^3, and the base
// w^7 of the power (p-5)/8.
template <typename F>
struct KeyMapInput {
  F uMinus1, denominator, a, dd, ab, w, w3, base;
};

// u = -1, which has no image, and u = 0, which maps to (0, -1): the two
// inputs that the key map answers without an exponentiation. Variable time.
template <typename F>
bool keyMapIsSpecial(const F& u) noexcept {
  return isZero(add(u, field::Traits<F>::one)) || isZero(u);
}

// The key map's answer for those two. Variable time.
template <typename F>
std::optional<EncodedPoint<F>> keyMapSpecial(const F& u) noexcept {
  // The encoding of (0, -1).
  constexpr Bytes32 minusOne = {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
  if (isZero(add(u, field::Traits<F>::one))) return std::nullopt;
  return EncodedPoint<F>{minusOne, *decode<F>(minusOne)};
}

// Variable time.
template <typename F>
KeyMapInput<F> keyMapInput(const F& u) noexcept {
  using K = field::Traits<F>;
  const F denominator = add(u, K::one);
  const F uMinus1 = sub(u, K::one);
  const F a = negate(add(add(u, u), add(u, u)));
  const F b = add(mul(K::d, square(uMinus1)), square(denominator));
  const F dd = square(denominator);
  const F ab = mul(a, b);
  const F w = mul(ab, square(dd));
  const F w3 = mul(square(w), w);
  const F w7 = mul(square(w3), w);
  return {uMinus1, denominator, a, dd, ab, w, w3, w7};
}

// The key map from its input and power = base^((p-5)/8). One inverse square
// root s = 1/sqrt(a b D^4) gives both x = a D^2 s and 1/D = a b D^3 s^2, so
// no separate inversion is needed. Variable time.
template <typename F>
std::optional<EncodedPoint<F>> keyMapWithPower(const KeyMapInput<F>& in, const F& power,
                                               bool signBit) noexcept {
  using K = field::Traits<F>;
  const std::optional<F> s = inverseSquareRootWithPower(in.w, in.w3, power);
  if (!s) return std::nullopt;  // u is on the quadratic twist

  F x = mul(mul(in.a, in.dd), *s);
  const F inverseD = mul(mul(in.ab, mul(in.dd, in.denominator)), square(*s));
  const F y = mul(in.uMinus1, inverseD);
  if (isNegative(x)) x = negate(x);
  if (signBit) x = negate(x);

  Bytes32 encoding = toBytes(y);
  encoding[31] |= static_cast<std::uint8_t>(isNegative(x) << 7);
  const F yReduced = K::fromBytes(encoding);  // bit 255 is ignored
  return EncodedPoint<F>{encoding, {carry(x), yReduced, K::one, mul(x, yReduced)}};
}

// Contract as edwards::fromMontgomery. With D = u + 1, y = (u - 1)/D and
// x^2 = (y^2 - 1)/(d y^2 + 1) = a/b for a = -4u, b = d (u - 1)^2 + D^2. The
// point is the one that decoding the bytes of y with the sign bit would give:
// the even root, negated when the sign bit is set. u = 0 maps to (0, -1),
// the point of order 2, for either sign. Variable time.
template <typename F>
std::optional<EncodedPoint<F>> fromMontgomery(const Bytes32& bytes, bool signBit) noexcept {
  const F u = field::Traits<F>::fromBytes(bytes);
  if (keyMapIsSpecial(u)) return keyMapSpecial(u);
  const KeyMapInput<F> in = keyMapInput(u);
  return keyMapWithPower(in, field::generic::powP58(in.base), signBit);
}

// fromMontgomery(key, signBit) and decode(commitment), with the two
// exponentiations run side by side as one over the pair of F (their chains
// are independent, so each fills the other's waits). Variable time.
template <typename F>
KeyAndCommitment<F> fromMontgomeryAndDecode(const Bytes32& key, bool signBit,
                                            const Bytes32& commitment) noexcept {
  const F u = field::Traits<F>::fromBytes(key);
  if (keyMapIsSpecial(u)) return {keyMapSpecial(u), decode<F>(commitment)};
  const KeyMapInput<F> keyIn = keyMapInput(u);
  const DecodeInput<F> pointIn = decodeInput<F>(commitment);
  const field::Pair<F> power = field::generic::powP58(field::Pair<F>{keyIn.base, pointIn.base});
  return {keyMapWithPower(keyIn, power.a, signBit), decodeWithPower(pointIn, power.b)};
}

// The affine Niels form of a point, for precomputed tables (one inversion).
template <typename F>
AffineNiels<F> toAffineNiels(const Extended<F>& p) noexcept {
  const F zInv = field::Traits<F>::invert(p.Z);
  const F x = mul(p.X, zInv);
  const F y = mul(p.Y, zInv);
  return {carry(add(y, x)), sub(y, x), mul(mul(x, y), field::Traits<F>::d2)};
}

// Variable time.
template <typename F>
bool sameVartime(const Extended<F>& p, const Extended<F>& q) noexcept {
  return equal(mul(p.X, q.Z), mul(q.X, p.Z)) && equal(mul(p.Y, q.Z), mul(q.Y, p.Z));
}

// digit * 256^row B for a digit in [-8, 8]: every entry of the row is
// read, one is kept by masks, and the sign is applied by a mask. Constant
// time.
template <typename F>
AffineNiels<F> select(const std::array<AffineNiels<F>, 8>& row,
                      recoding::SplitDigit digit) noexcept {
  AffineNiels<F> t = affineNielsIdentity<F>();
  scan::selectEntry(&t, row.data(), row.size(), digit.magnitude);
  return conditionalNegate(t, digit.negative);
}

// 16 P by four doublings. Constant time.
template <typename F>
Extended<F> times16(const Extended<F>& h) noexcept {
  Completed<F> r = doubled(toProjective(h));
  r = doubled(toProjective(r));
  r = doubled(toProjective(r));
  r = doubled(toProjective(r));
  return toExtended(r);
}

// The fixed-base policy (fixed_base.hpp) over F with its copy of the rows.
// Constant time.
template <typename F, const Radix16Rows<F>& Rows>
struct FixedBaseOps {
  using Radix = recoding::Radix16;
  using Point = Extended<F>;
  static Point identity() noexcept { return edwards::identity<F>(); }
  static Point addRowEntry(const Point& h, std::size_t row, recoding::SplitDigit digit) noexcept {
    return toExtended(h + select(Rows[row], digit));
  }
  static Point timesRadix(const Point& h) noexcept { return serial::times16(h); }
  static ExtendedPoint toPoint(const Point& h) noexcept { return convert<FieldElement>(h); }
};

// Two points of F as one point over the pair of F, and back.
template <typename F>
Extended<field::Pair<F>> pairUp(const Extended<F>& p, const Extended<F>& q) noexcept {
  return {{p.X, q.X}, {p.Y, q.Y}, {p.Z, q.Z}, {p.T, q.T}};
}
template <typename F>
std::array<Extended<F>, 2> halves(const Extended<field::Pair<F>>& p) noexcept {
  return {Extended<F>{p.X.a, p.Y.a, p.Z.a, p.T.a}, Extended<F>{p.X.b, p.Y.b, p.Z.b, p.T.b}};
}

// The fixed-base pair policy (fixed_base.hpp) over F with its copy of the
// rows: every field operation of a step is made for both points at once.
// Constant time in both digits.
template <typename F, const Radix16Rows<F>& Rows>
struct FixedBasePairOps {
  using Radix = recoding::Radix16;
  using Point = Extended<field::Pair<F>>;
  static Point identity() noexcept {
    return pairUp(edwards::identity<F>(), edwards::identity<F>());
  }
  static Point addRowEntries(const Point& h, std::size_t row, recoding::SplitDigit first,
                             recoding::SplitDigit second) noexcept {
    const auto& entries = Rows[row];
    const AffineNiels<F> s = select(entries, first);
    const AffineNiels<F> t = select(entries, second);
    const AffineNiels<field::Pair<F>> st{
        {s.yPlusX, t.yPlusX}, {s.yMinusX, t.yMinusX}, {s.xy2d, t.xy2d}};
    return toExtended(h + st);
  }
  static Point timesRadix(const Point& h) noexcept { return serial::times16(h); }
  static std::array<ExtendedPoint, 2> toPoints(const Point& h) noexcept {
    const auto [p, q] = halves(h);
    return {convert<FieldElement>(p), convert<FieldElement>(q)};
  }
};

// The multi-scalar policy (multi_scalar.hpp) over F. The running sum stays
// in completed form: a doubling reads it as projective (three products), an
// addition as extended (four). Variable time.
template <typename F>
struct MultiScalarOps {
  using Point = Extended<F>;
  using Accumulator = Completed<F>;
  using Addend = Cached<F>;
  using K = field::Traits<F>;

  static Point fromPoint(const ExtendedPoint& p) noexcept { return convert<F>(p); }
  static Point twice(const Point& p) noexcept {
    return toExtended(edwards::doubled(toProjective(p)));
  }
  static Point sum(const Point& p, const Addend& q) noexcept { return toExtended(p + q); }
  static Addend toAddend(const Point& p) noexcept { return toCached(p); }
  // (0 : 1 : 1 : 1) is read as the projective (0 : 1 : 1).
  static Accumulator identity() noexcept { return {K::zero, K::one, K::one, K::one}; }
  static Accumulator doubled(const Accumulator& p) noexcept {
    return edwards::doubled(toProjective(p));
  }
  template <typename Q>
  static Accumulator added(const Accumulator& p, const Q& q) noexcept {
    return toExtended(p) + q;
  }
  template <typename Q>
  static Accumulator subtracted(const Accumulator& p, const Q& q) noexcept {
    return toExtended(p) - q;
  }
  static ExtendedPoint toPoint(const Accumulator& p) noexcept {
    return convert<FieldElement>(toExtended(p));
  }
};

}  // namespace serial
}  // namespace c25519::edwards
