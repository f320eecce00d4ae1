// Every backend profile this processor runs against the portable one: each
// entry must give the same point, hence the same encoding, for every input.
// Then the rule that picks a profile, on a table of processors, and the
// self-check that keeps a faulty one from being chosen.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <ucontext.h>
#endif

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "cpp/scalar_cases.hpp"
#include "cpp/support.hpp"
#include "dispatch/curve.hpp"
#include "dispatch/profiles.hpp"
#include "edwards25519/point.hpp"
#include "edwards25519/serial.hpp"
#include "scalar25519/scalar.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define C25519_FAKE_STACKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define C25519_FAKE_STACKS 1
#endif
#endif

namespace {

using namespace c25519;
using dispatch::Profile;
using edwards::Bytes32;
using edwards::ExtendedPoint;
using field::FieldElement;
using testing_support::arrayFromHex;
using testing_support::toHex;
using namespace testing_support::scalars;

std::string fe(const FieldElement& a) { return toHex(field::toBytes(a)); }

ExtendedPoint plus(const ExtendedPoint& p, const ExtendedPoint& q) {
  return edwards::toExtended(p + edwards::toCached(q));
}
ExtendedPoint twice(const ExtendedPoint& p) {
  return edwards::toExtended(edwards::doubled(edwards::toProjective(p)));
}
bool isIdentity(const ExtendedPoint& p) { return edwards::sameVartime(p, edwards::identity()); }

const Profile& portable() { return dispatch::portableProfile(); }

class EveryProfile : public ::testing::TestWithParam<const Profile*> {
 protected:
  const Profile& profile() const { return *GetParam(); }

