/*
 * Passes each call straight to the 4 x 64-bit field and adds no checks, so that field's limb
 * bounds bind callers here too, and usable() must have returned true before they call the
 * arithmetic.
 */
#include "fe64_ops.hpp"

namespace fuzzing::fe64ops {

namespace f = c25519::field::fe64;

// Valgrind aside, the assembly needs BMI2 and ADX.
bool usable() noexcept { return f::usable(); }
Fe64 fromBytes(const Bytes32& s) noexcept { return f::fromBytes(s); }
Bytes32 toBytes(const Fe64& a) noexcept { return f::toBytes(a); }
Fe64 carry(const Fe64& a) noexcept { return f::carry(a); }
Fe64 add(const Fe64& a, const Fe64& b) noexcept { return f::add(a, b); }
Fe64 sub(const Fe64& a, const Fe64& b) noexcept { return f::sub(a, b); }
Fe64 negate(const Fe64& a) noexcept { return f::negate(a); }
Fe64 mul(const Fe64& a, const Fe64& b) noexcept { return f::mul(a, b); }
Fe64 square(const Fe64& a) noexcept { return f::square(a); }

}  // namespace fuzzing::fe64ops
