// The variable-time multi-scalar multiplications: sum of [s_i]P_i over N
// terms with one shared chain of doublings, as long as the longest scalar.
// A term is the width-w non-adjacent form of its scalar (recoding.hpp) and
// the odd multiples P_i, 3P_i, 5P_i, ... of its point: made per call for a
// point (pointMultiples, width 5, up to 15P), read from a table for the base
// point (width 8, up to 127B).
//
// The loop is written once over a policy of point operations, so that every
// backend runs the same digits in the same order:
//
//   struct Ops {
//     using Point = ...;        // a point of the backend
//     using Accumulator = ...;  // the running sum
//     using Addend = ...;       // a point prepared for addition
//     static Point fromPoint(const ExtendedPoint&);
//     static Point twice(const Point&);                    // 2P
//     static Point sum(const Point&, const Addend&);       // P + Q
//     static Addend toAddend(const Point&);
//     static Accumulator identity();
//     static Accumulator doubled(const Accumulator&);
//     static Accumulator added(const Accumulator&, const Q&);       // for Q an Addend
//     static Accumulator subtracted(const Accumulator&, const Q&);  // or a table entry
//     static ExtendedPoint toPoint(const Accumulator&);
//   };
//
// Every template here is inlined into the function that instantiates it, so
// that it takes that function's target (the AVX2 policy's loop is compiled
// for AVX2 and nothing else is).
//
// Variable time: public data only.
#pragma once

#include <array>
#include <cstdint>

#include "edwards25519/point.hpp"
#include "edwards25519/recoding.hpp"

namespace c25519::edwards {

// The four scalars of the signature check's multiplication, little-endian.
// b0, b1 below 2^128 (2^253 is accepted, at a slower pace); a, r below 2^253.
struct QuadScalars {
  Bytes32 b0, b1, a, r;
};

namespace multiscalar {

using Digits = std::array<std::int8_t, 256>;

// One term: the digits of its scalar and the odd multiples of its point,
// any table with multiples[j] = (2j + 1) P.
template <typename Multiples>
struct Term {
  const Digits& digits;
  const Multiples& multiples;
};

// The digits of the four-scalar multiplication's scalars.
struct QuadDigits {
  Digits b0, b1, a, r;
};

// Variable time.
[[gnu::always_inline]] inline QuadDigits quadDigits(const QuadScalars& s) noexcept {
  using recoding::nonAdjacentForm;
  return {nonAdjacentForm(s.b0, recoding::baseWindow), nonAdjacentForm(s.b1, recoding::baseWindow),
          nonAdjacentForm(s.a, recoding::pointWindow), nonAdjacentForm(s.r, recoding::pointWindow)};
}

// The highest position where any of the digits is not zero, or -1.
// Variable time.
template <typename... D>
[[gnu::always_inline]] inline int topPosition(const D&... digits) noexcept {
  int top = 255;
  while (top >= 0 && ((digits[static_cast<std::size_t>(top)] == 0) && ...)) --top;
  return top;
}

// P, 3P, ..., 15P for width-5 digits.
template <typename Ops>
using PointMultiples = std::array<typename Ops::Addend, 8>;

// Variable time.
template <typename Ops>
[[gnu::always_inline]] inline PointMultiples<Ops> pointMultiples(
    const typename Ops::Point& p) noexcept {
  PointMultiples<Ops> out;
  out[0] = Ops::toAddend(p);
  const typename Ops::Addend p2 = Ops::toAddend(Ops::twice(p));
  typename Ops::Point current = p;
  for (std::size_t j = 1; j < out.size(); ++j) {
    current = Ops::sum(current, p2);
    out[j] = Ops::toAddend(current);
  }
  return out;
}

// acc + digit Q for an odd digit or 0, from the odd multiples of Q.
// Variable time.
template <typename Ops, typename Multiples>
[[gnu::always_inline]] inline void addDigit(typename Ops::Accumulator& acc, int digit,
                                            const Multiples& multiples) noexcept {
  if (digit > 0) {
    acc = Ops::added(acc, multiples[static_cast<std::size_t>(digit / 2)]);
  } else if (digit < 0) {
    acc = Ops::subtracted(acc, multiples[static_cast<std::size_t>(-digit / 2)]);
  }
}

// The shared loop: from the highest position where a digit is not zero,
// double, then add each term's digit, in the order of the terms. Variable
// time.
template <typename Ops, typename... Multiples>
[[gnu::always_inline]] inline ExtendedPoint mulVartime(const Term<Multiples>&... terms) noexcept {
  const int top = topPosition(terms.digits...);
  if (top < 0) return identity();
  typename Ops::Accumulator acc = Ops::identity();
  for (int i = top; i >= 0; --i) {
    const auto position = static_cast<std::size_t>(i);
    acc = Ops::doubled(acc);
    (addDigit<Ops>(acc, terms.digits[position], terms.multiples), ...);
  }
  return Ops::toPoint(acc);
}

// [a]P + [b]B, given the odd multiples of B. Variable time.
template <typename Ops, typename BaseTable>
[[gnu::always_inline]] inline ExtendedPoint doubleMulVartime(const Bytes32& a,
                                                             const ExtendedPoint& p,
                                                             const Bytes32& b,
                                                             const BaseTable& base) noexcept {
  const Digits aDigits = recoding::nonAdjacentForm(a, recoding::pointWindow);
  const Digits bDigits = recoding::nonAdjacentForm(b, recoding::baseWindow);
  const PointMultiples<Ops> pMultiples = pointMultiples<Ops>(Ops::fromPoint(p));
  return mulVartime<Ops>(Term<PointMultiples<Ops>>{aDigits, pMultiples},
                         Term<BaseTable>{bDigits, base});
}

// [b0]B + [b1]([2^128]B) + [a]P + [r]Q, given the odd multiples of B and of
// [2^128]B. Variable time.
template <typename Ops, typename BaseTable>
[[gnu::always_inline]] inline ExtendedPoint quadMulVartime(const QuadScalars& s,
                                                           const ExtendedPoint& p,
                                                           const ExtendedPoint& q,
                                                           const BaseTable& base,
                                                           const BaseTable& baseHigh) noexcept {
  const QuadDigits d = quadDigits(s);
  const PointMultiples<Ops> pMultiples = pointMultiples<Ops>(Ops::fromPoint(p));
  const PointMultiples<Ops> qMultiples = pointMultiples<Ops>(Ops::fromPoint(q));
  using PointTerm = Term<PointMultiples<Ops>>;
  return mulVartime<Ops>(PointTerm{d.a, pMultiples}, PointTerm{d.r, qMultiples},
                         Term<BaseTable>{d.b0, base}, Term<BaseTable>{d.b1, baseHigh});
}

}  // namespace multiscalar
}  // namespace c25519::edwards