  // Same encoding as the portable result, and extended coordinates that
  // agree (X Y = Z T), since callers go on computing with them.
  static void expectSame(const ExtendedPoint& vector, const ExtendedPoint& portable,
                         const std::string& what) {
    EXPECT_EQ(toHex(edwards::encode(vector)), toHex(edwards::encode(portable))) << what;
    EXPECT_EQ(fe(field::mul(vector.X, vector.Y)), fe(field::mul(vector.Z, vector.T))) << what;
  }
};

TEST_P(EveryProfile, FixedBaseMatchesPortable) {
  testing_support::SplitMix64 rng(11);
  std::vector<Bytes32> scalars = edgeScalars();
  // mulBase also takes 255-bit values: clamped secret keys and the extremes.
  scalars.push_back(allOnes(255));
  scalars.push_back(power(254));
  scalars.push_back(
      arrayFromHex<32>("f8ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"));
  for (const auto& s : randomScalars(rng, 150)) scalars.push_back(s);
  for (int i = 0; i < 50; ++i) {
    Bytes32 s = rng.bytes<32>();
    s[0] &= 0xf8;
    s[31] = static_cast<std::uint8_t>((s[31] & 0x7f) | 0x40);
    scalars.push_back(s);
  }
  for (const auto& s : scalars) expectSame(profile().mulBase(s), portable().mulBase(s), toHex(s));
  // The pair of signing, on neighbouring scalars and on one scalar twice.
  for (std::size_t i = 0; i < scalars.size(); ++i) {
    const Bytes32& k = scalars[i];
    const Bytes32& r = scalars[(i + 1) % scalars.size()];
    const auto [kB, rB] = profile().mulBasePair(k, r);
    expectSame(kB, portable().mulBase(k), "pair, first: " + toHex(k));
    expectSame(rB, portable().mulBase(r), "pair, second: " + toHex(r));
    const auto [k1, k2] = profile().mulBasePair(k, k);
    EXPECT_EQ(toHex(edwards::encode(k1)), toHex(edwards::encode(k2))) << toHex(k);
  }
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
    const ExtendedPoint mixed = plus(*p, portable().mulBase(randomReduced(rng)));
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

// Test names from profile names ("avx2+fe64" becomes "avx2_fe64").
std::string testName(const ::testing::TestParamInfo<const Profile*>& info) {
  std::string name(info.param->name);
  for (char& c : name)
    if (c == '+') c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Supported, EveryProfile,
                         ::testing::ValuesIn(dispatch::supportedProfiles()), testName);

// Guards the list above: each point has exactly its stated order.
TEST(ProfileInputs, SmallOrderPointsHaveTheirOrder) {
  for (const auto& [hex, order] : smallOrderPoints) {
    const auto p = edwards::decode(arrayFromHex<32>(hex));
    ASSERT_TRUE(p.has_value()) << hex;
    ExtendedPoint q = *p;
    unsigned n = 1;
    for (; !isIdentity(q) && n <= 8; n *= 2) q = twice(q);
    EXPECT_EQ(n, order) << hex;
  }
}

TEST_P(EveryProfile, DoubleScalarMatchesPortableOnEdgeCases) {
  testing_support::SplitMix64 rng(13);
  const auto scalars = edgeScalars();
  for (const auto& [name, p] : testPoints()) {
    for (const auto& a : scalars) {
      const Bytes32 b = scalars[rng.next() % scalars.size()];
      expectSame(profile().doubleMulVartime(a, p, b), portable().doubleMulVartime(a, p, b),
                 name + " a=" + toHex(a) + " b=" + toHex(b));
      expectSame(profile().doubleMulVartime(b, p, a), portable().doubleMulVartime(b, p, a),
                 name + " a=" + toHex(b) + " b=" + toHex(a));
    }
  }
}

TEST_P(EveryProfile, DoubleScalarMatchesPortableOnRandomInputs) {
  testing_support::SplitMix64 rng(14);
  const auto as = randomScalars(rng, 200);
  const auto bs = randomScalars(rng, 200);
  const auto points = testPoints();
  for (std::size_t i = 0; i < as.size(); ++i) {
    // Mostly fresh points of the prime-order group, now and then a listed one.
    const ExtendedPoint p =
        i % 4 == 0 ? points[i / 4 % points.size()].second : portable().mulBase(randomReduced(rng));
    expectSame(profile().doubleMulVartime(as[i], p, bs[i]),
               portable().doubleMulVartime(as[i], p, bs[i]), std::to_string(i));
  }
}

// The serial entries against the portable ones, on the points of the tests
// above and on every kind of decoding input (valid, no square root, y >= p,
// x = 0 with the sign bit, random bytes).
TEST_P(EveryProfile, EncodingsMatchPortable) {
  const auto points = testPoints();
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& [name, p] = points[i];
    const auto& q = points[(i + 3) % points.size()].second;
    EXPECT_EQ(toHex(profile().encode(p)), toHex(edwards::serial::encode(p))) << name;
    EXPECT_EQ(toHex(profile().encodeVartime(p)), toHex(edwards::serial::encode(p))) << name;
    const auto both = profile().encodeBoth(p, q);
    const auto both51 = edwards::serial::encodeBoth(p, q);
    EXPECT_EQ(toHex(both[0]), toHex(both51[0])) << name;
    EXPECT_EQ(toHex(both[1]), toHex(both51[1])) << name;
  }
}

// Decoding inputs of every kind: small-order points, x = 0 with the sign
// bit, y = p, y >= p, no square root, random bytes, valid encodings.
std::vector<Bytes32> decodingInputs(testing_support::SplitMix64& rng, int random, int valid) {
  std::vector<Bytes32> inputs;
  for (const auto& [hex, order] : smallOrderPoints) inputs.push_back(arrayFromHex<32>(hex));
  inputs.push_back(
      arrayFromHex<32>("0100000000000000000000000000000000000000000000000000000000000080"));
  inputs.push_back(
      arrayFromHex<32>("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"));
  inputs.push_back(
      arrayFromHex<32>("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"));
  inputs.push_back(
      arrayFromHex<32>("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"));
  inputs.push_back(
      arrayFromHex<32>("0200000000000000000000000000000000000000000000000000000000000000"));
  for (int i = 0; i < random; ++i) inputs.push_back(rng.bytes<32>());
  for (int i = 0; i < valid; ++i)
    inputs.push_back(edwards::encode(portable().mulBase(randomReduced(rng))));
  return inputs;
}

TEST_P(EveryProfile, DecodingMatchesPortable) {
  testing_support::SplitMix64 rng(15);
  const std::vector<Bytes32> inputs = decodingInputs(rng, 200, 50);
  for (const auto& s : inputs) {
    const auto narrow = edwards::serial::decode<FieldElement>(s);
    const auto p = profile().decode(s);
    ASSERT_EQ(p.has_value(), narrow.has_value()) << toHex(s);
    if (!p) continue;
    const ExtendedPoint& back = *p;
    for (const auto& [a, b] : {std::pair{back.X, narrow->X},
                               {back.Y, narrow->Y},
                               {back.Z, narrow->Z},
                               {back.T, narrow->T}})
      EXPECT_EQ(fe(a), fe(b)) << toHex(s);
  }
}

// The map from a Montgomery u against the portable one, for both sign bits: u = 0
// (the point of order 2), 1 and 9, p - 1 (no image), p and p + 1 (0 and 1
// again), bit 255 set, twist points and random bytes.
std::vector<Bytes32> montgomeryInputs(testing_support::SplitMix64& rng, int random) {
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
  for (int i = 0; i < random; ++i) inputs.push_back(rng.bytes<32>());
  return inputs;
}

// The key's image against the portable map: presence, encoding, coordinates.
void expectSameImage(const std::optional<edwards::EncodedPoint<FieldElement>>& image,
                     const std::optional<edwards::EncodedPoint<FieldElement>>& narrow,
                     const std::string& what) {
  ASSERT_EQ(image.has_value(), narrow.has_value()) << what;
  if (!image) return;
  EXPECT_EQ(toHex(image->encoding), toHex(narrow->encoding)) << what;
  const ExtendedPoint& back = image->point;
  for (const auto& [a, b] : {std::pair{back.X, narrow->point.X},
                             {back.Y, narrow->point.Y},
                             {back.Z, narrow->point.Z},
                             {back.T, narrow->point.T}})
    EXPECT_EQ(fe(a), fe(b)) << what;
}

TEST_P(EveryProfile, MontgomeryMapMatchesPortable) {
  testing_support::SplitMix64 rng(16);
  const std::vector<Bytes32> inputs = montgomeryInputs(rng, 200);
  for (const auto& u : inputs) {
    for (const bool sign : {false, true}) {
      const auto narrow = edwards::serial::fromMontgomery<FieldElement>(u, sign);
      const auto image = profile().fromMontgomery(u, sign);
      ASSERT_EQ(image.has_value(), narrow.has_value()) << toHex(u) << " sign " << sign;
      if (!image) continue;
      EXPECT_EQ(toHex(image->encoding), toHex(narrow->encoding)) << toHex(u) << " sign " << sign;
      const ExtendedPoint& back = image->point;
      for (const auto& [a, b] : {std::pair{back.X, narrow->point.X},
                                 {back.Y, narrow->point.Y},
                                 {back.Z, narrow->point.Z},
                                 {back.T, narrow->point.T}})
        EXPECT_EQ(fe(a), fe(b)) << toHex(u) << " sign " << sign;
    }
  }
}

// The key map and R's decoding made together give what the two give apart
// on the portable profile, for every pairing of the two kinds of input: the
// key's special values (0, p - 1, twist points) with valid and invalid R, so
// that neither answer leaks into the other.
TEST_P(EveryProfile, KeyMapWithDecodingMatchesApart) {
  testing_support::SplitMix64 rng(18);
  const std::vector<Bytes32> keys = montgomeryInputs(rng, 24);
  const std::vector<Bytes32> commitments = decodingInputs(rng, 12, 12);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = 0; j < commitments.size(); ++j) {
      const Bytes32& u = keys[i];
      const Bytes32& r = commitments[j];
      const bool sign = ((i + j) & 1) != 0;
      const std::string what = toHex(u) + " sign " + std::to_string(sign) + " R " + toHex(r);
      const auto both = profile().fromMontgomeryAndDecode(u, sign, r);
      expectSameImage(both.key, portable().fromMontgomery(u, sign), what);
      const auto point = portable().decode(r);
      ASSERT_EQ(both.commitment.has_value(), point.has_value()) << what;
      if (!point) continue;
      for (const auto& [a, b] : {std::pair{both.commitment->X, point->X},
                                 {both.commitment->Y, point->Y},
                                 {both.commitment->Z, point->Z},
                                 {both.commitment->T, point->T}})
        EXPECT_EQ(fe(a), fe(b)) << what;
    }
  }
}

