// Two elements of a field backend F as one value, for two independent
// computations that run the same sequence of operations: every operation of
// the pair applies F's to both halves, one right after the other, so the
// processor overlaps the two dependency chains that a single computation
// leaves it waiting on. The curve formulas of edwards25519/point.hpp run on
// it as on any field: an Extended<Pair<F>> is two points of F.
//
// Only the arithmetic is given (add, sub, negate, mul, square, squareTimes);
// a selection or a test is made on each half. Every function runs in
// constant time when F's do.
#pragma once

#include "field25519/generic.hpp"

namespace c25519::field {

template <typename F>
struct Pair {
  F a, b;
};

template <typename F>
[[gnu::always_inline]] inline Pair<F> add(const Pair<F>& x, const Pair<F>& y) noexcept {
  return {add(x.a, y.a), add(x.b, y.b)};
}
template <typename F>
[[gnu::always_inline]] inline Pair<F> sub(const Pair<F>& x, const Pair<F>& y) noexcept {
  return {sub(x.a, y.a), sub(x.b, y.b)};
}
template <typename F>
[[gnu::always_inline]] inline Pair<F> negate(const Pair<F>& x) noexcept {
  return {negate(x.a), negate(x.b)};
}
template <typename F>
[[gnu::always_inline]] inline Pair<F> mul(const Pair<F>& x, const Pair<F>& y) noexcept {
  return {mul(x.a, y.a), mul(x.b, y.b)};
}
template <typename F>
[[gnu::always_inline]] inline Pair<F> square(const Pair<F>& x) noexcept {
  return {square(x.a), square(x.b)};
}
// One squaring of each half per step, so that the two chains of squarings
// interleave.
template <typename F>
inline Pair<F> squareTimes(Pair<F> x, int n) noexcept {
  for (int i = 0; i < n; ++i) x = square(x);
  return x;
}

}  // namespace c25519::field
