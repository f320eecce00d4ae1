// [a]P + [b]B on the four-lane points, with the digits and windows of the
// portable code. Variable time: public inputs only.
#include <array>
#include <cstdint>

#include "x86_64/avx2/point_x4.hpp"
#include "x86_64/avx2/tables_x4.hpp"
#include "edwards25519/backends.hpp"
#include "edwards25519/recoding.hpp"

namespace c25519::edwards::avx2 {
namespace {

C25519_AVX2_INLINE CachedX4 baseMultiple(int digit) noexcept {
  return {load(tables::oddMultiples[digit / 2].w)};
}

// Adds digit * Q for an odd digit, given Q, 3Q, 5Q, ... Variable time.
C25519_AVX2_INLINE ExtendedX4 addDigit(const ExtendedX4& r, int digit, const CachedX4& q) noexcept {
  return digit > 0 ? added(r, q) : subtracted(r, q);
}

// Variable time.
C25519_AVX2 ExtendedPoint doubleMulX4(const Bytes32& a, const ExtendedPoint& p,
                                      const Bytes32& b) noexcept {
  const auto aDigits = recoding::nonAdjacentForm(a, recoding::pointWindow);
  const auto bDigits = recoding::nonAdjacentForm(b, recoding::baseWindow);

  int top = 255;
  while (top >= 0 && aDigits[top] == 0 && bDigits[top] == 0) --top;
  if (top < 0) return identity();

  // P, 3P, ..., 15P.
  std::array<CachedX4, 8> pMultiples;
  const ExtendedX4 p1 = fromPoint(p);
  pMultiples[0] = toCached(p1);
  const CachedX4 p2 = toCached(doubled(p1));
  ExtendedX4 current = p1;
  for (std::size_t j = 1; j < pMultiples.size(); ++j) {
    current = added(current, p2);
    pMultiples[j] = toCached(current);
  }

  ExtendedX4 r = identityX4();
  for (int i = top; i >= 0; --i) {
    r = doubled(r);
    if (const int digit = aDigits[i]; digit != 0)
      r = addDigit(r, digit, pMultiples[(digit > 0 ? digit : -digit) / 2]);
    if (const int digit = bDigits[i]; digit != 0)
      r = addDigit(r, digit, baseMultiple(digit > 0 ? digit : -digit));
  }
  return toPoint(r);
}

}  // namespace

// A plain function, so that its declaration and definition agree; the AVX2
// code sits behind it. Variable time.
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p, const Bytes32& b) noexcept {
  return doubleMulX4(a, p, b);
}

}  // namespace c25519::edwards::avx2