// The rule on a table of processors: the AMD and Hygon parts whose AVX2
// units are half width lose the four lanes, ADX decides 4 x 64 against
// 5 x 51, AVX-512 IFMA is taken wherever it runs, and the vendor matters
// (an Intel family 0x17 would not be Zen).
#if defined(__x86_64__)
struct ChoiceCase {
  const char* processor;
  cpu::Info info;
  const char* profile;
  const char* whenItFails;  // the choice when that row fails its self-check
};
using cpu::Vendor;
const ChoiceCase choiceCases[] = {
    {"Zen 3 (EPYC 7xx3)",
     {Vendor::amd, 0x19, 0x01, true, true, true, true},
     "avx2+fe64",
     "avx2+fe51"},
    {"Zen 1", {Vendor::amd, 0x17, 0x01, true, true, true, true}, "fe64", "portable"},
    {"Zen+, last half-width model",
     {Vendor::amd, 0x17, 0x2f, true, true, true, true},
     "fe64",
     "portable"},
    {"Zen 2, first full-width model",
     {Vendor::amd, 0x17, 0x30, true, true, true, true},
     "avx2+fe64",
     "avx2+fe51"},
    {"Hygon Dhyana", {Vendor::hygon, 0x18, 0x00, true, true, true, true}, "fe64", "portable"},
    {"Intel with family 0x17",
     {Vendor::intel, 0x17, 0x01, true, true, true, true},
     "avx2+fe64",
     "avx2+fe51"},
    {"Haswell: AVX2, no ADX",
     {Vendor::intel, 0x06, 0x3c, true, true, true, false},
     "avx2+fe51",
     "portable"},
    {"Skylake", {Vendor::intel, 0x06, 0x55, true, true, true, true}, "avx2+fe64", "avx2+fe51"},
    {"Zen 5 with AVX-512 IFMA",
     {Vendor::amd, 0x1a, 0x02, true, true, true, true, true, true},
     "ifma+fe64",
     "avx2+fe64"},
    {"Zen 4 with AVX-512 IFMA",
     {Vendor::amd, 0x19, 0x11, true, true, true, true, true, true},
     "ifma+fe64",
     "avx2+fe64"},
    {"Ice Lake server",
     {Vendor::intel, 0x06, 0x6a, true, true, true, true, true, true},
     "ifma+fe64",
     "avx2+fe64"},
    {"Skylake server: AVX-512 without IFMA",
     {Vendor::intel, 0x06, 0x55, true, true, true, true, true, false},
     "avx2+fe64",
     "avx2+fe51"},
    {"ADX but no OS support for YMM",
     {Vendor::intel, 0x06, 0x55, false, true, true, true},
     "fe64",
     "portable"},
    {"BMI2 without ADX, no AVX2",
     {Vendor::amd, 0x15, 0x02, false, true, true, false},
     "portable",
     "portable"},
    {"ADX without BMI2",
     {Vendor::other, 0x06, 0x00, false, false, false, true},
     "portable",
     "portable"},
    {"none of them",
     {Vendor::other, 0x06, 0x0f, false, false, false, false},
     "portable",
     "portable"},
};

