// The divstep inversions against the model and against the addition chain.
#include <gtest/gtest.h>

#include <vector>

#include "cpp/support.hpp"
#include "field25519/divsteps.hpp"
#include "field25519/field.hpp"
#include "model/bigint.hpp"

namespace {

using namespace c25519;
using field::Bytes32;
using field::divsteps::Words;
using model::BigInt;

const BigInt& p() {
  static const BigInt value = (BigInt(1) << 255) - BigInt(19);
  return value;
}

// The divsteps take and give integers as four little-endian words.
Words wordsOf(const Bytes32& b) {
  Words w{};
  for (std::size_t i = 0; i < 32; ++i) w[i / 8] |= std::uint64_t{b[i]} << (8 * (i % 8));
  return w;
}
Bytes32 bytesOf(const Words& w) {
  Bytes32 b{};
  for (std::size_t i = 0; i < 32; ++i) b[i] = static_cast<std::uint8_t>(w[i / 8] >> (8 * (i % 8)));
  return b;
}
Words le(const BigInt& v) {
  Bytes32 b{};
  const auto bytes = v.toBytesLE(32);
  std::copy(bytes.begin(), bytes.end(), b.begin());
  return wordsOf(b);
}

// The interface takes all 256 bits: values from p to 2^256 - 1 stand for
// their residues.
std::vector<BigInt> edgeValues() {
  const BigInt two255 = BigInt(1) << 255, two256 = BigInt(1) << 256;
  std::vector<BigInt> out = {BigInt(0),
                             BigInt(1),
                             BigInt(2),
                             BigInt(3),
                             BigInt(19),
                             BigInt(121666),
                             p() - BigInt(1),
                             p() - BigInt(2),
                             p(),
                             p() + BigInt(1),
                             p() + BigInt(18),
                             two255 - BigInt(1),
                             two255,
                             two255 + BigInt(19),
                             p() + p(),
                             p() + p() + BigInt(1),
                             two256 - BigInt(1),
                             two256 - BigInt(38),
                             (p() - BigInt(1)) / BigInt(2),
                             (p() + BigInt(1)) / BigInt(2)};
  for (int k = 0; k < 256; k += 7) out.push_back(BigInt(1) << k);
  for (int k = 1; k < 256; k += 13) out.push_back((BigInt(1) << k) - BigInt(1));
  return out;
}

struct Inversion {
  const char* name;
  Words (*invert)(const Words&) noexcept;
};
const Inversion inversions[] = {{"constant time", field::divsteps::invert},
                                {"variable time", field::divsteps::invertVartime}};

TEST(Divsteps, EdgeValuesMatchTheModel) {
  for (const auto& inversion : inversions) {
    for (const BigInt& v : edgeValues()) {
      const BigInt x = v % p();
      const BigInt expected = BigInt::powMod(x, p() - BigInt(2), p());
      EXPECT_EQ(BigInt::fromBytesLE(bytesOf(inversion.invert(le(v)))), expected)
          << inversion.name << " " << v;
    }
  }
}

// The fixed step count has to cover the inputs that need the most steps;
// random inputs reach the typical counts, inputs near the top and with long
// runs of equal bits other ones. Every result is held against the addition
// chain, and a * (1/a) = 1 checks both at once.
// A million inputs are most of this suite's time in the optimised build; the
// debug and sanitizer builds run a tenth of them.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define C25519_SLOW_BUILD 1
#endif
#endif
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
#define C25519_SLOW_BUILD 1
#endif
#ifdef C25519_SLOW_BUILD
constexpr int manyInputs = 100000;
#else
constexpr int manyInputs = 1000000;
#endif

TEST(Divsteps, AgreeWithTheAdditionChainOnAMillionInputs) {
  testing_support::SplitMix64 rng(29);
  for (int i = 0; i < manyInputs; ++i) {
    auto b = rng.bytes<32>();
    if (i % 8 == 1) std::fill(b.begin() + (i % 32), b.end(), 0);
    if (i % 8 == 2) std::fill(b.begin(), b.begin() + (i % 32), 0xff);
    b[31] &= 0x7f;  // field::fromBytes ignores bit 255; the edge values cover it
    const field::FieldElement a = field::fromBytes(b);
    const Bytes32 expected = field::toBytes(field::invertFermat(a));
    const Bytes32 got = bytesOf(field::divsteps::invert(wordsOf(b)));
    ASSERT_EQ(got, expected) << testing_support::toHex(b);
    if (i % 8 == 0) {
      ASSERT_EQ(bytesOf(field::divsteps::invertVartime(wordsOf(b))), expected)
          << testing_support::toHex(b);
    }
    if (i % 64 == 0) {
      ASSERT_EQ(field::isZero(a) | field::equal(field::mul(a, field::fromBytes(got)), field::one),
                1u)
          << testing_support::toHex(b);
    }
  }
}

TEST(Divsteps, FieldWrappersUseThem) {
  testing_support::SplitMix64 rng(31);
  for (int i = 0; i < 1000; ++i) {
    const Bytes32 b = rng.bytes<32>();
    const field::FieldElement a = field::fromBytes(b);
    EXPECT_EQ(field::toBytes(field::invert(a)),
              bytesOf(field::divsteps::invert(wordsOf(field::toBytes(a)))));
    EXPECT_EQ(field::toBytes(field::invert(a)), field::toBytes(field::invertFermat(a)));
  }
}

}  // namespace
