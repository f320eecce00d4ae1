// The twisted Edwards curve edwards25519, -x^2 + y^2 = 1 + d x^2 y^2 over
// GF(2^255 - 19), in the coordinate systems of Hisil, Wong, Carter and
// Dawson ("Twisted Edwards curves revisited", 2008):
//
//   ExtendedPoint    (X : Y : Z : T)   x = X/Z, y = Y/Z, x y = T/Z
//   ProjectivePoint  (X : Y : Z)       x = X/Z, y = Y/Z
//   CompletedPoint   ((X : Z), (Y : T)) x = X/Z, y = Y/T, the raw output of
//                    an addition or doubling before its last multiplications
//   CachedPoint      (Y + X, Y - X, Z, 2d T), an addend prepared for addition
//   AffineNielsPoint (y + x, y - x, 2d x y), the same with Z = 1 (the affine
//                    Niels form), for tables
//
// The types and formulas are templates over the field backend F (see
// field25519/generic.hpp); the names without a parameter are those over the
// 5 x 51-bit element. Point arithmetic is branch-free and runs in constant
// time unless a function says otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "field25519/field.hpp"
#include "field25519/generic.hpp"

namespace c25519::edwards {

using field::FieldElement;
using Bytes32 = std::array<std::uint8_t, 32>;

template <typename F>
struct Extended {
  F X, Y, Z, T;
};
template <typename F>
struct Projective {
  F X, Y, Z;
};
template <typename F>
struct Completed {
  F X, Y, Z, T;
};
template <typename F>
struct Cached {
  F yPlusX, yMinusX, Z, t2d;
};
template <typename F>
struct AffineNiels {
  F yPlusX, yMinusX, xy2d;
};

using ExtendedPoint = Extended<FieldElement>;
using ProjectivePoint = Projective<FieldElement>;
using CompletedPoint = Completed<FieldElement>;
using CachedPoint = Cached<FieldElement>;
using AffineNielsPoint = AffineNiels<FieldElement>;

template <typename F = FieldElement>
constexpr Extended<F> identity() noexcept {
  using K = field::Traits<F>;
  return {K::zero, K::one, K::one, K::zero};
}
template <typename F = FieldElement>
constexpr AffineNiels<F> affineNielsIdentity() noexcept {
  using K = field::Traits<F>;
  return {K::one, K::one, K::zero};
}

// The base point B of RFC 8032: y = 4/5, x even.
constexpr ExtendedPoint basePoint() noexcept {
  return {{{0x62d608f25d51a, 0x412a4b4f6592a, 0x75b7171a4b31d, 0x1ff60527118fe, 0x216936d3cd6e5}},
          {{0x6666666666658, 0x4cccccccccccc, 0x1999999999999, 0x3333333333333, 0x6666666666666}},
          field::one,
          {{0x68ab3a5b7dda3, 0x00eea2a5eadbb, 0x2af8df483c27e, 0x332b375274732, 0x67875f0fd78b7}}};
}

// A point of one backend in another, coordinate by coordinate.
template <typename To, typename From>
Extended<To> convert(const Extended<From>& p) noexcept {
  const auto c = [](const From& a) {
    return field::Traits<To>::fromFe51(field::Traits<From>::toFe51(a));
  };
  return {c(p.X), c(p.Y), c(p.Z), c(p.T)};
}

// --- conversions ----------------------------------------------------------

template <typename F>
Projective<F> toProjective(const Completed<F>& p) noexcept {
  return {mul(p.X, p.T), mul(p.Y, p.Z), mul(p.Z, p.T)};
}
template <typename F>
Extended<F> toExtended(const Completed<F>& p) noexcept {
  return {mul(p.X, p.T), mul(p.Y, p.Z), mul(p.Z, p.T), mul(p.X, p.Y)};
}
template <typename F>
Projective<F> toProjective(const Extended<F>& p) noexcept {
  return {p.X, p.Y, p.Z};
}
template <typename F>
Cached<F> toCached(const Extended<F>& p) noexcept {
  return {add(p.Y, p.X), sub(p.Y, p.X), p.Z, mul(p.T, field::Traits<F>::d2)};
}

// --- group law --------------------------------------------------------------

// 2P, for a = -1: with A = X^2, B = Y^2, C = 2 Z^2 the result is
// x = ((X+Y)^2 - A - B) / (B - A), y = (A + B) / (2 Z^2 - (B - A)).
template <typename F>
Completed<F> doubled(const Projective<F>& p) noexcept {
  const F a = square(p.X);
  const F b = square(p.Y);
  const F zz = square(p.Z);
  const F c = add(zz, zz);
  const F sumAB = add(b, a);
  const F diffBA = sub(b, a);
  const F xy = square(add(p.X, p.Y));
  return {sub(xy, sumAB), sumAB, diffBA, sub(c, diffBA)};
}

// P + Q and P - Q for Q given as a Cached point: with
// A = (Y1 - X1)(Y2 - X2), B = (Y1 + X1)(Y2 + X2), C = 2d T1 T2, D = 2 Z1 Z2,
// x = (B - A)/(D + C), y = (B + A)/(D - C). Negating Q swaps Y2 + X2 with
// Y2 - X2 and negates 2d T2.
template <typename F>
Completed<F> operator+(const Extended<F>& p, const Cached<F>& q) noexcept {
  const F a = mul(sub(p.Y, p.X), q.yMinusX);
  const F b = mul(add(p.Y, p.X), q.yPlusX);
  const F c = mul(p.T, q.t2d);
  const F zz = mul(p.Z, q.Z);
  const F dd = add(zz, zz);
  return {sub(b, a), add(b, a), add(dd, c), sub(dd, c)};
}
// The same with Z2 = 1.
template <typename F>
Completed<F> operator+(const Extended<F>& p, const AffineNiels<F>& q) noexcept {
  const F a = mul(sub(p.Y, p.X), q.yMinusX);
  const F b = mul(add(p.Y, p.X), q.yPlusX);
  const F c = mul(p.T, q.xy2d);
  const F dd = add(p.Z, p.Z);
  return {sub(b, a), add(b, a), add(dd, c), sub(dd, c)};
}
// -Q swaps y + x with y - x and negates the t term.
template <typename F>
Cached<F> operator-(const Cached<F>& q) noexcept {
  return {q.yMinusX, q.yPlusX, q.Z, negate(q.t2d)};
}
template <typename F>
AffineNiels<F> operator-(const AffineNiels<F>& q) noexcept {
  return {q.yMinusX, q.yPlusX, negate(q.xy2d)};
}
template <typename F>
Completed<F> operator-(const Extended<F>& p, const Cached<F>& q) noexcept {
  return p + (-q);
}
template <typename F>
Completed<F> operator-(const Extended<F>& p, const AffineNiels<F>& q) noexcept {
  return p + (-q);
}

template <typename F>
Extended<F> negate(const Extended<F>& p) noexcept {
  return {negate(p.X), p.Y, p.Z, negate(p.T)};
}

// -Q for a table entry. Constant time in flag.
template <typename F>
AffineNiels<F> conditionalNegate(const AffineNiels<F>& q, std::uint64_t flag) noexcept {
  AffineNiels<F> r = q;
  conditionalSwap(r.yPlusX, r.yMinusX, flag);
  r.xy2d = conditionalNegate(q.xy2d, flag);
  return r;
}

// --- encoding ---------------------------------------------------------------
//
// serial.hpp has encode, encodeBoth, encodeVartime, decode and fromMontgomery
// for every field backend; dispatch/curve.hpp runs them on the profile that
// this processor is best served by.

// A point and its compressed encoding, which belong together.
template <typename F>
struct EncodedPoint {
  Bytes32 encoding;
  Extended<F> point;
};

// The two public points of a signature check: the image of the Montgomery
// key with its encoding, and the decoded commitment R; each none where the
// bytes give no point.
template <typename F>
struct KeyAndCommitment {
  std::optional<EncodedPoint<F>> key;
  std::optional<Extended<F>> commitment;
};

// The affine Niels form of a point, for precomputed tables (one inversion).
AffineNielsPoint toAffineNiels(const ExtendedPoint& p) noexcept;

// Whether two points are equal as group elements. Variable time.
bool sameVartime(const ExtendedPoint& p, const ExtendedPoint& q) noexcept;

}  // namespace c25519::edwards
