// Precomputed multiples of the base point B, produced at build time by
// tools/gen_tables.cpp and checked by the edwards tests.
#pragma once

#include <array>

#include "edwards25519/point.hpp"
#include "edwards25519/serial.hpp"

namespace c25519::edwards::tables {

// radix16[i][j] = (j + 1) * 256^i * B, for the constant-time fixed-base
// multiplication with signed radix-16 digits.
using Radix16Table = Radix16Rows<FieldElement>;
extern const Radix16Table radix16;

// baseMultiples[j] = (2j + 1) * B, for width-8 signed windows of the
// variable-time double-scalar multiplication.
using BaseMultiplesTable = BaseMultiples<FieldElement>;
extern const BaseMultiplesTable baseMultiples;

// baseMultiplesHigh[j] = (2j + 1) * 2^128 * B, for the four-scalar
// multiplication with half-size scalars.
extern const BaseMultiplesTable baseMultiplesHigh;

}  // namespace c25519::edwards::tables
