/*
 * Tests signature checking, the map from Montgomery u-coordinates to Edwards keys, and signing
 * together with full verification. The first group feeds checkSignature hand-built signatures,
 * with R in bytes 0 to 31 and S in bytes 32 to 63, and compares the exact outcome. The second
 * compares mapToEdwards with fixed encodings and with a separate calculation through field
 * operations. The last derives both forms of a public key from one secret, signs with that secret,
 * and verifies through checkSignature with the Edwards form and through verifyMessage with the
 * Montgomery form.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpp/support.hpp"
#include "dispatch/curve.hpp"
#include "edwards25519/point.hpp"
#include "scalar25519/scalar.hpp"
#include "scheme/check.hpp"
#include "scheme/sign.hpp"
#include "scheme/verify.hpp"
#include "sha512/sha512.hpp"

namespace {

using namespace c25519;
using edwards::Bytes32;
using scheme::CheckOutcome;
using scheme::EdwardsPublicKey;
using Signature = std::array<std::uint8_t, 64>;
using testing_support::arrayFromHex;
using testing_support::fromHex;
using testing_support::toHex;

// y = 1 and x = 0, in little-endian bytes.
constexpr const char* neutralEncoding =
    "0100000000000000000000000000000000000000000000000000000000000000";
// y = p - 1, that is -1, with x = 0: doubling this point gives the neutral one.
constexpr const char* orderTwoEncoding =
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f";

// Keeps the given bytes beside the decoded point instead of encoding the point again. The encoding
// must name a point on the curve.
EdwardsPublicKey keyFromEncoding(const Bytes32& encoding) {
  const auto point = edwards::decode(encoding);
  EXPECT_TRUE(point.has_value());
  return {encoding, *point};
}
EdwardsPublicKey keyFromHex(const char* hex) { return keyFromEncoding(arrayFromHex<32>(hex)); }

Signature join(const Bytes32& r, const Bytes32& s) {
  Signature sig;
  std::copy(r.begin(), r.end(), sig.begin());
  std::copy(s.begin(), s.end(), sig.begin() + 32);
  return sig;
}
// which is 0 for R and 1 for S, the reverse of join().
Bytes32 half(const Signature& sig, int which) {
  Bytes32 out;
  std::copy(sig.begin() + 32 * which, sig.begin() + 32 * which + 32, out.begin());
  return out;
}
// Little-endian 256-bit addition, for S + l.
Bytes32 plus(const Bytes32& a, const Bytes32& b) {
  // carry holds the running sum, at most 255 + 255 + 1 = 511, so its low byte is the digit and the
  // rest moves on. The carry out of byte 31 is dropped; for S below l there is none, as S + l
  // stays under 2^254.
  Bytes32 r;
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    carry += a[i] + b[i];
    r[i] = static_cast<std::uint8_t>(carry);
    carry >>= 8;
  }
  return r;
}
CheckOutcome check(const EdwardsPublicKey& key, std::span<const std::uint8_t> message,
                   const Signature& sig) {
  return scheme::checkSignature(key, message, sig);
}
// k = SHA-512(R || A || M) mod l. The order of the updates is part of the definition, and R and A
// enter as encoded bytes, not as points.
scalar::Scalar challenge(const Bytes32& r, const Bytes32& a,
                         std::span<const std::uint8_t> message) {
  const auto digest = sha512::Sha512().update(r).update(a).update(message).finish();
  return scalar::reduce(std::span<const std::uint8_t, 64>(digest));
}

TEST(CheckSignature, AcceptsRfc8032Vectors) {
  for (const auto& v : testing_support::rfc8032Vectors) {
    const auto message = fromHex(v.message);
    EXPECT_EQ(check(keyFromHex(v.publicKey), message, arrayFromHex<64>(v.signature)),
              CheckOutcome::Accepted)
        << v.name;
  }
}

// Cases of the range test and of the byte-for-byte comparison of R. With the
// neutral point as the public key, [S]B - [k]A = [S]B whatever k is, so any
// in-range S can be made to verify with R = encode([S]B).
TEST(CheckSignature, OutcomeTable) {
  const auto& rfc = testing_support::rfc8032Vectors[1];  // TEST 2
  const auto rfcKey = keyFromHex(rfc.publicKey);
  const auto rfcMessage = fromHex(rfc.message);
  const Signature rfcSig = arrayFromHex<64>(rfc.signature);
  const auto neutralKey = keyFromHex(neutralEncoding);

  auto withS = [&](const Bytes32& s) { return join(half(rfcSig, 0), s); };
  // Because R is made to fit S, the equation cannot be what refuses an out-of-range S: a check
  // without the range test, or one ignoring bit 255, would accept. The bit is cleared in the copy
  // t alone, and the signature carries s as given.
  auto selfSigned = [&](Bytes32 s) {  // R = encode([S mod 2^255]B)
    Bytes32 t = s;
    t[31] &= 0x7f;
    return join(edwards::encode(edwards::mulBase(t)), s);
  };
  // The low byte of l is 0xed, so subtracting 1 needs no borrow.
  Bytes32 lMinus1 = scalar::orderBytes;
  lMinus1[0] -= 1;
  Bytes32 lowBytesBelowL{};  // byte 31 = 0x10, lower bytes smaller than l's
  lowBytesBelowL[31] = 0x10;
  lowBytesBelowL[0] = 0x01;
  // Byte 15 of l is 0x14, so 0x15 makes this l + 2^120, above l although the top bytes are equal.
  Bytes32 lowBytesAboveL = scalar::orderBytes;  // byte 31 = 0x10, lower bytes larger
  lowBytesAboveL[15] = 0x15;
  Bytes32 top0f;
  top0f.fill(0xff);
  top0f[31] = 0x0f;
  // Bit 7 of byte 31 is the sign of x in R, so this names the negated point with the same y.
  Signature flippedRSign = rfcSig;
  flippedRSign[31] ^= 0x80;
  Signature offCurveR = rfcSig;  // y = 2 has no x
  std::fill(offCurveR.begin(), offCurveR.begin() + 32, 0);
  offCurveR[0] = 2;

  struct Case {
    std::string name;
    EdwardsPublicKey key;
    std::vector<std::uint8_t> message;
    Signature sig;
    CheckOutcome expected;
  };
  // The rows with neutral R' and S = 0 all describe the same point, since [0]B - [k]A is neutral
  // for this key. Only the canonical bytes pass, because the computed point is encoded and
  // compared with R as bytes: y = p + 1 and a sign bit on x = 0 are other spellings of the neutral
  // point and fail.
  std::vector<Case> cases = {
      {"S = l", rfcKey, rfcMessage, withS(scalar::orderBytes), CheckOutcome::ScalarOutOfRange},
      {"S + l", rfcKey, rfcMessage, withS(plus(half(rfcSig, 1), scalar::orderBytes)),
       CheckOutcome::ScalarOutOfRange},
      {"S = l - 1 passes the range test",
       neutralKey,
       {},
       selfSigned(lMinus1),
       CheckOutcome::Accepted},
      {"top byte 0x0f", neutralKey, {1, 2, 3}, selfSigned(top0f), CheckOutcome::Accepted},
      {"top byte 0x10, below l",
       neutralKey,
       {},
       selfSigned(lowBytesBelowL),
       CheckOutcome::Accepted},
      {"top byte 0x10, above l",
       neutralKey,
       {},
       selfSigned(lowBytesAboveL),
       CheckOutcome::ScalarOutOfRange},
      {"bit 255 set",
       neutralKey,
       {},
       selfSigned([] {
         Bytes32 s{};
         s[31] = 0x80;
         return s;
       }()),
       CheckOutcome::ScalarOutOfRange},
      {"neutral R', canonical",
       neutralKey,
       {},
       join(arrayFromHex<32>(neutralEncoding), Bytes32{}),
       CheckOutcome::Accepted},
      {"neutral R', y = p + 1",
       neutralKey,
       {},
       join(arrayFromHex<32>("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
            Bytes32{}),
       CheckOutcome::EquationNotSatisfied},
      {"neutral R', x = 0 with sign bit",
       neutralKey,
       {},
       join(arrayFromHex<32>("0100000000000000000000000000000000000000000000000000000000000080"),
            Bytes32{}),
       CheckOutcome::EquationNotSatisfied},
      {"sign bit of R flipped", rfcKey, rfcMessage, flippedRSign,
       CheckOutcome::EquationNotSatisfied},
      {"R not a point", rfcKey, rfcMessage, offCurveR, CheckOutcome::EquationNotSatisfied},
      {"all-zero signature", rfcKey, rfcMessage, Signature{}, CheckOutcome::EquationNotSatisfied},
      {"message changed", rfcKey, {0x73}, rfcSig, CheckOutcome::EquationNotSatisfied},
  };
  // Steps through 0x11, 0x22 and so on to 0x77, so bit 255 stays clear and the excess over l lies
  // in the lower bits of the top byte. The case names show the value in decimal.
  for (int value = 0x11; value <= 0x7f; value += 0x11) {
    Bytes32 s{};
    s[31] = static_cast<std::uint8_t>(value);
    cases.push_back({"top byte " + std::to_string(value),
                     neutralKey,
                     {},
                     selfSigned(s),
                     CheckOutcome::ScalarOutOfRange});
  }
  for (const auto& c : cases) {
    EXPECT_EQ(check(c.key, c.message, c.sig), c.expected) << c.name;
    // The road of verifyMessage, with R decoded beside the key map: the
    // same outcome, the canonical-encoding test included.
    EXPECT_EQ(scheme::checkSignature(c.key, c.message, c.sig, edwards::decode(half(c.sig, 0))),
              c.expected)
        << c.name << ", R decoded beforehand";
  }
}

// R + T for T of order 2 is (-x, -y): [8]R is unchanged, so only a check
// that clears the cofactor would accept it.
TEST(CheckSignature, IsCofactorless) {
  const auto& rfc = testing_support::rfc8032Vectors[0];
  const Signature sig = arrayFromHex<64>(rfc.signature);
  const auto r = edwards::decode(half(sig, 0));
  ASSERT_TRUE(r.has_value());
  // Negating X and Y leaves T as it is, because T stands for XY/Z and (-x)(-y) = xy. S is kept,
  // and the point really differs from R, so a cofactorless check has to refuse it.
  const edwards::ExtendedPoint shifted{field::negate(r->X), field::negate(r->Y), r->Z, r->T};
  EXPECT_EQ(check(keyFromHex(rfc.publicKey), {}, join(edwards::encode(shifted), half(sig, 1))),
            CheckOutcome::EquationNotSatisfied);
}

// A public point of order 2 is taken as it is: [k]A is A or the neutral
// point by the parity of k, and only the equation decides.
TEST(CheckSignature, SmallOrderPublicPointIsNotRefused) {
  const auto key = keyFromHex(orderTwoEncoding);
  Bytes32 s{};
  s[0] = 42;
  // R = [S]B without any share of the key, so the equation holds exactly when [k]A is neutral,
  // that is, when k is even.
  const Bytes32 r = edwards::encode(edwards::mulBase(s));
  int accepted = 0, rejected = 0;
  for (std::uint8_t m = 0; m < 16; ++m) {
    const std::vector<std::uint8_t> message{m};
    // The parity has to be read after the reduction mod l: l is odd, so taking off an odd multiple
    // of it turns an even digest into an odd k.
    const bool kEven = (challenge(r, key.encoding, message).bytes[0] & 1) == 0;
    const auto outcome = check(key, message, join(r, s));
    EXPECT_EQ(outcome, kEven ? CheckOutcome::Accepted : CheckOutcome::EquationNotSatisfied);
    (kEven ? accepted : rejected)++;
  }
  // Without both counts above zero, the loop could pass having seen one parity alone.
  EXPECT_GT(accepted, 0);
  EXPECT_GT(rejected, 0);
}

// --- the Montgomery-key entry ------------------------------------------------

Bytes32 uBytes(std::uint8_t low) {
  Bytes32 u{};
  u[0] = low;
  return u;
}
// p + j as 32 little-endian bytes, for j <= 18.
Bytes32 pPlus(std::uint8_t j) {
  // The low byte of p is 0xed and 0xed + 18 = 0xff. A j of 19 would need a carry into the next
  // byte, which this does not make; p + 19 is already 2^255.
  Bytes32 u;
  u.fill(0xff);
  u[31] = 0x7f;
  u[0] = static_cast<std::uint8_t>(0xed + j);
  return u;
}

TEST(MapToEdwards, KeyTable) {
  const std::string minusOne = orderTwoEncoding;
  struct Case {
    const char* name;
    Bytes32 key;
    const char* forSign0;  // expected encoding, or nullptr for no point
    const char* forSign1;
  };
  // The map is y = (u - 1)/(u + 1). u = 0 gives y = -1 and x = 0, so both signs share one
  // encoding; u = 9 gives 8/10 = 4/5, the y of the base point. For u = p - 1 the denominator is
  // zero and there is no point, and the twist rows have a y for which no x exists on the curve.
  const Case cases[] = {
      {"u = 0", uBytes(0), orderTwoEncoding, orderTwoEncoding},
      {"u = p", pPlus(0), orderTwoEncoding, orderTwoEncoding},
      {"u = 1", uBytes(1), "0000000000000000000000000000000000000000000000000000000000000000",
       "0000000000000000000000000000000000000000000000000000000000000080"},
      {"u = 9", uBytes(9), "5866666666666666666666666666666666666666666666666666666666666666",
       "58666666666666666666666666666666666666666666666666666666666666e6"},
      {"u = p - 1", arrayFromHex<32>(orderTwoEncoding), nullptr, nullptr},
      {"u = p - 1, bit 255 set",
       arrayFromHex<32>("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"),
       nullptr, nullptr},
      {"twist u = 2", uBytes(2), nullptr, nullptr},
      {"twist u = 3", uBytes(3), nullptr, nullptr},
      {"twist u = 5", uBytes(5), nullptr, nullptr},
      {"twist u = 12", uBytes(12), nullptr, nullptr},
      {"twist u = 14", uBytes(14), nullptr, nullptr},
  };
  for (const auto& c : cases) {
    for (int sign = 0; sign < 2; ++sign) {
      const char* expected = sign ? c.forSign1 : c.forSign0;
      const auto key = scheme::mapToEdwards(c.key, sign != 0);
      if (expected == nullptr) {
        EXPECT_FALSE(key.has_value()) << c.name << " sign " << sign;
        continue;
      }
      ASSERT_TRUE(key.has_value()) << c.name << " sign " << sign;
      EXPECT_EQ(toHex(key->encoding), expected) << c.name << " sign " << sign;
      // The key carries the encoding and the point separately, so they are checked against each
      // other too: the encoding could be right while the point has the wrong sign.
      EXPECT_EQ(edwards::encode(key->point), key->encoding) << c.name;
    }
  }
  // u = 9 with the sign bit set is -B.
  const auto minusB = scheme::mapToEdwards(uBytes(9), true);
  ASSERT_TRUE(minusB.has_value());
  EXPECT_EQ(minusB->encoding, edwards::encode(edwards::negate(edwards::basePoint())));
}

TEST(MapToEdwards, KeysAreTakenModPAndBit255IsIgnored) {
  // Two keys agree when both map to the same encoding or neither maps to a point. A failed ASSERT
  // leaves just this lambda, and the loops outside go on.
  auto same = [](const Bytes32& a, const Bytes32& b) {
    for (bool sign : {false, true}) {
      const auto x = scheme::mapToEdwards(a, sign), y = scheme::mapToEdwards(b, sign);
      ASSERT_EQ(x.has_value(), y.has_value());
      if (x) {
        EXPECT_EQ(x->encoding, y->encoding);
      }
    }
  };
  for (std::uint8_t j = 0; j <= 18; ++j) same(pPlus(j), uBytes(j));
  testing_support::SplitMix64 rng(4);
  for (int i = 0; i < 32; ++i) {
    Bytes32 u = rng.bytes<32>();
    // Cleared first, so that u and high differ in bit 255 and nowhere else.
    u[31] &= 0x7f;
    Bytes32 high = u;
    high[31] |= 0x80;
    same(u, high);
  }
}

// The map computes y and x with one shared inverse square root; the direct
// road is y = (u - 1)/(u + 1), then decoding y with the sign bit.
std::optional<Bytes32> directRoad(const Bytes32& key, bool sign) {
  const auto u = field::fromBytes(key);
  // Covers u = p - 1, where the denominator of y is zero and inverting it would have no meaning.
  if (field::isZero(field::add(u, field::one))) return std::nullopt;
  const auto y = field::mul(field::sub(u, field::one), field::invert(field::add(u, field::one)));
  Bytes32 e = field::toBytes(y);
  e[31] |= static_cast<std::uint8_t>(sign) << 7;
  const auto point = edwards::decode(e);
  if (!point) return std::nullopt;
  // Encoding the point again normalizes it: for u = 0 with the sign set, e has a sign bit on x =
  // 0, and the result drops it, as the map's own encoding does.
  return edwards::encode(*point);
}

TEST(MapToEdwards, AgreesWithTheDirectRoad) {
  std::vector<Bytes32> keys;
  for (std::uint8_t j = 0; j < 40; ++j) keys.push_back(uBytes(j));
  for (std::uint8_t j = 0; j <= 18; ++j) keys.push_back(pPlus(j));
  testing_support::SplitMix64 rng(9);
  for (int i = 0; i < 300; ++i) keys.push_back(rng.bytes<32>());
  // 40 + 19 + 300 keys with two signs make 718 lookups, of which about half should give a point.
  // The count shows that the two roads did not agree merely by finding nothing.
  int decoded = 0;
  for (const auto& key : keys) {
    for (bool sign : {false, true}) {
      const auto expected = directRoad(key, sign);
      const auto actual = scheme::mapToEdwards(key, sign);
      ASSERT_EQ(actual.has_value(), expected.has_value()) << toHex(key);
      if (!actual) continue;
      ++decoded;
      EXPECT_EQ(actual->encoding, *expected) << toHex(key);
      EXPECT_EQ(edwards::encode(actual->point), *expected) << toHex(key);
    }
  }
  EXPECT_GT(decoded, 200);  // about half of all u lie on the curve
}

// u = (1 + y)/(1 - y) is the Montgomery coordinate of an Edwards point; the
// map goes back to the same point for either sign.
TEST(MapToEdwards, InvertsTheBirationalMap) {
  testing_support::SplitMix64 rng(5);
  for (int i = 0; i < 32; ++i) {
    auto wide = rng.bytes<64>();
    const auto k = scalar::reduce(std::span<const std::uint8_t, 64>(wide));
    const Bytes32 a = edwards::encode(edwards::mulBase(k.bytes));
    // The sign bit of a is still in place here, so this relies on fromBytes ignoring bit 255. The
    // sign is lost in u and is given to the map separately, from the top bit of a.
    const auto y = field::fromBytes(a);
    const auto u = field::mul(field::add(field::one, y), field::invert(field::sub(field::one, y)));
    const auto key = scheme::mapToEdwards(field::toBytes(u), (a[31] >> 7) != 0);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->encoding, a);
  }
}

// --- signing and the whole verification ----------------------------------------

struct SignerFixture {
  Bytes32 secret;
  Bytes32 edwardsKey;  // A
  Bytes32 montgomeryKey;
};
// Clamps a copy of the secret: the low three bits are cleared, bit 255 is cleared and bit 254 is
// set, so a last byte of 0xff becomes 0x7f. The result is a non-zero multiple of 8 below 2^255,
// and thus below 8l, so [c]B is not the neutral point and 1 - y can be inverted. The secret goes
// back unclamped, leaving signMessage to treat the bits itself.
SignerFixture signer(const Bytes32& secret) {
  Bytes32 c = secret;
  c[0] &= 0xf8;
  c[31] = (c[31] & 0x3f) | 0x40;
  const Bytes32 a = edwards::encode(edwards::mulBase(c));
  const auto y = field::fromBytes(a);
  const auto u = field::mul(field::add(field::one, y), field::invert(field::sub(field::one, y)));
  return {secret, a, field::toBytes(u)};
}

TEST(Sign, SignaturesVerifyAcrossBlockBoundaries) {
  testing_support::SplitMix64 rng(6);
  const auto random = rng.bytes<64>();
  // The lengths sit around SHA-512's 128-byte blocks. In the challenge, R and A put 64 bytes
  // before the message: 64 + 47 = 111 is the most that leaves room for the padding in the same
  // block, 48 needs another one, and 63 and 64 lie on either side of a full block.
  for (std::size_t length :
       {0, 1, 47, 48, 63, 64, 79, 80, 95, 96, 111, 112, 127, 128, 175, 176, 1000}) {
    const auto s = signer(rng.bytes<32>());
    const auto message = rng.bytes(length);
    for (bool withRandom : {false, true}) {
      const auto sig = scheme::signMessage(
          s.secret, message,
          withRandom ? std::optional<std::span<const std::uint8_t, 64>>(random) : std::nullopt);
      // A Montgomery key does not say which of A and -A is meant, so the signature carries the
      // sign of A in the top bit of S.
      EXPECT_EQ(sig[63] & 0x80, s.edwardsKey[31] & 0x80);
      // S is below l and so below 2^253, which leaves bits 253 and 254 zero.
      EXPECT_EQ(sig[63] & 0x60, 0);
      // checkSignature takes S as a full 256-bit number and would call it out of range with the
      // sign bit still set, so the bit is cleared for the direct check.
      Signature plain = sig;
      plain[63] &= 0x7f;
      EXPECT_EQ(check(keyFromEncoding(s.edwardsKey), message, plain), CheckOutcome::Accepted)
          << length;
      EXPECT_TRUE(scheme::verifyMessage(s.montgomeryKey, message, sig)) << length;
      // The other sign bit makes verifyMessage work with -A, for which this signature must not
      // hold.
      Signature flipped = sig;
      flipped[63] ^= 0x80;
      EXPECT_FALSE(scheme::verifyMessage(s.montgomeryKey, message, flipped));
      // An empty message has no byte to alter.
      if (length > 0) {
        auto altered = message;
        altered[length / 2] ^= 1;
        EXPECT_FALSE(scheme::verifyMessage(s.montgomeryKey, altered, sig));
      }
    }
  }
}

TEST(Sign, ClampedBitsDoNotMatterAndSigningIsDeterministic) {
  testing_support::SplitMix64 rng(7);
  const auto message = rng.bytes(33);
  const auto random = rng.bytes<64>();
  Bytes32 secret = rng.bytes<32>();
  Bytes32 variant = secret;
  // These masks flip exactly the bits that clamping overwrites, the low three and the top two. The
  // signatures can be equal only if the unclamped secret does not enter the hashing either.
  variant[0] ^= 0x07;
  variant[31] ^= 0xc0;
  const auto none = std::nullopt;
  // The span views random without copying it, so random has to outlive z.
  const std::optional<std::span<const std::uint8_t, 64>> z(random);
  EXPECT_EQ(scheme::signMessage(secret, message, none),
            scheme::signMessage(variant, message, none));
  EXPECT_EQ(scheme::signMessage(secret, message, z), scheme::signMessage(variant, message, z));
  // Shows that the random bytes do take part in the signature; the equalities above would also
  // hold if they were ignored.
  EXPECT_NE(scheme::signMessage(secret, message, z), scheme::signMessage(secret, message, none));
}

TEST(Sign, AllZeroKeyGivesAValidSignature) {
  // Clamping turns the zero secret into 2^254, a usable scalar, so the public key is an ordinary
  // point.
  const auto s = signer(Bytes32{});
  const std::vector<std::uint8_t> message{'h', 'i'};
  EXPECT_TRUE(scheme::verifyMessage(s.montgomeryKey, message,
                                    scheme::signMessage(s.secret, message, std::nullopt)));
}

TEST(Verify, SmallOrderKeysIgnoreTheSignBit) {
  // u = 0 maps to (0, -1) for both signs, so flipping bit 7 of byte 63 leaves
  // the answer unchanged.
  testing_support::SplitMix64 rng(8);
  for (int i = 0; i < 8; ++i) {
    Signature sig = rng.bytes<64>();
    // Keeps S below 2^252, and so below l, with the sign bit clear. Both signatures then get past
    // the range test, and the answers are compared with each other, not with a fixed result.
    sig[63] &= 0x0f;
    Signature flipped = sig;
    flipped[63] |= 0x80;
    for (const Bytes32& key : {uBytes(0), pPlus(0)})
      EXPECT_EQ(scheme::verifyMessage(key, {}, sig), scheme::verifyMessage(key, {}, flipped));
  }
}

}  // namespace