TEST(ProfileChoice, RuleOnKnownProcessors) {
  for (const auto& c : choiceCases) {
    const Profile& p = dispatch::preferred(dispatch::profiles(), c.info);
    EXPECT_EQ(p.name, c.profile) << c.processor;
    // What the rule prefers, the processor runs.
    EXPECT_TRUE(cpu::runs(c.info, p.needs)) << c.processor;
  }
}

std::array<ExtendedPoint, 2> wrongMulBasePair(const Bytes32& k, const Bytes32& r) noexcept;

// The whole choice, self-check included, on the same processors: over rows
// named and gated like the table's but made of the portable entries (so that
// they run on any machine), the preferred row is chosen; with that row's
// signing multiplications wrong, the choice falls to the next row that the
// processor is worth choosing and that passes, the portable one last.
TEST(ProfileChoice, ChoiceWithTheSelfCheckOnKnownProcessors) {
  std::vector<Profile> rows;
  for (const Profile& p : dispatch::profiles()) {
    Profile row = portable();
    row.name = p.name;
    row.needs = p.needs;
    rows.push_back(row);
  }
  for (const auto& c : choiceCases) {
    EXPECT_EQ(dispatch::choose(rows, c.info).name, c.profile) << c.processor;
    std::vector<Profile> faulty = rows;
    for (Profile& row : faulty)
      if (row.name == c.profile && row.name != "portable") row.mulBasePair = wrongMulBasePair;
    EXPECT_EQ(dispatch::choose(faulty, c.info).name, c.whenItFails) << c.processor;
  }
}
#endif

// Every row of the table is complete and named once, so that a new row
// cannot leave an entry out.
TEST(ProfileTable, EveryRowHasEveryEntry) {
  for (const Profile& p : dispatch::profiles()) {
    EXPECT_FALSE(p.name.empty());
    EXPECT_EQ(dispatch::findProfile(p.name), &p) << p.name;
    EXPECT_TRUE(p.mulBase && p.mulBasePair && p.doubleMulVartime && p.quadMulVartime) << p.name;
    EXPECT_TRUE(p.encode && p.encodeBoth && p.encodeVartime && p.decode && p.fromMontgomery &&
                p.fromMontgomeryAndDecode)
        << p.name;
  }
}

