#include "scheme/verify.hpp"

#include <algorithm>
#include <array>

#include "field25519/field.hpp"

namespace c25519::scheme {

// Variable time: the key is public.
std::optional<EdwardsPublicKey> mapToEdwards(std::span<const std::uint8_t, 32> publicKey,
                                             bool signBit) noexcept {
  using namespace field;
  const FieldElement u = fromBytes(publicKey);
  const FieldElement uPlus1 = add(u, one);
  // u = -1 is the point at infinity's neighbour on the birational map: no y.
  if (isZero(uPlus1)) return std::nullopt;
  // y = (u - 1)/(u + 1)
  const FieldElement y = mul(sub(u, one), invert(uPlus1));
  edwards::Bytes32 e = toBytes(y);
  e[31] |= static_cast<std::uint8_t>(signBit) << 7;
  const auto point = edwards::decode(e);
  if (!point) return std::nullopt;
  // decode gives Z = 1, so the affine coordinates encode directly. For x = 0
  // the sign bit of the re-encoding is clear whatever e carried.
  edwards::Bytes32 encoding = toBytes(point->Y);
  encoding[31] |= static_cast<std::uint8_t>(isNegative(point->X) << 7);
  return EdwardsPublicKey{encoding, *point};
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
