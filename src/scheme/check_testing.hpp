// A test-only entry of the signature check, built into c25519_scheme_testing
// and never into the addon.
#pragma once

#include <cstdint>
#include <span>

#include "scheme/check.hpp"

namespace c25519::scheme::testing {

// checkSignature with the congruence of mu and delta k taken modulo l only,
// which is wrong for points with a small-order component: the negative
// control of the tests that show why the check takes it modulo 8 l.
// Variable time.
CheckOutcome checkSignatureModuloL(const EdwardsPublicKey& publicKey,
                                   std::span<const std::uint8_t> message,
                                   std::span<const std::uint8_t, 64> signature) noexcept;

}  // namespace c25519::scheme::testing
