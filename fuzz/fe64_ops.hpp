// The 4 x 64-bit field's operations as plain out-of-line functions, for the
// arithmetic fuzz target. Their definitions (fe64_ops.cpp) are compiled
// without the address sanitizer and the coverage instrumentation, which
// would leave the field's inline assembly too few registers.
#pragma once

#include "x86_64/fe64/fe64.hpp"

namespace fuzzing::fe64ops {

using c25519::field::fe64::Fe64;
using Bytes32 = c25519::field::fe64::Bytes32;

bool usable() noexcept;
Fe64 fromBytes(const Bytes32& s) noexcept;
Bytes32 toBytes(const Fe64& a) noexcept;
Fe64 carry(const Fe64& a) noexcept;
Fe64 add(const Fe64& a, const Fe64& b) noexcept;
Fe64 sub(const Fe64& a, const Fe64& b) noexcept;
Fe64 negate(const Fe64& a) noexcept;
Fe64 mul(const Fe64& a, const Fe64& b) noexcept;
Fe64 square(const Fe64& a) noexcept;

}  // namespace fuzzing::fe64ops
