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
// signature, chosen for how the signing's own frames are built. Optimised
// (any -O level but -O0), the frames (hashing, scalar arithmetic, fixed-base
// multiplications) reach 2.8 to 5.1 KiB deep, g++ 12 and clang 14, AVX2 and
// portable backends alike: 8 KiB costs about 150 ns. (The first signature
// also makes the backend choice, whose self-check on constants goes deeper;
// it holds no secret, and the choice clears its own region,
// dispatch::selectionStackClearBytes.) Unoptimised, every temporary has a slot of
// its own: about 58 KiB with g++, 110 KiB with clang, so those builds clear
// 96 and 160 KiB. A build may set its own bound with
// C25519_SIGN_STACK_SCRUB_BYTES. The stack test measures the depth and fails
// when the signing outgrows the bound of its build.
#if defined(C25519_SIGN_STACK_SCRUB_BYTES)
inline constexpr std::size_t signStackScrubBytes = C25519_SIGN_STACK_SCRUB_BYTES;
#elif defined(__OPTIMIZE__)
inline constexpr std::size_t signStackScrubBytes = 8 * 1024;
#elif defined(__clang__)
inline constexpr std::size_t signStackScrubBytes = 160 * 1024;
#else
inline constexpr std::size_t signStackScrubBytes = 96 * 1024;
#endif

// signMessage without the clearing of its dead stack: the signing itself.
// For the stack test and the benchmarks only.
Signature signMessageUnscrubbed(
    std::span<const std::uint8_t, 32> secretKey, std::span<const std::uint8_t> message,
    std::optional<std::span<const std::uint8_t, 64>> randomData) noexcept;

// Clears signStackScrubBytes of stack below the caller's frame.
void scrubStackBelowCaller() noexcept;

}  // namespace detail

}  // namespace c25519::scheme
