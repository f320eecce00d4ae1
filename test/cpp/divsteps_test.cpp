// The divstep inversions against the model and against the addition chain.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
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

// The divsteps that the constant-time inversion runs, one at a time on whole
// integers, until g = 0: from delta = 1/2 (kept as 2 delta, an odd integer),
// f = p and g = a < p. |f| and |g| stay below 2^256, so five 64-bit words in
// two's complement hold them and their sums.
struct Signed320 {
  std::array<std::uint64_t, 5> w{};
  bool operator==(const Signed320&) const = default;
};
Signed320 plus(const Signed320& a, const Signed320& b) {
  Signed320 r;
  unsigned __int128 c = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    c += static_cast<unsigned __int128>(a.w[i]) + b.w[i];
    r.w[i] = static_cast<std::uint64_t>(c);
    c >>= 64;
  }
  return r;
}
Signed320 minus(const Signed320& a, const Signed320& b) {
  Signed320 notB;
  for (std::size_t i = 0; i < 5; ++i) notB.w[i] = ~b.w[i];
  return plus(plus(a, notB), Signed320{{1, 0, 0, 0, 0}});
}
Signed320 half(const Signed320& a) {  // of an even value, sign kept
  Signed320 r;
  for (std::size_t i = 0; i < 4; ++i) r.w[i] = (a.w[i] >> 1) | (a.w[i + 1] << 63);
  r.w[4] = (a.w[4] >> 1) | (a.w[4] & (std::uint64_t{1} << 63));
  return r;
}

struct DivstepRun {
  int toZero;    // steps until g = 0
  int fSettled;  // steps from which on f stays +-1, and d = +-1/a (f = d a)
};
DivstepRun divsteps(const Words& a) {
  const Signed320 one{{1, 0, 0, 0, 0}}, minusOne = minus(Signed320{}, one);
  Signed320 f{
      {~std::uint64_t{0} - 18, ~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0} >> 1, 0}};
  Signed320 g{{a[0], a[1], a[2], a[3], 0}};
  int twiceDelta = 1, steps = 0, settled = 0;
  while (!(g == Signed320{})) {
    const bool odd = (g.w[0] & 1) != 0;
    if (twiceDelta > 0 && odd) {
      const Signed320 next = half(minus(g, f));
      f = g;
      g = next;
      twiceDelta = 2 - twiceDelta;
    } else {
      g = half(odd ? plus(g, f) : g);
      twiceDelta += 2;
    }
    ++steps;
    if (!(f == one || f == minusOne)) settled = steps + 1;
  }
  return {steps, settled};
}

// The longest run from f = p that a search found: g reaches 0 after 559
// divsteps, one more than nine batches of 62 hold. Its f is +-1 from step 557
// on, though, and the inverse is read off once f = +-1 (f = d a), so an
// inversion cut to nine batches still returns the right inverse here: what
// fails there is the count against the batches. No input is known for which
// nine batches give a wrong inverse, which takes f != +-1 after step 558;
// the searches below left f != +-1 after step 556 at the latest. The tenth
// batch rests on the bound of 590 steps, which holds for every odd f below
// 2^256.
//
// Found once, by a beam search over the bits of a, lowest first (each bit
// fixes one more step): of the partial inputs it kept the 10^5 whose f and g,
// with the free high bits at their typical size, had shrunk least (the
// largest log |f| + log |g|), with the 16 lowest bits fixed to 0x0b54, one of
// 160 prefixes tried (the others gave 553 to 558 steps, as did a width of
// 10^6 without a prefix); no completion of its top 20 bits runs longer. 700
// more prefixes, ranked by the last step with f != +-1, gave 556 at most.
// Random inputs need 515 steps on average, with a standard deviation of 4
// (the most among 4,000 was 528), so the million below stay far from it.
TEST(Divsteps, TheLongestRunFoundFitsTheBatches) {
  const BigInt a =
      BigInt::fromHex("4c393b25fafbc6d0428ee4788f91fd37a03f561b53e9fa8a781962c7a4a00b54");
  const DivstepRun run = divsteps(le(a));
  ASSERT_EQ(run.toZero, 559);
  EXPECT_EQ(run.fSettled, 557);
  EXPECT_LE(run.toZero, field::divsteps::constantTimeSteps);
  const BigInt expected = BigInt::powMod(a, p() - BigInt(2), p());
  for (const auto& inversion : inversions) {
    EXPECT_EQ(BigInt::fromBytesLE(bytesOf(inversion.invert(le(a)))), expected) << inversion.name;
  }
  // The counter itself against counts made apart from it (by the search's
  // own big-integer steps): g = 0 stops at once, and some short runs.
  EXPECT_EQ(divsteps(le(BigInt(0))).toZero, 0);
  EXPECT_EQ(divsteps(le(BigInt(1))).toZero, 510);
  EXPECT_EQ(divsteps(le(BigInt(2))).toZero, 510);
  EXPECT_EQ(divsteps(le(p() - BigInt(1))).toZero, 511);
  EXPECT_EQ(divsteps(le((p() - BigInt(1)) / BigInt(2))).toZero, 508);
}

// Random inputs, inputs cut short and inputs with long runs of set bits:
// runs of the typical lengths (the longest run known is the case above).
// Every result is held against the addition chain, and a * (1/a) = 1 checks
// both at once.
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
