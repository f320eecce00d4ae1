// The variable-time multi-scalar multiplications of the IFMA backend on one
// point in four lanes: [a]P + [b]B with the digits and windows of the
// portable code, and the four-scalar loop of quad_mul.hpp through its
// operations policy. Variable time: public inputs only.
#include <array>
#include <cstdint>

#include "edwards25519/quad_mul.hpp"
#include "edwards25519/recoding.hpp"
#include "x86_64/ifma/ifma.hpp"
#include "x86_64/ifma/point_v.hpp"
#include "x86_64/ifma/tables_ifma.hpp"

namespace c25519::edwards::C25519_IFMA_NS {

// The point operations of the multi-scalar loops on four lanes.
struct Ops {
  using Lanes = Lanes4;
  using Accumulator = ExtendedV<Lanes>;
  using Addend = CachedV<Lanes>;

  C25519_IFMA static Accumulator identity() noexcept { return identityV<Lanes>(); }
  C25519_IFMA static Accumulator fromPoint(const ExtendedPoint& p) noexcept {
    return C25519_IFMA_NS::fromPoint<Lanes>(p);
  }
  C25519_IFMA static ExtendedPoint toPoint(const Accumulator& p) noexcept {
    return C25519_IFMA_NS::toPoint(p);
  }
  C25519_IFMA static Accumulator doubled(const Accumulator& p) noexcept {
    return C25519_IFMA_NS::doubled(p);
  }
  C25519_IFMA static Accumulator added(const Accumulator& p, const Addend& q) noexcept {
    return C25519_IFMA_NS::added(p, q);
  }
  C25519_IFMA static Accumulator subtracted(const Accumulator& p, const Addend& q) noexcept {
    return C25519_IFMA_NS::subtracted(p, q);
  }
  C25519_IFMA static Addend toAddend(const Accumulator& p) noexcept { return toCached(p); }
  C25519_IFMA static Addend base(int j) noexcept {
    return {loadGroup<Lanes>(ifma::tables::oddMultiples[j].w)};
  }
  C25519_IFMA static Addend baseHigh(int j) noexcept {
    return {loadGroup<Lanes>(ifma::tables::oddMultiplesHigh[j].w)};
  }
};

namespace {

// Adds digit * Q for an odd digit, given Q, 3Q, 5Q, ... Variable time.
C25519_IFMA_INLINE Ops::Accumulator addDigit(const Ops::Accumulator& r, int digit,
                                             const Ops::Addend& q) noexcept {
  return digit > 0 ? Ops::added(r, q) : Ops::subtracted(r, q);
}

C25519_IFMA ExtendedPoint doubleMulV(const Bytes32& a, const ExtendedPoint& p,
                                     const Bytes32& b) noexcept {
  const auto aDigits = recoding::nonAdjacentForm(a, recoding::pointWindow);
  const auto bDigits = recoding::nonAdjacentForm(b, recoding::baseWindow);
  int top = 255;
  while (top >= 0 && aDigits[top] == 0 && bDigits[top] == 0) --top;
  if (top < 0) return edwards::identity();

  const quad::OddMultiples<Ops> pMultiples = quad::oddMultiples<Ops>(p);
  Ops::Accumulator r = Ops::identity();
  for (int i = top; i >= 0; --i) {
    r = Ops::doubled(r);
    if (const int digit = aDigits[i]; digit != 0)
      r = addDigit(r, digit, pMultiples[(digit > 0 ? digit : -digit) / 2]);
    if (const int digit = bDigits[i]; digit != 0)
      r = addDigit(r, digit, Ops::base((digit > 0 ? digit : -digit) / 2));
  }
  return Ops::toPoint(r);
}

C25519_IFMA ExtendedPoint quadMulV(const QuadScalars& s, const ExtendedPoint& p,
                                   const ExtendedPoint& q) noexcept {
  return quad::mulVartime<Ops>(s, p, q);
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
