// The four-scalar multiplication of quad_mul.hpp on the four-lane points.
// Variable time: public inputs only.
#include "x86_64/avx2/point_x4.hpp"
#include "x86_64/avx2/tables_x4.hpp"
#include "edwards25519/quad_mul.hpp"

namespace c25519::edwards::avx2 {
namespace {

struct Ops {
  using Accumulator = ExtendedX4;
  using Addend = CachedX4;

  C25519_AVX2 static Accumulator identity() noexcept { return identityX4(); }
  C25519_AVX2 static Accumulator fromPoint(const ExtendedPoint& p) noexcept {
    return avx2::fromPoint(p);
  }
  C25519_AVX2 static ExtendedPoint toPoint(const Accumulator& p) noexcept {
    return avx2::toPoint(p);
  }
  C25519_AVX2 static Accumulator doubled(const Accumulator& p) noexcept {
    return avx2::doubled(p);
  }
  C25519_AVX2 static Accumulator added(const Accumulator& p, const Addend& q) noexcept {
    return avx2::added(p, q);
  }
  C25519_AVX2 static Accumulator subtracted(const Accumulator& p, const Addend& q) noexcept {
    return avx2::subtracted(p, q);
  }
  C25519_AVX2 static Addend toAddend(const Accumulator& p) noexcept { return toCached(p); }
  C25519_AVX2 static Addend base(int j) noexcept { return {load(tables::oddMultiples[j].w)}; }
  C25519_AVX2 static Addend baseHigh(int j) noexcept {
    return {load(tables::oddMultiplesHigh[j].w)};
  }
};

C25519_AVX2 ExtendedPoint quadMulX4(const QuadScalars& s, const ExtendedPoint& p,
                                    const ExtendedPoint& q) noexcept {
  return quad::mulVartime<Ops>(s, p, q);
}

}  // namespace

// A plain function, so that its declaration and definition agree; the AVX2
// code sits behind it. Variable time.
ExtendedPoint quadMulVartime(const QuadScalars& s, const ExtendedPoint& p,
                             const ExtendedPoint& q) noexcept {
  return quadMulX4(s, p, q);
}

}  // namespace c25519::edwards::avx2
