// The 4 x 64-bit field (x86_64/fe64/fe64.hpp) as a backend of the generic
// curve code: its constants and its exchange with the 5 x 51-bit element.
#pragma once

#include "field25519/divsteps.hpp"
#include "field25519/generic.hpp"
#include "x86_64/fe64/fe64.hpp"

namespace c25519::field {

template <>
struct Traits<fe64::Fe64> {
  using F = fe64::Fe64;
  static constexpr F zero = fe64::zero;
  static constexpr F one = fe64::one;
  static constexpr F d = fe64::d;
  static constexpr F d2 = fe64::d2;
  static constexpr F sqrtM1 = fe64::sqrtM1;
  static constexpr F fromBytes(const Bytes32& s) noexcept { return fe64::fromBytes(s); }
  static constexpr F fromFe51(const FieldElement& a) noexcept { return fe64::fromFieldElement(a); }
  static constexpr FieldElement toFe51(const F& a) noexcept { return fe64::toFieldElement(a); }
  // The constant-time divstep inversion, on this field's limbs as they are
  // (a value below 2^256): one inversion for every field (docs/performance.md
  // compares it with this field's exponentiation chain). Constant time.
  static F invert(const F& a) noexcept { return {divsteps::invert(a.v)}; }
  // The same way, with the variable-time divsteps. Variable time.
  static F invertVartime(const F& a) noexcept { return {divsteps::invertVartime(a.v)}; }
};

}  // namespace c25519::field