// Wherever nothing beyond the baseline runs, the portable profile.
TEST(ProfileChoice, PortableWithoutFeatures) {
  EXPECT_EQ(dispatch::preferred(dispatch::profiles(), cpu::Info{}).name, "portable");
  EXPECT_EQ(&dispatch::choose(dispatch::profiles(), cpu::Info{}), &portable());
  EXPECT_EQ(dispatch::profiles().back().name, "portable");
}

// The chosen profile runs here, is one of the supported ones, passes the
// self-check, and is the entry points' profile.
TEST(ProfileChoice, ChosenRunsHere) {
  const Profile& chosen = dispatch::chosen();
  EXPECT_TRUE(chosen.supported()) << chosen.name;
  const auto supported = dispatch::supportedProfiles();
  EXPECT_NE(std::find(supported.begin(), supported.end(), &chosen), supported.end()) << chosen.name;
  EXPECT_EQ(&chosen, &dispatch::choose(dispatch::profiles(), cpu::info())) << chosen.name;
  EXPECT_TRUE(dispatch::selfCheck(chosen).passed()) << chosen.name;
  EXPECT_EQ(supported.back(), &portable());
  EXPECT_EQ(dispatch::findProfile(chosen.name), &chosen);
  EXPECT_EQ(dispatch::findProfile("no such profile"), nullptr);
}

// Profiles with one wrong entry each, for the self-check: the portable
// entries, but one answer off, always or now and then, in a way an encoding
// shows or does not (a wrong T), by a point of small order, or a table entry
// off by one bit or not in its canonical form.
ExtendedPoint wrongMulBase(const Bytes32& s) noexcept {
  return plus(portable().mulBase(s), edwards::basePoint());
}
// Off for one scalar in 32.
ExtendedPoint rarelyWrongMulBase(const Bytes32& s) noexcept {
  return s[3] < 8 ? wrongMulBase(s) : portable().mulBase(s);
}
std::array<ExtendedPoint, 2> wrongMulBasePair(const Bytes32& k, const Bytes32& r) noexcept {
  return {portable().mulBase(k), plus(portable().mulBase(r), edwards::basePoint())};
}
std::array<ExtendedPoint, 2> swappedMulBasePair(const Bytes32& k, const Bytes32& r) noexcept {
  return {portable().mulBase(r), portable().mulBase(k)};
}
// [k]B with T negated: its encoding is right.
std::array<ExtendedPoint, 2> wrongTMulBasePair(const Bytes32& k, const Bytes32& r) noexcept {
  ExtendedPoint kB = portable().mulBase(k);
  kB.T = field::negate(kB.T);
  return {kB, portable().mulBase(r)};
}
ExtendedPoint wrongDoubleMul(const Bytes32& a, const ExtendedPoint& p, const Bytes32& b) noexcept {
  return plus(portable().doubleMulVartime(a, p, b), edwards::basePoint());
}
// (-x, -y), the right point plus the point of order 2, every time.
ExtendedPoint torsionDoubleMul(const Bytes32& a, const ExtendedPoint& p,
                               const Bytes32& b) noexcept {
  ExtendedPoint r = portable().doubleMulVartime(a, p, b);
  r.X = field::negate(r.X);
  r.Y = field::negate(r.Y);
  return r;
}
ExtendedPoint wrongQuadMul(const edwards::QuadScalars& s, const ExtendedPoint& p,
                           const ExtendedPoint& q) noexcept {
  return edwards::negate(portable().quadMulVartime(s, p, q));
}
// Off for one call in 16.
ExtendedPoint rarelyWrongQuadMul(const edwards::QuadScalars& s, const ExtendedPoint& p,
                                 const ExtendedPoint& q) noexcept {
  const ExtendedPoint r = portable().quadMulVartime(s, p, q);
  return s.b1[2] < 16 ? plus(r, edwards::basePoint()) : r;
}
Bytes32 wrongEncode(const ExtendedPoint& p) noexcept {
  Bytes32 e = portable().encode(p);
  e[0] ^= 1;
  return e;
}
std::array<Bytes32, 2> wrongEncodeBoth(const ExtendedPoint& p, const ExtendedPoint& q) noexcept {
  return {portable().encode(p), wrongEncode(q)};
}
Bytes32 wrongEncodeVartime(const ExtendedPoint& p) noexcept {
  Bytes32 e = portable().encodeVartime(p);
  e[31] ^= 0x80;
  return e;
}
// The other x.
std::optional<ExtendedPoint> wrongDecode(const Bytes32& s) noexcept {
  const auto p = portable().decode(s);
  if (!p || s[1] > 0x40) return p;
  return edwards::negate(*p);
}
std::optional<edwards::EncodedPoint<FieldElement>> wrongFromMontgomery(const Bytes32& u,
                                                                       bool signBit) noexcept {
  return portable().fromMontgomery(u, !signBit);
}
edwards::KeyAndCommitment<FieldElement> wrongKeyAndCommitment(const Bytes32& u, bool signBit,
                                                              const Bytes32& r) noexcept {
  auto both = portable().fromMontgomeryAndDecode(u, signBit, r);
  if (both.commitment) both.commitment = plus(*both.commitment, edwards::basePoint());
  return both;
}
// Right answers in another representation: scaled by a factor, with limbs
// above 2^51. These must pass.
ExtendedPoint rescaled(const ExtendedPoint& p) {
  const FieldElement lambda{{12345, 0, 777, 0, 1}};
  const FieldElement top{{(std::uint64_t{1} << 51) - 19, (std::uint64_t{1} << 51) - 1,
                          (std::uint64_t{1} << 51) - 1, (std::uint64_t{1} << 51) - 1,
                          (std::uint64_t{1} << 51) - 1}};
  const auto scale = [&](const FieldElement& a) { return field::add(field::mul(a, lambda), top); };
  return {scale(p.X), scale(p.Y), scale(p.Z), scale(p.T)};
}
ExtendedPoint rescaledMulBase(const Bytes32& s) noexcept { return rescaled(portable().mulBase(s)); }
ExtendedPoint rescaledQuadMul(const edwards::QuadScalars& s, const ExtendedPoint& p,
                              const ExtendedPoint& q) noexcept {
  return rescaled(portable().quadMulVartime(s, p, q));
}

