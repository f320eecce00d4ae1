// The reference model against published vectors and against its own affine
// formulas, so that a disagreement in the fuzz targets points at the product.
#include "model/ed25519_model.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cpp/support.hpp"

namespace {

namespace m = model::ed25519;
using model::BigInt;
using testing_support::fromHex;
using testing_support::toHex;

// The size is not checked: the vector must hold at least N bytes. The span only views them, so the
// vector must outlive it, which is why callers pass named vectors.
template <std::size_t N>
std::span<const std::uint8_t, N> fixed(const std::vector<std::uint8_t>& bytes) {
  return std::span<const std::uint8_t, N>(bytes.data(), N);
}

TEST(Ed25519Model, CurveConstantsAndBasePoint) {
  // d from its defining fraction, checked against its published value.
  EXPECT_EQ(m::curveD().toHex(),
            "52036cee2b6ffe738cc740797779e89800700a4d4141d8ab75eb4dca135978a3");
  EXPECT_EQ(m::mulP(m::sqrtMinusOne(), m::sqrtMinusOne()), m::p() - BigInt(1));
  EXPECT_EQ(toHex(m::encode(m::basePoint())),
            "5866666666666666666666666666666666666666666666666666666666666666");
  EXPECT_TRUE(m::onCurve(m::basePoint()));
  // l is the order of B, so an unreduced scalar of l has to come out as the neutral point on both
  // multiplication paths.
  EXPECT_EQ(m::scalarMul(m::l(), m::basePoint()), m::neutral());
  EXPECT_EQ(m::affine(m::baseMul(m::l())), m::neutral());
}

// The projective law and the table-driven [n]B against plain affine sums.
TEST(Ed25519Model, ProjectiveArithmeticMatchesTheAffineLaw) {
  const m::Point b = m::basePoint();
  m::Point sum = m::neutral();
  // At the top of each pass sum holds [n]B, starting from the neutral point for n = 0. The
  // addition must therefore stay after the comparisons.
  for (std::uint64_t n = 0; n <= 20; ++n) {
    EXPECT_EQ(m::scalarMul(BigInt(n), b), sum) << n;
    EXPECT_EQ(m::affine(m::baseMul(BigInt(n))), sum) << n;
    EXPECT_TRUE(m::onCurve(sum));
    sum = m::add(sum, b);
  }
  // The dereference relies on y = 3 having a point on the curve.
  const m::Point q = *m::fromY(BigInt(3), true);  // some point of mixed order
  EXPECT_EQ(m::affine(m::add(m::projective(q), m::projective(b))), m::add(q, b));
  // Equal operands make the addition law double a point, and the next line makes it cancel one.
  EXPECT_EQ(m::affine(m::add(m::projective(q), m::projective(q))), m::add(q, q));
  EXPECT_EQ(m::add(q, m::negate(q)), m::neutral());
}

// RFC 7748, section 5.2 (one iteration) and section 6.1 (Alice).
TEST(Ed25519Model, X25519Vectors) {
  struct Case {
    const char* scalar;
    const char* u;
    const char* result;
  };
  const Case cases[] = {
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      {"77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
       "0900000000000000000000000000000000000000000000000000000000000000",
       "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"},
  };
  for (const Case& c : cases) {
    // The scalar goes in unclamped. The first one starts with a5, whose low three bits are 101, so
    // its result matches only if x25519 clamps.
    const auto scalar = fromHex(c.scalar);
    auto uBytes = fromHex(c.u);
    // X25519 ignores bit 255 of u, whereas fromLE would count it.
    uBytes[31] &= 0x7f;
    const BigInt u = m::fromLE(uBytes);
    EXPECT_EQ(toHex(m::toLE32(m::x25519(fixed<32>(scalar), u))), c.result);
  }
}

// RFC 8032 signatures pass the model's check under their own Edwards keys.
TEST(Ed25519Model, CheckAcceptsRfc8032Signatures) {
  for (const auto& vector : testing_support::rfc8032Vectors) {
    const auto publicKey = fromHex(vector.publicKey);
    const auto message = fromHex(vector.message);
    auto signature = fromHex(vector.signature);
    const auto point = m::decode(fixed<32>(publicKey));
    ASSERT_TRUE(point) << vector.name;
    // These keys are already Edwards encodings, so the key is built directly instead of through
    // mapToEdwards.
    const m::MappedKey key{publicKey, *point};
    EXPECT_EQ(m::check(key, message, fixed<64>(signature)), m::Outcome::Accepted) << vector.name;
    // This changes R and leaves S in range, so the failure must come from the equation and not
    // from the scalar's range.
    signature[0] ^= 1;
    EXPECT_EQ(m::check(key, message, fixed<64>(signature)), m::Outcome::EquationNotSatisfied)
        << vector.name;
  }
}

// The key map's documented cases.
TEST(Ed25519Model, KeyMap) {
  auto key = [](std::uint8_t low) {
    std::vector<std::uint8_t> k(32, 0);
    k[0] = low;
    return k;
  };
  const auto nine = key(9);
  // For u = 9, y = 8/10 = 4/5, the y of the base point. The sign bit then picks between B and -B.
  EXPECT_EQ(toHex(m::mapToEdwards(fixed<32>(nine), false)->encoding),
            "5866666666666666666666666666666666666666666666666666666666666666");
  EXPECT_EQ(m::mapToEdwards(fixed<32>(nine), true)->point, m::negate(m::basePoint()));
  for (bool b : {false, true}) {
    const auto zero = key(0);
    // u = 0 gives y = -1, that is p - 1, where x = 0. Negating x changes nothing, so both sign
    // bits yield one encoding with bit 255 clear.
    EXPECT_EQ(toHex(m::mapToEdwards(fixed<32>(zero), b)->encoding),
              "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    const auto one = key(1);
    const auto mapped = m::mapToEdwards(fixed<32>(one), b);
    ASSERT_TRUE(mapped);
    // u = 1 makes the numerator u - 1 zero.
    EXPECT_TRUE(mapped->point.y.isZero());
    // For these u no x solves the curve equation. The sign only chooses between x and -x, so both
    // values of b must fail.
    for (std::uint8_t twist : {2, 3, 5, 12, 14}) {
      const auto k = key(twist);
      EXPECT_FALSE(m::mapToEdwards(fixed<32>(k), b)) << int(twist);
    }
  }
  // This is u = p - 1, where the denominator u + 1 of the map is zero.
  auto minusOne = fromHex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  EXPECT_FALSE(m::mapToEdwards(fixed<32>(minusOne), false));
  // Setting bit 255 leaves u at p - 1, since the map drops that bit.
  minusOne[31] = 0xff;
  EXPECT_FALSE(m::mapToEdwards(fixed<32>(minusOne), true));
}

// The model's signer and verifier agree, and the X25519 key of the secret is
// the Montgomery form of A.
TEST(Ed25519Model, SignThenVerify) {
  testing_support::SplitMix64 rng(7);
  for (int round = 0; round < 3; ++round) {
    const auto secret = rng.bytes<32>();
    const auto random = rng.bytes<64>();
    // The lengths are 0, 40 and 80, so the first round signs an empty message.
    const auto message = rng.bytes(static_cast<std::size_t>(round * 40));
    const auto publicKey = m::publicKey(secret);
    for (bool withRandom : {false, true}) {
      std::optional<std::span<const std::uint8_t, 64>> randomData;
      if (withRandom) randomData.emplace(random);
      const m::Signing steps = m::signSteps(secret, message, randomData);
      // S < l < 2^253 keeps bits 5 and 6 of the last byte clear. Bit 7 is left out because it
      // carries the sign of A.
      EXPECT_EQ((steps.signature[63] & 0x60), 0);
      EXPECT_TRUE(m::verify(fixed<32>(publicKey), message, fixed<64>(steps.signature)));
      auto flipped = steps.signature;
      // The flipped sign makes verify map the key to -A.
      flipped[63] ^= 0x80;
      EXPECT_FALSE(m::verify(fixed<32>(publicKey), message, fixed<64>(flipped)));
      // u = (1 + y)/(1 - y) for the y of A.
      auto yBytes = steps.publicKey;
      yBytes[31] &= 0x7f;
      const BigInt y = m::fromLE(yBytes);
      // For B, y = 4/5 gives (9/5)/(1/5) = 9.
      EXPECT_EQ(m::fromLE(publicKey),
                m::mulP(m::addP(BigInt(1), y), m::invP(m::subP(BigInt(1), y))));
    }
  }
}

}  // namespace
