#include <array>
#include <cstdint>

#include "edwards25519/backends.hpp"
#include "edwards25519/recoding.hpp"
#include "edwards25519/scalar_mul.hpp"
#include "edwards25519/tables.hpp"

namespace c25519::edwards {

namespace portable {

// Variable time.
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p, const Bytes32& b) noexcept {
  const auto aDigits = recoding::nonAdjacentForm(a, recoding::pointWindow);
  const auto bDigits = recoding::nonAdjacentForm(b, recoding::baseWindow);

  std::array<CachedPoint, 8> pMultiples;
  pMultiples[0] = toCached(p);
  const CachedPoint p2 = toCached(toExtended(doubled(toProjective(p))));
  ExtendedPoint current = p;
  for (std::size_t j = 1; j < pMultiples.size(); ++j) {
    current = toExtended(current + p2);
    pMultiples[j] = toCached(current);
  }

  int top = 255;
  while (top >= 0 && aDigits[top] == 0 && bDigits[top] == 0) --top;
  if (top < 0) return identity();

  ProjectivePoint r{field::zero, field::one, field::one};
  CompletedPoint t{};
  for (int i = top; i >= 0; --i) {
    t = doubled(r);
    if (const int digit = aDigits[i]; digit > 0) {
      t = toExtended(t) + pMultiples[digit / 2];
    } else if (digit < 0) {
      t = toExtended(t) - pMultiples[-digit / 2];
    }
    if (const int digit = bDigits[i]; digit > 0) {
      t = toExtended(t) + tables::oddMultiples[digit / 2];
    } else if (digit < 0) {
      t = toExtended(t) - tables::oddMultiples[-digit / 2];
    }
    r = toProjective(t);
  }
  return toExtended(t);
}

}  // namespace portable

// The processor is asked at each call; see mulBase. Variable time.
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p, const Bytes32& b) noexcept {
#if defined(__x86_64__)
  if (avx2::supported()) return avx2::doubleMulVartime(a, p, b);
#endif
  return portable::doubleMulVartime(a, p, b);
}

}  // namespace c25519::edwards
