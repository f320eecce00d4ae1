// The two roads of the signature check (check.cpp has the maths), for
// check.cpp and the tests' entry in check_testing.cpp only. The half-size
// road is a template over the modulus of the lattice's congruence, so that
// the production check is compiled with 8 l alone.
#pragma once

#include <algorithm>
#include <optional>
#include <span>

#include "dispatch/curve.hpp"
#include "scalar25519/lattice.hpp"
#include "scalar25519/scalar.hpp"
#include "scheme/check.hpp"
#include "sha512/sha512.hpp"

namespace c25519::scheme::roads {

using edwards::Bytes32;
using edwards::ExtendedPoint;

inline Bytes32 toArray(std::span<const std::uint8_t, 32> bytes) noexcept {
  Bytes32 out;
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

inline scalar::Scalar challenge(const EdwardsPublicKey& publicKey,
                                std::span<const std::uint8_t, 32> commitment,
                                std::span<const std::uint8_t> message) noexcept {
  const sha512::Digest digest =
      sha512::Sha512().update(commitment).update(publicKey.encoding).update(message).finish();
  return scalar::reduce(std::span<const std::uint8_t, 64>(digest));
}

// Whether encode([k](-A) + [S]B) equals the R bytes. Variable time.
inline bool fullSizeEquation(const EdwardsPublicKey& publicKey, const scalar::Scalar& k,
                             const Bytes32& s,
                             std::span<const std::uint8_t, 32> commitment) noexcept {
  // No cofactor is cleared: R' must be equal to R exactly.
  const Bytes32 expected = edwards::encodeVartime(
      edwards::doubleMulVartime(k.bytes, edwards::negate(publicKey.point), s));
  return std::equal(expected.begin(), expected.end(), commitment.begin());
}

// The point whose canonical encoding the bytes are; none for bytes that
// decode to no point or are a non-canonical spelling of one (y >= p, or
// x = 0 with the sign bit set). Variable time.
inline std::optional<ExtendedPoint> decodeCanonical(const Bytes32& bytes) noexcept {
  const std::optional<ExtendedPoint> point = edwards::decode(bytes);
  if (!point) return std::nullopt;
  // decode gives Z = 1, so the canonical encoding needs no inversion.
  Bytes32 again = field::toBytes(point->Y);
  again[31] |= static_cast<std::uint8_t>(field::isNegative(point->X) << 7);
  if (again != bytes) return std::nullopt;
  return point;
}

// X = 0 and Y = Z. Variable time.
inline bool isNeutral(const ExtendedPoint& p) noexcept {
  return field::isZero(p.X) && field::equal(p.Y, p.Z);
}

// Whether [delta S mod l]B - [mu]A - [delta]R is the neutral point; none
// when the lattice gives no usable (mu, delta). Variable time.
template <scalar::LatticeModulus Modulus>
std::optional<bool> halfSizeEquation(const EdwardsPublicKey& publicKey, const ExtendedPoint& r,
                                     const scalar::Scalar& k, const Bytes32& s) noexcept {
  const std::optional<scalar::HalfSizeScalars> h = scalar::halfSizeScalars(k, Modulus);
  if (!h) return std::nullopt;
  const scalar::Scalar t = scalar::mul(scalar::Scalar{h->delta}, scalar::Scalar{s});
  edwards::QuadScalars scalars{};
  std::copy(t.bytes.begin(), t.bytes.begin() + 16, scalars.b0.begin());
  std::copy(t.bytes.begin() + 16, t.bytes.end(), scalars.b1.begin());
  scalars.a = h->mu;
  scalars.r = h->delta;
  // -[mu]A = [|mu|](-A) for mu >= 0, [|mu|]A for mu < 0.
  const ExtendedPoint a = h->muNegative ? publicKey.point : edwards::negate(publicKey.point);
  return isNeutral(edwards::quadMulVartime(scalars, a, edwards::negate(r)));
}

// The half-size road, the full-size one where the lattice gives no
// (mu, delta). Variable time.
template <scalar::LatticeModulus Modulus>
CheckOutcome checkHalfSize(const EdwardsPublicKey& publicKey, std::span<const std::uint8_t> message,
                           std::span<const std::uint8_t, 64> signature) noexcept {
  const auto commitment = signature.first<32>();
  const auto response = signature.last<32>();
  if (!scalar::isCanonical(response)) return CheckOutcome::ScalarOutOfRange;
  const scalar::Scalar k = challenge(publicKey, commitment, message);
  const Bytes32 s = toArray(response);

  const std::optional<ExtendedPoint> r = decodeCanonical(toArray(commitment));
  if (!r) return CheckOutcome::EquationNotSatisfied;
  const std::optional<bool> holds = halfSizeEquation<Modulus>(publicKey, *r, k, s);
  const bool accepted = holds ? *holds : fullSizeEquation(publicKey, k, s, commitment);
  return accepted ? CheckOutcome::Accepted : CheckOutcome::EquationNotSatisfied;
}

}  // namespace c25519::scheme::roads
