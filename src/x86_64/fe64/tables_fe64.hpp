// The base-point tables for the 4 x 64-bit field: the points of
// edwards25519/tables.hpp with canonical limbs in radix 2^64. Produced at
// build time by tools/gen_tables.cpp; checked by the tests.
#pragma once

#include "edwards25519/serial.hpp"
#include "x86_64/fe64/traits.hpp"

namespace c25519::edwards::fe64::tables {

using field::fe64::Fe64;

using Radix16Table = Radix16Rows<Fe64>;
extern const Radix16Table radix16;

using BaseMultiplesTable = BaseMultiples<Fe64>;
extern const BaseMultiplesTable baseMultiples;

// baseMultiplesHigh[j] = (2j + 1) * 2^128 * B.
extern const BaseMultiplesTable baseMultiplesHigh;

}  // namespace c25519::edwards::fe64::tables
