// The variable-time multi-scalar multiplications of
// edwards25519/multi_scalar.hpp on one point in four lanes of the IFMA
// backend, with the digits and windows of the portable code. Variable time:
// public inputs only.
#include "edwards25519/multi_scalar.hpp"
#include "x86_64/ifma/entries.hpp"
#include "x86_64/ifma/point_v.hpp"
#include "x86_64/ifma/tables_ifma.hpp"

namespace c25519::edwards::C25519_IFMA_NS {
namespace {

// The multi-scalar policy on four lanes: the running sum is an extended
// point as well.
struct MultiScalarOps {
  using Point = ExtendedV<Lanes4>;
  using Accumulator = ExtendedV<Lanes4>;
  using Addend = CachedV<Lanes4>;

  C25519_IFMA static Point fromPoint(const ExtendedPoint& p) noexcept {
    return C25519_IFMA_NS::fromPoint<Lanes4>(p);
  }
  C25519_IFMA static Point twice(const Point& p) noexcept { return C25519_IFMA_NS::doubled(p); }
  C25519_IFMA static Point sum(const Point& p, const Addend& q) noexcept {
    return C25519_IFMA_NS::added(p, q);
  }
  C25519_IFMA static Addend toAddend(const Point& p) noexcept { return toCached(p); }
  C25519_IFMA static Accumulator identity() noexcept { return identityV<Lanes4>(); }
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
  return multiscalar::doubleMulVartime<MultiScalarOps>(a, p, b,
                                                       GroupMultiples{ifma::tables::baseMultiples});
}

C25519_IFMA ExtendedPoint quadMulV(const QuadScalars& s, const ExtendedPoint& p,
                                   const ExtendedPoint& q) noexcept {
  return multiscalar::quadMulVartime<MultiScalarOps>(
      s, p, q, GroupMultiples{ifma::tables::baseMultiples},
      GroupMultiples{ifma::tables::baseMultiplesHigh});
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
