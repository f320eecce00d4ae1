// The variable-time multi-scalar multiplications of the IFMA backend, with
// the digits and windows of edwards25519/multi_scalar.hpp: [a]P + [b]B
// through its shared loop on one point in four lanes, the four-scalar
// multiplication as two chains in eight. Variable time: public inputs only.
#include "edwards25519/multi_scalar.hpp"
#include "x86_64/ifma/entries.hpp"
#include "x86_64/ifma/point_v.hpp"
#include "x86_64/ifma/tables_ifma.hpp"

namespace c25519::edwards::C25519_IFMA_NS {
namespace {

// The multi-scalar policy on L: one point in four lanes for the shared loop,
// or two side by side in eight for the point multiples of the two-chain
// loop below. The running sum is an extended point as well.
template <typename L>
struct MultiScalarOps {
  using Point = ExtendedV<L>;
  using Accumulator = ExtendedV<L>;
  using Addend = CachedV<L>;

  C25519_IFMA static Point fromPoint(const ExtendedPoint& p) noexcept {
    return C25519_IFMA_NS::fromPoint<L>(p);
  }
  C25519_IFMA static Point twice(const Point& p) noexcept { return C25519_IFMA_NS::doubled(p); }
  C25519_IFMA static Point sum(const Point& p, const Addend& q) noexcept {
    return C25519_IFMA_NS::added(p, q);
  }
  C25519_IFMA static Addend toAddend(const Point& p) noexcept { return toCached(p); }
  C25519_IFMA static Accumulator identity() noexcept { return identityV<L>(); }
  C25519_IFMA static Accumulator doubled(const Accumulator& p) noexcept {
    return C25519_IFMA_NS::doubled(p);
  }
  C25519_IFMA static Accumulator added(const Accumulator& p, const Addend& q) noexcept {
    return C25519_IFMA_NS::added(p, q);
  }
  C25519_IFMA static Accumulator subtracted(const Accumulator& p, const Addend& q) noexcept {
    return C25519_IFMA_NS::subtracted(p, q);
  }
  C25519_IFMA static ExtendedPoint toPoint(const Accumulator& p) noexcept {
    return C25519_IFMA_NS::toPoint(p);
  }
};

// A table of odd multiples in the IFMA layout, read as addends.
struct GroupMultiples {
  const ifma::tables::BaseMultiplesTable& table;
  C25519_IFMA CachedV<Lanes4> operator[](std::size_t j) const noexcept {
    return {loadGroup<Lanes4>(table[j].w)};
  }
};

C25519_IFMA ExtendedPoint doubleMulV(const Bytes32& a, const ExtendedPoint& p,
                                     const Bytes32& b) noexcept {
  return multiscalar::doubleMulVartime<MultiScalarOps<Lanes4>>(
      a, p, b, GroupMultiples{ifma::tables::baseMultiples});
}

// --- the four-scalar multiplication as two chains in eight lanes --------------
//
// Lanes 0-3 sum [a]P + [b0]B and lanes 4-7 sum [r]Q + [b1]([2^128]B), each
// chain with its own doublings, in the same instructions: an eight-lane
// product takes about the time of a four-lane one, so the chains' doublings
// cost one chain's, and a step's additions cost the larger of the two
// chains' counts (the chain with fewer adds the identity). The two sums are
// added at the end. The digits are those of the portable code; the result is
// the same group element.

// Lanes 0-3 from `low`, lanes 4-7 from `high`.
inline constexpr Lanes8::Mask highGroup = 0xF0;

// Up to two addends per chain at one position: digit * (its point).
struct ChainAddends {
  CachedV<Lanes8> q[2];
  int count = 0;
};

// Odd multiples of P in lanes 0-3 and of Q in lanes 4-7, and their negatives.
struct PairMultiples {
  multiscalar::PointMultiples<MultiScalarOps<Lanes8>> plus, minus;
};

C25519_IFMA_INLINE void pushPointDigit(ChainAddends& c, int digit,
                                       const PairMultiples& m) noexcept {
  if (digit > 0) c.q[c.count++] = m.plus[static_cast<std::size_t>(digit / 2)];
  if (digit < 0) c.q[c.count++] = m.minus[static_cast<std::size_t>(-digit / 2)];
}

// A base table entry in both groups of four, negated for a negative digit.
C25519_IFMA_INLINE void pushBaseDigit(ChainAddends& c, int digit,
                                      const ifma::tables::BaseMultiplesTable& table) noexcept {
  if (digit == 0) return;
  const auto index = static_cast<std::size_t>((digit > 0 ? digit : -digit) / 2);
  const CachedV<Lanes8> entry{loadGroup<Lanes8>(table[index].w)};
  c.q[c.count++] = digit > 0 ? entry : negated(entry);
}

// Variable time: public inputs only.
C25519_IFMA ExtendedPoint quadMulV(const QuadScalars& s, const ExtendedPoint& p,
                                   const ExtendedPoint& q) noexcept {
  const multiscalar::QuadDigits d = multiscalar::quadDigits(s);
  const int top = multiscalar::topPosition(d.a, d.r, d.b0, d.b1);
  if (top < 0) return identity();

  PairMultiples m;
  m.plus = multiscalar::pointMultiples<MultiScalarOps<Lanes8>>(fromPoints<Lanes8>(p, q));
  for (std::size_t j = 0; j < m.plus.size(); ++j) m.minus[j] = negated(m.plus[j]);
  const CachedV<Lanes8> none = cachedIdentityV<Lanes8>();

  ExtendedV<Lanes8> acc = identityV<Lanes8>();
  for (int i = top; i >= 0; --i) {
    const auto position = static_cast<std::size_t>(i);
    acc = doubled(acc);
    ChainAddends low, high;
    pushPointDigit(low, d.a[position], m);
    pushBaseDigit(low, d.b0[position], ifma::tables::baseMultiples);
    pushPointDigit(high, d.r[position], m);
    pushBaseDigit(high, d.b1[position], ifma::tables::baseMultiplesHigh);
    for (int k = 0; k < low.count || k < high.count; ++k) {
      const CachedV<Lanes8>& l = k < low.count ? low.q[k] : none;
      const CachedV<Lanes8>& h = k < high.count ? high.q[k] : none;
      acc = added(acc, CachedV<Lanes8>{select(highGroup, l.f, h.f)});
    }
  }
  const ExtendedV<Lanes4> first = fromPoint<Lanes4>(toPoint(acc, 0));
  const ExtendedV<Lanes4> second = fromPoint<Lanes4>(toPoint(acc, 1));
  return toPoint(added(first, toCached(second)));
}

}  // namespace

// Plain functions, so that declarations and definitions agree; the vector
// code sits behind them. Variable time.
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p,
                               const Bytes32& b) noexcept {
  return doubleMulV(a, p, b);
}

ExtendedPoint quadMulVartime(const QuadScalars& s, const ExtendedPoint& p,
                             const ExtendedPoint& q) noexcept {
  return quadMulV(s, p, q);
}

}  // namespace c25519::edwards::C25519_IFMA_NS
