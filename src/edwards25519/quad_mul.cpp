#include "edwards25519/quad_mul.hpp"

#include "edwards25519/backends.hpp"
#include "edwards25519/tables.hpp"

namespace c25519::edwards {

namespace portable {
namespace {

// The portable point operations. The running sum stays in completed form,
// as in the double-scalar loop: a doubling reads it as projective (three
// products), an addition as extended (four).
struct Ops {
  using Accumulator = CompletedPoint;
  using Addend = CachedPoint;

  static Accumulator identity() noexcept { return {field::zero, field::one, field::one, field::one}; }
  // (X Z : Y Z : Z^2 : X Y) is the point (X : Y : Z : T).
  static Accumulator fromPoint(const ExtendedPoint& p) noexcept { return {p.X, p.Y, p.Z, p.Z}; }
  static ExtendedPoint toPoint(const Accumulator& p) noexcept { return toExtended(p); }
  static Accumulator doubled(const Accumulator& p) noexcept { return edwards::doubled(toProjective(p)); }
  template <typename Q>
  static Accumulator added(const Accumulator& p, const Q& q) noexcept {
    return toExtended(p) + q;
  }
  template <typename Q>
  static Accumulator subtracted(const Accumulator& p, const Q& q) noexcept {
    return toExtended(p) - q;
  }
  static Addend toAddend(const Accumulator& p) noexcept { return toCached(toExtended(p)); }
  static const AffineCached& base(int j) noexcept { return tables::oddMultiples[j]; }
  static const AffineCached& baseHigh(int j) noexcept { return tables::oddMultiplesHigh[j]; }
};

}  // namespace

// Variable time.
ExtendedPoint quadMulVartime(const QuadScalars& s, const ExtendedPoint& p,
                             const ExtendedPoint& q) noexcept {
  return quad::mulVartime<Ops>(s, p, q);
}

}  // namespace portable

// Variable time.
ExtendedPoint quadMulVartime(const QuadScalars& s, const ExtendedPoint& p,
                             const ExtendedPoint& q) noexcept {
#if defined(__x86_64__)
  if (avx2::supported()) return avx2::quadMulVartime(s, p, q);
#endif
  return portable::quadMulVartime(s, p, q);
}

}  // namespace c25519::edwards
