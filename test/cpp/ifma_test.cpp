// The AVX-512 IFMA backend in its two builds, each against the portable
// 5 x 51 code and GMP: the build over the scalar stand-ins of its
// instructions (x86_64/ifma/lanes.hpp) everywhere, the build over the
// instructions only where the processor and the operating system run
// AVX-512 F, VL and IFMA (elsewhere its tests skip and say why). The field
// and point operations are reached through ifma_probe.hpp, compiled once per
// build; the scalar multiplications through their entry points.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cpp/ifma_probe.hpp"
#include "cpp/scalar_cases.hpp"
#include "cpp/support.hpp"
#include "cpu/avx512_ifma.hpp"
#include "dispatch/profiles.hpp"
#include "edwards25519/multi_scalar.hpp"
#include "edwards25519/point.hpp"
#include "edwards25519/portable.hpp"
#include "edwards25519/serial.hpp"
#include "edwards25519/tables.hpp"
#include "scalar25519/scalar.hpp"
#include "x86_64/ifma/entries.hpp"
#include "x86_64/ifma/layout.hpp"
#include "x86_64/ifma/tables_ifma.hpp"

namespace {

using namespace c25519;
using edwards::Bytes32;
using edwards::ExtendedPoint;
using field::FieldElement;
using ifma_probe::Pair;
using ifma_probe::Probe;
using ifma_probe::Words;
using testing_support::arrayFromHex;
using testing_support::SplitMix64;
using testing_support::toHex;
using namespace testing_support::scalars;

constexpr std::uint64_t max52 = (std::uint64_t{1} << 52) - 1;
constexpr std::uint64_t reducedBound = (std::uint64_t{1} << 51) + (std::uint64_t{1} << 18);

std::string fe(const FieldElement& a) { return toHex(field::toBytes(a)); }

constexpr const char* notHere =
    "the AVX-512 IFMA build did not run: this processor or its operating system lacks AVX-512 F, "
    "VL, IFMA or the zmm state; the stand-in build ran the same source";

class IfmaField : public ::testing::TestWithParam<Probe> {
 protected:
  void SetUp() override {
    if (!GetParam().supported()) GTEST_SKIP() << notHere;
  }
};
class IfmaPoints : public IfmaField {};

// --- field ------------------------------------------------------------------------

// The value of limbs of any size, by GMP: the independent oracle.
mpz_class valueOf(const FieldElement& e) {
  mpz_class v = 0;
  for (int i = 4; i >= 0; --i) {
    v <<= 51;
    mpz_class limb;
    mpz_import(limb.get_mpz_t(), 1, -1, sizeof e.v[i], 0, 0, &e.v[i]);
    v += limb;
  }
  return v;
}
const mpz_class& prime() {
  static const mpz_class p = (mpz_class(1) << 255) - 19;
  return p;
}

FieldElement laneOf(const Words& w, int lanes, int k) {
  FieldElement e;
  for (int i = 0; i < 5; ++i) e.v[i] = w[lanes * i + k];
  return e;
}
Words fromElements(const std::vector<FieldElement>& e) {
  const int lanes = static_cast<int>(e.size());
  Words w{};
  for (int k = 0; k < lanes; ++k)
    for (int i = 0; i < 5; ++i) w[lanes * i + k] = e[k].v[i];
  return w;
}

FieldElement randomLimbs(SplitMix64& rng, std::uint64_t bound) {
  FieldElement e;
  for (auto& v : e.v) v = rng.next() % (bound + 1);
  return e;
}
FieldElement maxLimbs() { return {{max52, max52, max52, max52, max52}}; }

// Every output limb below the reduced bound, and the value that fe51 gives.
void expectLanes(const Words& got, const std::vector<FieldElement>& want, const std::string& what) {
  const int lanes = static_cast<int>(want.size());
  for (int k = 0; k < lanes; ++k) {
    const FieldElement e = laneOf(got, lanes, k);
    for (int i = 0; i < 5; ++i) ASSERT_LT(e.v[i], reducedBound) << what << " lane " << k;
    EXPECT_EQ(fe(e), fe(want[k])) << what << " lane " << k;
  }
}

// Inputs of the products: limbs of every size they may take (random below
// 2^52, all at 2^52 - 1, reduced, single limbs at the top).
std::vector<std::vector<FieldElement>> productInputs(SplitMix64& rng, int lanes) {
  std::vector<std::vector<FieldElement>> out;
  for (int n = 0; n < 60; ++n) {
    std::vector<FieldElement> e(lanes);
    for (int k = 0; k < lanes; ++k) {
      switch ((n + k) % 5) {
        case 0: e[k] = randomLimbs(rng, max52); break;
        case 1: e[k] = maxLimbs(); break;
        case 2: e[k] = randomLimbs(rng, reducedBound - 1); break;
        case 3: e[k] = FieldElement{{0, 0, 0, 0, max52}}; break;
        default: e[k] = FieldElement{{max52, 0, max52, 0, max52}}; break;
      }
    }
    out.push_back(e);
  }
  return out;
}

TEST_P(IfmaField, ProductsMatchThe51BitFieldOnEveryLimbSize) {
  for (const int lanes : {4, 8}) {
    SplitMix64 rng(lanes);
    const auto inputs = productInputs(rng, lanes);
    for (std::size_t n = 0; n < inputs.size(); ++n) {
      const auto& a = inputs[n];
      const auto& b = inputs[(n * 7 + 3) % inputs.size()];
      std::vector<FieldElement> product(lanes), square(lanes);
      for (int k = 0; k < lanes; ++k) {
        product[k] = field::fe51::mul(a[k], b[k]);
        square[k] = field::fe51::square(a[k]);
      }
      const std::string what = std::to_string(lanes) + " lanes, case " + std::to_string(n);
      expectLanes(GetParam().mul(lanes, fromElements(a), fromElements(b)), product, "mul " + what);
      expectLanes(GetParam().square(lanes, fromElements(a)), square, "square " + what);
    }
  }
}

// 8,000 chained products in every lane, each input at the top of its range:
// the previous result negated with the 2p bias (limbs up to 2^52 - 38) times
// an element whose limbs are all 2^52 - 1, and every fourth step a square of
// the negated result. GMP follows each lane.
TEST_P(IfmaField, ChainedWorstCaseProductsMatchGmp) {
  SplitMix64 rng(8000);
  std::vector<FieldElement> start(8);
  for (auto& e : start) e = randomLimbs(rng, reducedBound - 1);
  Words x = fromElements(start);
  const Words top = fromElements(std::vector<FieldElement>(8, maxLimbs()));
  std::vector<mpz_class> model;
  for (const auto& e : start) model.push_back(valueOf(e) % prime());
  const mpz_class topValue = valueOf(maxLimbs());
  for (int step = 0; step < 8000; ++step) {
    const Words negated = GetParam().negate2(8, x);
    for (const std::uint64_t w : negated) ASSERT_LE(w, max52) << "step " << step;
    const bool squaring = step % 4 == 3;
    x = squaring ? GetParam().square(8, negated) : GetParam().mul(8, negated, top);
    for (auto& v : model) {
      v = (prime() - v) % prime();
      v = squaring ? (v * v) % prime() : (v * topValue) % prime();
    }
    for (int k = 0; k < 8; ++k) {
      const FieldElement e = laneOf(x, 8, k);
      for (int i = 0; i < 5; ++i)
        ASSERT_LT(e.v[i], reducedBound) << "step " << step << " lane " << k;
      ASSERT_EQ(valueOf(e) % prime(), model[k]) << "step " << step << " lane " << k;
    }
  }
}

// The carry step on limbs up to 2^64 - 1, and the negations at the ends of
// their input ranges.
TEST_P(IfmaField, CarryAndNegationsKeepValueAndBounds) {
  const std::uint64_t all = ~std::uint64_t{0};
  const std::uint64_t m51 = (std::uint64_t{1} << 51) - 1;
  const std::vector<FieldElement> cases = {
      {{all, all, all, all, all}},
      {{0, 0, 0, 0, all}},
      {{all, 0, 0, 0, 0}},
      {{m51 - 18, m51, m51, m51, m51}},  // p
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Words out = GetParam().carry(4, fromElements(std::vector(4, cases[n])));
    const FieldElement e = laneOf(out, 4, 0);
    for (int i = 0; i < 5; ++i) EXPECT_LT(e.v[i], reducedBound) << n;
    EXPECT_EQ(valueOf(e) % prime(), valueOf(cases[n]) % prime()) << n;
  }
  // 2p - a for the largest reduced a, and for 0 (limbs at most 2^52).
  const FieldElement reducedTop{
      {reducedBound - 1, reducedBound - 1, reducedBound - 1, reducedBound - 1, reducedBound - 1}};
  const FieldElement minusTop =
      laneOf(GetParam().negate2(4, fromElements(std::vector(4, reducedTop))), 4, 0);
  EXPECT_EQ(valueOf(minusTop) % prime(), (prime() - valueOf(reducedTop) % prime()) % prime());
  const FieldElement twoP =
      laneOf(GetParam().negate2(4, fromElements(std::vector(4, FieldElement{}))), 4, 0);
  for (int i = 0; i < 5; ++i) EXPECT_LE(twoP.v[i], max52);
  // 4p - a at the largest a it takes, 4p itself: every limb 0.
  const FieldElement fourP{{4 * (m51 - 18), 4 * m51, 4 * m51, 4 * m51, 4 * m51}};
  const FieldElement zero =
      laneOf(GetParam().negate4(4, fromElements(std::vector(4, fourP))), 4, 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(zero.v[i], 0u);
}

// --- points ---------------------------------------------------------------------

using edwards::portable::mulBase;

ExtendedPoint plus(const ExtendedPoint& p, const ExtendedPoint& q) {
  return edwards::toExtended(p + edwards::toCached(q));
}
ExtendedPoint minus(const ExtendedPoint& p, const ExtendedPoint& q) {
  return edwards::toExtended(p - edwards::toCached(q));
}
ExtendedPoint twice(const ExtendedPoint& p) {
  return edwards::toExtended(edwards::doubled(edwards::toProjective(p)));
}

Bytes32 randomReduced(SplitMix64& rng) {
  return scalar::reduce(std::span<const std::uint8_t, 64>(rng.bytes<64>())).bytes;
}

// Same encoding as the portable result, and extended coordinates that agree
// (X Y = Z T), since callers go on computing with them.
void expectSame(const ExtendedPoint& got, const ExtendedPoint& want, const std::string& what) {
  EXPECT_EQ(toHex(edwards::portable::encode(got)), toHex(edwards::portable::encode(want))) << what;
  EXPECT_EQ(fe(field::mul(got.X, got.Y)), fe(field::mul(got.Z, got.T))) << what;
}

// The points of order 2, 4 and 8 (with both signs of x where x != 0).
constexpr const char* smallOrderPoints[] = {
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0000000000000000000000000000000000000000000000000000000000000080",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
};

// The identity, B, small-order and mixed-order points, a point with Z != 1,
// one with limbs above 2^51 and random points of the prime-order group.
std::vector<std::pair<std::string, ExtendedPoint>> testPoints() {
  std::vector<std::pair<std::string, ExtendedPoint>> out;
  out.emplace_back("identity", edwards::identity());
  out.emplace_back("B", edwards::basePoint());
  out.emplace_back("-B", edwards::negate(edwards::basePoint()));
  SplitMix64 rng(21);
  for (const char* hex : smallOrderPoints) {
    const auto p = edwards::portable::decode(arrayFromHex<32>(hex));
    if (!p) {
      ADD_FAILURE() << "no point: " << hex;
      continue;
    }
    out.emplace_back(std::string("small order ") + hex, *p);
    out.emplace_back(std::string("mixed order ") + hex, plus(*p, mulBase(randomReduced(rng))));
  }
  const ExtendedPoint q = twice(plus(edwards::basePoint(), edwards::basePoint()));
  out.emplace_back("4B projective", q);
  const FieldElement p{{(std::uint64_t{1} << 51) - 19, (std::uint64_t{1} << 51) - 1,
                        (std::uint64_t{1} << 51) - 1, (std::uint64_t{1} << 51) - 1,
                        (std::uint64_t{1} << 51) - 1}};
  out.emplace_back("4B with limbs above 2^51",
                   ExtendedPoint{field::add(q.X, p), field::add(q.Y, p), field::add(q.Z, p),
                                 field::add(q.T, p)});
  for (int i = 0; i < 6; ++i)
    out.emplace_back("random " + std::to_string(i), mulBase(randomReduced(rng)));
  return out;
}

// Doubling, addition and subtraction on four lanes (one point) and on eight
// (two different points side by side) against the portable formulas.
TEST_P(IfmaPoints, OperationsMatchThePortableOnes) {
  const Probe& probe = GetParam();
  const auto points = testPoints();
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& [name, p] = points[i];
    const auto& [otherName, q] = points[(i * 5 + 2) % points.size()];
    const auto& r = points[(i + 1) % points.size()].second;
    const std::string what = name + " with " + otherName;
    const Pair one{p, p}, addend{q, q};
    expectSame(probe.doubled(4, one)[0], twice(p), "2P " + what);
    expectSame(probe.added(4, one, addend)[0], plus(p, q), "P+Q " + what);
    expectSame(probe.subtracted(4, one, addend)[0], minus(p, q), "P-Q " + what);
    expectSame(probe.addedNegated(4, one, addend)[0], minus(p, q), "P+(-Q) " + what);

    const Pair two{p, r}, addends{q, p};
    const Pair twoTimes = probe.doubled(8, two);
    expectSame(twoTimes[0], twice(p), "2P low " + what);
    expectSame(twoTimes[1], twice(r), "2R high " + what);
    const Pair sum = probe.added(8, two, addends);
    expectSame(sum[0], plus(p, q), "P+Q low " + what);
    expectSame(sum[1], plus(r, p), "R+P high " + what);
    const Pair difference = probe.subtracted(8, two, addends);
    expectSame(difference[0], minus(p, q), "P-Q low " + what);
    expectSame(difference[1], minus(r, p), "R-P high " + what);
    const Pair viaNegation = probe.addedNegated(8, two, addends);
    expectSame(viaNegation[0], minus(p, q), "P+(-Q) low " + what);
    expectSame(viaNegation[1], minus(r, p), "R+(-P) high " + what);
  }
}

// A long chain of doublings and additions on eight lanes stays in bounds
// (the results feed the multiplier unchecked) and on the portable path.
TEST_P(IfmaPoints, LongChainsStayOnThePortablePath) {
  const ExtendedPoint b1 = edwards::basePoint(), b2 = twice(b1);
  ExtendedPoint low = b1, high = b2;
  for (int i = 0; i < 500; ++i) {
    const bool doubling = i % 3 == 0;
    low = doubling ? twice(low) : plus(low, b2);
    high = doubling ? twice(high) : plus(high, b1);
  }
  bool inBounds = false;
  const Pair got = GetParam().chain({b1, b2}, {b2, b1}, 500, &inBounds);  // + 2B low, + B high
  EXPECT_TRUE(inBounds);
  expectSame(got[0], low, "low");
  expectSame(got[1], high, "high");
}

const Probe probes[] = {ifma_probe::standin, ifma_probe::avx512};
INSTANTIATE_TEST_SUITE_P(Ifma, IfmaField, ::testing::ValuesIn(probes),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Ifma, IfmaPoints, ::testing::ValuesIn(probes),
                         [](const auto& info) { return std::string(info.param.name); });

// --- tables ---------------------------------------------------------------------

// The IFMA tables hold the points of the portable ones, as
// (y - x, y + x, 2d x y, 2) with canonical limbs.
TEST(IfmaTables, SameEntriesAsThePortableTables) {
  const FieldElement two{{2, 0, 0, 0, 0}};
  const auto check = [&](const edwards::ifma::Group4& g, const edwards::AffineNielsPoint& entry,
                         const std::string& where) {
    for (int lane = 0; lane < 4; ++lane) {
      FieldElement e;
      for (int i = 0; i < 5; ++i) e.v[i] = g.w[4 * i + lane];
      ASSERT_EQ(fe(field::fromBytes(field::toBytes(e))), fe(e)) << where;
      EXPECT_EQ(field::fromBytes(field::toBytes(e)).v, e.v)
          << where << " lane " << lane << " not canonical";
    }
    EXPECT_EQ(fe(edwards::ifma::unpackLane(g.w, 4, 0)), fe(entry.yMinusX)) << where;
    EXPECT_EQ(fe(edwards::ifma::unpackLane(g.w, 4, 1)), fe(entry.yPlusX)) << where;
    EXPECT_EQ(fe(edwards::ifma::unpackLane(g.w, 4, 2)), fe(entry.xy2d)) << where;
    EXPECT_EQ(fe(edwards::ifma::unpackLane(g.w, 4, 3)), fe(two)) << where;
  };
  namespace t = edwards::ifma::tables;
  for (std::size_t i = 0; i < t::radix16.size(); ++i)
    for (std::size_t j = 0; j < 8; ++j)
      check(t::radix16[i][j], edwards::tables::radix16[i][j],
            "radix16 " + std::to_string(i) + "," + std::to_string(j));
  for (std::size_t j = 0; j < t::baseMultiples.size(); ++j) {
    check(t::baseMultiples[j], edwards::tables::baseMultiples[j],
          "baseMultiples " + std::to_string(j));
    check(t::baseMultiplesHigh[j], edwards::tables::baseMultiplesHigh[j],
          "baseMultiplesHigh " + std::to_string(j));
  }
}

// --- scalar multiplications, both builds ------------------------------------------

struct Build {
  const char* name;
  bool (*supported)() noexcept;
  ExtendedPoint (*mulBase)(const Bytes32&) noexcept;
  std::array<ExtendedPoint, 2> (*mulBasePair)(const Bytes32&, const Bytes32&) noexcept;
  ExtendedPoint (*doubleMulVartime)(const Bytes32&, const ExtendedPoint&, const Bytes32&) noexcept;
  ExtendedPoint (*quadMulVartime)(const edwards::QuadScalars&, const ExtendedPoint&,
                                  const ExtendedPoint&) noexcept;
};
void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }
bool always() noexcept { return true; }
bool runsHere() noexcept { return cpu::info().avx512Ifma; }
const Build builds[] = {
    {"standin", always, edwards::ifma_standin::mulBase, edwards::ifma_standin::mulBasePair,
     edwards::ifma_standin::doubleMulVartime, edwards::ifma_standin::quadMulVartime},
    {"avx512", runsHere, edwards::ifma::mulBase, edwards::ifma::mulBasePair,
     edwards::ifma::doubleMulVartime, edwards::ifma::quadMulVartime},
};

