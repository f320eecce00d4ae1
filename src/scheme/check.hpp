// The cofactorless Ed25519 signature check with a strict range test on S.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "edwards25519/point.hpp"

namespace c25519::scheme {

enum class CheckOutcome { Accepted, ScalarOutOfRange, EquationNotSatisfied };

// A public key as the check takes it: the compressed encoding that is hashed,
// and the point it stands for, which the equation uses. The two are trusted
// to belong together.
struct EdwardsPublicKey {
  std::array<std::uint8_t, 32> encoding;
  edwards::ExtendedPoint point;
};

// Whether `signature` (R || S, bit 7 of byte 63 as given) is valid for
// `message` under `publicKey`: S < l and encode([S]B - [k]A) == R, with
// k = SHA-512(R || encoding || message) mod l. Decided with half-size
// scalars (check.cpp), with the full-size computation as the fallback.
// Variable time: public data only.
CheckOutcome checkSignature(const EdwardsPublicKey& publicKey,
                            std::span<const std::uint8_t> message,
                            std::span<const std::uint8_t, 64> signature) noexcept;

// The same outcome, always by the full-size computation: encode([k](-A) +
// [S]B) compared with R. The fallback of checkSignature, and its reference
// in the tests. Variable time.
CheckOutcome checkSignatureFullSize(const EdwardsPublicKey& publicKey,
                                    std::span<const std::uint8_t> message,
                                    std::span<const std::uint8_t, 64> signature) noexcept;

}  // namespace c25519::scheme
