// The field as the curve code sees it, for any backend type F.
//
// A backend is a value type F with free functions found by argument-dependent
// lookup: add, sub, negate, mul, square, squareTimes, carry, toBytes,
// conditionalAssign, conditionalSwap, conditionalNegate, isNegative, isZero
// and equal, with the contracts of field.hpp. What cannot be found from an
// argument of type F (its constants, decoding from bytes, and the exchange
// with the 5 x 51-bit element that the variable-time inversion and the
// callers' types use, and the backend's best constant-time inversion) comes
// from the traits class Traits<F>, specialised once per backend. The
// exponentiation chains below are written once over F.
#pragma once

#include <array>
#include <cstdint>

#include "field25519/field.hpp"

namespace c25519::field {

template <typename F>
struct Traits;

// The 5 x 51-bit element: the identity exchange.
template <>
struct Traits<FieldElement> {
  static constexpr FieldElement zero = field::zero;
  static constexpr FieldElement one = field::one;
  static constexpr FieldElement d = field::d;
  static constexpr FieldElement d2 = field::d2;
  static constexpr FieldElement sqrtM1 = field::sqrtM1;
  static constexpr FieldElement fromBytes(const Bytes32& s) noexcept { return fe51::fromBytes(s); }
  static constexpr FieldElement fromFe51(const FieldElement& a) noexcept { return a; }
  static constexpr FieldElement toFe51(const FieldElement& a) noexcept { return a; }
  // field.hpp's inversion, whichever method it uses. Constant time.
  static FieldElement invert(const FieldElement& a) noexcept { return field::invert(a); }
  // Variable time.
  static FieldElement invertVartime(const FieldElement& a) noexcept {
    return field::invertVartime(a);
  }
};

namespace generic {

// Shared head of the two exponentiation chains. Returns a^(2^250 - 1) and
// sets a11 = a^11. Constant time.
template <typename F>
F pow2_250_1(const F& a, F& a11) noexcept {
  const F a2 = square(a);
  const F a9 = mul(squareTimes(a2, 2), a);
  a11 = mul(a9, a2);
  const F e5 = mul(square(a11), a9);                 // 2^5 - 1
  const F e10 = mul(squareTimes(e5, 5), e5);         // 2^10 - 1
  const F e20 = mul(squareTimes(e10, 10), e10);      // 2^20 - 1
  const F e40 = mul(squareTimes(e20, 20), e20);      // 2^40 - 1
  const F e50 = mul(squareTimes(e40, 10), e10);      // 2^50 - 1
  const F e100 = mul(squareTimes(e50, 50), e50);     // 2^100 - 1
  const F e200 = mul(squareTimes(e100, 100), e100);  // 2^200 - 1
  return mul(squareTimes(e200, 50), e50);            // 2^250 - 1
}

// 1/a = a^(p-2); 0 maps to 0. Constant time.
template <typename F>
F invert(const F& a) noexcept {
  F a11;
  const F e250 = pow2_250_1(a, a11);
  // p - 2 = 2^255 - 21 = (2^250 - 1) * 2^5 + 11.
  return mul(squareTimes(e250, 5), a11);
}

// a^((p-5)/8) = a^(2^252 - 3). Constant time.
template <typename F>
F powP58(const F& a) noexcept {
  F a11;
  const F e250 = pow2_250_1(a, a11);
  // (p - 5)/8 = 2^252 - 3 = (2^250 - 1) * 4 + 1.
  return mul(squareTimes(e250, 2), a);
}

}  // namespace generic
}  // namespace c25519::field
