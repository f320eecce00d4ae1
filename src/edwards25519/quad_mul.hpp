// [b0]B + [b1]([2^128]B) + [a]P + [r]Q for public scalars: the four-scalar
// multiplication of the signature check with half-size scalars. One shared
// chain of doublings, as long as the longest scalar; width-5 signed windows
// of P and Q with their odd multiples made per call, width-8 windows of B and
// [2^128]B from tables.
//
// The loop is a function template over a policy of point operations, so
// that every field backend runs the same digits:
//
//   struct Ops {
//     using Accumulator = ...;   // the running sum
//     using Addend = ...;        // a point prepared for addition
//     static Accumulator identity();
//     static Accumulator fromPoint(const ExtendedPoint&);
//     static ExtendedPoint toPoint(const Accumulator&);
//     static Accumulator doubled(const Accumulator&);
//     static Accumulator added(const Accumulator&, const Addend&);
//     static Accumulator subtracted(const Accumulator&, const Addend&);
//     static Addend toAddend(const Accumulator&);
//     static Addend base(int j);      // (2j + 1) B
//     static Addend baseHigh(int j);  // (2j + 1) [2^128]B
//   };
//
// Variable time: public data only.
#pragma once

#include <array>
#include <cstdint>

#include "edwards25519/point.hpp"
#include "edwards25519/recoding.hpp"
#include "edwards25519/serial.hpp"

namespace c25519::edwards {

// The four scalars, little-endian. b0, b1 below 2^128 (2^253 is accepted, at
// a slower pace); a, r below 2^253.
struct QuadScalars {
  Bytes32 b0, b1, a, r;
};

// [b0]B + [b1]([2^128]B) + [a]P + [r]Q; the processor is asked at each call.
ExtendedPoint quadMulVartime(const QuadScalars& s, const ExtendedPoint& p,
                             const ExtendedPoint& q) noexcept;

namespace portable {
ExtendedPoint quadMulVartime(const QuadScalars& s, const ExtendedPoint& p,
                             const ExtendedPoint& q) noexcept;
}  // namespace portable

#if defined(__x86_64__)
namespace fe64 {
// Only to be called when fe64::supported() holds.
ExtendedPoint quadMulVartime(const QuadScalars& s, const ExtendedPoint& p,
                             const ExtendedPoint& q) noexcept;
}  // namespace fe64
#endif

#if defined(__x86_64__)
namespace avx2 {
// Only to be called when avx2::supported() holds.
ExtendedPoint quadMulVartime(const QuadScalars& s, const ExtendedPoint& p,
                             const ExtendedPoint& q) noexcept;
}  // namespace avx2
#endif

namespace quad {

template <typename Ops>
using OddMultiples = std::array<typename Ops::Addend, 8>;

// Both templates are inlined into the function that instantiates them, so
// that they take its target (the AVX2 policy's loop is compiled for AVX2 and
// nothing else is).

// P, 3P, ..., 15P. Variable time.
template <typename Ops>
[[gnu::always_inline]] inline OddMultiples<Ops> oddMultiples(const ExtendedPoint& point) noexcept {
  OddMultiples<Ops> out;
  const typename Ops::Accumulator p1 = Ops::fromPoint(point);
  out[0] = Ops::toAddend(p1);
  const typename Ops::Addend p2 = Ops::toAddend(Ops::doubled(p1));
  typename Ops::Accumulator current = p1;
  for (std::size_t j = 1; j < out.size(); ++j) {
    current = Ops::added(current, p2);
    out[j] = Ops::toAddend(current);
  }
  return out;
}

// The shared loop. Variable time.
template <typename Ops>
[[gnu::always_inline]] inline ExtendedPoint mulVartime(const QuadScalars& s, const ExtendedPoint& p,
                                const ExtendedPoint& q) noexcept {
  using recoding::nonAdjacentForm;
  const auto b0 = nonAdjacentForm(s.b0, recoding::baseWindow);
  const auto b1 = nonAdjacentForm(s.b1, recoding::baseWindow);
  const auto a = nonAdjacentForm(s.a, recoding::pointWindow);
  const auto r = nonAdjacentForm(s.r, recoding::pointWindow);

  int top = 255;
  while (top >= 0 && b0[top] == 0 && b1[top] == 0 && a[top] == 0 && r[top] == 0) --top;
  if (top < 0) return identity();

  const OddMultiples<Ops> pMultiples = oddMultiples<Ops>(p);
  const OddMultiples<Ops> qMultiples = oddMultiples<Ops>(q);
  typename Ops::Accumulator acc = Ops::identity();
  for (int i = top; i >= 0; --i) {
    acc = Ops::doubled(acc);
    if (const int digit = a[i]; digit > 0) {
      acc = Ops::added(acc, pMultiples[digit / 2]);
    } else if (digit < 0) {
      acc = Ops::subtracted(acc, pMultiples[-digit / 2]);
    }
    if (const int digit = r[i]; digit > 0) {
      acc = Ops::added(acc, qMultiples[digit / 2]);
    } else if (digit < 0) {
      acc = Ops::subtracted(acc, qMultiples[-digit / 2]);
    }
    if (const int digit = b0[i]; digit > 0) {
      acc = Ops::added(acc, Ops::base(digit / 2));
    } else if (digit < 0) {
      acc = Ops::subtracted(acc, Ops::base(-digit / 2));
    }
    if (const int digit = b1[i]; digit > 0) {
      acc = Ops::added(acc, Ops::baseHigh(digit / 2));
    } else if (digit < 0) {
      acc = Ops::subtracted(acc, Ops::baseHigh(-digit / 2));
    }
  }
  return Ops::toPoint(acc);
}

// The serial point operations over a field backend F, with the tables of
// odd multiples of B and of [2^128]B in that field. The running sum stays in
// completed form, as in the double-scalar loop: a doubling reads it as
// projective (three products), an addition as extended (four).
template <typename F, const OddMultiplesOf<F>& Odd, const OddMultiplesOf<F>& OddHigh>
struct SerialOps {
  using Accumulator = Completed<F>;
  using Addend = Cached<F>;
  using K = field::Traits<F>;

  static Accumulator identity() noexcept { return {K::zero, K::one, K::one, K::one}; }
  // (X Z : Y Z : Z^2 : X Y) is the point (X : Y : Z : T).
  static Accumulator fromPoint(const ExtendedPoint& p) noexcept {
    const Extended<F> e = convert<F>(p);
    return {e.X, e.Y, e.Z, e.Z};
  }
  static ExtendedPoint toPoint(const Accumulator& p) noexcept { return convert<FieldElement>(toExtended(p)); }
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
  static const Affine<F>& base(int j) noexcept { return Odd[j]; }
  static const Affine<F>& baseHigh(int j) noexcept { return OddHigh[j]; }
};

}  // namespace quad

}  // namespace c25519::edwards
