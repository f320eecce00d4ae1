// Inversion modulo p = 2^255 - 19 by the divstep method of Bernstein and
// Yang ("Fast constant-time gcd computation and modular inversion", 2019).
//
// The interface is in canonical bytes, not in limbs of one field backend:
// the input is any 256-bit little-endian integer (reduced modulo p first),
// the output the fully reduced inverse. 0, and every multiple of p, maps to
// 0. The 5 x 51-bit field calls it from field.cpp, out of line. The 4 x 64-bit
// field reaches it through the 5 x 51-bit element (x86_64/fe64/traits.hpp),
// not through these bytes directly: with its byte conversions inlined beside
// that field's multiplication assembly, clang (with libc++) was left too few
// registers to compile it.
#pragma once

#include <array>
#include <cstdint>

namespace c25519::field::divsteps {

using Bytes32 = std::array<std::uint8_t, 32>;

// A fixed number of divsteps from delta = 1/2 (10 batches of 62, 620 >= the
// bound of 590 for inputs below 2^256), each batch a branch-free matrix
// computation. Constant time.
Bytes32 invert(const Bytes32& a) noexcept;

// Stops as soon as g = 0, and batches of 62 divsteps skip runs of zero bits.
// Variable time: public data only.
Bytes32 invertVartime(const Bytes32& a) noexcept;

// Number of divsteps that invert() runs.
inline constexpr int constantTimeSteps = 10 * 62;

}  // namespace c25519::field::divsteps
