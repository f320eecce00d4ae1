// edwards25519 points with their four coordinates in the four lanes of one
// FieldX4, after the parallel formulas of Hisil, Wong, Carter and Dawson
// ("Twisted Edwards curves revisited", 2008, section 4) for a = -1:
//
//   ExtendedX4  lanes (X, Y, Z, T), x = X/Z, y = Y/Z, x y = T/Z; reduced
//   CachedX4    lanes (Y - X, Y + X, 2d T, 2Z), an addend; reduced
//
// Both the doubling and the addition end in one lane-wise product
//   (E, G, F, E) * (F, H, G, H) = (X3, Y3, Z3, T3)
// of four values E, F, G, H (x3 = E/G, y3 = H/F), so either one costs two
// four-way products and a few lane moves. The formulas are complete on
// edwards25519, and every function runs in constant time.
#pragma once

#include "edwards25519/point.hpp"
#include "x86_64/avx2/field_x4.hpp"

// The doubling and the additions stay out of line: inlined at every use
// they made the double-scalar multiplication slower (far more code;
// docs/performance.md).
#define C25519_AVX2_OUTLINE __attribute__((target("avx2"), noinline)) inline

namespace c25519::edwards::avx2 {

struct ExtendedX4 {
  FieldX4 f;
};
struct CachedX4 {
  FieldX4 f;
};

// (a1 - a0, a1 + a0, a3 - a2, a3 + a2) of reduced lanes; below 3.01u.
C25519_AVX2_INLINE FieldX4 diffSum(const FieldX4& a) noexcept {
  const FieldX4 swapped = permute<lanePick(1, 0, 3, 2)>(a);
  const FieldX4 signedA = blend<laneSet(false, true, false, true)>(negateBias<2>(a), a);
  return add(swapped, signedA);
}

// (X3, Y3, Z3, T3) from the lanes (E, H, F, G).
C25519_AVX2_INLINE ExtendedX4 finish(const FieldX4& ehfg) noexcept {
  return {mul(permute<lanePick(0, 3, 2, 0)>(ehfg), permute<lanePick(2, 1, 3, 1)>(ehfg))};
}
// The same from the lanes (E, H, G, F).
C25519_AVX2_INLINE ExtendedX4 finishSwapped(const FieldX4& ehgf) noexcept {
  return {mul(permute<lanePick(0, 2, 3, 0)>(ehgf), permute<lanePick(3, 1, 2, 1)>(ehgf))};
}

// (Y - X, Y + X, T, Z) of an extended point; below (3.01u, 2.02u, 1.01u, 1.01u).
C25519_AVX2_INLINE FieldX4 sumDifferenceForm(const ExtendedX4& p) noexcept {
  const FieldX4 swapped = permute<lanePick(1, 0, 3, 2)>(p.f);  // (Y, X, T, Z)
  const FieldX4 minusXPlusY = blend<laneSet(false, true, false, false)>(negateBias<2>(p.f), p.f);
  return add(swapped, keep<laneSet(true, true, false, false)>(minusXPlusY));  // + (-X, Y, 0, 0)
}

alignas(32) inline constexpr PackedWords extendedIdentityWords = packWords(field::zero, field::one,
                                                                           field::one, field::zero);
inline constexpr FieldElement two{{2, 0, 0, 0, 0}};
alignas(32) inline constexpr PackedWords cachedIdentityWords = packWords(field::one, field::one,
                                                                         field::zero, two);
// The factors (1, 1, 2d, 2) that turn (Y - X, Y + X, T, Z) into a CachedX4.
alignas(32) inline constexpr PackedWords cachedScaleWords = packWords(field::one, field::one,
                                                                      field::d2, two);

C25519_AVX2_INLINE ExtendedX4 identityX4() noexcept { return {load(extendedIdentityWords.data())}; }

C25519_AVX2_INLINE CachedX4 cachedIdentityX4() noexcept {
  return {load(cachedIdentityWords.data())};
}

C25519_AVX2_INLINE CachedX4 toCached(const ExtendedX4& p) noexcept {
  return {mul(sumDifferenceForm(p), load(cachedScaleWords.data()))};
}

// 2P. With A = X^2, B = Y^2, S = (X + Y)^2: E = S - A - B = 2XY, H = A + B,
// G = B - A, F = 2Z^2 - G.
C25519_AVX2_OUTLINE ExtendedX4 doubled(const ExtendedX4& p) noexcept {
  const FieldX4 xyzx = permute<lanePick(0, 1, 2, 0)>(p.f);
  const FieldX4 y3 = keep<laneSet(false, false, false, true)>(permute<lanePick(0, 1, 2, 1)>(p.f));
  const FieldX4 sq = square(add(xyzx, y3));  // (A, B, Z^2, S), input below 2.02u
  const FieldX4 aabb = permute<lanePick(0, 0, 1, 1)>(sq);
  const FieldX4 bbaa = permute<lanePick(1, 1, 0, 0)>(sq);
  const FieldX4 hhgg =  // (A + B, A + B, B - A, B - A), below (2.02u, 2.02u, 3.01u, 3.01u)
      add(aabb, blend<laneSet(false, false, true, true)>(bbaa, negateBias<2>(bbaa)));
  const FieldX4 ssz = permute<lanePick(3, 3, 2, 2)>(sq);
  const FieldX4 s0zz0 =  // (S, 0, 2Z^2, 0)
      keep<laneSet(true, false, true, false)>(
          add(ssz, keep<laneSet(false, false, true, false)>(ssz)));
  const FieldX4 signedHG = blend<laneSet(false, true, false, true)>(negateBias<4>(hhgg), hhgg);
  // (E, H, F, G) below (5.1u, 2.1u, 6.1u, 3.1u): one carry step before the product.
  return finish(carry(add(s0zz0, signedHG)));
}

// P + Q. With A = (Y1 - X1)(Y2 - X2), B = (Y1 + X1)(Y2 + X2), C = 2d T1 T2,
// D = 2 Z1 Z2: E = B - A, H = B + A, F = D - C, G = D + C.
C25519_AVX2_OUTLINE ExtendedX4 added(const ExtendedX4& p, const CachedX4& q) noexcept {
  const FieldX4 abcd = mul(sumDifferenceForm(p), q.f);
  return finish(diffSum(abcd));  // (E, H, F, G), below 3.01u
}

// P - Q = P + (-Q), whose addend (Y + X, Y - X, -2d T, 2Z) is Q with its first
// two lanes swapped and its third negated. Leaving the sign off, the product
// gives (A, B, -C, D) of P + (-Q), and diffSum turns that into its (E, H, G, F).
C25519_AVX2_OUTLINE ExtendedX4 subtracted(const ExtendedX4& p, const CachedX4& q) noexcept {
  const FieldX4 abcd = mul(sumDifferenceForm(p), permute<lanePick(1, 0, 2, 3)>(q.f));
  return finishSwapped(diffSum(abcd));
}

// -Q, for a reduced Q whose lanes are below 1.9u.
C25519_AVX2_INLINE CachedX4 negated(const CachedX4& q) noexcept {
  const FieldX4 swapped = permute<lanePick(1, 0, 2, 3)>(q.f);
  return {blend<laneSet(false, false, true, false)>(swapped, negateBias<2>(swapped))};
}

// --- conversion from and to the portable representation -----------------------

C25519_AVX2_INLINE ExtendedX4 fromPoint(const ExtendedPoint& p) noexcept {
  alignas(32) const PackedWords words = packWords(p.X, p.Y, p.Z, p.T);
  return {load(words.data())};
}

C25519_AVX2_INLINE ExtendedPoint toPoint(const ExtendedX4& p) noexcept {
  const PackedWords words = store(p.f);
  return {unpackWords(words, 0), unpackWords(words, 1), unpackWords(words, 2),
          unpackWords(words, 3)};
}

}  // namespace c25519::edwards::avx2
