#include "scheme/check.hpp"

#include <algorithm>

#include "edwards25519/scalar_mul.hpp"
#include "scalar25519/scalar.hpp"
#include "sha512/sha512.hpp"

namespace c25519::scheme {

// Variable time: every input is public.
CheckOutcome checkSignature(const EdwardsPublicKey& publicKey,
                            std::span<const std::uint8_t> message,
                            std::span<const std::uint8_t, 64> signature) noexcept {
  const auto commitment = signature.first<32>();
  const auto response = signature.last<32>();
  if (!scalar::isCanonical(response)) return CheckOutcome::ScalarOutOfRange;

  const sha512::Digest digest =
      sha512::Sha512().update(commitment).update(publicKey.encoding).update(message).finish();
  const scalar::Scalar k = scalar::reduce(std::span<const std::uint8_t, 64>(digest));

  edwards::Bytes32 s;
  std::copy(response.begin(), response.end(), s.begin());
  // R' = [k](-A) + [S]B, to be equal to R exactly: no cofactor is cleared.
  const edwards::Bytes32 expected =
      edwards::encodeVartime(edwards::doubleMulVartime(k.bytes, edwards::negate(publicKey.point), s));
  return std::equal(expected.begin(), expected.end(), commitment.begin())
             ? CheckOutcome::Accepted
             : CheckOutcome::EquationNotSatisfied;
}

}  // namespace c25519::scheme
