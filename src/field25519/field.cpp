#include "field25519/field.hpp"

#include "field25519/divsteps.hpp"

namespace c25519::field {
namespace {

// Shared head of the two exponentiation chains. Returns a^(2^250 - 1) and
// sets a11 = a^11. Constant time.
FieldElement pow2_250_1(const FieldElement& a, FieldElement& a11) noexcept {
  const FieldElement a2 = square(a);
  const FieldElement a9 = mul(squareTimes(a2, 2), a);
  a11 = mul(a9, a2);
  const FieldElement e5 = mul(square(a11), a9);              // 2^5 - 1
  const FieldElement e10 = mul(squareTimes(e5, 5), e5);      // 2^10 - 1
  const FieldElement e20 = mul(squareTimes(e10, 10), e10);   // 2^20 - 1
  const FieldElement e40 = mul(squareTimes(e20, 20), e20);   // 2^40 - 1
  const FieldElement e50 = mul(squareTimes(e40, 10), e10);   // 2^50 - 1
  const FieldElement e100 = mul(squareTimes(e50, 50), e50);  // 2^100 - 1
  const FieldElement e200 = mul(squareTimes(e100, 100), e100);  // 2^200 - 1
  return mul(squareTimes(e200, 50), e50);                    // 2^250 - 1
}

}  // namespace

// Constant time.
FieldElement invertFermat(const FieldElement& a) noexcept {
  FieldElement a11;
  const FieldElement e250 = pow2_250_1(a, a11);
  // p - 2 = 2^255 - 21 = (2^250 - 1) * 2^5 + 11.
  return mul(squareTimes(e250, 5), a11);
}

// Constant time.
FieldElement powP58(const FieldElement& a) noexcept {
  FieldElement a11;
  const FieldElement e250 = pow2_250_1(a, a11);
  // (p - 5)/8 = 2^252 - 3 = (2^250 - 1) * 4 + 1.
  return mul(squareTimes(e250, 2), a);
}

// Constant time.
FieldElement invert(const FieldElement& a) noexcept {
  return fromBytes(divsteps::invert(toBytes(a)));
}

// Variable time.
FieldElement invertVartime(const FieldElement& a) noexcept {
  return fromBytes(divsteps::invertVartime(toBytes(a)));
}

}  // namespace c25519::field
