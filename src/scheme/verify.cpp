#include "scheme/verify.hpp"

#include <algorithm>
#include <array>

#include "dispatch/curve.hpp"

namespace c25519::scheme {

// The birational map of the curve code, whose point and encoding are the
// public key's two members. Variable time: the key is public.
std::optional<EdwardsPublicKey> mapToEdwards(std::span<const std::uint8_t, 32> publicKey,
                                             bool signBit) noexcept {
  edwards::Bytes32 u;
  std::copy(publicKey.begin(), publicKey.end(), u.begin());
  const auto image = edwards::fromMontgomery(u, signBit);
  if (!image) return std::nullopt;
  return EdwardsPublicKey{image->encoding, image->point};
}

bool verifyMessage(std::span<const std::uint8_t, 32> publicKey,
                   std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t, 64> signature) noexcept {
  const bool signBit = (signature[63] & 0x80) != 0;
  const auto key = mapToEdwards(publicKey, signBit);
  if (!key) return false;
  std::array<std::uint8_t, 64> unsignedSignature;
  std::copy(signature.begin(), signature.end(), unsignedSignature.begin());
  unsignedSignature[63] &= 0x7f;
  return checkSignature(*key, message, unsignedSignature) == CheckOutcome::Accepted;
}

}  // namespace c25519::scheme
