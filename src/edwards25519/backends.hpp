// The implementations behind mulBase and doubleMulVartime. The entry points
// in scalar_mul.hpp pick one per call; both are exposed here so that tests
// can hold them against each other. Every backend gives the same group
// element, hence the same encoding, for every input.
#pragma once

#include "edwards25519/point.hpp"

namespace c25519::edwards {

namespace portable {

// 5 x 51-bit field, one field operation at a time. Contracts as in
// scalar_mul.hpp.
ExtendedPoint mulBase(const Bytes32& s) noexcept;
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p, const Bytes32& b) noexcept;

}  // namespace portable

namespace avx2 {

// Whether this processor (and its operating system) runs AVX2 code. Reads
// the feature word that the C runtime support library filled in; cheap
// enough for every call.
inline bool supported() noexcept { return __builtin_cpu_supports("avx2") != 0; }

// The four coordinates of a point side by side in AVX2 registers, 10 limbs
// of 25.5 bits. Only to be called when supported() holds. Contracts as in
// scalar_mul.hpp.
ExtendedPoint mulBase(const Bytes32& s) noexcept;
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p, const Bytes32& b) noexcept;

}  // namespace avx2

}  // namespace c25519::edwards
