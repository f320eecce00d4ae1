// edwards25519 points with their four coordinates in one group of four lanes
// of a FieldV, after the parallel formulas of Hisil, Wong, Carter and Dawson
// ("Twisted Edwards curves revisited", 2008, section 4) for a = -1:
//
//   ExtendedV  lanes (X, Y, Z, T), x = X/Z, y = Y/Z, x y = T/Z; reduced
//   CachedV    lanes (Y - X, Y + X, 2d T, 2Z), an addend; limbs below 2^52
//
// Over Lanes4 a value is one point; over Lanes8 it is two independent points
// (lanes 0-3 and 4-7) that every operation treats alike. The doubling and
// the addition end in one lane-wise product
//   (E, G, F, E) * (F, H, G, H) = (X3, Y3, Z3, T3)
// of four values E, F, G, H (x3 = E/G, y3 = H/F). The formulas are complete
// on edwards25519, and every function runs in constant time.
#pragma once

#include "edwards25519/point.hpp"
#include "x86_64/ifma/field_v.hpp"
#include "x86_64/ifma/layout.hpp"

namespace c25519::edwards::C25519_IFMA_NS {

using ifma::Group4;
using ifma::packGroup;
using ifma::unpackLane;

template <typename L>
struct ExtendedV {
  FieldV<L> f;
};
template <typename L>
struct CachedV {
  FieldV<L> f;
};

// (a1 - a0, a1 + a0, a3 - a2, a3 + a2) of reduced lanes, carried: reduced.
template <typename L>
C25519_IFMA_INLINE FieldV<L> diffSum(const FieldV<L>& a) noexcept {
  const FieldV<L> swapped = permute<lanePick(1, 0, 3, 2)>(a);
  const FieldV<L> signedA = blend<laneSet(false, true, false, true)>(negateBias<2>(a), a);
  return carry(add(swapped, signedA));  // below 3u + 2^18 before the carry
}

// (X3, Y3, Z3, T3) from the lanes (E, H, F, G), limbs below 2^52.
template <typename L>
C25519_IFMA_INLINE ExtendedV<L> finish(const FieldV<L>& ehfg) noexcept {
  return {mul(permute<lanePick(0, 3, 2, 0)>(ehfg), permute<lanePick(2, 1, 3, 1)>(ehfg))};
}
// The same from the lanes (E, H, G, F).
template <typename L>
C25519_IFMA_INLINE ExtendedV<L> finishSwapped(const FieldV<L>& ehgf) noexcept {
  return {mul(permute<lanePick(0, 2, 3, 0)>(ehgf), permute<lanePick(3, 1, 2, 1)>(ehgf))};
}

// (Y - X, Y + X, T, Z) of an extended point, carried: reduced.
template <typename L>
C25519_IFMA_INLINE FieldV<L> sumDifferenceForm(const ExtendedV<L>& p) noexcept {
  const FieldV<L> swapped = permute<lanePick(1, 0, 3, 2)>(p.f);  // (Y, X, T, Z)
  const FieldV<L> minusXPlusY = blend<laneSet(false, true, false, false)>(negateBias<2>(p.f), p.f);
  // + (-X, Y, 0, 0): below 3u + 2^18 before the carry.
  return carry(add(swapped, keep<laneSet(true, true, false, false)>(minusXPlusY)));
}

inline constexpr FieldElement two{{2, 0, 0, 0, 0}};
inline constexpr Group4 extendedIdentityWords =
    packGroup(field::zero, field::one, field::one, field::zero);
inline constexpr Group4 cachedIdentityWords = packGroup(field::one, field::one, field::zero, two);
// The factors (1, 1, 2d, 2) that turn (Y - X, Y + X, T, Z) into a CachedV.
inline constexpr Group4 cachedScaleWords = packGroup(field::one, field::one, field::d2, two);

template <typename L>
C25519_IFMA_INLINE ExtendedV<L> identityV() noexcept {
  return {loadGroup<L>(extendedIdentityWords.w)};
}
template <typename L>
C25519_IFMA_INLINE CachedV<L> cachedIdentityV() noexcept {
  return {loadGroup<L>(cachedIdentityWords.w)};
}

template <typename L>
C25519_IFMA_INLINE CachedV<L> toCached(const ExtendedV<L>& p) noexcept {
  return {mul(sumDifferenceForm(p), loadGroup<L>(cachedScaleWords.w))};
}

// 2P. With A = X^2, B = Y^2, S = (X + Y)^2: E = S - A - B = 2XY, H = A + B,
// G = B - A, F = 2Z^2 - G.
template <typename L>
C25519_IFMA_INLINE ExtendedV<L> doubledInline(const ExtendedV<L>& p) noexcept {
  const FieldV<L> xyzx = permute<lanePick(0, 1, 2, 0)>(p.f);
  const FieldV<L> y3 = keep<laneSet(false, false, false, true)>(permute<lanePick(0, 1, 2, 1)>(p.f));
  const FieldV<L> sq = square(carry(add(xyzx, y3)));  // (A, B, Z^2, S)
  const FieldV<L> aabb = permute<lanePick(0, 0, 1, 1)>(sq);
  const FieldV<L> bbaa = permute<lanePick(1, 1, 0, 0)>(sq);
  const FieldV<L> hhgg =  // (A + B, A + B, B - A, B - A), below 3u + 2^19
      add(aabb, blend<laneSet(false, false, true, true)>(bbaa, negateBias<2>(bbaa)));
  const FieldV<L> ssz = permute<lanePick(3, 3, 2, 2)>(sq);
  const FieldV<L> s0zz0 =  // (S, 0, 2Z^2, 0), below 2u + 2^19
      keep<laneSet(true, false, true, false)>(
          add(ssz, keep<laneSet(false, false, true, false)>(ssz)));
  // 4p - hhgg needs limbs of hhgg at most 4(u - 19): they are below 3.01u.
  const FieldV<L> signedHG = blend<laneSet(false, true, false, true)>(negateBias<4>(hhgg), hhgg);
  // (E, H, F, G) below 6u + 2^19: one carry step before the product.
  return finish(carry(add(s0zz0, signedHG)));
}

// P + Q. With A = (Y1 - X1)(Y2 - X2), B = (Y1 + X1)(Y2 + X2), C = 2d T1 T2,
// D = 2 Z1 Z2: E = B - A, H = B + A, F = D - C, G = D + C.
template <typename L>
C25519_IFMA_INLINE ExtendedV<L> addedInline(const ExtendedV<L>& p, const CachedV<L>& q) noexcept {
  const FieldV<L> abcd = mul(sumDifferenceForm(p), q.f);
  return finish(diffSum(abcd));
}

// P - Q = P + (-Q), whose addend (Y + X, Y - X, -2d T, 2Z) is Q with its first
// two lanes swapped and its third negated. Leaving the sign off, the product
// gives (A, B, -C, D) of P + (-Q), and diffSum turns that into its (E, H, G, F).
template <typename L>
C25519_IFMA_INLINE ExtendedV<L> subtractedInline(const ExtendedV<L>& p,
                                                 const CachedV<L>& q) noexcept {
  const FieldV<L> abcd = mul(sumDifferenceForm(p), permute<lanePick(1, 0, 2, 3)>(q.f));
  return finishSwapped(diffSum(abcd));
}

// -Q for a Q whose lanes are reduced (table entries, toCached outputs); the
// result's limbs stay below 2^52.
template <typename L>
C25519_IFMA_INLINE CachedV<L> negated(const CachedV<L>& q) noexcept {
  const FieldV<L> swapped = permute<lanePick(1, 0, 2, 3)>(q.f);
  return {blend<laneSet(false, false, true, false)>(swapped, negateBias<2>(swapped))};
}

// The doubling and the additions out of line: one copy each per lane width.
template <typename L>
C25519_IFMA_OUTLINE ExtendedV<L> doubled(const ExtendedV<L>& p) noexcept {
  return doubledInline(p);
}
template <typename L>
C25519_IFMA_OUTLINE ExtendedV<L> added(const ExtendedV<L>& p, const CachedV<L>& q) noexcept {
  return addedInline(p, q);
}
template <typename L>
C25519_IFMA_OUTLINE ExtendedV<L> subtracted(const ExtendedV<L>& p, const CachedV<L>& q) noexcept {
  return subtractedInline(p, q);
}

// --- conversion from and to the portable representation -----------------------

template <typename L>
C25519_IFMA_INLINE ExtendedV<L> fromPoints(const ExtendedPoint& p,
                                           const ExtendedPoint& q) noexcept {
  const Group4 g[2] = {packGroup(p.X, p.Y, p.Z, p.T), packGroup(q.X, q.Y, q.Z, q.T)};
  alignas(64) std::uint64_t words[5 * L::lanes];
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < L::lanes; ++k) words[L::lanes * i + k] = g[k / 4].w[4 * i + k % 4];
  return {load<L>(words)};
}
template <typename L>
C25519_IFMA_INLINE ExtendedV<L> fromPoint(const ExtendedPoint& p) noexcept {
  return fromPoints<L>(p, p);
}

// The point of group `group`.
template <typename L>
C25519_IFMA_INLINE ExtendedPoint toPoint(const ExtendedV<L>& p, int group = 0) noexcept {
  alignas(64) std::uint64_t words[5 * L::lanes];
  store(words, p.f);
  const int base = 4 * group;
  return {unpackLane(words, L::lanes, base), unpackLane(words, L::lanes, base + 1),
          unpackLane(words, L::lanes, base + 2), unpackLane(words, L::lanes, base + 3)};
}

}  // namespace c25519::edwards::C25519_IFMA_NS