class IfmaBuild : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    if (!GetParam().supported()) GTEST_SKIP() << notHere;
  }
};

// The fixed-base scalars: the edge cases, 255-bit values (clamped secret
// keys and the extremes), random ones.
std::vector<Bytes32> fixedBaseScalars() {
  SplitMix64 rng(22);
  std::vector<Bytes32> s = edgeScalars();
  s.push_back(allOnes(255));
  s.push_back(power(254));
  s.push_back(arrayFromHex<32>("f8ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"));
  for (const auto& r : randomScalars(rng, 60)) s.push_back(r);
  for (int i = 0; i < 30; ++i) {
    Bytes32 c = rng.bytes<32>();
    c[0] &= 0xf8;
    c[31] = static_cast<std::uint8_t>((c[31] & 0x7f) | 0x40);
    s.push_back(c);
  }
  return s;
}

TEST_P(IfmaBuild, FixedBaseMatchesPortable) {
  for (const auto& s : fixedBaseScalars()) expectSame(GetParam().mulBase(s), mulBase(s), toHex(s));
}

// The pair on every combination of an edge scalar with another scalar, in
// both orders: each half must be unaffected by the other's digits.
TEST_P(IfmaBuild, FixedBasePairMatchesPortableInBothHalves) {
  const auto scalars = fixedBaseScalars();
  for (std::size_t i = 0; i < scalars.size(); ++i) {
    const Bytes32& k = scalars[i];
    const Bytes32& r = scalars[(i * 7 + 1) % scalars.size()];
    const auto both = GetParam().mulBasePair(k, r);
    expectSame(both[0], mulBase(k), "k=" + toHex(k));
    expectSame(both[1], mulBase(r), "r=" + toHex(r));
    const auto same = GetParam().mulBasePair(k, k);
    expectSame(same[0], mulBase(k), "k=r=" + toHex(k));
    expectSame(same[1], mulBase(k), "k=r=" + toHex(k));
  }
}

