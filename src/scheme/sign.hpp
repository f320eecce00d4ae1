// Signing with a Montgomery-form (X25519) secret key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace c25519::scheme {

using Signature = std::array<std::uint8_t, 64>;

// Signs `message` with the 32-byte secret key, clamped as in X25519 and used
// itself as the scalar. The optional 64 random bytes enter the nonce. The
// Edwards public key's sign bit is carried in bit 7 of byte 63.
// Constant time in the secret key, the nonce and the random data.
Signature signMessage(std::span<const std::uint8_t, 32> secretKey,
                      std::span<const std::uint8_t> message,
                      std::optional<std::span<const std::uint8_t, 64>> randomData) noexcept;

}  // namespace c25519::scheme
