// Precomputed multiples of the base point B for the IFMA backend, each entry
// the four lanes (y - x, y + x, 2d x y, 2) of an affine point with canonical
// limbs in the layout of layout.hpp. Produced at build time by
// tools/gen_tables.cpp from the portable code; plain data, shared by both
// builds of the backend and readable without AVX-512.
#pragma once

#include <array>

#include "x86_64/ifma/layout.hpp"

namespace c25519::edwards::ifma::tables {

// radix16[i][j] = (j + 1) * 256^i * B, for the constant-time fixed-base
// multiplications with signed radix-16 digits.
using Radix16Table = std::array<std::array<Group4, 8>, 32>;
extern const Radix16Table radix16;

// baseMultiples[j] = (2j + 1) * B, for width-8 signed windows of the
// variable-time multiplications.
using BaseMultiplesTable = std::array<Group4, 64>;
extern const BaseMultiplesTable baseMultiples;

// baseMultiplesHigh[j] = (2j + 1) * 2^128 * B, for the four-scalar
// multiplication with half-size scalars.
extern const BaseMultiplesTable baseMultiplesHigh;

}  // namespace c25519::edwards::ifma::tables
