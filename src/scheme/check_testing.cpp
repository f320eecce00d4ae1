/*
 * Instantiates the shared half-size road with modulus l, so only the lattice congruence differs
 * from checkSignature.
 */
#include "scheme/check_testing.hpp"

#include "scheme/check_roads.hpp"

namespace c25519::scheme::testing {

// Variable time.
CheckOutcome checkSignatureModuloL(const EdwardsPublicKey& publicKey,
                                   std::span<const std::uint8_t> message,
                                   std::span<const std::uint8_t, 64> signature) noexcept {
  // With mu = delta k + l, the equation gains -[l]A, which is neutral only if A has no small-order
  // part.
  return roads::checkHalfSize<scalar::LatticeModulus::L>(publicKey, message, signature);
}

}  // namespace c25519::scheme::testing
