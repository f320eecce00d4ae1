// The x86-64 backends of the scalar multiplications (the four-lane AVX2
// code and the serial code over the 4 x 64-bit field) against the portable
// one: each must give the same point, hence the same encoding, for every
// input. The tests of a backend skip on processors that cannot run it; the
// table tests read plain data and run everywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpp/support.hpp"
#include "x86_64/avx2/layout.hpp"
#include "x86_64/avx2/tables_x4.hpp"
#include "x86_64/fe64/tables_fe64.hpp"
#include "edwards25519/serial.hpp"
#include "edwards25519/backends.hpp"
#include "edwards25519/point.hpp"
#include "edwards25519/tables.hpp"
#include "scalar25519/scalar.hpp"

namespace {

using namespace c25519;
using edwards::Bytes32;
using edwards::ExtendedPoint;
using field::FieldElement;
using testing_support::arrayFromHex;
using testing_support::toHex;

std::string fe(const FieldElement& a) { return toHex(field::toBytes(a)); }

ExtendedPoint plus(const ExtendedPoint& p, const ExtendedPoint& q) {
  return edwards::toExtended(p + edwards::toCached(q));
}
ExtendedPoint twice(const ExtendedPoint& p) {
  return edwards::toExtended(edwards::doubled(edwards::toProjective(p)));
}
bool isIdentity(const ExtendedPoint& p) { return edwards::sameVartime(p, edwards::identity()); }

Bytes32 small(std::uint64_t n) {
  Bytes32 s{};
  for (int i = 0; i < 8; ++i) s[i] = static_cast<std::uint8_t>(n >> (8 * i));
  return s;
}
Bytes32 orderPlus(int delta) {  // l + delta for |delta| < 0xed
  Bytes32 s = scalar::orderBytes;
  s[0] = static_cast<std::uint8_t>(s[0] + delta);
  return s;
}
Bytes32 allOnes(int bits) {  // 2^bits - 1
  Bytes32 s{};
  for (int i = 0; i < bits; ++i) s[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
  return s;
}
Bytes32 power(int bit) {  // 2^bit
  Bytes32 s{};
  s[bit / 8] = static_cast<std::uint8_t>(1u << (bit % 8));
  return s;
}

// Scalars below 2^253, valid for both multiplications: the digit recodings'
// corners (0, 1, the window limits and their carries) and the group order's
// neighbourhood.
std::vector<Bytes32> edgeScalars() {
  return {small(0),    small(1),       small(2),       small(7),          small(8),
          small(9),    small(15),      small(16),      small(127),        small(128),
          small(255),  small(256),     orderPlus(-1),  orderPlus(0),      orderPlus(1),
          power(252),  allOnes(252),   allOnes(253),   allOnes(128),      power(128),
          arrayFromHex<32>("8888888888888888888888888888888888888888888888888888888888888808"),
          arrayFromHex<32>("7777777777777777777777777777777777777777777777777777777777777707")};
}

// Random scalars of three kinds: reduced, any 253 bits, and sparse.
std::vector<Bytes32> randomScalars(testing_support::SplitMix64& rng, int count) {
  std::vector<Bytes32> out;
  for (int i = 0; i < count; ++i) {
    Bytes32 s = rng.bytes<32>();
    if (i % 3 == 0) s = scalar::reduce(std::span<const std::uint8_t, 32>(s)).bytes;
    if (i % 3 == 1) s[31] &= 0x1f;
    if (i % 3 == 2) {
      const Bytes32 mask = rng.bytes<32>();
      for (int k = 0; k < 32; ++k) s[k] &= mask[k];
      s[31] &= 0x1f;
    }
    out.push_back(s);
  }
  return out;
}

struct Backend {
  const char* name;
  bool (*supported)() noexcept;
  ExtendedPoint (*mulBase)(const Bytes32&) noexcept;
  ExtendedPoint (*doubleMulVartime)(const Bytes32&, const ExtendedPoint&, const Bytes32&) noexcept;
};
const Backend backends[] = {
    {"avx2", edwards::avx2::supported, edwards::avx2::mulBase, edwards::avx2::doubleMulVartime},
    {"fe64", edwards::fe64::supported, edwards::fe64::mulBase, edwards::fe64::doubleMulVartime},
};

class VectorBackend : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!GetParam().supported()) GTEST_SKIP() << "this processor cannot run " << GetParam().name;
  }

  // Same encoding as the portable result, and extended coordinates that
  // agree (X Y = Z T), since callers go on computing with them.
  static void expectSame(const ExtendedPoint& vector, const ExtendedPoint& portable,
                         const std::string& what) {
    EXPECT_EQ(toHex(edwards::encode(vector)), toHex(edwards::encode(portable))) << what;
    EXPECT_EQ(fe(field::mul(vector.X, vector.Y)), fe(field::mul(vector.Z, vector.T))) << what;
  }
};

