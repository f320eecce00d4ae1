// The GMP/libsodium oracle of the fuzz targets against published vectors and
// against the big-integer model, so that a disagreement in a fuzz target
// points at the product, not at one of its two judges.
#include "oracle/gmp_sodium_oracle.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cpp/support.hpp"
#include "model/ed25519_model.hpp"

namespace {

namespace m = model::ed25519;
namespace o = oracle;
using testing_support::arrayFromHex;
using testing_support::fromHex;
using testing_support::toHex;

template <std::size_t N>
std::span<const std::uint8_t, N> fixed(const std::vector<std::uint8_t>& bytes) {
  return std::span<const std::uint8_t, N>(bytes.data(), N);
}

model::BigInt toModel(const o::Int& value) { return model::BigInt::fromHex(value.get_str(16)); }
o::Int toOracle(const model::BigInt& value) { return o::Int(value.toHex(), 16); }

o::Bytes32 toArray(const std::vector<std::uint8_t>& bytes) {
  o::Bytes32 out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

o::Bytes32 uKey(const o::Int& u) { return o::toLE<32>(u); }

TEST(GmpSodiumOracle, CurveConstantsAndBasePoint) {
  EXPECT_EQ(o::toHex(o::curveD()),
            "52036cee2b6ffe738cc740797779e89800700a4d4141d8ab75eb4dca135978a3");
  EXPECT_EQ(o::mulP(o::sqrtMinusOne(), o::sqrtMinusOne()), o::p() - 1);
  EXPECT_EQ(toHex(o::baseEncoding()),
            "5866666666666666666666666666666666666666666666666666666666666666");
  EXPECT_EQ(o::baseMul(o::Int(1)), o::baseEncoding());
  EXPECT_EQ(o::baseMul(o::l()), o::identityEncoding());
  EXPECT_EQ(o::mul(o::l(), o::baseEncoding()), o::identityEncoding());
  EXPECT_EQ(o::mul(o::Int(0), o::baseEncoding()), o::identityEncoding());
  // Unreduced scalars, up to 2^255 - 1 for [n]B and 2^256 - 1 for [n]A.
  const o::Int n("123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", 16);
  EXPECT_EQ(o::baseMul(n + 3 * o::l()), o::baseMul(n));
  EXPECT_EQ(o::mul(n + 15 * o::l(), o::baseEncoding()), o::baseMul(n));
}

// Square roots and their absence: Atkin's formula against Euler's criterion.
TEST(GmpSodiumOracle, SquareRoots) {
  for (unsigned a = 0; a < 200; ++a) {
    const auto root = o::sqrtP(o::Int(a));
    const int legendre = mpz_legendre(o::Int(a).get_mpz_t(), o::p().get_mpz_t());
    EXPECT_EQ(root.has_value(), legendre >= 0) << a;
    if (root) {
      EXPECT_EQ(o::mulP(*root, *root), o::Int(a)) << a;
    }
  }
}

// RFC 8032, section 7.1: the public keys from their seeds, and the check.
TEST(GmpSodiumOracle, Rfc8032Vectors) {
  for (const auto& vector : testing_support::rfc8032Vectors) {
    const auto seed = fromHex(vector.secretKey);
    const o::Bytes64 digest = o::sha512({seed});
    o::Bytes32 scalar;
    std::copy(digest.begin(), digest.begin() + 32, scalar.begin());
    scalar = o::clamp(scalar);
    EXPECT_EQ(toHex(o::baseMul(o::modL(o::fromLE(scalar)))), vector.publicKey) << vector.name;

    const auto publicKey = fromHex(vector.publicKey);
    const auto message = fromHex(vector.message);
    auto signature = fromHex(vector.signature);
    const auto point = o::decode(fixed<32>(publicKey));
    ASSERT_TRUE(point) << vector.name;
    const o::MappedKey key{toArray(publicKey), *point};
    EXPECT_EQ(o::checkSteps(key, message, fixed<64>(signature)).outcome, o::Outcome::Accepted)
        << vector.name;

    auto wrongR = signature;
    wrongR[31] ^= 0x80;
    EXPECT_EQ(o::checkSteps(key, message, fixed<64>(wrongR)).outcome,
              o::Outcome::EquationNotSatisfied)
        << vector.name;
    const o::Int s = o::fromLE(std::span<const std::uint8_t>(signature).subspan(32));
    const o::Bytes32 shifted = o::toLE<32>(s + o::l());
    std::copy(shifted.begin(), shifted.end(), signature.begin() + 32);
    EXPECT_EQ(o::checkSteps(key, message, fixed<64>(signature)).outcome,
              o::Outcome::ScalarOutOfRange)
        << vector.name;
  }
}

// RFC 7748, section 6.1 (Alice), and u = (1 + y)/(1 - y) for the signer's A.
TEST(GmpSodiumOracle, X25519PublicKey) {
  const auto alice = fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  EXPECT_EQ(toHex(o::x25519PublicKey(fixed<32>(alice))),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  testing_support::SplitMix64 rng(11);
  for (int i = 0; i < 8; ++i) {
    const auto secret = rng.bytes<32>();
    const o::Signing steps = o::signSteps(secret, {}, std::nullopt);
    const o::Int y = o::low255(steps.publicKey);
    EXPECT_EQ(o::fromLE(o::x25519PublicKey(secret)), o::mulP(1 + y, o::invP(1 - y)));
  }
}

// The eight points of order dividing 8.
TEST(GmpSodiumOracle, Torsion) {
  const auto& t = o::torsion();
  ASSERT_EQ(t.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(t[i], t[j]) << i << " " << j;
    EXPECT_EQ(o::mul(o::Int(8), t[i]), o::identityEncoding()) << i;
    EXPECT_EQ(o::add(t[i], t[(8 - i) % 8]), o::identityEncoding()) << i;
  }
  EXPECT_EQ(toHex(t[4]),
            "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");  // (0, -1)
}

// Keys of every kind: the map succeeds exactly when u^3 + 486662 u^2 + u is a
// square, and agrees with the model on the point and its encoding.
TEST(GmpSodiumOracle, KeyMapAgreesWithTheModel) {
  std::vector<o::Bytes32> keys;
  for (unsigned u : {0u, 1u, 2u, 3u, 4u, 5u, 9u, 12u, 14u}) keys.push_back(uKey(o::Int(u)));
  keys.push_back(uKey(o::p() - 1));
  keys.push_back(uKey(o::p() - 2));
  keys.push_back(uKey(o::p()));      // the same key as u = 0
  keys.push_back(uKey(o::p() + 9));  // the same key as u = 9
  auto high = uKey(o::Int(9));
  high[31] |= 0x80;  // bit 255 is ignored
  keys.push_back(high);
  testing_support::SplitMix64 rng(5);
  for (int i = 0; i < 4; ++i) keys.push_back(rng.bytes<32>());

  for (const auto& key : keys) {
    const o::Int u = o::modP(o::low255(key));
    const o::Int v = o::modP(u * u * u + 486662 * u * u + u);
    const bool onCurve = u != o::p() - 1 && mpz_legendre(v.get_mpz_t(), o::p().get_mpz_t()) >= 0;
    for (const bool b : {false, true}) {
      const auto got = o::mapToEdwards(key, b);
      const auto want = m::mapToEdwards(key, b);
      ASSERT_EQ(got.has_value(), want.has_value()) << toHex(key) << " " << b;
      EXPECT_EQ(got.has_value(), onCurve) << toHex(key);
      if (!got) continue;
      EXPECT_EQ(toHex(got->encoding), toHex(want->encoding));
      EXPECT_EQ(got->point.x, toOracle(want->point.x));
      EXPECT_EQ(got->point.y, toOracle(want->point.y));
      EXPECT_TRUE(o::onCurve(got->point));
    }
  }
}

// Decoding's lax rules: y >= p, x = 0 with the sign bit, y without a point.
TEST(GmpSodiumOracle, DecodeAgreesWithTheModel) {
  const char* encodings[] = {
      "0100000000000000000000000000000000000000000000000000000000000000",  // identity
      "0100000000000000000000000000000000000000000000000000000000000080",  // x = 0, sign set
      "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p + 1
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",  // y = -1, sign set
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p
      "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",  // y = 2^255 - 1
      "0200000000000000000000000000000000000000000000000000000000000000",
      "5866666666666666666666666666666666666666666666666666666666666666",  // B
      "58666666666666666666666666666666666666666666666666666666666666e6",  // -B
  };
  for (const char* hex : encodings) {
    const auto e = arrayFromHex<32>(hex);
    const auto got = o::decode(e);
    const auto want = m::decode(e);
    ASSERT_EQ(got.has_value(), want.has_value()) << hex;
    if (!got) continue;
    EXPECT_EQ(got->x, toOracle(want->x)) << hex;
    EXPECT_EQ(got->y, toOracle(want->y)) << hex;
  }
}

// The composed [n]A against the model's double-and-add, for points of every
// order (prime, small, mixed) and scalars around multiples of 8 and l.
TEST(GmpSodiumOracle, VariableBaseMultiplicationAgreesWithTheModel) {
  const auto& t = o::torsion();
  const auto prime = o::baseMul(o::Int(987654321));
  std::vector<o::Bytes32> points = {
      prime, t[1], t[2], t[4], o::add(prime, t[3]), o::add(prime, t[4])};
  const std::vector<o::Int> scalars = {
      o::Int(0),  o::Int(1), o::Int(7),  o::Int(8),      o::Int(13),
      o::l() - 1, o::l(),    o::l() + 3, 8 * o::l() + 5, (o::Int(1) << 253) - 1};
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto point = m::decode(points[i]);
    ASSERT_TRUE(point) << i;
    for (std::size_t j = 0; j < scalars.size(); ++j) {
      const auto want = m::encode(m::scalarMul(toModel(scalars[j]), *point));
      EXPECT_EQ(toHex(o::mul(scalars[j], points[i])), toHex(want))
          << "point " << i << ", scalar " << j;
    }
  }
}

// Signing and the check against the model, the check also under keys with a
// small-order part (where only the oracle's composed [k]A covers them).
TEST(GmpSodiumOracle, SignAndCheckAgreeWithTheModel) {
  testing_support::SplitMix64 rng(3);
  for (int round = 0; round < 3; ++round) {
    const auto secret = rng.bytes<32>();
    const auto random = rng.bytes<64>();
    const auto message = rng.bytes(static_cast<std::size_t>(40 * round + 7));
    std::optional<std::span<const std::uint8_t, 64>> randomData;
    if (round % 2) randomData.emplace(random);
    const o::Signing got = o::signSteps(secret, message, randomData);
    const m::Signing want = m::signSteps(secret, message, randomData);
    EXPECT_EQ(toHex(got.signature), toHex(want.signature)) << round;
    EXPECT_EQ(got.k, toOracle(want.k));
    EXPECT_EQ(got.r, toOracle(want.r));

    const auto publicKey = o::x25519PublicKey(secret);
    EXPECT_EQ(toHex(publicKey), toHex(m::publicKey(secret)));
    EXPECT_TRUE(o::verify(publicKey, message, got.signature));
    auto flipped = got.signature;
    flipped[63] ^= 0x80;
    EXPECT_FALSE(o::verify(publicKey, message, flipped));
  }

  // A mixed-order key A = P + T and a signature that holds only up to T.
  const auto& t = o::torsion();
  const o::Int u = o::Int(9);
  for (int i = 0; i < 2; ++i) {
    const auto mixed = o::mapToEdwards(uKey(u + i), false);
    if (!mixed) continue;
    const o::Bytes32 aT = o::add(mixed->encoding, t[1]);
    const auto point = o::decode(aT);
    ASSERT_TRUE(point);
    const o::MappedKey key{aT, *point};
    const auto modelPoint = m::decode(aT);
    const m::MappedKey modelKey{m::Bytes(aT.begin(), aT.end()), *modelPoint};
    const auto sig = rng.bytes<64>();
    auto signature = sig;
    signature[63] &= 0x0f;
    const o::Checked got = o::checkSteps(key, {}, signature);
    const m::Checked want = m::checkSteps(modelKey, {}, signature);
    EXPECT_EQ(got.outcome, o::Outcome::EquationNotSatisfied);
    ASSERT_EQ(static_cast<int>(got.outcome), static_cast<int>(want.outcome));
    ASSERT_TRUE(got.equation && want.equation);
    EXPECT_EQ(toHex(*got.equation), toHex(m::encode(*want.equation)));
    // The same R computed: the check accepts it.
    std::copy(got.equation->begin(), got.equation->end(), signature.begin());
    const o::Checked again = o::checkSteps(key, {}, signature);
    // k changed with R, so the equation moved: both judges still agree.
    const m::Checked modelAgain = m::checkSteps(modelKey, {}, signature);
    EXPECT_EQ(static_cast<int>(again.outcome), static_cast<int>(modelAgain.outcome));
  }
}

}  // namespace
