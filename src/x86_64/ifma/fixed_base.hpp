// The constant-time fixed-base multiplications of the IFMA backend, with the
// signed radix-16 digits and table rows of the portable code: [s]B on one
// group of four lanes and ([k]B, [r]B) in one pass on eight lanes, group 0
// for k and group 1 for r, both through the shared loops of
// edwards25519/fixed_base.hpp.
#pragma once

#include <array>
#include <cstddef>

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

// 16 P by four doublings. Constant time.
template <typename L>
C25519_IFMA_INLINE ExtendedV<L> times16(const ExtendedV<L>& p) noexcept {
  return doubled(doubled(doubled(doubled(p))));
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
  C25519_IFMA static Point timesRadix(const Point& h) noexcept { return times16(h); }
  C25519_IFMA static ExtendedPoint toPoint(const Point& h) noexcept {
    return C25519_IFMA_NS::toPoint(h);
  }
};

// The fixed-base pair policy on eight lanes, k's digit in group 0 and r's
// in group 1 of one row's scan. Constant time in both digits.
struct FixedBasePairOps {
  using Radix = recoding::Radix16;
  using Point = ExtendedV<Lanes8>;
  C25519_IFMA static Point identity() noexcept { return identityV<Lanes8>(); }
  C25519_IFMA static Point addRowEntries(const Point& h, std::size_t row,
                                         recoding::SplitDigit first,
                                         recoding::SplitDigit second) noexcept {
    return added(h, selectBase<Lanes8>(row, first, second));
  }
  C25519_IFMA static Point timesRadix(const Point& h) noexcept { return times16(h); }
  C25519_IFMA static std::array<ExtendedPoint, 2> toPoints(const Point& h) noexcept {
    return {C25519_IFMA_NS::toPoint(h, 0), C25519_IFMA_NS::toPoint(h, 1)};
  }
};

}  // namespace c25519::edwards::C25519_IFMA_NS
