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

#include "scheme/check_roads.hpp"

namespace c25519::scheme {

// The congruence of mu and delta k modulo 8 l, the order of the whole group.
// Variable time: every input is public.
CheckOutcome checkSignature(const EdwardsPublicKey& publicKey,
                            std::span<const std::uint8_t> message,
                            std::span<const std::uint8_t, 64> signature) noexcept {
  return roads::checkHalfSize<scalar::LatticeModulus::EightL>(publicKey, message, signature);
}

// Variable time: every input is public.
CheckOutcome checkSignatureFullSize(const EdwardsPublicKey& publicKey,
                                    std::span<const std::uint8_t> message,
                                    std::span<const std::uint8_t, 64> signature) noexcept {
  using namespace roads;
  const auto commitment = signature.first<32>();
  const auto response = signature.last<32>();
  if (!scalar::isCanonical(response)) return CheckOutcome::ScalarOutOfRange;
  const scalar::Scalar k = challenge(publicKey, commitment, message);
  return fullSizeEquation(publicKey, k, toArray(response), commitment)
             ? CheckOutcome::Accepted
             : CheckOutcome::EquationNotSatisfied;
}

}  // namespace c25519::scheme
