// Inversion modulo p = 2^255 - 19 by the divstep method of Bernstein and
// Yang ("Fast constant-time gcd computation and modular inversion", 2019).
//
// The interface is in plain integers, not in limbs of one field backend:
// the input is any integer below 2^256 as four little-endian 64-bit words
// (reduced modulo p first), the output the fully reduced inverse in the same
// form. 0, and every multiple of p, maps to 0. The 4 x 64-bit field passes
// its limbs as they are (x86_64/fe64/traits.hpp); the 5 x 51-bit field packs
// its limbs into words and back (field.cpp), both out of line.
#pragma once

#include <array>
#include <cstdint>

namespace c25519::field::divsteps {

using Words = std::array<std::uint64_t, 4>;

// A fixed number of divsteps from delta = 1/2 (10 batches of 62, 620 >= the
// bound of 590 for inputs below 2^256), each batch a branch-free matrix
// computation. Constant time.
Words invert(const Words& a) noexcept;

// Stops as soon as g = 0, and batches of 62 divsteps skip runs of zero bits.
// Variable time: public data only.
Words invertVartime(const Words& a) noexcept;

// Number of divsteps that invert() runs.
inline constexpr int constantTimeSteps = 10 * 62;

}  // namespace c25519::field::divsteps
