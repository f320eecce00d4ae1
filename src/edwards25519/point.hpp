// The twisted Edwards curve edwards25519, -x^2 + y^2 = 1 + d x^2 y^2 over
// GF(2^255 - 19), in the coordinate systems of Hisil, Wong, Carter and
// Dawson ("Twisted Edwards curves revisited", 2008):
//
//   ExtendedPoint    (X : Y : Z : T)   x = X/Z, y = Y/Z, x y = T/Z
//   ProjectivePoint  (X : Y : Z)       x = X/Z, y = Y/Z
//   CompletedPoint   ((X : Z), (Y : T)) x = X/Z, y = Y/T, the raw output of
//                    an addition or doubling before its last multiplications
//   CachedPoint      (Y + X, Y - X, Z, 2d T), an addend prepared for addition
//   AffineCached     (y + x, y - x, 2d x y), the same with Z = 1, for tables
//
// Point arithmetic is branch-free and runs in constant time unless a
// function says otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "field25519/field.hpp"

namespace c25519::edwards {

using field::FieldElement;
using Bytes32 = std::array<std::uint8_t, 32>;

struct ExtendedPoint {
  FieldElement X, Y, Z, T;
};
struct ProjectivePoint {
  FieldElement X, Y, Z;
};
struct CompletedPoint {
  FieldElement X, Y, Z, T;
};
struct CachedPoint {
  FieldElement yPlusX, yMinusX, Z, t2d;
};
struct AffineCached {
  FieldElement yPlusX, yMinusX, xy2d;
};

inline constexpr ExtendedPoint identity() noexcept {
  return {field::zero, field::one, field::one, field::zero};
}
inline constexpr AffineCached affineIdentity() noexcept {
  return {field::one, field::one, field::zero};
}

// The base point B of RFC 8032: y = 4/5, x even.
ExtendedPoint basePoint() noexcept;

// --- conversions ----------------------------------------------------------

inline ProjectivePoint toProjective(const CompletedPoint& p) noexcept {
  using namespace field;
  return {mul(p.X, p.T), mul(p.Y, p.Z), mul(p.Z, p.T)};
}
inline ExtendedPoint toExtended(const CompletedPoint& p) noexcept {
  using namespace field;
  return {mul(p.X, p.T), mul(p.Y, p.Z), mul(p.Z, p.T), mul(p.X, p.Y)};
}
inline ProjectivePoint toProjective(const ExtendedPoint& p) noexcept { return {p.X, p.Y, p.Z}; }
inline CachedPoint toCached(const ExtendedPoint& p) noexcept {
  using namespace field;
  return {add(p.Y, p.X), sub(p.Y, p.X), p.Z, mul(p.T, d2)};
}

// --- group law --------------------------------------------------------------

// 2P, for a = -1: with A = X^2, B = Y^2, C = 2 Z^2 the result is
// x = ((X+Y)^2 - A - B) / (B - A), y = (A + B) / (2 Z^2 - (B - A)).
inline CompletedPoint doubled(const ProjectivePoint& p) noexcept {
  using namespace field;
  const FieldElement a = square(p.X);
  const FieldElement b = square(p.Y);
  const FieldElement zz = square(p.Z);
  const FieldElement c = add(zz, zz);
  const FieldElement sumAB = add(b, a);
  const FieldElement diffBA = sub(b, a);
  const FieldElement xy = square(add(p.X, p.Y));
  return {sub(xy, sumAB), sumAB, diffBA, sub(c, diffBA)};
}

// P + Q and P - Q for Q given as a CachedPoint: with
// A = (Y1 - X1)(Y2 - X2), B = (Y1 + X1)(Y2 + X2), C = 2d T1 T2, D = 2 Z1 Z2,
// x = (B - A)/(D + C), y = (B + A)/(D - C). Negating Q swaps Y2 + X2 with
// Y2 - X2 and negates 2d T2.
inline CompletedPoint operator+(const ExtendedPoint& p, const CachedPoint& q) noexcept {
  using namespace field;
  const FieldElement a = mul(sub(p.Y, p.X), q.yMinusX);
  const FieldElement b = mul(add(p.Y, p.X), q.yPlusX);
  const FieldElement c = mul(p.T, q.t2d);
  const FieldElement zz = mul(p.Z, q.Z);
  const FieldElement dd = add(zz, zz);
  return {sub(b, a), add(b, a), add(dd, c), sub(dd, c)};
}
// The same with Z2 = 1.
inline CompletedPoint operator+(const ExtendedPoint& p, const AffineCached& q) noexcept {
  using namespace field;
  const FieldElement a = mul(sub(p.Y, p.X), q.yMinusX);
  const FieldElement b = mul(add(p.Y, p.X), q.yPlusX);
  const FieldElement c = mul(p.T, q.xy2d);
  const FieldElement dd = add(p.Z, p.Z);
  return {sub(b, a), add(b, a), add(dd, c), sub(dd, c)};
}
// -Q swaps y + x with y - x and negates the t term.
inline CachedPoint operator-(const CachedPoint& q) noexcept {
  return {q.yMinusX, q.yPlusX, q.Z, field::negate(q.t2d)};
}
inline AffineCached operator-(const AffineCached& q) noexcept {
  return {q.yMinusX, q.yPlusX, field::negate(q.xy2d)};
}
inline CompletedPoint operator-(const ExtendedPoint& p, const CachedPoint& q) noexcept {
  return p + (-q);
}
inline CompletedPoint operator-(const ExtendedPoint& p, const AffineCached& q) noexcept {
  return p + (-q);
}

inline ExtendedPoint negate(const ExtendedPoint& p) noexcept {
  return {field::negate(p.X), p.Y, p.Z, field::negate(p.T)};
}

// -Q for a table entry. Constant time in flag.
inline AffineCached conditionalNegate(const AffineCached& q, std::uint64_t flag) noexcept {
  AffineCached r = q;
  field::conditionalSwap(r.yPlusX, r.yMinusX, flag);
  r.xy2d = field::conditionalNegate(q.xy2d, flag);
  return r;
}

// --- encoding ---------------------------------------------------------------

// The compressed encoding: canonical y, little-endian, with the low bit of
// the canonical x in bit 7 of byte 31. Constant time.
Bytes32 encode(const ExtendedPoint& p) noexcept;

// The same for a public point, with the faster variable-time inversion.
Bytes32 encodeVartime(const ExtendedPoint& p) noexcept;

// Encodes two points with one shared inversion. Constant time.
std::array<Bytes32, 2> encodeBoth(const ExtendedPoint& p, const ExtendedPoint& q) noexcept;

// Decoding with the acceptance rules of the Montgomery-key entry: y is the
// 255-bit value with no range test (y >= p stands for y - p), and x = 0 with
// the sign bit set is accepted as x = 0. None when y^2 - 1 over d y^2 + 1 has
// no square root. Variable time: public data only.
std::optional<ExtendedPoint> decode(const Bytes32& s) noexcept;

// Affine form of a point for precomputed tables (one inversion).
AffineCached toAffineCached(const ExtendedPoint& p) noexcept;

// Whether two points are equal as group elements. Variable time.
bool sameVartime(const ExtendedPoint& p, const ExtendedPoint& q) noexcept;

}  // namespace c25519::edwards
