// Two roads to the same outcome.
//
// Full size: R' = [k](-A) + [S]B, accept iff encode(R') equals the R bytes.
//
// Half size: the comparison of encodings holds exactly when the R bytes are
// the canonical encoding of a point R (y < p, on the curve, not x = 0 with
// the sign bit) and X = [S]B - [k]A - R is the neutral point. For odd delta
// with 0 < delta < l, gcd(delta, 8 l) = 1, and as the group has order 8 l,
// [delta]X = 0 exactly when X = 0. With mu = delta k modulo 8 l, ord(B) = l
// and ord(A) | 8 l,
//
//   [delta]X = [delta S mod l]B - [mu]A - [delta]R,
//
// whose four scalars (delta S mod l split into two 128-bit halves, mu and
// delta of about 128 bits each) share one chain of about 128 doublings. The
// neutral point is X = 0, Y = Z, found without an inversion. When the lattice
// gives no such (mu, delta), the full-size road decides.
#include "scheme/check.hpp"

#include <algorithm>
#include <optional>

#include "edwards25519/quad_mul.hpp"
#include "edwards25519/scalar_mul.hpp"
#include "scalar25519/scalar.hpp"
#include "sha512/sha512.hpp"

namespace c25519::scheme {
namespace {

using edwards::Bytes32;
using edwards::ExtendedPoint;

Bytes32 toArray(std::span<const std::uint8_t, 32> bytes) noexcept {
  Bytes32 out;
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

scalar::Scalar challenge(const EdwardsPublicKey& publicKey, std::span<const std::uint8_t, 32> commitment,
                         std::span<const std::uint8_t> message) noexcept {
  const sha512::Digest digest =
      sha512::Sha512().update(commitment).update(publicKey.encoding).update(message).finish();
  return scalar::reduce(std::span<const std::uint8_t, 64>(digest));
}

// Whether encode([k](-A) + [S]B) equals the R bytes. Variable time.
bool fullSizeEquation(const EdwardsPublicKey& publicKey, const scalar::Scalar& k, const Bytes32& s,
                      std::span<const std::uint8_t, 32> commitment) noexcept {
  // No cofactor is cleared: R' must be equal to R exactly.
  const Bytes32 expected =
      edwards::encodeVartime(edwards::doubleMulVartime(k.bytes, edwards::negate(publicKey.point), s));
  return std::equal(expected.begin(), expected.end(), commitment.begin());
}

// The point whose canonical encoding the bytes are; none for bytes that
// decode to no point or are a non-canonical spelling of one (y >= p, or
// x = 0 with the sign bit set). Variable time.
std::optional<ExtendedPoint> decodeCanonical(const Bytes32& bytes) noexcept {
  const std::optional<ExtendedPoint> point = edwards::decode(bytes);
  if (!point) return std::nullopt;
  // decode gives Z = 1, so the canonical encoding needs no inversion.
  Bytes32 again = field::toBytes(point->Y);
  again[31] |= static_cast<std::uint8_t>(field::isNegative(point->X) << 7);
  if (again != bytes) return std::nullopt;
  return point;
}

// X = 0 and Y = Z. Variable time.
bool isNeutral(const ExtendedPoint& p) noexcept {
  return field::isZero(p.X) && field::equal(p.Y, p.Z);
}

// Whether [delta S mod l]B - [mu]A - [delta]R is the neutral point; none
// when the lattice gives no usable (mu, delta). Variable time.
std::optional<bool> halfSizeEquation(const EdwardsPublicKey& publicKey, const ExtendedPoint& r,
                                     const scalar::Scalar& k, const Bytes32& s,
                                     scalar::LatticeModulus modulus) noexcept {
  const std::optional<scalar::HalfSizeScalars> h = scalar::halfSizeScalars(k, modulus);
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

}  // namespace

namespace detail {

// Variable time.
CheckOutcome checkSignatureHalfSize(const EdwardsPublicKey& publicKey,
                                    std::span<const std::uint8_t> message,
                                    std::span<const std::uint8_t, 64> signature,
                                    scalar::LatticeModulus modulus) noexcept {
  const auto commitment = signature.first<32>();
  const auto response = signature.last<32>();
  if (!scalar::isCanonical(response)) return CheckOutcome::ScalarOutOfRange;
  const scalar::Scalar k = challenge(publicKey, commitment, message);
  const Bytes32 s = toArray(response);

  const std::optional<ExtendedPoint> r = decodeCanonical(toArray(commitment));
  if (!r) return CheckOutcome::EquationNotSatisfied;
  const std::optional<bool> holds = halfSizeEquation(publicKey, *r, k, s, modulus);
  const bool accepted = holds ? *holds : fullSizeEquation(publicKey, k, s, commitment);
  return accepted ? CheckOutcome::Accepted : CheckOutcome::EquationNotSatisfied;
}

}  // namespace detail

// Variable time: every input is public.
CheckOutcome checkSignature(const EdwardsPublicKey& publicKey, std::span<const std::uint8_t> message,
                            std::span<const std::uint8_t, 64> signature) noexcept {
  return detail::checkSignatureHalfSize(publicKey, message, signature, scalar::LatticeModulus::EightL);
}

// Variable time: every input is public.
CheckOutcome checkSignatureFullSize(const EdwardsPublicKey& publicKey,
                                    std::span<const std::uint8_t> message,
                                    std::span<const std::uint8_t, 64> signature) noexcept {
  const auto commitment = signature.first<32>();
  const auto response = signature.last<32>();
  if (!scalar::isCanonical(response)) return CheckOutcome::ScalarOutOfRange;
  const scalar::Scalar k = challenge(publicKey, commitment, message);
  return fullSizeEquation(publicKey, k, toArray(response), commitment)
             ? CheckOutcome::Accepted
             : CheckOutcome::EquationNotSatisfied;
}

}  // namespace c25519::scheme
