// The serial curve code instantiated for the 4 x 64-bit field. Points come
// in and go out in the 5 x 51-bit form of the callers.
#include "edwards25519/backends.hpp"
#include "edwards25519/serial.hpp"
#include "x86_64/fe64/tables_fe64.hpp"

namespace c25519::edwards::fe64 {

// Constant time.
ExtendedPoint mulBase(const Bytes32& s) noexcept {
  return convert<FieldElement>(serial::mulBase(s, tables::radix16));
}

// Variable time.
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p, const Bytes32& b) noexcept {
  return convert<FieldElement>(
      serial::doubleMulVartime(a, convert<field::fe64::Fe64>(p), b, tables::oddMultiples));
}

}  // namespace c25519::edwards::fe64
