// Elements of GF(2^255 - 19) side by side in the lanes of lanes.hpp, for
// the multiply-add instructions vpmadd52luq / vpmadd52huq, which multiply
// the low 52 bits of two lanes and add the low or the high 52 bits of the
// 104-bit product to a third.
//
// An element is five limbs in radix 2^51, value = sum l[i] 2^(51 i), the
// limbs of the portable 5 x 51-bit element; FieldV<L> holds limb i of every
// lane in register v[i]. The multiplier reads 52 bits, so a limb may carry
// one bit above its nominal 51, which is the room that negations and one
// carry step need. Bounds (u = 2^51):
//   * "reduced": every limb below u + 2^18. mul, square and carry give it.
//   * mul and square take limbs below 2u = 2^52; the multiplier would drop
//     anything above. Reduced values and negateBias<2> outputs qualify, sums
//     of two reduced values do not: they pass through carry first.
//   * add adds bounds; negateBias<K>(a) = K p - a needs limbs of a at most
//     K (u - 19) and gives limbs at most K u.
//   * carry takes any limbs below 2^64.
//
// A product takes the 25 limb products twice, low and high halves (weights
// 2^(51 (i + j)) and 2 * 2^(51 (i + j + 1))), folds the columns of 2^255 and
// above back times 19 (2^255 = 19 mod p) and ends in one carry step on all
// limbs at once.
//
// The limb loops are unrolled (#pragma GCC unroll, which clang reads too):
// otherwise clang at -O2 keeps the column sums of a product in memory.
//
// Every function here runs in constant time: no branch and no memory address
// depends on the values.
#pragma once

#include <cstdint>

#include "x86_64/ifma/lanes.hpp"

