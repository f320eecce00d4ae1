// The variable-time multi-scalar multiplications of
// edwards25519/multi_scalar.hpp on the four-lane points, with the digits and
// windows of the portable code. Variable time: public inputs only.
#include "edwards25519/multi_scalar.hpp"
#include "x86_64/avx2/entries.hpp"
#include "x86_64/avx2/point_x4.hpp"
#include "x86_64/avx2/tables_x4.hpp"

namespace c25519::edwards::avx2 {
namespace {

// The multi-scalar policy on the four lanes: the running sum is an extended
// point as well.
struct MultiScalarOps {
  using Point = ExtendedX4;
  using Accumulator = ExtendedX4;
  using Addend = CachedX4;

  C25519_AVX2 static Point fromPoint(const ExtendedPoint& p) noexcept { return avx2::fromPoint(p); }
  C25519_AVX2 static Point twice(const Point& p) noexcept { return avx2::doubled(p); }
  C25519_AVX2 static Point sum(const Point& p, const Addend& q) noexcept {
    return avx2::added(p, q);
  }
  C25519_AVX2 static Addend toAddend(const Point& p) noexcept { return toCached(p); }
  C25519_AVX2 static Accumulator identity() noexcept { return identityX4(); }
  C25519_AVX2 static Accumulator doubled(const Accumulator& p) noexcept { return avx2::doubled(p); }
  C25519_AVX2 static Accumulator added(const Accumulator& p, const Addend& q) noexcept {
    return avx2::added(p, q);
  }
  C25519_AVX2 static Accumulator subtracted(const Accumulator& p, const Addend& q) noexcept {
    return avx2::subtracted(p, q);
  }
  C25519_AVX2 static ExtendedPoint toPoint(const Accumulator& p) noexcept {
    return avx2::toPoint(p);
  }
};

// A packed table of odd multiples, read as addends.
struct PackedMultiples {
  const tables::BaseMultiplesTable& table;
  C25519_AVX2 CachedX4 operator[](std::size_t j) const noexcept { return {load(table[j].w)}; }
};

C25519_AVX2 ExtendedPoint doubleMulX4(const Bytes32& a, const ExtendedPoint& p,
                                      const Bytes32& b) noexcept {
  return multiscalar::doubleMulVartime<MultiScalarOps>(a, p, b,
                                                       PackedMultiples{tables::baseMultiples});
}

C25519_AVX2 ExtendedPoint quadMulX4(const QuadScalars& s, const ExtendedPoint& p,
                                    const ExtendedPoint& q) noexcept {
  return multiscalar::quadMulVartime<MultiScalarOps>(
      s, p, q, PackedMultiples{tables::baseMultiples}, PackedMultiples{tables::baseMultiplesHigh});
}

}  // namespace

// Plain functions, so that their declarations and definitions agree; the
// AVX2 code sits behind them. Variable time.
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p,
                               const Bytes32& b) noexcept {
  return doubleMulX4(a, p, b);
}

ExtendedPoint quadMulVartime(const QuadScalars& s, const ExtendedPoint& p,
                             const ExtendedPoint& q) noexcept {
  return quadMulX4(s, p, q);
}

}  // namespace c25519::edwards::avx2
