// Signing with a Montgomery-form (X25519) secret key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace c25519::scheme {

using Signature = std::array<std::uint8_t, 64>;

// Signs `message` with the 32-byte secret key, clamped as in X25519 and used
// itself as the scalar. The optional 64 random bytes enter the nonce. The
// Edwards public key's sign bit is carried in bit 7 of byte 63.
// Constant time in the secret key, the nonce and the random data.
// Leaves nothing derived from the key or the nonce in the stack memory below
// its caller: the signing runs in a function of its own, and the region its
// frames used is cleared after it returns.
Signature signMessage(std::span<const std::uint8_t, 32> secretKey,
                      std::span<const std::uint8_t> message,
                      std::optional<std::span<const std::uint8_t, 64>> randomData) noexcept;

namespace detail {

// Bytes of stack below signMessage's frame that are cleared after each
// signature. The signing's frames (hashing, scalar arithmetic, fixed-base
// multiplications) reach about 3.3 KiB deep with the AVX2 backend and
// 2.5 KiB with the portable one (g++ 12, -O3); the stack test measures
// this and fails when the signing outgrows the bound.
inline constexpr std::size_t signStackScrubBytes = 8192;

// signMessage without the clearing of its dead stack: the signing itself.
// For the stack test and the benchmarks only.
Signature signMessageUnscrubbed(std::span<const std::uint8_t, 32> secretKey,
                                std::span<const std::uint8_t> message,
                                std::optional<std::span<const std::uint8_t, 64>> randomData) noexcept;

// Clears signStackScrubBytes of stack below the caller's frame.
void scrubStackBelowCaller() noexcept;

}  // namespace detail

}  // namespace c25519::scheme
