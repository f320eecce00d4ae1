// Precomputed multiples of the base point B in the packed four-lane form of
// field_x4.hpp, each entry the CachedX4 (y - x, y + x, 2d x y, 2) of an
// affine point with canonical limbs. Produced at build time by
// tools/gen_tables.cpp from the portable code; plain data, readable without
// AVX2.
#pragma once

#include <array>
#include <cstdint>

namespace c25519::edwards::avx2::tables {

struct alignas(32) PackedCached {
  std::uint32_t w[40];
};

// radix32[i][j] = (j + 1) * 1024^i * B, for the constant-time fixed-base
// multiplication with signed radix-32 digits.
using Radix32Table = std::array<std::array<PackedCached, 16>, 26>;
extern const Radix32Table radix32;

// baseMultiples[j] = (2j + 1) * B, for width-8 signed windows of the
// variable-time double-scalar multiplication.
using BaseMultiplesTable = std::array<PackedCached, 64>;
extern const BaseMultiplesTable baseMultiples;

// baseMultiplesHigh[j] = (2j + 1) * 2^128 * B, for the four-scalar
// multiplication with half-size scalars.
extern const BaseMultiplesTable baseMultiplesHigh;

}  // namespace c25519::edwards::avx2::tables
