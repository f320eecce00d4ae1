// The constant-time fixed-base multiplication [s]B with signed digits of
// radix R = 2^w (recoding.hpp: Radix16, or Radix32 where a wider table scan
// costs less than the additions it saves), written once over a policy of
// point operations:
//
//   struct Ops {
//     using Radix = recoding::Radix16;  // or Radix32
//     using Point = ...;
//     static Point identity();
//     static Point addRowEntry(const Point&, std::size_t row, recoding::SplitDigit);
//                                             // + digit R^(2 row) B, by a scan
//     static Point timesRadix(const Point&);  // R P
//     static ExtendedPoint toPoint(const Point&);
//   };
//
// [s]B = R * (sum over odd i of e[i] R^(i-1) B) + sum over even i of
// e[i] R^i B, so every addend comes from one row of the table, row i / 2.
// The template is inlined into the function that instantiates it, so that
// it takes that function's target.
//
// mulBasePair runs two such multiplications in one digit loop, over a policy
// whose Point is two points and whose operations make both steps at once, so
// that the two chains of dependent field operations overlap:
//
//   struct PairOps {
//     using Radix = ...;
//     using Point = ...;      // two points
//     static Point identity();
//     static Point addRowEntries(const Point&, std::size_t row, recoding::SplitDigit first,
//                                recoding::SplitDigit second);
//     static Point timesRadix(const Point&);
//     static std::array<ExtendedPoint, 2> toPoints(const Point&);
//   };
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
  auto e = Ops::Radix::digits(s);
  typename Ops::Point h = Ops::identity();
  for (std::size_t i = 1; i < e.size(); i += 2)
    h = Ops::addRowEntry(h, i / 2, recoding::splitDigit(e[i]));
  h = Ops::timesRadix(h);
  for (std::size_t i = 0; i < e.size(); i += 2)
    h = Ops::addRowEntry(h, i / 2, recoding::splitDigit(e[i]));
  wipe(e);
  return Ops::toPoint(h);
}

// ([k]B, [r]B), the digits of k and r side by side in one loop. Constant
// time in both scalars.
template <typename PairOps>
[[gnu::always_inline]] inline std::array<ExtendedPoint, 2> mulBasePair(const Bytes32& k,
                                                                       const Bytes32& r) noexcept {
  auto e = PairOps::Radix::digits(k);
  auto f = PairOps::Radix::digits(r);
  typename PairOps::Point h = PairOps::identity();
  for (std::size_t i = 1; i < e.size(); i += 2)
    h = PairOps::addRowEntries(h, i / 2, recoding::splitDigit(e[i]), recoding::splitDigit(f[i]));
  h = PairOps::timesRadix(h);
  for (std::size_t i = 0; i < e.size(); i += 2)
    h = PairOps::addRowEntries(h, i / 2, recoding::splitDigit(e[i]), recoding::splitDigit(f[i]));
  wipe(e);
  wipe(f);
  return PairOps::toPoints(h);
}

}  // namespace c25519::edwards::fixedbase
