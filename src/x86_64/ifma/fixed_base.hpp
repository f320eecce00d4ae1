// The constant-time fixed-base loop of the IFMA backend: [s]B with the
// signed radix-16 digits and the table rows of the portable code, on one
// group of four lanes per scalar. Over Lanes8 two scalars run in one pass,
// group 0 for the first and group 1 for the second; over Lanes4 the second
// is ignored.
#pragma once

#include <cstdint>

#include "common/wipe.hpp"
#include "edwards25519/recoding.hpp"
#include "x86_64/ifma/point_v.hpp"
#include "x86_64/ifma/tables_ifma.hpp"

namespace c25519::edwards::C25519_IFMA_NS {

// Sign bit and magnitude of a digit in [-8, 8], branch-free.
struct DigitParts {
  std::uint64_t negative, magnitude;
};
inline DigitParts digitParts(std::int8_t digit) noexcept {
  const auto negative = static_cast<std::uint64_t>(static_cast<std::uint8_t>(digit) >> 7);
  const auto magnitude =
      static_cast<std::uint64_t>(digit - ((-static_cast<int>(negative) & digit) * 2));
  return {negative, magnitude};
}

// digit * 256^position * B in each group, digit d0 in group 0 and d1 in
// group 1. Reads all eight entries of the row whole and keeps one per group
// by lane masks; negates by a lane mask. Constant time: no branch and no
// address depends on the digits.
template <typename L>
C25519_IFMA_INLINE CachedV<L> selectBase(int position, std::int8_t d0, std::int8_t d1) noexcept {
  const DigitParts p0 = digitParts(d0), p1 = digitParts(d1);
  const typename L::V wanted = L::setGroups(p0.magnitude, p1.magnitude);
  CachedV<L> t = cachedIdentityV<L>();
  const auto& row = ifma::tables::radix16[position];
  for (int j = 0; j < 8; ++j) {
    const typename L::Mask hit = L::equal(wanted, L::set1(static_cast<std::uint64_t>(j + 1)));
    t.f = select(hit, t.f, loadGroup<L>(row[j].w));
  }
  const CachedV<L> minusT = negated(t);
  const typename L::Mask flip = L::equal(L::setGroups(p0.negative, p1.negative), L::set1(1));
  t.f = select(flip, t.f, minusT.f);
  return t;
}

// [s]B = 16 * (sum over odd i of e[i] 256^((i-1)/2) B) + sum over even i of
// e[i] 256^(i/2) B, for s0 in group 0 and s1 in group 1. Constant time.
template <typename L>
C25519_IFMA_INLINE ExtendedV<L> mulBaseLanes(const Bytes32& s0, const Bytes32& s1) noexcept {
  auto e0 = recoding::signedRadix16(s0);
  auto e1 = recoding::signedRadix16(s1);
  ExtendedV<L> h = identityV<L>();
  for (int i = 1; i < 64; i += 2) h = added(h, selectBase<L>(i / 2, e0[i], e1[i]));
  h = doubled(doubled(doubled(doubled(h))));
  for (int i = 0; i < 64; i += 2) h = added(h, selectBase<L>(i / 2, e0[i], e1[i]));
  wipe(e0);
  wipe(e1);
  return h;
}

}  // namespace c25519::edwards::C25519_IFMA_NS
