// Verification with a Montgomery-form (X25519) public key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "scheme/check.hpp"

namespace c25519::scheme {

// The Edwards point whose y is (u - 1)/(u + 1) for the Montgomery u of the 32
// key bytes (bit 255 ignored, u taken mod p) and whose x has the sign bit
// `signBit`. None for u = p - 1 and for u on the quadratic twist.
std::optional<EdwardsPublicKey> mapToEdwards(std::span<const std::uint8_t, 32> publicKey,
                                             bool signBit) noexcept;

// Whether `signature`, as made by signMessage, is valid for `message` under
// the X25519 public key `publicKey`.
bool verifyMessage(std::span<const std::uint8_t, 32> publicKey,
                   std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t, 64> signature) noexcept;

}  // namespace c25519::scheme