// Table readers: the portable tables with one entry changed.
std::optional<edwards::AffineNielsPoint> flippedFixedBaseEntry(edwards::BaseTable table,
                                                               std::size_t i) noexcept {
  auto e = portable().tables.entry(table, i);
  if (e && table == edwards::BaseTable::fixedBase && i == 77) e->xy2d.v[2] ^= 1u << 9;
  return e;
}
std::optional<edwards::AffineNielsPoint> negatedMultiple(edwards::BaseTable table,
                                                         std::size_t i) noexcept {
  auto e = portable().tables.entry(table, i);
  if (e && table == edwards::BaseTable::multiples && i == 5) std::swap(e->yPlusX, e->yMinusX);
  return e;
}
std::optional<edwards::AffineNielsPoint> nonCanonicalHighEntry(edwards::BaseTable table,
                                                               std::size_t i) noexcept {
  if (table == edwards::BaseTable::multiplesHigh && i == 63) return std::nullopt;
  return portable().tables.entry(table, i);
}
#if defined(__x86_64__)
// The AVX2 lanes' radix-32 rows, which the check holds against the group
// law, with one entry changed.
std::optional<edwards::AffineNielsPoint> flippedRadix32Entry(edwards::BaseTable table,
                                                             std::size_t i) noexcept {
  auto e = dispatch::findProfile("avx2+fe64")->tables.entry(table, i);
  if (e && table == edwards::BaseTable::fixedBase && i == 300) e->yPlusX.v[0] ^= 1;
  return e;
}
#endif

struct Faulty {
  Profile profile;
  dispatch::Part part;  // where the self-check must see it
};

