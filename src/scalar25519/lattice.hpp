// Half-size scalars for the signature check: for a scalar k, a pair
// (mu, delta) of about 128 bits each with mu = delta k modulo n, a short
// vector of the lattice spanned by (n, 0), (k, 1) (the half-size scalar
// method of Antipa et al. and Pornin, 2020), found by the extended
// Euclidean algorithm on (n, k) stopped half way (lattice.cpp).
//
// With n = 8 l, the order of the whole edwards25519 group, [mu]A = [delta k]A
// for every point A, small-order components included. Public data only:
// everything here runs in variable time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "scalar25519/scalar.hpp"

namespace c25519::scalar {

// The modulus of the congruence. EightL is the one the check needs; L alone
// misses the small-order components and serves as the tests' negative control.
enum class LatticeModulus { EightL, L };

struct HalfSizeScalars {
  std::array<std::uint8_t, 32> mu{};     // |mu|, little-endian
  bool muNegative = false;               // the sign of mu
  std::array<std::uint8_t, 32> delta{};  // odd, 0 < delta < l, little-endian
};

// (mu, delta) with mu = delta k (mod n), delta odd and 0 < delta < l, and
// |mu| < 2^252, the shortest such vector of three consecutive ones of the
// Euclidean sequence around sqrt(n). The congruence, oddness and bounds are checked on the result,
// independently of the reduction; nothing when any of them fails (the caller then takes the
// full-size road). Variable time.
std::optional<HalfSizeScalars> halfSizeScalars(
    const Scalar& k, LatticeModulus modulus = LatticeModulus::EightL) noexcept;

}  // namespace c25519::scalar
