/*
 * Checks the field of five 51-bit limbs against big-integer arithmetic mod p. Sample encodings are
 * decoded twice, into limbs and into a model integer, the same operation is applied to both, and
 * the results are compared after reduction. Many operations also run on tripled, uncarried
 * operands, since callers may pass sums straight into a product. Inversion is held against a
 * modular power first; the variable-time version is then compared with the constant-time one on
 * many more inputs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cpp/support.hpp"
#include "field25519/field.hpp"
#include "model/bigint.hpp"

namespace {

using namespace c25519;
using field::FieldElement;
using model::BigInt;

const BigInt& p() {
  static const BigInt value = (BigInt(1) << 255) - BigInt(19);
  return value;
}

// The integer a limb vector stands for, whatever its limbs' sizes.
BigInt valueOf(const FieldElement& a) {
  BigInt v(0);
  // Adding, rather than joining bits, lets a limb above 51 bits spill into the next: a lowest limb
  // of 2^51 counts the same as a 1 in the limb above.
  for (int i = 4; i >= 0; --i) v = (v << 51) + BigInt(a.v[i]);
  return v;
}
BigInt reduced(const FieldElement& a) { return valueOf(a) % p(); }
BigInt fromLE(const field::Bytes32& b) { return BigInt::fromBytesLE(b); }

// Twelve chosen values and 200 random ones, all below 2^255. Some, such as p and p + 1, are not
// reduced, so callers take the model value mod p().
std::vector<field::Bytes32> sampleEncodings() {
  std::vector<field::Bytes32> out;
  auto le = [](const BigInt& v) {
    field::Bytes32 b{};
    const auto bytes = v.toBytesLE(32);
    std::copy(bytes.begin(), bytes.end(), b.begin());
    return b;
  };
  const BigInt two255 = BigInt(1) << 255;
  for (const BigInt& v : {BigInt(0), BigInt(1), BigInt(2), BigInt(19), p() - BigInt(1), p(),
                          p() + BigInt(1), p() + BigInt(18), two255 - BigInt(1), BigInt(1) << 51,
                          (BigInt(1) << 51) - BigInt(1), BigInt(1) << 254})
    out.push_back(le(v));
  testing_support::SplitMix64 rng(11);
  for (int i = 0; i < 200; ++i) {
    auto b = rng.bytes<32>();
    // Decoding ignores bit 255 but the model's fromLE does not; clearing it here keeps the two in
    // agreement.
    b[31] &= 0x7f;
    out.push_back(b);
  }
  return out;
}

// Elements with limbs far above 51 bits, as sums of additions leave them.
FieldElement loose(const FieldElement& a) { return field::add(field::add(a, a), a); }

TEST(Field, EncodingIsCanonicalAndIgnoresBit255) {
  // Taken by value because the loop body sets bit 255 and decodes the same sample again.
  for (auto b : sampleEncodings()) {
    const BigInt expected = fromLE(b) % p();
    EXPECT_EQ(fromLE(field::toBytes(field::fromBytes(b))), expected);
    b[31] |= 0x80;
    EXPECT_EQ(fromLE(field::toBytes(field::fromBytes(b))), expected);
  }
}

TEST(Field, ArithmeticMatchesTheModel) {
  const auto samples = sampleEncodings();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto& sa = samples[i];
    // With 212 samples, a step of 7 uses each one exactly once as the second operand, and never
    // pairs a sample with itself. Sample 0, for example, meets sample 3.
    const auto& sb = samples[(i * 7 + 3) % samples.size()];
    const FieldElement a = field::fromBytes(sa), b = field::fromBytes(sb);
    const BigInt x = fromLE(sa) % p(), y = fromLE(sb) % p();
    EXPECT_EQ(reduced(field::mul(a, b)), x * y % p());
    // Each loose operand is three times its sample, so the product is 9xy.
    EXPECT_EQ(reduced(field::mul(loose(a), loose(b))), BigInt(9) * x * y % p());
    EXPECT_EQ(reduced(field::square(a)), x * x % p());
    EXPECT_EQ(reduced(field::square(loose(a))), BigInt(9) * x * x % p());
    EXPECT_EQ(reduced(field::add(a, b)), (x + y) % p());
    // Adding p first keeps the model's difference from going below zero.
    EXPECT_EQ(reduced(field::sub(a, b)), (x + p() - y) % p());
    EXPECT_EQ(reduced(field::sub(loose(a), loose(b))), (BigInt(3) * (x + p() - y)) % p());
    EXPECT_EQ(reduced(field::negate(a)), (p() - x) % p());
    EXPECT_EQ(fromLE(field::toBytes(loose(loose(a)))), BigInt(9) * x % p());
  }
}

TEST(Field, InversionAndSquareRootExponent) {
  const auto samples = sampleEncodings();
  // Exact, because p leaves 5 when divided by 8; the exponent is 2^252 - 3.
  const BigInt e58 = (p() - BigInt(5)) / BigInt(8);
  for (const auto& s : samples) {
    const FieldElement a = field::fromBytes(s);
    const BigInt x = fromLE(s) % p();
    // The inverse by Fermat. For the samples 0 and p it gives 0, so both inversions must return 0
    // there too.
    const BigInt inverse = BigInt::powMod(x, p() - BigInt(2), p());
    EXPECT_EQ(reduced(field::invert(a)), inverse);
    EXPECT_EQ(reduced(field::invertVartime(a)), inverse);
    EXPECT_EQ(reduced(field::invertVartime(loose(a))), reduced(field::invert(loose(a))));
    EXPECT_EQ(reduced(field::powP58(a)), BigInt::powMod(x, e58, p()));
  }
}

// The variable-time inversion takes data-dependent roads; many inputs, held
// against the constant-time one, cover them.
TEST(Field, VariableTimeInversionAgreesOnManyInputs) {
  testing_support::SplitMix64 rng(13);
  for (int i = 0; i < 20000; ++i) {
    auto b = rng.bytes<32>();
    // Keeps only the first i % 31 bytes. When that is 0, as for i = 93, the whole input is zero,
    // so the inversion of zero is covered too.
    if (i % 4 == 1) std::fill(b.begin() + (i % 31), b.end(), 0);  // short values
    // Up to 30 low bytes of ones under a random top.
    if (i % 4 == 2) std::fill(b.begin(), b.begin() + (i % 31), 0xff);
    const FieldElement a = field::fromBytes(b);
    ASSERT_EQ(field::toBytes(field::invertVartime(a)), field::toBytes(field::invert(a)))
        << testing_support::toHex(b);
  }
}

TEST(Field, Constants) {
  EXPECT_EQ(reduced(field::square(field::sqrtM1)), p() - BigInt(1));
  // The defining equation d * 121666 = -121665, with the negative side written as p - 121665.
  EXPECT_EQ(reduced(field::d) * BigInt(121666) % p(), p() - BigInt(121665));
  EXPECT_EQ(reduced(field::d2), BigInt(2) * reduced(field::d) % p());
}

TEST(Field, PredicatesAndSelection) {
  // The little-endian bytes of p, an unreduced spelling of zero that the predicates must see
  // through.
  const FieldElement pItself = field::fromBytes(
      field::Bytes32{0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f});
  EXPECT_EQ(field::isZero(pItself), 1u);
  EXPECT_EQ(field::isZero(field::one), 0u);
  EXPECT_EQ(field::isNegative(field::negate(field::one)), 0u);  // p - 1 is even
  EXPECT_EQ(field::isNegative(field::one), 1u);
  EXPECT_EQ(field::equal(field::add(pItself, field::one), field::one), 1u);
  FieldElement r = field::one;
  // Flag 0 must leave r alone; the same r is then overwritten with flag 1.
  field::conditionalAssign(r, field::d, 0);
  EXPECT_EQ(field::equal(r, field::one), 1u);
  field::conditionalAssign(r, field::d, 1);
  EXPECT_EQ(field::equal(r, field::d), 1u);
  EXPECT_EQ(field::equal(field::conditionalNegate(field::d, 1), field::negate(field::d)), 1u);
}

}  // namespace