std::vector<Faulty> faultyProfiles() {
  using dispatch::Part;
  std::vector<Faulty> out;
  const auto variant = [&](const char* name, Part part, auto change) {
    Profile p = portable();
    p.name = name;
    change(p);
    out.push_back({p, part});
  };
  variant("wrong mulBase", Part::mulBase, [](Profile& p) { p.mulBase = wrongMulBase; });
  variant("mulBase wrong for one scalar in 32", Part::mulBase,
          [](Profile& p) { p.mulBase = rarelyWrongMulBase; });
  variant("wrong mulBasePair", Part::mulBasePair,
          [](Profile& p) { p.mulBasePair = wrongMulBasePair; });
  variant("mulBasePair with its halves swapped", Part::mulBasePair,
          [](Profile& p) { p.mulBasePair = swappedMulBasePair; });
  variant("mulBasePair with a wrong T", Part::mulBasePair,
          [](Profile& p) { p.mulBasePair = wrongTMulBasePair; });
  variant("wrong doubleMulVartime", Part::doubleMulVartime,
          [](Profile& p) { p.doubleMulVartime = wrongDoubleMul; });
  variant("doubleMulVartime off by the point of order 2", Part::doubleMulVartime,
          [](Profile& p) { p.doubleMulVartime = torsionDoubleMul; });
  variant("wrong quadMulVartime", Part::quadMulVartime,
          [](Profile& p) { p.quadMulVartime = wrongQuadMul; });
  variant("quadMulVartime wrong for one call in 16", Part::quadMulVartime,
          [](Profile& p) { p.quadMulVartime = rarelyWrongQuadMul; });
  variant("wrong encode", Part::encode, [](Profile& p) { p.encode = wrongEncode; });
  variant("wrong encodeBoth", Part::encodeBoth, [](Profile& p) { p.encodeBoth = wrongEncodeBoth; });
  variant("wrong encodeVartime", Part::encodeVartime,
          [](Profile& p) { p.encodeVartime = wrongEncodeVartime; });
  variant("decode with the other x for some bytes", Part::decode,
          [](Profile& p) { p.decode = wrongDecode; });
  variant("fromMontgomery with the other sign", Part::fromMontgomery,
          [](Profile& p) { p.fromMontgomery = wrongFromMontgomery; });
  variant("fromMontgomeryAndDecode with a wrong R", Part::fromMontgomeryAndDecode,
          [](Profile& p) { p.fromMontgomeryAndDecode = wrongKeyAndCommitment; });
  variant("a fixed-base entry with a flipped bit", Part::fixedBaseTable,
          [](Profile& p) { p.tables.entry = flippedFixedBaseEntry; });
  variant("an odd multiple of B negated", Part::multiplesTable,
          [](Profile& p) { p.tables.entry = negatedMultiple; });
  variant("an odd multiple of [2^128]B not canonical", Part::multiplesHighTable,
          [](Profile& p) { p.tables.entry = nonCanonicalHighEntry; });
#if defined(__x86_64__)
  variant("a radix-32 entry with a flipped bit", Part::fixedBaseTable, [](Profile& p) {
    p.tables = {edwards::radix32Shape, flippedRadix32Entry};
  });
#endif
  return out;
}

// A profile that gives a wrong answer is passed over for the next one in
// the order; the next one here is a copy of the portable profile. The
// self-check names the part that is wrong.
TEST(ProfileChoice, SelfCheckPassesOverAFaultyProfile) {
  for (const auto& [faulty, part] : faultyProfiles()) {
    const dispatch::SelfCheck result = dispatch::selfCheck(faulty);
    EXPECT_FALSE(result.passed()) << faulty.name;
    EXPECT_TRUE(result.failedAt(part)) << faulty.name << ": " << dispatch::partName(part);
    Profile sound = portable();
    sound.name = "sound";
    const std::vector<Profile> rows = {faulty, sound, portable()};
    EXPECT_EQ(dispatch::preferred(rows, cpu::Info{}).name, faulty.name);
    EXPECT_EQ(dispatch::choose(rows, cpu::Info{}).name, "sound") << faulty.name;
    // With every row faulty, the portable profile itself.
    const std::vector<Profile> allFaulty = {faulty, faulty};
    EXPECT_EQ(&dispatch::choose(allFaulty, cpu::Info{}), &portable()) << faulty.name;
  }
}

// Every profile this processor runs passes, and so do right answers in
// another representation of the points.
TEST(ProfileChoice, SelfCheckPassesSoundProfiles) {
  for (const Profile* p : dispatch::supportedProfiles()) {
    const dispatch::SelfCheck result = dispatch::selfCheck(*p);
    EXPECT_TRUE(result.passed()) << p->name << ": failed bits " << result.failed;
  }
  Profile rescaledAnswers = portable();
  rescaledAnswers.mulBase = rescaledMulBase;
  rescaledAnswers.quadMulVartime = rescaledQuadMul;
  EXPECT_TRUE(dispatch::selfCheck(rescaledAnswers).passed());
}

