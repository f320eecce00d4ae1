/*
 * Checks reduction, multiplication, addition and the range test of scalars mod l against a
 * big-integer model and against fixed residues. Inputs start as BigInt values or random bytes;
 * le() and toScalar() turn integers into the little-endian arrays the library takes, and big()
 * brings results back so that most comparisons are made on integers. order() supplies l to these
 * expectations, so its agreement with the library's own constant has a test to itself. Random
 * inputs come from generators with fixed seeds, created inside the test or helper that uses them,
 * so a failure repeats from run to run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "cpp/support.hpp"
#include "model/bigint.hpp"
#include "scalar25519/scalar.hpp"

namespace {

using namespace c25519;
using model::BigInt;
using scalar::Scalar;
using testing_support::SplitMix64;

// l = 2^252 + c with c of 125 bits, built on the first call. The static outlives the tests, so
// holding the returned reference is fine.
const BigInt& order() {
  static const BigInt value =
      (BigInt(1) << 252) + BigInt::fromHex("14def9dea2f79cd65812631a5cf5d3ed");
  return value;
}

// v has to be below 2^(8N). The known reductions go right up to that limit, with 2^256 - 1 for N =
// 32 and 2^512 - 1 for N = 64.
template <std::size_t N>
std::array<std::uint8_t, N> le(const BigInt& v) {
  std::array<std::uint8_t, N> out{};
  const auto bytes = v.toBytesLE(N);
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}
BigInt big(std::span<const std::uint8_t> bytes) { return BigInt::fromBytesLE(bytes); }
BigInt big(const Scalar& s) { return big(s.bytes); }
// Packs the bytes without reducing them, so v must already be below l for the Scalar to be
// canonical. Callers pass samples taken mod l or constants such as l - 1.
Scalar toScalar(const BigInt& v) { return Scalar{le<32>(v)}; }

// The fixed extent of the span selects the narrow reduction here and the wide one in reduce64.
Scalar reduce32(const std::array<std::uint8_t, 32>& x) {
  return scalar::reduce(std::span<const std::uint8_t, 32>(x));
}
Scalar reduce64(const std::array<std::uint8_t, 64>& x) {
  return scalar::reduce(std::span<const std::uint8_t, 64>(x));
}

// Reduces v through the 32- or 64-byte entry point, as its width says.
BigInt reduceVia(std::size_t width, const BigInt& v) {
  // Any width but 32 takes the wide path, so the tables may hold just 32 and 64. A small value
  // such as l can go through either; with 64 it tests the wide code on an input whose upper half
  // is zero.
  return width == 32 ? big(reduce32(le<32>(v))) : big(reduce64(le<64>(v)));
}

// Bytes that stress carry and borrow chains: uniformly random, runs of 0x00
// and 0xff, or mostly zero.
template <std::size_t N>
std::array<std::uint8_t, N> awkwardBytes(SplitMix64& rng) {
  auto out = rng.bytes<N>();
  const auto mode = rng.next() % 3;
  for (auto& b : out) {
    // One pick is drawn per byte even in mode 0, which ignores it, so the generator advances
    // equally in the three modes. Mode 2 keeps a byte when pick is a multiple of 8, which leaves
    // about four random bytes out of 32.
    const auto pick = rng.next();
    if (mode == 1) b = (pick & 1) ? 0xff : 0x00;
    if (mode == 2 && pick % 8 != 0) b = 0;
  }
  return out;
}

// Ties order() to the library's constant first: if the two differed, the failures of the other
// tests would say little about the arithmetic.
TEST(Scalar, OrderBytesMatchTheModel) { EXPECT_EQ(big(scalar::orderBytes), order()); }

// Expected residues computed independently with Node's BigInt; the model is
// checked against them too, since other tests lean on it.
TEST(Scalar, KnownReductions) {
  struct Case {
    const char* name;
    std::size_t width;
    const char* input;     // big-endian hex
    const char* expected;  // big-endian hex
  };
  // With l = 2^252 + c, the row for 2^253 follows by hand: one l comes off and 2^252 - c remains,
  // a value below l. The row for 2^252 is below l too and must come back unchanged.
  const Case cases[] = {
      {"zero", 32, "0", "0"},
      {"l", 32, "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed", "0"},
      {"l - 1", 32, "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ec",
       "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ec"},
      {"l + 1", 32, "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ee", "1"},
      {"2^252", 32, "1000000000000000000000000000000000000000000000000000000000000000",
       "1000000000000000000000000000000000000000000000000000000000000000"},
      {"2^253", 32, "2000000000000000000000000000000000000000000000000000000000000000",
       "fffffffffffffffffffffffffffffffeb2106215d086329a7ed9ce5a30a2c13"},
      {"2^255", 32, "8000000000000000000000000000000000000000000000000000000000000000",
       "fffffffffffffffffffffffffffffff6de72ae98b3ab623977f4a4775473485"},
      {"2^256 - 1", 32, "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       "ffffffffffffffffffffffffffffffec6ef5bf4737dcf70d6ec31748d98951c"},
      {"l (wide)", 64, "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed", "0"},
      {"2^256", 64, "10000000000000000000000000000000000000000000000000000000000000000",
       "ffffffffffffffffffffffffffffffec6ef5bf4737dcf70d6ec31748d98951d"},
      {"2^511", 64,
       "8000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000"
       "000000000000000000000000",
       "9cca08dbe184d1ee77639e90bfadf32f2768ac305be980efe0c3a7ed0c8f177"},
      {"2^512 - 1", 64,
       "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
       "fffffffffffff"
       "ffffffffffffffffffffffff",
       "399411b7c309a3dceec73d217f5be65d00e1ba768859347a40611e3449c0f00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BigInt input = BigInt::fromHex(c.input), expected = BigInt::fromHex(c.expected);
    EXPECT_EQ(reduceVia(c.width, input), expected);
    EXPECT_EQ(input % order(), expected);
  }
}

// k*l + delta reduces to delta mod l, for multiples right at the limits of
// both widths: exactly where a quotient estimate may be off by one or two.
TEST(Scalar, ValuesNearMultiplesOfTheOrder) {
  std::vector<std::pair<std::size_t, BigInt>> multiples;  // (width, k)
  for (std::uint64_t k = 1; k <= 15; ++k) multiples.emplace_back(32, BigInt(k));
  // The largest k whose multiple k*l still fits in 64 bytes.
  const BigInt maxWide = ((BigInt(1) << 512) - BigInt(1)) / order();
  // 16 is the first multiple too wide for 32 bytes, since 16l = 2^256 + 16c; the loop above
  // therefore stops at 15.
  for (const BigInt& k : {BigInt(16), BigInt(1) << 64, BigInt(1) << 128, BigInt(1) << 192,
                          BigInt(1) << 255, BigInt(1) << 259, maxWide, maxWide - BigInt(1)})
    multiples.emplace_back(64, k);
  SplitMix64 rng(3);
  // 33 bytes are 264 bits, and dropping four leaves 260, the bit length of maxWide.
  for (int i = 0; i < 200; ++i) multiples.emplace_back(64, big(rng.bytes<33>()) >> 4);  // k < 2^260

  for (const auto& [width, k] : multiples) {
    SCOPED_TRACE(k);
    const BigInt base = k * order();
    for (std::uint64_t d = 0; d <= 2; ++d) {
      // Near maxWide, adding d could pass 2^512 and no longer fit the array, so such sums are left
      // out.
      if (base + BigInt(d) < (BigInt(1) << (8 * width))) {
        EXPECT_EQ(reduceVia(width, base + BigInt(d)), BigInt(d));
      }
      // Just below a multiple the residue is at the top of the range: k*l - 1 = (k - 1)*l + (l -
      // 1) gives l - 1. As k is at least 1, the subtraction does not go below zero.
      EXPECT_EQ(reduceVia(width, base - BigInt(d + 1)), order() - BigInt(d + 1));
    }
  }
}

TEST(Scalar, ReduceMatchesModel) {
  SplitMix64 rng(1);
  for (int i = 0; i < 3000; ++i) {
    const auto narrow = awkwardBytes<32>(rng);
    const auto wide = awkwardBytes<64>(rng);
    EXPECT_EQ(big(reduce32(narrow)), big(narrow) % order()) << testing_support::toHex(narrow);
    EXPECT_EQ(big(reduce64(wide)), big(wide) % order()) << testing_support::toHex(wide);
  }
}

// Scalars at the edges of the range, followed by pseudo-random ones.
std::vector<BigInt> sampleScalars() {
  const BigInt& l = order();
  // The two halves around l/2 are chosen for their sums and products: together they make exactly
  // l, which must become 0, and 2 * (l + 1)/2 = l + 1 must become 1. The entries listed here are
  // below l, as toScalar() needs.
  std::vector<BigInt> out = {BigInt(0),
                             BigInt(1),
                             BigInt(2),
                             l - BigInt(1),
                             l - BigInt(2),
                             (l - BigInt(1)) / BigInt(2),
                             (l + BigInt(1)) / BigInt(2),
                             BigInt(1) << 252,
                             (BigInt(1) << 252) - BigInt(1),
                             l - (BigInt(1) << 252),
                             (BigInt(1) << 128) - BigInt(1),
                             BigInt(1) << 64};
  SplitMix64 rng(2);
  for (int i = 0; i < 60; ++i) out.push_back(big(awkwardBytes<64>(rng)) % l);
  return out;
}

TEST(Scalar, MulAndAddMatchModel) {
  const auto samples = sampleScalars();
  // Ordered pairs, so both operand orders and the squares are covered: 12 fixed and 60 random
  // samples give 72 * 72 = 5184 pairs.
  for (const BigInt& a : samples)
    for (const BigInt& b : samples) {
      SCOPED_TRACE(testing::Message() << a << " , " << b);
      EXPECT_EQ(big(scalar::mul(toScalar(a), toScalar(b))), a * b % order());
      EXPECT_EQ(big(scalar::add(toScalar(a), toScalar(b))), (a + b) % order());
    }
}

TEST(Scalar, AlgebraicIdentities) {
  // l - 1 stands for -1, the largest canonical scalar. Its sum with 1 is exactly l, and its sum
  // with itself is 2l - 2, the largest sum two canonical scalars can have.
  const Scalar minusOne = toScalar(order() - BigInt(1)), one = toScalar(BigInt(1)), zero{};
  EXPECT_EQ(scalar::mul(minusOne, minusOne), one);
  EXPECT_EQ(scalar::add(minusOne, one), zero);
  EXPECT_EQ(scalar::add(minusOne, minusOne), toScalar(order() - BigInt(2)));
  // l is prime: Fermat's little theorem holds for small bases, in the model
  // and through repeated scalar multiplication alike.
  EXPECT_EQ(BigInt::powMod(BigInt(2), order() - BigInt(1), order()), BigInt(1));
  EXPECT_EQ(BigInt::powMod(BigInt(3), order() - BigInt(1), order()), BigInt(1));
  const BigInt e = order() - BigInt(1);
  const Scalar base = toScalar(BigInt(5));
  Scalar power = one;
  // Square-and-multiply from the top bit down: for exponent 5, binary 101, power goes 1, 5, 25,
  // 625, 3125. The test and decrement share one expression because i is unsigned; counting down
  // with i >= 0 would never end.
  for (std::size_t i = e.bitLength(); i-- > 0;) {
    power = scalar::mul(power, power);
    if (e.bit(i)) power = scalar::mul(power, base);
  }
  EXPECT_EQ(power, one);
}

TEST(Scalar, IsCanonicalTable) {
  struct Case {
    const char* name;
    std::array<std::uint8_t, 32> bytes;
    bool canonical;
  };
  // Byte 31 is the most significant, so top decides most comparisons with l, whose own top byte is
  // 0x10.
  auto filled = [](std::uint8_t rest, std::uint8_t top) {
    std::array<std::uint8_t, 32> b{};
    b.fill(rest);
    b[31] = top;
    return b;
  };
  auto withBit255 = [](std::array<std::uint8_t, 32> b) {
    b[31] |= 0x80;
    return b;
  };
  const BigInt& l = order();
  // A top byte of 0x10 leaves the decision to the lower bytes. In l, bytes 16 to 30 are zero, so l
  // + 2^128 exceeds it by a 1 in byte 16 alone, while its low 16 bytes equal those of l.
  std::vector<Case> cases = {
      {"zero", {}, true},
      {"one", le<32>(BigInt(1)), true},
      {"l - 1", le<32>(l - BigInt(1)), true},
      {"l", le<32>(l), false},
      {"l + 1", le<32>(l + BigInt(1)), false},
      {"2^252 - 1 (top 0x0f, rest 0xff)", filled(0xff, 0x0f), true},
      {"2^252 (top 0x10, rest 0x00)", filled(0x00, 0x10), true},
      {"top 0x10, rest 0xff", filled(0xff, 0x10), false},
      {"l + 2^128", le<32>(l + (BigInt(1) << 128)), false},
      {"2^255", filled(0x00, 0x80), false},
      {"zero with bit 255", withBit255({}), false},
      {"l - 1 with bit 255", withBit255(le<32>(l - BigInt(1))), false},
      {"all ones", filled(0xff, 0xff), false},
  };
  // Any top byte above 0x10 puts the value past l whatever follows, so both extremes of the lower
  // bytes must be refused.
  for (int top = 0x11; top <= 0x7f; ++top) {
    cases.push_back(
        {"top 0x11..0x7f, rest 0x00", filled(0x00, static_cast<std::uint8_t>(top)), false});
    cases.push_back(
        {"top 0x11..0x7f, rest 0xff", filled(0xff, static_cast<std::uint8_t>(top)), false});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ": " << testing_support::toHex(c.bytes));
    EXPECT_EQ(scalar::isCanonical(c.bytes), c.canonical);
  }
}

// Values on both sides of l, and every reduced output, against the model.
TEST(Scalar, IsCanonicalMatchesModel) {
  SplitMix64 rng(4);
  for (int i = 0; i < 1000; ++i) {
    // The random shift varies the offset's length from 128 bits down to a bit or none, so the
    // first byte that differs from l moves about.
    const BigInt offset = big(rng.bytes<16>()) >> (rng.next() % 128);
    // Even rounds give values from l upwards and odd rounds values from l - 1 downwards; an offset
    // of 0 lands on l and l - 1 themselves.
    const BigInt v = (i % 2 == 0) ? order() + offset : order() - BigInt(1) - offset;
    const auto bytes = le<32>(v);
    EXPECT_EQ(scalar::isCanonical(bytes), v < order()) << v;

    const auto any = awkwardBytes<32>(rng);
    EXPECT_EQ(scalar::isCanonical(any), big(any) < order()) << testing_support::toHex(any);
    EXPECT_TRUE(scalar::isCanonical(reduce32(any).bytes));
  }
}

}  // namespace
