// The constant-time fixed-base multiplications of the IFMA backend, with the
// signed radix-16 digits and table rows of the portable code: [s]B on one
// group of four lanes through the shared loop of edwards25519/fixed_base.hpp,
// and ([k]B, [r]B) in one pass on eight lanes, group 0 for k and group 1 for
// r, in the same digit order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/wipe.hpp"
#include "edwards25519/fixed_base.hpp"
#include "edwards25519/recoding.hpp"
#include "x86_64/ifma/point_v.hpp"
#include "x86_64/ifma/tables_ifma.hpp"

namespace c25519::edwards::C25519_IFMA_NS {

// digit * 256^row * B in each group, d0 in group 0 and d1 in group 1 (on
// four lanes d1 is ignored). Reads all eight entries of the row whole and
// keeps one per group by lane masks; negates by a lane mask. Constant time:
// no branch and no address depends on the digits.
template <typename L>
C25519_IFMA_INLINE CachedV<L> selectBase(std::size_t row, recoding::SplitDigit d0,
                                         recoding::SplitDigit d1) noexcept {
  const typename L::V wanted = L::setGroups(d0.magnitude, d1.magnitude);
  CachedV<L> t = cachedIdentityV<L>();
  const auto& entries = ifma::tables::radix16[row];
  for (std::size_t j = 0; j < entries.size(); ++j) {
    const typename L::Mask hit = L::equal(wanted, L::set1(j + 1));
    t.f = select(hit, t.f, loadGroup<L>(entries[j].w));
  }
  const CachedV<L> minusT = negated(t);
  const typename L::Mask flip = L::equal(L::setGroups(d0.negative, d1.negative), L::set1(1));
  t.f = select(flip, t.f, minusT.f);
  return t;
}

// The fixed-base policy on four lanes. Constant time.
struct FixedBaseOps {
  using Radix = recoding::Radix16;
  using Point = ExtendedV<Lanes4>;
  C25519_IFMA static Point identity() noexcept { return identityV<Lanes4>(); }
  C25519_IFMA static Point addRowEntry(const Point& h, std::size_t row,
                                       recoding::SplitDigit digit) noexcept {
    return added(h, selectBase<Lanes4>(row, digit, digit));
  }
  C25519_IFMA static Point timesRadix(const Point& h) noexcept {
    return doubled(doubled(doubled(doubled(h))));
  }
  C25519_IFMA static ExtendedPoint toPoint(const Point& h) noexcept {
    return C25519_IFMA_NS::toPoint(h);
  }
};

using Digits16 = std::array<std::int8_t, 64>;

// h + digits i of k and r times 256^(i/2) B, one in each group. Constant time.
C25519_IFMA_INLINE ExtendedV<Lanes8> addPairEntry(const ExtendedV<Lanes8>& h, const Digits16& ek,
                                                  const Digits16& er, std::size_t i) noexcept {
  return added(h,
               selectBase<Lanes8>(i / 2, recoding::splitDigit(ek[i]), recoding::splitDigit(er[i])));
}

// ([k]B, [r]B): the loop of fixedbase::mulBase with both scalars' digits at
// each step, one in each group of the eight lanes. Constant time.
C25519_IFMA_INLINE ExtendedV<Lanes8> mulBasePairLanes(const Bytes32& k, const Bytes32& r) noexcept {
  Digits16 ek = recoding::signedRadix16(k);
  Digits16 er = recoding::signedRadix16(r);
  ExtendedV<Lanes8> h = identityV<Lanes8>();
  for (std::size_t i = 1; i < 64; i += 2) h = addPairEntry(h, ek, er, i);
  h = doubled(doubled(doubled(doubled(h))));
  for (std::size_t i = 0; i < 64; i += 2) h = addPairEntry(h, ek, er, i);
  wipe(ek);
  wipe(er);
  return h;
}

}  // namespace c25519::edwards::C25519_IFMA_NS