TEST_P(IfmaBuild, DoubleScalarMatchesPortable) {
  SplitMix64 rng(23);
  const auto scalars = edgeScalars();
  for (const auto& [name, p] : testPoints()) {
    for (const auto& a : scalars) {
      const Bytes32 b = scalars[rng.next() % scalars.size()];
      expectSame(GetParam().doubleMulVartime(a, p, b), edwards::portable::doubleMulVartime(a, p, b),
                 name + " a=" + toHex(a) + " b=" + toHex(b));
    }
  }
  const auto as = randomScalars(rng, 60), bs = randomScalars(rng, 60);
  for (std::size_t i = 0; i < as.size(); ++i) {
    const ExtendedPoint p = mulBase(randomReduced(rng));
    expectSame(GetParam().doubleMulVartime(as[i], p, bs[i]),
               edwards::portable::doubleMulVartime(as[i], p, bs[i]), std::to_string(i));
  }
}

// Half-size b0, b1 (below 2^128, and 2^253 - 1 for the slow path), full-size
// a and r, on the test points.
TEST_P(IfmaBuild, QuadScalarMatchesPortable) {
  SplitMix64 rng(24);
  const auto points = testPoints();
  const auto full = edgeScalars();
  const std::vector<Bytes32> half = {small(0),     small(1),   allOnes(127),
                                     allOnes(128), power(127), allOnes(253)};
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& [name, p] = points[i];
    const auto& q = points[(i * 3 + 1) % points.size()].second;
    for (std::size_t n = 0; n < full.size(); ++n) {
      const edwards::QuadScalars s{half[n % half.size()], half[(n / 2 + i) % half.size()], full[n],
                                   full[(n * 5 + i) % full.size()]};
      expectSame(GetParam().quadMulVartime(s, p, q), edwards::portable::quadMulVartime(s, p, q),
                 name + " case " + std::to_string(n));
    }
  }
  for (int i = 0; i < 40; ++i) {
    Bytes32 b0 = rng.bytes<32>(), b1 = rng.bytes<32>();
    for (int k = 16; k < 32; ++k) b0[k] = b1[k] = 0;
    const edwards::QuadScalars s{b0, b1, randomReduced(rng), randomReduced(rng)};
    const ExtendedPoint p = mulBase(randomReduced(rng)), q = mulBase(randomReduced(rng));
    expectSame(GetParam().quadMulVartime(s, p, q), edwards::portable::quadMulVartime(s, p, q),
               "random " + std::to_string(i));
  }
}

