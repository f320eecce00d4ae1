/*
 * Inverts field elements by two independent routes, an exponentiation chain and divsteps, and
 * raises them to the square-root power by the same kind of chain.
 */
#include "field25519/field.hpp"

#include "field25519/divsteps.hpp"
#include "field25519/generic.hpp"

namespace c25519::field {

// Constant time.
FieldElement invertFermat(const FieldElement& a) noexcept { return generic::invert(a); }

// Constant time.
FieldElement powP58(const FieldElement& a) noexcept { return generic::powP58(a); }

// Constant time.
FieldElement invert(const FieldElement& a) noexcept {
  // Divsteps take and return the value as words, not 51-bit limbs, hence a conversion at each end.
  return fe51::fromWords(divsteps::invert(fe51::toWords(a)));
}

// Variable time.
FieldElement invertVartime(const FieldElement& a) noexcept {
  // The number of steps here depends on a, so a secret value must go through invert, which gives
  // the same inverse.
  return fe51::fromWords(divsteps::invertVartime(fe51::toWords(a)));
}

}  // namespace c25519::field
