// Signing with a Montgomery-form (X25519) secret key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace c25519::dispatch {
struct Profile;
}  // namespace c25519::dispatch

namespace c25519::scheme {

using Signature = std::array<std::uint8_t, 64>;

// Signs `message` with the 32-byte secret key, clamped as in X25519 and used
// itself as the scalar. The optional 64 random bytes enter the nonce. The
// Edwards public key's sign bit is carried in bit 7 of byte 63.
// Constant time in the secret key, the nonce and the random data.
// Leaves nothing derived from the key or the nonce in the stack memory below
// its caller: the signing runs in a function of its own, and the region its
// frames used is cleared after it returns. Nor in the vector registers: they
// are cleared last (cpu/vector_registers.hpp). The curve arithmetic runs on
// the profile chosen for this processor (dispatch::chosen(), which the first
// call makes, on constants only, before the signing starts).
Signature signMessage(std::span<const std::uint8_t, 32> secretKey,
                      std::span<const std::uint8_t> message,
                      std::optional<std::span<const std::uint8_t, 64>> randomData) noexcept;

// The same signing with the curve arithmetic of the given profile, which
// must be one this processor runs (dispatch::supportedProfiles()): the same
// bytes, for the tests and measurements that hold each profile's whole
// signing.
Signature signMessage(const dispatch::Profile& profile, std::span<const std::uint8_t, 32> secretKey,
                      std::span<const std::uint8_t> message,
                      std::optional<std::span<const std::uint8_t, 64>> randomData) noexcept;

namespace detail {

// Bytes of stack below signMessage's frame that are cleared after each
// signature: the signing's frames (hashing, scalar arithmetic, fixed-base
// multiplications, encodings) on every profile, with a margin. Unoptimised
// builds give every temporary a slot of its own and so clear far more. (The
// first signature also makes the backend choice, whose self-check on
// constants goes deeper; it holds no secret, and the choice clears its own
// region, dispatch::selectionStackClearBytes.)
// docs/constant-time.md ("The stack") has the depths measured for each
// compiler, build type and profile, and the margins these bounds leave; the
// stack test fails when the signing outgrows the bound of its build. A build
// may set its own bound with C25519_SIGN_STACK_SCRUB_BYTES.
#if defined(C25519_SIGN_STACK_SCRUB_BYTES)
inline constexpr std::size_t signStackScrubBytes = C25519_SIGN_STACK_SCRUB_BYTES;
#elif defined(__OPTIMIZE__)
inline constexpr std::size_t signStackScrubBytes = 8 * 1024;
#elif defined(__clang__)
inline constexpr std::size_t signStackScrubBytes = 160 * 1024;
#else
inline constexpr std::size_t signStackScrubBytes = 96 * 1024;
#endif

// signMessage on a profile without the clearing of its dead stack and of
// the vector registers: the signing itself. For the stack and register
// tests and the benchmarks only.
Signature signMessageUnscrubbed(
    const dispatch::Profile& profile, std::span<const std::uint8_t, 32> secretKey,
    std::span<const std::uint8_t> message,
    std::optional<std::span<const std::uint8_t, 64>> randomData) noexcept;

// Clears signStackScrubBytes of stack below the caller's frame.
void scrubStackBelowCaller() noexcept;

}  // namespace detail

}  // namespace c25519::scheme
