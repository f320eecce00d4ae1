// Scalar multiplications on edwards25519.
#pragma once

#include <array>
#include <cstdint>

#include "edwards25519/point.hpp"

namespace c25519::edwards {

// [s]B for a secret scalar s given as 32 little-endian bytes with bit 255
// clear. Constant time: no branch and no memory address depends on s.
ExtendedPoint mulBase(const Bytes32& s) noexcept;

// [a]P + [b]B for public scalars a, b below 2^253. Variable time.
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p, const Bytes32& b) noexcept;

}  // namespace c25519::edwards