// The parts have names of their own.
TEST(ProfileChoice, PartNames) {
  std::vector<std::string_view> names;
  for (std::size_t k = 0; k < dispatch::partCount; ++k)
    names.push_back(dispatch::partName(static_cast<dispatch::Part>(k)));
  EXPECT_EQ(names.front(), "mulBase");
  EXPECT_EQ(names.back(), "multiplesHigh table");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

// --- the stack of the first selection ------------------------------------------

// The selection runs on a stack of our own (ucontext, which Windows lacks),
// painted beforehand, so that what it wrote there can be read back
// afterwards.
#if !defined(_WIN32)
constexpr std::size_t selectionTestStack = 1024 * 1024;
constexpr std::uint8_t paint = 0xa5;
void (*stackJob)() = nullptr;
ucontext_t callerContext, jobContext;
void runStackJob() { stackJob(); }

std::vector<std::uint8_t> runOnPaintedStack(void (*job)()) {
  std::vector<std::uint8_t> stack(selectionTestStack, paint);
  stackJob = job;
  EXPECT_EQ(getcontext(&jobContext), 0);
  jobContext.uc_stack.ss_sp = stack.data();
  jobContext.uc_stack.ss_size = stack.size();
  jobContext.uc_link = &callerContext;
  makecontext(&jobContext, runStackJob, 0);
  EXPECT_EQ(swapcontext(&callerContext, &jobContext), 0);
  return stack;
}

// Bytes from the top of the stack down to the deepest one that `kept` says
// was written (and not left as painted or cleared).
template <typename Kept>
std::size_t depth(const std::vector<std::uint8_t>& stack, Kept kept) {
  const auto deepest = std::find_if(stack.begin(), stack.end(), kept);
  return static_cast<std::size_t>(stack.end() - deepest);
}

const Profile* jobChoice = nullptr;
void chooseJob() { jobChoice = &dispatch::choose(dispatch::profiles(), cpu::info()); }
void chooseAndClearJob() {
  jobChoice = &dispatch::chooseAndClear(dispatch::profiles(), cpu::info());
}

// The selection's frames (the self-check's, which hold only public values)
// lie deeper than the region a signature clears, within the bound of this
// build; chooseAndClear, what chosen() runs, leaves nothing but zeros below
// its own frame, however deep the check went: the first signature, inside
// which the selection is made, leaves no more on the stack than any other.
TEST(SelectionStack, TheSelectionClearsWhatItUsed) {
#ifdef C25519_FAKE_STACKS
  GTEST_SKIP() << "AddressSanitizer moves locals to fake stacks";
#endif
  const auto written = [](std::uint8_t b) { return b != paint; };
  const std::vector<std::uint8_t> check = runOnPaintedStack(chooseJob);
  EXPECT_EQ(jobChoice, &dispatch::chosen());
  const std::size_t used = depth(check, written);
  std::printf("the selection used %zu bytes of stack; it clears %zu\n", used,
              dispatch::selectionStackClearBytes);
  EXPECT_LE(used, dispatch::selectionStackClearBytes);
  const std::vector<std::uint8_t> cleared = runOnPaintedStack(chooseAndClearJob);
  EXPECT_EQ(jobChoice, &dispatch::chosen());
  // Where the check's frames were, zeros, but for the top kilobyte: the
  // frames of chooseAndClear and of this test's entry. (Below the cleared
  // region, the frame of the memset that cleared it.)
  constexpr std::size_t top = 1024;
  ASSERT_GT(used, top);
  EXPECT_TRUE(std::all_of(cleared.end() - static_cast<std::ptrdiff_t>(used),
                          cleared.end() - static_cast<std::ptrdiff_t>(top),
                          [](std::uint8_t b) { return b == 0; }));
  // The control: without the clearing, the check's frames are there.
  EXPECT_FALSE(std::all_of(check.end() - static_cast<std::ptrdiff_t>(used),
                           check.end() - static_cast<std::ptrdiff_t>(top),
                           [](std::uint8_t b) { return b == 0; }));
}
#endif  // !defined(_WIN32)

// A row that needs what the processor lacks is neither preferred nor
// chosen, however sound.
TEST(ProfileChoice, RowsNeedingMissingFeaturesAreSkipped) {
  Profile vector = portable();
  vector.name = "needs avx2";
  vector.needs = {.avx2 = true};
  Profile sound = portable();
  sound.name = "sound";
  const std::vector<Profile> rows = {vector, sound};
  EXPECT_EQ(dispatch::choose(rows, cpu::Info{}).name, "sound");
  cpu::Info avx2;
  avx2.avx2 = true;
  EXPECT_EQ(dispatch::choose(rows, avx2).name, "needs avx2");
  cpu::Info zen1 = avx2;
  zen1.vendor = cpu::Vendor::amd;
  zen1.family = 0x17;
  EXPECT_EQ(dispatch::choose(rows, zen1).name, "sound");
}

}  // namespace