namespace c25519::edwards::C25519_IFMA_NS {

inline constexpr std::uint64_t mask51 = (std::uint64_t{1} << 51) - 1;

template <typename L>
struct FieldV {
  typename L::V v[5];
};

// words[L::lanes * i + k] is limb i of lane k.
template <typename L>
C25519_IFMA_INLINE FieldV<L> load(const std::uint64_t* words) noexcept {
  FieldV<L> r;
#pragma GCC unroll 10
  for (int i = 0; i < 5; ++i) r.v[i] = L::load(words + L::lanes * i);
  return r;
}
// An element of four lanes (words[4 i + k]) into every group of four.
template <typename L>
C25519_IFMA_INLINE FieldV<L> loadGroup(const std::uint64_t* words) noexcept {
  FieldV<L> r;
#pragma GCC unroll 10
  for (int i = 0; i < 5; ++i) r.v[i] = L::loadGroup(words + 4 * i);
  return r;
}
template <typename L>
C25519_IFMA_INLINE void store(std::uint64_t* words, const FieldV<L>& a) noexcept {
#pragma GCC unroll 10
  for (int i = 0; i < 5; ++i) L::store(words + L::lanes * i, a.v[i]);
}

// --- lane moves, within each group of four -------------------------------------

template <int Pick, typename L>
C25519_IFMA_INLINE FieldV<L> permute(const FieldV<L>& a) noexcept {
  FieldV<L> r;
#pragma GCC unroll 10
  for (int i = 0; i < 5; ++i) r.v[i] = L::template permute<Pick>(a.v[i]);
  return r;
}
template <int Set, typename L>
C25519_IFMA_INLINE FieldV<L> blend(const FieldV<L>& a, const FieldV<L>& b) noexcept {
  FieldV<L> r;
#pragma GCC unroll 10
  for (int i = 0; i < 5; ++i) r.v[i] = L::template blend<Set>(a.v[i], b.v[i]);
  return r;
}
// The lanes whose flag is set, the others zero.
template <int Set, typename L>
C25519_IFMA_INLINE FieldV<L> keep(const FieldV<L>& a) noexcept {
  return blend<Set>(FieldV<L>{{L::zero(), L::zero(), L::zero(), L::zero(), L::zero()}}, a);
}
// Lanes of b where the mask bit is set, else of a. Constant time.
template <typename L>
C25519_IFMA_INLINE FieldV<L> select(typename L::Mask m, const FieldV<L>& a,
                                    const FieldV<L>& b) noexcept {
  FieldV<L> r;
#pragma GCC unroll 10
  for (int i = 0; i < 5; ++i) r.v[i] = L::select(m, a.v[i], b.v[i]);
  return r;
}

// --- additions ------------------------------------------------------------------

template <typename L>
C25519_IFMA_INLINE FieldV<L> add(const FieldV<L>& a, const FieldV<L>& b) noexcept {
  FieldV<L> r;
#pragma GCC unroll 10
  for (int i = 0; i < 5; ++i) r.v[i] = L::add(a.v[i], b.v[i]);
  return r;
}

// K p - a, limb by limb without carries.
template <int K, typename L>
C25519_IFMA_INLINE FieldV<L> negateBias(const FieldV<L>& a) noexcept {
  const typename L::V low = L::set1(K * (mask51 - 18));
  const typename L::V high = L::set1(K * mask51);
  FieldV<L> r;
  r.v[0] = L::sub(low, a.v[0]);
#pragma GCC unroll 10
  for (int i = 1; i < 5; ++i) r.v[i] = L::sub(high, a.v[i]);
  return r;
}

// One carry step on every limb at once: each limb keeps its low 51 bits and
// passes the rest up, the top limb's overflow (below 2^13) re-entering limb 0
// times 19 through the multiplier. Takes limbs below 2^64, gives reduced
// limbs.
template <typename L>
C25519_IFMA_INLINE FieldV<L> carryLimbs(const typename L::V (&z)[5]) noexcept {
  const typename L::V m = L::set1(mask51);
  FieldV<L> r;
  r.v[0] = L::madd52lo(L::bitAnd(z[0], m), L::template shiftRight<51>(z[4]), L::set1(19));
#pragma GCC unroll 10
  for (int i = 1; i < 5; ++i)
    r.v[i] = L::add(L::bitAnd(z[i], m), L::template shiftRight<51>(z[i - 1]));
  return r;
}
template <typename L>
C25519_IFMA_INLINE FieldV<L> carry(const FieldV<L>& a) noexcept {
  return carryLimbs<L>(a.v);
}

// --- products -------------------------------------------------------------------

// From the low halves lo[k] of the products of column k (k <= 8) and the
// high halves hi[k] of those of column k - 1 (k >= 1): column k is
// t[k] = lo[k] + 2 hi[k], below 14 * 2^52, and the result's limb k is
// t[k] + 19 t[k + 5] (below 2^61) before the carry step.
template <typename L>
C25519_IFMA_INLINE FieldV<L> foldColumns(const typename L::V (&lo)[10],
                                         const typename L::V (&hi)[10]) noexcept {
  using V = typename L::V;
  V t[10];
  t[0] = lo[0];
#pragma GCC unroll 10
  for (int k = 1; k < 9; ++k) t[k] = L::add(lo[k], L::template shiftLeft<1>(hi[k]));
  t[9] = L::template shiftLeft<1>(hi[9]);
  V z[5];
#pragma GCC unroll 10
  for (int k = 0; k < 5; ++k) {
    const V high = t[k + 5];
    const V times19 =
        L::add(L::add(high, L::template shiftLeft<1>(high)), L::template shiftLeft<4>(high));
    z[k] = L::add(t[k], times19);
  }
  return carryLimbs<L>(z);
}

// Lane-wise a b for limbs below 2^52; the result is reduced.
template <typename L>
C25519_IFMA_INLINE FieldV<L> mul(const FieldV<L>& a, const FieldV<L>& b) noexcept {
#if defined(C25519_IFMA_STANDIN) && defined(C25519_IFMA_FAULT_MADD51)
  countProduct<L::lanes>();  // a test build's count (lanes.hpp)
#endif
  using V = typename L::V;
  V lo[10], hi[10];
#pragma GCC unroll 10
  for (int k = 0; k < 10; ++k) lo[k] = hi[k] = L::zero();
#pragma GCC unroll 10
  for (int i = 0; i < 5; ++i) {
#pragma GCC unroll 10
    for (int j = 0; j < 5; ++j) {
      lo[i + j] = L::madd52lo(lo[i + j], a.v[i], b.v[j]);
      hi[i + j + 1] = L::madd52hi(hi[i + j + 1], a.v[i], b.v[j]);
    }
  }
  return foldColumns<L>(lo, hi);
}

// Lane-wise a^2 for limbs below 2^52: the products of limbs i < j taken once
// and doubled (the doubled sums stay below the bounds of mul's columns).
template <typename L>
C25519_IFMA_INLINE FieldV<L> square(const FieldV<L>& a) noexcept {
#if defined(C25519_IFMA_STANDIN) && defined(C25519_IFMA_FAULT_MADD51)
  countProduct<L::lanes>();  // a test build's count (lanes.hpp)
#endif
  using V = typename L::V;
  V lo[10], hi[10];
#pragma GCC unroll 10
  for (int k = 0; k < 10; ++k) lo[k] = hi[k] = L::zero();
#pragma GCC unroll 10
  for (int i = 0; i < 5; ++i) {
#pragma GCC unroll 10
    for (int j = i + 1; j < 5; ++j) {
      lo[i + j] = L::madd52lo(lo[i + j], a.v[i], a.v[j]);
      hi[i + j + 1] = L::madd52hi(hi[i + j + 1], a.v[i], a.v[j]);
    }
  }
#pragma GCC unroll 10
  for (int k = 1; k < 9; ++k) {
    lo[k] = L::template shiftLeft<1>(lo[k]);
    hi[k + 1] = L::template shiftLeft<1>(hi[k + 1]);
  }
#pragma GCC unroll 10
  for (int i = 0; i < 5; ++i) {
    lo[2 * i] = L::madd52lo(lo[2 * i], a.v[i], a.v[i]);
    hi[2 * i + 1] = L::madd52hi(hi[2 * i + 1], a.v[i], a.v[i]);
  }
  return foldColumns<L>(lo, hi);
}

}  // namespace c25519::edwards::C25519_IFMA_NS