INSTANTIATE_TEST_SUITE_P(Ifma, IfmaBuild, ::testing::ValuesIn(builds),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the processor check ----------------------------------------------------------

struct FeatureCase {
  const char* what;
  unsigned ecx1, ebx7;
  std::uint32_t xcr0;
  bool runs;
};
constexpr unsigned osxsave = 1u << 27;
constexpr unsigned f = 1u << 16, ifmaBit = 1u << 21, vl = 1u << 31;
constexpr std::uint32_t zmmState = 0xe6;
const FeatureCase featureCases[] = {
    {"everything", osxsave, f | ifmaBit | vl, zmmState, true},
    {"everything, more XCR0 bits", osxsave, ~0u, 0x2ff, true},
    {"no AVX-512 F", osxsave, ifmaBit | vl, zmmState, false},
    {"no IFMA", osxsave, f | vl, zmmState, false},
    {"no VL", osxsave, f | ifmaBit, zmmState, false},
    {"no OSXSAVE", 0, f | ifmaBit | vl, zmmState, false},
    {"OS saves ymm only", osxsave, f | ifmaBit | vl, 0x06, false},
    {"OS saves no opmask", osxsave, f | ifmaBit | vl, 0xc6, false},
    {"OS saves no upper zmm halves", osxsave, f | ifmaBit | vl, 0xa6, false},
    {"OS saves no zmm16-31", osxsave, f | ifmaBit | vl, 0x66, false},
    {"OS saves no xmm", osxsave, f | ifmaBit | vl, 0xe4, false},
    {"Zen 3: AVX2 only", osxsave, 0x219c01ab, 0x07, false},
};

TEST(IfmaProcessorCheck, RuleOnRegisterValues) {
  for (const auto& c : featureCases)
    EXPECT_EQ(cpu::runsAvx512Ifma(c.ecx1, c.ebx7, c.xcr0), c.runs) << c.what;
}

TEST(IfmaProcessorCheck, SaysWhichBuildRunsHere) {
  std::printf("IFMA backend on this processor: %s\n",
              runsHere() ? "the AVX-512 build runs (and the stand-in)"
                         : "the stand-in build only (no AVX-512 IFMA here)");
}

// The profile row: it runs where the processor has the instructions (so the
// tests, fuzzers and benchmarks that walk the supported profiles take it),
// and the rule chooses it there.
TEST(IfmaProfile, RunsAndIsChosenWhereSupported) {
  const dispatch::Profile* row = dispatch::findProfile("ifma+fe64");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->mulBasePair, &edwards::ifma::mulBasePair);
  EXPECT_EQ(row->quadMulVartime, &edwards::ifma::quadMulVartime);
  cpu::Info everything{cpu::Vendor::amd, 0x1a, 0x02, true, true, true, true};
  everything.avx512Ifma = true;
  EXPECT_TRUE(cpu::runs(everything, row->needs));
  EXPECT_EQ(dispatch::preferred(dispatch::profiles(), everything).name, "ifma+fe64");
  EXPECT_EQ(dispatch::chosen().name == "ifma+fe64", cpu::info().avx512Ifma);
  cpu::Info without = everything;
  without.avx512Ifma = false;
  EXPECT_FALSE(cpu::runs(without, row->needs));
  bool listed = false;
  for (const dispatch::Profile* p : dispatch::supportedProfiles()) listed = listed || p == row;
  EXPECT_EQ(listed, cpu::info().avx512Ifma);
  // The dispatcher's self-check, which guards the row at the first
  // selection, passes where the row runs.
  if (cpu::info().avx512Ifma) {
    EXPECT_TRUE(dispatch::selfCheck(*row).passed());
  }
}

}  // namespace
