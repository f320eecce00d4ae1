#include <array>
#include <cstdint>

#include "edwards25519/scalar_mul.hpp"
#include "edwards25519/tables.hpp"

namespace c25519::edwards {
namespace {

// Signed sliding-window digits of s < 2^253: s = sum r[i] 2^i with every
// non-zero r[i] odd and |r[i]| <= 2^(w-1) - 1. Variable time.
std::array<std::int8_t, 256> slidingWindow(const Bytes32& s, int w) noexcept {
  std::array<std::int8_t, 256> r{};
  for (int i = 0; i < 256; ++i) r[i] = static_cast<std::int8_t>((s[i >> 3] >> (i & 7)) & 1);
  const int limit = (1 << (w - 1)) - 1;
  for (int i = 0; i < 256; ++i) {
    if (r[i] == 0) continue;
    for (int b = 1; b <= w + 1 && i + b < 256; ++b) {
      if (r[i + b] == 0) continue;
      const int high = r[i + b] << b;
      if (r[i] + high <= limit) {
        r[i] = static_cast<std::int8_t>(r[i] + high);
        r[i + b] = 0;
      } else if (r[i] - high >= -limit) {
        r[i] = static_cast<std::int8_t>(r[i] - high);
        // Add 2^(i+b): ripple the carry up to the next clear bit.
        for (int k = i + b; k < 256; ++k) {
          if (r[k] == 0) {
            r[k] = 1;
            break;
          }
          r[k] = 0;
        }
      } else {
        break;
      }
    }
  }
  return r;
}

constexpr int pointWindow = 5;  // odd multiples P, 3P, ..., 15P made per call
constexpr int baseWindow = 8;   // odd multiples B, ..., 127B from the table

}  // namespace

// Variable time.
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p, const Bytes32& b) noexcept {
  const auto aDigits = slidingWindow(a, pointWindow);
  const auto bDigits = slidingWindow(b, baseWindow);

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

}  // namespace c25519::edwards
