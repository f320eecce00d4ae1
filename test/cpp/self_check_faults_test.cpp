// The self-check of the first selection against faults planted in the IFMA
// backend, one fault per program (ifma_faults.hpp lists them; CMakeLists.txt
// links this file into one program for each, beside the faulty code). Each
// program shows that
//   * the fault is live: the faulty code gives a wrong product for some
//     input;
//   * the earlier, smaller check (fixed-base, pair and double-scalar
//     products on two constants, kept here as it was) let it through;
//   * the self-check rejects the row, at the part where the fault sits:
//     the stand-in build on every x86-64 processor, the AVX-512 build where
//     the processor runs it;
//   * the choice passes the row over for the next one, and signing and
//     verification through the scheme then give the right signatures, held
//     against the big-integer model.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cpp/ifma_faults.hpp"
#include "cpp/support.hpp"
#include "dispatch/profiles.hpp"
#include "edwards25519/point.hpp"
#include "edwards25519/recoding.hpp"
#include "model/ed25519_model.hpp"
#include "scheme/sign.hpp"
#include "scheme/verify.hpp"
#include "x86_64/ifma/entries.hpp"

namespace {

using namespace c25519;
using dispatch::Part;
using dispatch::Profile;
using edwards::Bytes32;
using edwards::ExtendedPoint;
using testing_support::SplitMix64;
using testing_support::toHex;

using ifma_faults::Fault;

const char* faultName() {
  switch (ifma_faults::planted) {
    case Fault::fixedBaseEntry: return "a flipped bit in an IFMA fixed-base table entry";
    case Fault::highEntry: return "a flipped bit in the IFMA table of [2^128]B";
    case Fault::madd51: return "eight-lane multiply-adds reading 51 bits of their first operand";
  }
  return "";
}

// Where the self-check must see the fault.
Part faultyPart() {
  switch (ifma_faults::planted) {
    case Fault::fixedBaseEntry: return Part::fixedBaseTable;
    case Fault::highEntry: return Part::multiplesHighTable;
    case Fault::madd51: return Part::quadMulVartime;
  }
  return Part::mulBase;
}

const Profile& portable() { return dispatch::portableProfile(); }

const Profile& nativeRow() { return *dispatch::findProfile("ifma+fe64"); }

// The row with the stand-in build's multiplications, which runs anywhere.
Profile standinRow() {
  Profile p = nativeRow();
  p.name = "ifma+fe64 over the stand-ins";
  p.needs = {};
  p.mulBase = edwards::ifma_standin::mulBase;
  p.mulBasePair = edwards::ifma_standin::mulBasePair;
  p.doubleMulVartime = edwards::ifma_standin::doubleMulVartime;
  p.quadMulVartime = edwards::ifma_standin::quadMulVartime;
  return p;
}

bool sameEncoding(const ExtendedPoint& p, const ExtendedPoint& q) {
  return portable().encode(p) == portable().encode(q);
}

std::string failedParts(const dispatch::SelfCheck& result) {
  std::string out;
  for (std::size_t k = 0; k < dispatch::partCount; ++k) {
    const auto part = static_cast<Part>(k);
    if (!result.failedAt(part)) continue;
    if (!out.empty()) out += ", ";
    out += dispatch::partName(part);
  }
  return out.empty() ? "none" : out;
}

// Inputs on which the fault changes the answer, and whether it did.
bool faultChangesAProduct(const Profile& row) {
  switch (ifma_faults::planted) {
    case Fault::fixedBaseEntry: {
      // 7 * 16^10: the one digit 7 at position 10, which reads row 5, entry 6.
      Bytes32 s{};
      s[5] = 0x07;
      const auto [k, r] = row.mulBasePair(s, s);
      return !sameEncoding(row.mulBase(s), portable().mulBase(s)) &&
             !sameEncoding(k, portable().mulBase(s)) && !sameEncoding(r, portable().mulBase(s));
    }
    case Fault::highEntry: {
      // [43 + 2^9]([2^128]B): the width-8 digit 43 of b1 reads entry 21, and
      // adds it to a sum other than the neutral point (whose T of 0 would not
      // read the entry's 2d x y, where the bit lies).
      edwards::QuadScalars s{};
      s.b1[0] = 43;
      s.b1[1] = 2;
      const ExtendedPoint p = edwards::basePoint();
      return !sameEncoding(row.quadMulVartime(s, p, p), portable().quadMulVartime(s, p, p));
    }
    case Fault::madd51: {
      // Four-scalar products on inputs of the signature check's sizes.
      SplitMix64 rng(24);
      int wrong = 0;
      for (int i = 0; i < 4; ++i) {
        edwards::QuadScalars s{};
        for (Bytes32* x : {&s.b0, &s.b1, &s.a, &s.r})
          for (std::size_t j = 0; j < 16; ++j) (*x)[j] = static_cast<std::uint8_t>(rng.next());
        Bytes32 t = rng.bytes<32>(), u = rng.bytes<32>();
        t[31] &= 0x0f;
        u[31] &= 0x0f;
        const ExtendedPoint p = portable().mulBase(t), q = portable().mulBase(u);
        if (!sameEncoding(row.quadMulVartime(s, p, q), portable().quadMulVartime(s, p, q))) ++wrong;
      }
      return wrong > 0;
    }
  }
  return false;
}

// The check that the choice made before this self-check: a fixed-base, a
// pair and a double-scalar product of two constants, through the row's
// encodings.
bool earlierCheck(const Profile& profile) {
  const Profile& reference = portable();
  Bytes32 k{}, a{}, b{};
  for (std::size_t i = 0; i < 32; ++i) {
    k[i] = static_cast<std::uint8_t>(0x9b * i + 0x35);
    a[i] = static_cast<std::uint8_t>(0x47 * i + 0xc1);
    b[i] = static_cast<std::uint8_t>(0xd3 * i + 0x0e);
  }
  k[31] &= 0x1f;
  a[31] &= 0x1f;
  b[31] &= 0x1f;
  const ExtendedPoint p = reference.mulBase(k);
  const ExtendedPoint q = reference.mulBase(a);
  const auto [kB, aB] = profile.mulBasePair(k, a);
  const auto both = profile.encodeBoth(kB, aB);
  return profile.encode(profile.mulBase(k)) == reference.encode(p) &&
         both[0] == reference.encode(p) && both[1] == reference.encode(q) &&
         profile.encodeVartime(profile.doubleMulVartime(a, p, b)) ==
             reference.encodeVartime(reference.doubleMulVartime(a, p, b));
}

TEST(PlantedFault, IsLiveInTheStandinBuild) {
  std::printf("planted fault: %s\n", faultName());
  EXPECT_TRUE(faultChangesAProduct(standinRow()));
}

TEST(PlantedFault, PassedTheEarlierCheck) {
  // None of the earlier check's digits reads the flipped fixed-base entry.
  for (const std::uint8_t multiplier : {0x9b, 0x47}) {
    Bytes32 s{};
    for (std::size_t i = 0; i < 32; ++i)
      s[i] = static_cast<std::uint8_t>(multiplier * i + (multiplier == 0x9b ? 0x35 : 0xc1));
    s[31] &= 0x1f;
    const auto digits = edwards::recoding::Radix16::digits(s);
    for (std::size_t i = 0; i < digits.size(); ++i) {
      const auto entry = edwards::recoding::splitDigit(digits[i]);
      EXPECT_FALSE(i / 2 == ifma_faults::fixedBaseRow &&
                   entry.magnitude == ifma_faults::fixedBaseEntry + 1);
    }
  }
  EXPECT_TRUE(earlierCheck(standinRow()));
}

TEST(PlantedFault, SelfCheckRejectsTheStandinRow) {
  const Profile row = standinRow();
  const dispatch::SelfCheck result = dispatch::selfCheck(row);
  std::printf("self-check of the stand-in row: failed at %s\n", failedParts(result).c_str());
  EXPECT_FALSE(result.passed());
  EXPECT_TRUE(result.failedAt(faultyPart())) << failedParts(result);
  // The choice passes it over for the next row, a copy of the portable one.
  Profile sound = portable();
  sound.name = "sound";
  const std::vector<Profile> rows = {row, sound};
  EXPECT_EQ(dispatch::preferred(rows, cpu::Info{}).name, row.name);
  EXPECT_EQ(dispatch::choose(rows, cpu::Info{}).name, "sound");
}

// How often the fault spoils an answer on inputs like signing's and
// verification's: pairs of uniform scalars, and four-scalar products of
// 128-bit scalars on points of the prime-order group. From the share of
// spoiled calls and the lane products per call, the fault's rate per lane
// product, q = -ln(1 - share) / products (docs/design.md: about 2^-14).
TEST(PlantedFault, HowOftenItSpoilsAnAnswer) {
  if (ifma_faults::planted != Fault::madd51) GTEST_SKIP() << "for the multiply-add fault";
  const Profile row = standinRow();
  SplitMix64 rng(26);
  const auto scalar = [&] {
    Bytes32 s = rng.bytes<32>();
    s[31] &= 0x0f;
    return s;
  };
  constexpr int pairs = 400, quads = 200;
  int spoiledPairs = 0, spoiledQuads = 0;
  ifma_faults::resetStandinCounts();
  for (int i = 0; i < pairs; ++i) {
    const Bytes32 k = scalar(), r = scalar();
    const auto [kB, rB] = row.mulBasePair(k, r);
    if (!sameEncoding(kB, portable().mulBase(k)) || !sameEncoding(rB, portable().mulBase(r)))
      ++spoiledPairs;
  }
  const double pairProducts = static_cast<double>(ifma_faults::standinCounts().products8) / pairs;
  ifma_faults::resetStandinCounts();
  for (int i = 0; i < quads; ++i) {
    edwards::QuadScalars s{};
    for (Bytes32* x : {&s.b0, &s.b1, &s.a, &s.r})
      for (std::size_t j = 0; j < 16; ++j) (*x)[j] = static_cast<std::uint8_t>(rng.next());
    s.r[0] |= 1;
    const ExtendedPoint p = portable().mulBase(scalar()), q = portable().mulBase(scalar());
    if (!sameEncoding(row.quadMulVartime(s, p, q), portable().quadMulVartime(s, p, q)))
      ++spoiledQuads;
  }
  const double quadProducts = static_cast<double>(ifma_faults::standinCounts().products8) / quads;
  const auto rate = [](int spoiled, int calls, double products) {
    return -std::log(1.0 - static_cast<double>(spoiled) / calls) / products;
  };
  const double pairRate = rate(spoiledPairs, pairs, pairProducts);
  const double quadRate = rate(spoiledQuads, quads, quadProducts);
  std::printf(
      "spoiled: %d of %d pairs (%.0f lane products each), %d of %d four-scalar products "
      "(%.0f each): one lane product in 2^%.1f and in 2^%.1f\n",
      spoiledPairs, pairs, pairProducts, spoiledQuads, quads, quadProducts, -std::log2(pairRate),
      -std::log2(quadRate));
  // Between 2^-16 and 2^-11 each: a fault of the kind the check is sized for.
  for (const double q : {pairRate, quadRate}) {
    EXPECT_GT(q, std::exp2(-16.0));
    EXPECT_LT(q, std::exp2(-11.0));
  }
}

// How many field products each multiplication of the self-check makes on
// the IFMA lanes, counted in lanes (the numbers of docs/design.md), and
// what the fault did to them: each part alone, through a row that has the
// stand-in build's entry there and the portable profile's elsewhere. The
// fault sits in the eight-lane code, which the pair and the four-scalar
// product run; a multiply-add it changes can leave the product's value
// alone (where the other factor is 0 mod p, as on the way through the
// neutral point), so what counts is that the part is rejected.
TEST(PlantedFault, ProductsOfTheSelfCheck) {
  if (ifma_faults::planted != Fault::madd51) GTEST_SKIP() << "for the multiply-add fault";
  struct Row {
    const char* name;
    Part part;
    bool eightLanes;
    void (*set)(Profile&);
  };
  const Row rows[] = {
      {"mulBase", Part::mulBase, false,
       [](Profile& p) { p.mulBase = edwards::ifma_standin::mulBase; }},
      {"mulBasePair", Part::mulBasePair, true,
       [](Profile& p) { p.mulBasePair = edwards::ifma_standin::mulBasePair; }},
      {"doubleMulVartime", Part::doubleMulVartime, false,
       [](Profile& p) { p.doubleMulVartime = edwards::ifma_standin::doubleMulVartime; }},
      {"quadMulVartime", Part::quadMulVartime, true,
       [](Profile& p) { p.quadMulVartime = edwards::ifma_standin::quadMulVartime; }},
  };
  for (const Row& r : rows) {
    Profile p = portable();
    r.set(p);
    ifma_faults::resetStandinCounts();
    const dispatch::SelfCheck result = dispatch::selfCheck(p);
    const ifma_faults::Counts c = ifma_faults::standinCounts();
    const std::uint64_t products = c.products4 + c.products8;
    std::printf(
        "%-17s %7llu lane products (%llu in eight lanes); %llu of %llu eight-lane "
        "multiply-add lanes changed: %s\n",
        r.name, static_cast<unsigned long long>(products),
        static_cast<unsigned long long>(c.products8), static_cast<unsigned long long>(c.changed),
        static_cast<unsigned long long>(c.madds8), result.failedAt(r.part) ? "rejected" : "passed");
    // At least 2^17 in each: a fault that spoils one lane product in 2^14
    // goes unseen with probability below e^-8 (docs/design.md).
    EXPECT_GE(products, std::uint64_t{1} << 17) << r.name;
    EXPECT_EQ(result.failedAt(r.part), r.eightLanes) << r.name;
    EXPECT_EQ(c.changed > 0, r.eightLanes) << r.name;
  }
}

// The same where the processor runs the AVX-512 build: the row of the
// table is rejected and the choice is the next row that runs here.
TEST(PlantedFault, ChoicePassesOverTheNativeRow) {
  if (!cpu::info().avx512Ifma)
    GTEST_SKIP() << "no AVX-512 IFMA here: the stand-in build's tests above stand for it";
  EXPECT_TRUE(faultChangesAProduct(nativeRow()));
  EXPECT_TRUE(earlierCheck(nativeRow()));
  const dispatch::SelfCheck result = dispatch::selfCheck(nativeRow());
  std::printf("self-check of the AVX-512 row: failed at %s\n", failedParts(result).c_str());
  EXPECT_TRUE(result.failedAt(faultyPart())) << failedParts(result);
  const Profile* next = nullptr;
  for (const Profile* p : dispatch::supportedProfiles())
    if (!next && p != &nativeRow() && cpu::worthChoosing(cpu::info(), p->needs)) next = p;
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(dispatch::chosen().name, next->name);
  std::printf("chosen: %.*s\n", static_cast<int>(dispatch::chosen().name.size()),
              dispatch::chosen().name.data());
}

// Signing and verification through the scheme, on the chosen profile,
// against the big-integer model: the signatures are the model's, they
// verify, and a changed one does not.
TEST(PlantedFault, SigningAndVerificationStayRight) {
  SplitMix64 rng(25);
  for (int i = 0; i < 3; ++i) {
    const Bytes32 key = rng.bytes<32>();
    const std::vector<std::uint8_t> message = rng.bytes(static_cast<std::size_t>(17 * i));
    std::optional<std::array<std::uint8_t, 64>> random;
    if (i == 2) random = rng.bytes<64>();
    std::optional<std::span<const std::uint8_t, 64>> randomSpan;
    if (random) randomSpan.emplace(*random);
    const scheme::Signature signature = scheme::signMessage(key, message, randomSpan);
    const auto expected = model::ed25519::sign(key, message, randomSpan);
    EXPECT_EQ(toHex(signature), toHex(expected)) << i;
    const auto publicKey = model::ed25519::publicKey(key);
    const std::span<const std::uint8_t, 32> u(publicKey.data(), 32);
    EXPECT_TRUE(scheme::verifyMessage(u, message, signature)) << i;
    scheme::Signature changed = signature;
    changed[7] ^= 0x10;
    EXPECT_FALSE(scheme::verifyMessage(u, message, changed)) << i;
  }
}

}  // namespace
