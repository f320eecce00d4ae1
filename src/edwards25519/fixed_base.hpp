// The constant-time fixed-base multiplication [s]B with signed radix-16
// digits, written once over a policy of point operations:
//
//   struct Ops {
//     using Point = ...;
//     static Point identity();
//     static Point addRowEntry(const Point&, std::size_t row, recoding::SplitDigit);
//                                             // + digit 256^row B, by a scan
//     static Point times16(const Point&);
//     static ExtendedPoint toPoint(const Point&);
//   };
//
// [s]B = 16 * (sum over odd i of e[i] 256^((i-1)/2) B) + sum over even i of
// e[i] 256^(i/2) B, so every addend comes from one row of the table. The
// template is inlined into the function that instantiates it, so that it
// takes that function's target.
//
// Constant time: the digits pick table entries by masks only (Ops'
// addRowEntry reads every entry of a row), and the loops are fixed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/wipe.hpp"
#include "edwards25519/point.hpp"
#include "edwards25519/recoding.hpp"

namespace c25519::edwards::fixedbase {

// Constant time.
template <typename Ops>
[[gnu::always_inline]] inline ExtendedPoint mulBase(const Bytes32& s) noexcept {
  auto e = recoding::signedRadix16(s);
  typename Ops::Point h = Ops::identity();
  for (std::size_t i = 1; i < 64; i += 2)
    h = Ops::addRowEntry(h, i / 2, recoding::splitDigit(e[i]));
  h = Ops::times16(h);
  for (std::size_t i = 0; i < 64; i += 2)
    h = Ops::addRowEntry(h, i / 2, recoding::splitDigit(e[i]));
  wipe(e);
  return Ops::toPoint(h);
}

}  // namespace c25519::edwards::fixedbase