TEST_P(VectorBackend, FixedBaseMatchesPortable) {
  testing_support::SplitMix64 rng(11);
  std::vector<Bytes32> scalars = edgeScalars();
  // mulBase also takes 255-bit values: clamped secret keys and the extremes.
  scalars.push_back(allOnes(255));
  scalars.push_back(power(254));
  scalars.push_back(arrayFromHex<32>("f8ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"));
  for (const auto& s : randomScalars(rng, 150)) scalars.push_back(s);
  for (int i = 0; i < 50; ++i) {
    Bytes32 s = rng.bytes<32>();
    s[0] &= 0xf8;
    s[31] = static_cast<std::uint8_t>((s[31] & 0x7f) | 0x40);
    scalars.push_back(s);
  }
  for (const auto& s : scalars)
    expectSame(GetParam().mulBase(s), edwards::portable::mulBase(s), toHex(s));
}

struct SmallOrderPoint {
  const char* encoding;
  unsigned order;
};
constexpr SmallOrderPoint smallOrderPoints[] = {
    {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", 2},
    {"0000000000000000000000000000000000000000000000000000000000000000", 4},
    {"0000000000000000000000000000000000000000000000000000000000000080", 4},
    {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", 8},
    {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85", 8},
    {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", 8},
    {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa", 8},
};

Bytes32 randomReduced(testing_support::SplitMix64& rng) {
  return scalar::reduce(std::span<const std::uint8_t, 64>(rng.bytes<64>())).bytes;
}

// Points for the double-scalar multiplication: the identity, the points of
// small order (2, 4 and 8), mixed-order points, and points whose
// representation is not the usual one (Z != 1, limbs above 2^51).
std::vector<std::pair<std::string, ExtendedPoint>> testPoints() {
  std::vector<std::pair<std::string, ExtendedPoint>> out;
  out.emplace_back("identity", edwards::identity());
  out.emplace_back("B", edwards::basePoint());
  out.emplace_back("-B", edwards::negate(edwards::basePoint()));
  testing_support::SplitMix64 rng(12);
  for (const auto& [hex, order] : smallOrderPoints) {
    const auto p = edwards::decode(arrayFromHex<32>(hex));
    if (!p) {
      ADD_FAILURE() << "no point: " << hex;
      continue;
    }
    out.emplace_back("order " + std::to_string(order) + " " + hex, *p);
    const ExtendedPoint mixed = plus(*p, edwards::portable::mulBase(randomReduced(rng)));
    out.emplace_back("mixed order " + std::string(hex), mixed);
  }
  // Z != 1, as left by point arithmetic, and the same point scaled by a
  // random factor.
  const ExtendedPoint q = twice(plus(edwards::basePoint(), edwards::basePoint()));
  out.emplace_back("4B projective", q);
  Bytes32 lambdaBytes = rng.bytes<32>();
  lambdaBytes[31] &= 0x7f;
  const FieldElement lambda = field::fromBytes(lambdaBytes);
  out.emplace_back("4B scaled", ExtendedPoint{field::mul(q.X, lambda), field::mul(q.Y, lambda),
                                              field::mul(q.Z, lambda), field::mul(q.T, lambda)});
  // Limbs above 2^51: every coordinate plus p, limb by limb.
  const FieldElement p{{(std::uint64_t{1} << 51) - 19, (std::uint64_t{1} << 51) - 1,
                        (std::uint64_t{1} << 51) - 1, (std::uint64_t{1} << 51) - 1,
                        (std::uint64_t{1} << 51) - 1}};
  out.emplace_back("4B with limbs above 2^51",
                   ExtendedPoint{field::add(q.X, p), field::add(q.Y, p), field::add(q.Z, p),
                                 field::add(q.T, p)});
  return out;
}

INSTANTIATE_TEST_SUITE_P(X86, VectorBackend, ::testing::ValuesIn(backends),
                         [](const auto& info) { return std::string(info.param.name); });

// Guards the list above: each point has exactly its stated order.
TEST(VectorBackendInputs, SmallOrderPointsHaveTheirOrder) {
  for (const auto& [hex, order] : smallOrderPoints) {
    const auto p = edwards::decode(arrayFromHex<32>(hex));
    ASSERT_TRUE(p.has_value()) << hex;
    ExtendedPoint q = *p;
    unsigned n = 1;
    for (; !isIdentity(q) && n <= 8; n *= 2) q = twice(q);
    EXPECT_EQ(n, order) << hex;
  }
}

TEST_P(VectorBackend, DoubleScalarMatchesPortableOnEdgeCases) {
  testing_support::SplitMix64 rng(13);
  const auto scalars = edgeScalars();
  for (const auto& [name, p] : testPoints()) {
    for (const auto& a : scalars) {
      const Bytes32 b = scalars[rng.next() % scalars.size()];
      expectSame(GetParam().doubleMulVartime(a, p, b),
                 edwards::portable::doubleMulVartime(a, p, b), name + " a=" + toHex(a) + " b=" + toHex(b));
      expectSame(GetParam().doubleMulVartime(b, p, a),
                 edwards::portable::doubleMulVartime(b, p, a), name + " a=" + toHex(b) + " b=" + toHex(a));
    }
  }
}

TEST_P(VectorBackend, DoubleScalarMatchesPortableOnRandomInputs) {
  testing_support::SplitMix64 rng(14);
  const auto as = randomScalars(rng, 200);
  const auto bs = randomScalars(rng, 200);
  const auto points = testPoints();
  for (std::size_t i = 0; i < as.size(); ++i) {
    // Mostly fresh points of the prime-order group, now and then a listed one.
    const ExtendedPoint p =
        i % 4 == 0 ? points[i / 4 % points.size()].second
                   : edwards::portable::mulBase(randomReduced(rng));
    expectSame(GetParam().doubleMulVartime(as[i], p, bs[i]),
               edwards::portable::doubleMulVartime(as[i], p, bs[i]), std::to_string(i));
  }
}

// The packed tables hold the same points as the portable ones, as
// (y - x, y + x, 2d x y, 2) with canonical limbs.
TEST(VectorTables, SameEntriesAsThePortableTables) {
  using edwards::avx2::PackedWords;
  const auto check = [](const edwards::avx2::tables::PackedCached& packed,
                        const edwards::AffineCached& entry, const std::string& where) {
    PackedWords words;
    std::copy(std::begin(packed.w), std::end(packed.w), words.begin());
    for (std::size_t i = 0; i < words.size(); ++i)
      ASSERT_LT(words[i], (i % 2 == 0 ? 1u << 26 : 1u << 25)) << where << " word " << i;
    EXPECT_EQ(fe(edwards::avx2::unpackWords(words, 0)), fe(entry.yMinusX)) << where;
    EXPECT_EQ(fe(edwards::avx2::unpackWords(words, 1)), fe(entry.yPlusX)) << where;
    EXPECT_EQ(fe(edwards::avx2::unpackWords(words, 2)), fe(entry.xy2d)) << where;
    EXPECT_EQ(fe(edwards::avx2::unpackWords(words, 3)), fe(field::add(field::one, field::one)))
        << where;
  };
  for (std::size_t i = 0; i < edwards::tables::radix16.size(); ++i)
    for (std::size_t j = 0; j < 8; ++j)
      check(edwards::avx2::tables::radix16[i][j], edwards::tables::radix16[i][j],
            "radix16 " + std::to_string(i) + "," + std::to_string(j));
  for (std::size_t j = 0; j < edwards::tables::oddMultiples.size(); ++j)
    check(edwards::avx2::tables::oddMultiples[j], edwards::tables::oddMultiples[j],
          "oddMultiples " + std::to_string(j));
}

// The 4 x 64-bit tables hold the same points as the portable ones, with
// canonical limbs.
TEST(Fe64Tables, SameEntriesAsThePortableTables) {
  using field::fe64::Fe64;
  const auto check = [](const edwards::Affine<Fe64>& wide, const edwards::AffineCached& entry,
                        const std::string& where) {
    for (const Fe64* e : {&wide.yPlusX, &wide.yMinusX, &wide.xy2d})
      EXPECT_EQ(field::fe64::canonical(*e), e->v) << where << " limbs not canonical";
    EXPECT_EQ(toHex(field::fe64::toBytes(wide.yPlusX)), fe(entry.yPlusX)) << where;
    EXPECT_EQ(toHex(field::fe64::toBytes(wide.yMinusX)), fe(entry.yMinusX)) << where;
    EXPECT_EQ(toHex(field::fe64::toBytes(wide.xy2d)), fe(entry.xy2d)) << where;
  };
  for (std::size_t i = 0; i < edwards::tables::radix16.size(); ++i)
    for (std::size_t j = 0; j < 8; ++j)
      check(edwards::fe64::tables::radix16[i][j], edwards::tables::radix16[i][j],
            "radix16 " + std::to_string(i) + "," + std::to_string(j));
  for (std::size_t j = 0; j < edwards::tables::oddMultiples.size(); ++j)
    check(edwards::fe64::tables::oddMultiples[j], edwards::tables::oddMultiples[j],
          "oddMultiples " + std::to_string(j));
}

// The serial encodings and decoding over the 4 x 64-bit field against those
// over the 5 x 51-bit field, on the points of the tests above and on every
// kind of decoding input (valid, no square root, y >= p, x = 0 with the sign
// bit, random bytes).
class Fe64Serial : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!edwards::fe64::supported()) GTEST_SKIP() << "this processor has no BMI2/ADX";
  }
  using Fe64 = field::fe64::Fe64;
  static edwards::Extended<Fe64> wide(const ExtendedPoint& p) { return edwards::convert<Fe64>(p); }
};

TEST_F(Fe64Serial, EncodingsMatchThe51BitField) {
  const auto points = testPoints();
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& [name, p] = points[i];
    const auto& q = points[(i + 3) % points.size()].second;
    EXPECT_EQ(toHex(edwards::serial::encode(wide(p))), toHex(edwards::serial::encode(p))) << name;
    EXPECT_EQ(toHex(edwards::serial::encodeVartime(wide(p))), toHex(edwards::serial::encode(p))) << name;
    const auto both = edwards::serial::encodeBoth(wide(p), wide(q));
    const auto both51 = edwards::serial::encodeBoth(p, q);
    EXPECT_EQ(toHex(both[0]), toHex(both51[0])) << name;
    EXPECT_EQ(toHex(both[1]), toHex(both51[1])) << name;
  }
}

TEST_F(Fe64Serial, DecodingMatchesThe51BitField) {
  testing_support::SplitMix64 rng(15);
  std::vector<Bytes32> inputs;
  for (const auto& [hex, order] : smallOrderPoints) inputs.push_back(arrayFromHex<32>(hex));
  inputs.push_back(arrayFromHex<32>("0100000000000000000000000000000000000000000000000000000000000080"));
  inputs.push_back(arrayFromHex<32>("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"));
  inputs.push_back(arrayFromHex<32>("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"));
  inputs.push_back(arrayFromHex<32>("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"));
  inputs.push_back(arrayFromHex<32>("0200000000000000000000000000000000000000000000000000000000000000"));
  for (int i = 0; i < 200; ++i) inputs.push_back(rng.bytes<32>());
  for (int i = 0; i < 50; ++i) inputs.push_back(edwards::encode(edwards::portable::mulBase(randomReduced(rng))));
  for (const auto& s : inputs) {
    const auto narrow = edwards::serial::decode<FieldElement>(s);
    const auto p = edwards::serial::decode<Fe64>(s);
    ASSERT_EQ(p.has_value(), narrow.has_value()) << toHex(s);
    if (!p) continue;
    const ExtendedPoint back = edwards::convert<FieldElement>(*p);
    for (const auto& [a, b] : {std::pair{back.X, narrow->X}, {back.Y, narrow->Y}, {back.Z, narrow->Z},
                               {back.T, narrow->T}})
      EXPECT_EQ(fe(a), fe(b)) << toHex(s);
  }
}

// The map from a Montgomery u over both fields, for both sign bits: u = 0
// (the point of order 2), 1 and 9, p - 1 (no image), p and p + 1 (0 and 1
// again), bit 255 set, twist points and random bytes.
TEST_F(Fe64Serial, MontgomeryMapMatchesThe51BitField) {
  testing_support::SplitMix64 rng(16);
  std::vector<Bytes32> inputs;
  for (const char* hex : {"0000000000000000000000000000000000000000000000000000000000000000",
                          "0100000000000000000000000000000000000000000000000000000000000000",
                          "0900000000000000000000000000000000000000000000000000000000000000",
                          "0900000000000000000000000000000000000000000000000000000000000080",
                          "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                          "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                          "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                          "0200000000000000000000000000000000000000000000000000000000000000",
                          "0500000000000000000000000000000000000000000000000000000000000000"})
    inputs.push_back(arrayFromHex<32>(hex));
  for (int i = 0; i < 200; ++i) inputs.push_back(rng.bytes<32>());
  for (const auto& u : inputs) {
    for (const bool sign : {false, true}) {
      const auto narrow = edwards::serial::fromMontgomery<FieldElement>(u, sign);
      const auto image = edwards::serial::fromMontgomery<Fe64>(u, sign);
      ASSERT_EQ(image.has_value(), narrow.has_value()) << toHex(u) << " sign " << sign;
      if (!image) continue;
      EXPECT_EQ(toHex(image->encoding), toHex(narrow->encoding)) << toHex(u) << " sign " << sign;
      const ExtendedPoint back = edwards::convert<FieldElement>(image->point);
      for (const auto& [a, b] : {std::pair{back.X, narrow->point.X}, {back.Y, narrow->point.Y},
                                 {back.Z, narrow->point.Z}, {back.T, narrow->point.T}})
        EXPECT_EQ(fe(a), fe(b)) << toHex(u) << " sign " << sign;
    }
  }
}

// The dispatch rule on a table of processors: the AMD and Hygon parts whose
// AVX2 units are half width lose the four lanes, ADX decides 4 x 64 against
// 5 x 51, and the vendor matters (an Intel family 0x17 would not be Zen).
struct ChoiceCase {
  const char* processor;
  cpu::Info info;
  edwards::Backend multiplication;
  edwards::Backend serial;
};
using cpu::Vendor;
using enum edwards::Backend;
const ChoiceCase choiceCases[] = {
    {"Zen 3 (EPYC 7xx3)", {Vendor::amd, 0x19, 0x01, true, true, true, true}, avx2, fe64},
    {"Zen 1", {Vendor::amd, 0x17, 0x01, true, true, true, true}, fe64, fe64},
    {"Zen+, last half-width model", {Vendor::amd, 0x17, 0x2f, true, true, true, true}, fe64, fe64},
    {"Zen 2, first full-width model", {Vendor::amd, 0x17, 0x30, true, true, true, true}, avx2, fe64},
    {"Hygon Dhyana", {Vendor::hygon, 0x18, 0x00, true, true, true, true}, fe64, fe64},
    {"Intel with family 0x17", {Vendor::intel, 0x17, 0x01, true, true, true, true}, avx2, fe64},
    {"Haswell: AVX2, no ADX", {Vendor::intel, 0x06, 0x3c, true, true, true, false}, avx2, fe51},
    {"Skylake", {Vendor::intel, 0x06, 0x55, true, true, true, true}, avx2, fe64},
    {"ADX but no OS support for YMM", {Vendor::intel, 0x06, 0x55, false, true, true, true}, fe64, fe64},
    {"BMI2 without ADX, no AVX2", {Vendor::amd, 0x15, 0x02, false, true, true, false}, fe51, fe51},
    {"ADX without BMI2", {Vendor::other, 0x06, 0x00, false, false, false, true}, fe51, fe51},
    {"none of them", {Vendor::other, 0x06, 0x0f, false, false, false, false}, fe51, fe51},
};

TEST(BackendChoice, RuleOnKnownProcessors) {
  for (const auto& c : choiceCases) {
    EXPECT_EQ(static_cast<edwards::Backend>(x86_64::chooseMultiplication(c.info)), c.multiplication)
        << c.processor;
    EXPECT_EQ(static_cast<edwards::Backend>(x86_64::chooseSerial(c.info)), c.serial) << c.processor;
  }
}

// On this processor the chosen backends are ones it can run.
TEST(BackendChoice, ChosenBackendsRunHere) {
  const auto runs = [](edwards::Backend b) {
    return b == fe51 || (b == fe64 && edwards::fe64::supported()) ||
           (b == avx2 && edwards::avx2::supported());
  };
  EXPECT_TRUE(runs(edwards::multiplicationBackend())) << backendName(edwards::multiplicationBackend());
  EXPECT_TRUE(runs(edwards::serialBackend())) << backendName(edwards::serialBackend());
  EXPECT_NE(edwards::serialBackend(), avx2);
}

}  // namespace
