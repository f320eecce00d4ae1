#include "scheme/sign.hpp"

#include <algorithm>

#include "common/wipe.hpp"
#include "cpu/vector_registers.hpp"
#include "dispatch/profiles.hpp"
#include "scalar25519/scalar.hpp"
#include "sha512/sha512.hpp"

namespace c25519::scheme {
namespace {

using Bytes32 = std::array<std::uint8_t, 32>;

// The little-endian encoding of 2^256 - 2, which separates the nonce input
// with random data from the one without.
constexpr Bytes32 randomNoncePrefix = {
    0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// The X25519 clamping: a multiple of 8 with bit 254 set and bit 255 clear.
// Constant time.
Bytes32 clamp(std::span<const std::uint8_t, 32> key) noexcept {
  Bytes32 c;
  std::copy(key.begin(), key.end(), c.begin());
  c[0] &= 0xf8;
  c[31] = static_cast<std::uint8_t>((c[31] & 0x3f) | 0x40);
  return c;
}

// r = SHA-512(c || M) or SHA-512(prefix || c || M || Z) mod l. Constant time
// in c and Z.
scalar::Scalar nonce(const Bytes32& c, std::span<const std::uint8_t> message,
                     std::optional<std::span<const std::uint8_t, 64>> randomData) noexcept {
  sha512::Sha512 hash;
  if (randomData) hash.update(randomNoncePrefix);
  hash.update(c).update(message);
  if (randomData) hash.update(*randomData);
  sha512::Digest digest = hash.finish();
  const scalar::Scalar r = scalar::reduce(std::span<const std::uint8_t, 64>(digest));
  wipe(digest);
  return r;
}

}  // namespace

namespace detail {

// Constant time in the secret key, the nonce and the random data. Not
// inlined, so that its frames lie below signMessage's, where the scrub that
// follows it reaches.
[[gnu::noinline]] Signature signMessageUnscrubbed(
    const dispatch::Profile& profile, std::span<const std::uint8_t, 32> secretKey,
    std::span<const std::uint8_t> message,
    std::optional<std::span<const std::uint8_t, 64>> randomData) noexcept {
  Bytes32 c = clamp(secretKey);
  scalar::Scalar k = scalar::reduce(std::span<const std::uint8_t, 32>(c));
  scalar::Scalar r = nonce(c, message, randomData);

  const auto [kB, rB] = profile.mulBasePair(k.bytes, r.bytes);
  const auto [publicKey, commitment] = profile.encodeBoth(kB, rB);

  const sha512::Digest challengeDigest =
      sha512::Sha512().update(commitment).update(publicKey).update(message).finish();
  const scalar::Scalar h = scalar::reduce(std::span<const std::uint8_t, 64>(challengeDigest));
  scalar::Scalar hk = scalar::mul(h, k);
  const scalar::Scalar s = scalar::add(hk, r);

  Signature signature;
  std::copy(commitment.begin(), commitment.end(), signature.begin());
  std::copy(s.bytes.begin(), s.bytes.end(), signature.begin() + 32);
  signature[63] = static_cast<std::uint8_t>(signature[63] | (publicKey[31] & 0x80));

  wipe(c);
  wipe(k);
  wipe(r);
  wipe(hk);
  return signature;
}

// A frame of signStackScrubBytes starts where the frames of the signing
// started, at the caller's stack pointer, and so covers them; the stores
// stay because the empty asm in wipe may read them. Not inlined, or its
// array would become part of the caller's frame, above the signing's.
[[gnu::noinline]] void scrubStackBelowCaller() noexcept {
  std::array<std::uint8_t, signStackScrubBytes> region;
  wipe(region);
}

}  // namespace detail

// Constant time in the secret key, the nonce and the random data.
Signature signMessage(std::span<const std::uint8_t, 32> secretKey,
                      std::span<const std::uint8_t> message,
                      std::optional<std::span<const std::uint8_t, 64>> randomData) noexcept {
  return signMessage(dispatch::chosen(), secretKey, message, randomData);
}

// Constant time in the secret key, the nonce and the random data.
Signature signMessage(const dispatch::Profile& profile, std::span<const std::uint8_t, 32> secretKey,
                      std::span<const std::uint8_t> message,
                      std::optional<std::span<const std::uint8_t, 64>> randomData) noexcept {
  const Signature signature =
      detail::signMessageUnscrubbed(profile, secretKey, message, randomData);
  detail::scrubStackBelowCaller();
  cpu::clearVectorRegisters();  // last: the scrub's stores may use them too
  return signature;
}

}  // namespace c25519::scheme
