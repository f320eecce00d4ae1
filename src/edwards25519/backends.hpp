// The implementations behind mulBase and doubleMulVartime. The entry points
// in scalar_mul.hpp pick one per call; both are exposed here so that tests
// can hold them against each other. Every backend gives the same group
// element, hence the same encoding, for every input.
#pragma once

#include "edwards25519/point.hpp"

#if defined(__x86_64__)
#include "x86_64/cpu.hpp"
#endif

namespace c25519::edwards {

namespace portable {

// 5 x 51-bit field, one field operation at a time. Contracts as in
// scalar_mul.hpp.
ExtendedPoint mulBase(const Bytes32& s) noexcept;
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p, const Bytes32& b) noexcept;

}  // namespace portable

#if defined(__x86_64__)
namespace avx2 {

// Whether this processor (and its operating system) runs AVX2 code: asked
// once, on first use, then a read of a cached flag, cheap enough for every
// call. (__builtin_cpu_supports would link in the runtime library's
// feature probe, which runs when the library loads.)
inline bool supported() noexcept { return cpu::hasAvx2(); }

// The four coordinates of a point side by side in AVX2 registers, 10 limbs
// of 25.5 bits. Only to be called when supported() holds. Contracts as in
// scalar_mul.hpp.
ExtendedPoint mulBase(const Bytes32& s) noexcept;
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p, const Bytes32& b) noexcept;

}  // namespace avx2
#endif

}  // namespace c25519::edwards
