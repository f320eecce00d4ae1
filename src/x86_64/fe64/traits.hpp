// The 4 x 64-bit field (x86_64/field/fe64.hpp) as a backend of the generic
// curve code: its constants and its exchange with the 5 x 51-bit element.
#pragma once

#include "field25519/divsteps.hpp"
#include "field25519/generic.hpp"
#include "x86_64/field/fe64.hpp"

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
  // The divstep inversions, through canonical bytes like every backend's.
  // The constant-time one is as fast as the exponentiation chain over this
  // field on Zen 3 (3.2 us each, g++ 12). Constant time.
  static F invert(const F& a) noexcept { return fe64::fromBytes(divsteps::invert(fe64::toBytes(a))); }
  // Variable time.
  static F invertVartime(const F& a) noexcept {
    return fe64::fromBytes(divsteps::invertVartime(fe64::toBytes(a)));
  }
};

}  // namespace c25519::field
