// The 4 x 64-bit field against two independent references: the big-integer
// model (values mod p) and the 5 x 51-bit field, on a table of edge values
// crossed with every operation, on random full-width inputs and on chains
// whose weakly reduced outputs feed the next operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpp/support.hpp"
#include "field25519/field.hpp"
#include "model/bigint.hpp"
#include "x86_64/fe64/fe64.hpp"

namespace {

using namespace c25519;
using field::FieldElement;
using field::fe64::Fe64;
using model::BigInt;
namespace f64 = field::fe64;

// Built on the first call and shared afterwards. Model results are reduced by this modulus, 2^255
// - 19, before they are compared.
const BigInt& p() {
  static const BigInt value = (BigInt(1) << 255) - BigInt(19);
  return value;
}
// Four limbs hold anything below 2^256 = 2p + 38, so every residue r also fits as r + p, and those
// below 38 fit a third time as r + 2p.
const BigInt two64 = BigInt(1) << 64;
const BigInt two255 = BigInt(1) << 255;
const BigInt two256 = BigInt(1) << 256;

// Horner's rule from the top limb down: limbs (5, 1, 0, 0) give 2^64 + 5. Nothing is reduced, so
// the result can be p or more, and callers that compare residues take it mod p() themselves.
BigInt valueOf(const Fe64& a) {
  BigInt v(0);
  for (int i = 3; i >= 0; --i) v = (v << 64) + BigInt(a.v[i]);
  return v;
}

// The inverse of valueOf: peels off 64 bits per limb, lowest first, and keeps the representation,
// so p goes in as p and not as 0. This is how the tests hand unreduced inputs to the field.
Fe64 fe64Of(const BigInt& v) {
  Fe64 r;
  BigInt rest = v;
  for (int i = 0; i < 4; ++i) {
    r.v[i] = rest.low64();
    rest >>= 64;
  }
  // Bits left after four limbs mean the test value was too large. Throwing keeps it from being cut
  // to another value that might still pass.
  if (!rest.isZero()) throw std::length_error("value does not fit in 256 bits");
  return r;
}

BigInt fromLE(const field::Bytes32& b) { return BigInt::fromBytesLE(b); }

// Writes v as it stands. Callers that want the canonical encoding pass v % p();
// FromBytesIgnoresBit255 passes raw edge values, some of which have bit 255 set.
field::Bytes32 bytesOf(const BigInt& v) {
  field::Bytes32 out{};
  const auto bytes = v.toBytesLE(32);
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// Subtraction mod p in the model, which has no negative numbers.
BigInt modSub(const BigInt& a, const BigInt& b) { return (a % p() + p() - b % p()) % p(); }

// Values at the edges of the representation: near 0, p, 2p, 2^255 and
// 2^256, single limbs at their maximum, every limb at its maximum but one.
std::vector<BigInt> edgeValues() {
  const BigInt limbMax = two64 - BigInt(1);
  // 2^255 is 19 mod p and 2^256 is 38, hence the values around 19 and 38. Since 2p = 2^256 - 38,
  // the entries around 2p appear again, counted down from 2^256.
  std::vector<BigInt> out = {BigInt(0),
                             BigInt(1),
                             BigInt(2),
                             BigInt(19),
                             BigInt(37),
                             BigInt(38),
                             BigInt(39),
                             p() - BigInt(1),
                             p(),
                             p() + BigInt(1),
                             two255 - BigInt(1),
                             two255,
                             two255 + BigInt(18),
                             two255 + BigInt(19),
                             p() + p() - BigInt(1),
                             p() + p(),
                             p() + p() + BigInt(1),
                             two256 - BigInt(39),
                             two256 - BigInt(38),
                             two256 - BigInt(37),
                             two256 - BigInt(19),
                             two256 - BigInt(2),
                             two256 - BigInt(1),
                             (BigInt(1) << 254) + (BigInt(1) << 253)};
  // Limbs (5, 2^64 - 1, 2^63, 2^64 - 1): a square's cross product a2 a3 has
  // the high half 2^63 - 1 and takes a carry, which sets the overflow flag
  // just before the chain of the squares starts.
  out.push_back(BigInt(5) + (limbMax << 64) + (BigInt(1) << 191) + (limbMax << 192));
  // For i = 0 the three values are 2^64 - 1, 2^256 - 2^64 and 2^63.
  for (int i = 0; i < 4; ++i) {
    out.push_back(limbMax << (64 * i));                         // one limb at its maximum
    out.push_back(two256 - BigInt(1) - (limbMax << (64 * i)));  // all others at theirs
    out.push_back(BigInt(1) << (64 * i + 63));                  // the top bit of one limb
  }
  return out;
}

// A seed fixes the whole list, so a failure can be repeated. The values fill all 256 bits and are
// not reduced mod p.
std::vector<BigInt> randomValues(std::uint64_t seed, int count) {
  testing_support::SplitMix64 rng(seed);
  std::vector<BigInt> out;
  for (int i = 0; i < count; ++i) {
    Fe64 a;
    for (auto& limb : a.v) limb = rng.next();
    // Every eighth value gets a top limb of all ones, which random limbs
    // almost never reach.
    if (i % 8 == 7) a.v[3] = ~std::uint64_t{0};
    out.push_back(valueOf(a));
  }
  return out;
}

class Fe64Test : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so the 4 x 64-bit code is not executed on a
  // processor without the instructions it needs.
  void SetUp() override {
    if (!f64::usable()) GTEST_SKIP() << "this processor lacks BMI2 or ADX";
  }
};

// --- operations, with their model and their 5 x 51-bit counterpart ---------------

struct BinaryOp {
  const char* name;
  std::function<Fe64(const Fe64&, const Fe64&)> fast;
  std::function<FieldElement(const FieldElement&, const FieldElement&)> portable;
  // Must return a value already below p, because expectAgrees reduces the field's result but
  // compares this one as it is.
  std::function<BigInt(const BigInt&, const BigInt&)> model;
};

// One row per operation; checkBinary runs whatever stands here, so a new row is covered by the
// edge and random tests without further code.
const std::vector<BinaryOp>& binaryOps() {
  static const std::vector<BinaryOp> ops = {
      {"add", f64::add, field::add, [](const BigInt& a, const BigInt& b) { return (a + b) % p(); }},
      {"sub", f64::sub, field::sub, modSub},
      {"mul", f64::mul, field::mul, [](const BigInt& a, const BigInt& b) { return a * b % p(); }},
  };
  return ops;
}

struct UnaryOp {
  const char* name;
  std::function<Fe64(const Fe64&)> fast;
  std::function<FieldElement(const FieldElement&)> portable;
  std::function<BigInt(const BigInt&)> model;
};

const std::vector<UnaryOp>& unaryOps() {
  // The mul(a, a) row is held against the portable square, which ties multiplication and squaring
  // to the same answer. Three squarings raise a to 2^3, hence the model's exponent 8. A carry may
  // change the limbs but not the residue, so its model is a plain reduction.
  static const std::vector<UnaryOp> ops = {
      {"negate", f64::negate, field::negate, [](const BigInt& a) { return modSub(BigInt(0), a); }},
      {"square", f64::square, field::square, [](const BigInt& a) { return a * a % p(); }},
      {"mul(a, a)", [](const Fe64& a) { return f64::mul(a, a); }, field::square,
       [](const BigInt& a) { return a * a % p(); }},
      {"squareTimes 3", [](const Fe64& a) { return f64::squareTimes(a, 3); },
       [](const FieldElement& a) { return field::squareTimes(a, 3); },
       [](const BigInt& a) { return BigInt::powMod(a, BigInt(8), p()); }},
      {"carry", f64::carry, field::carry, [](const BigInt& a) { return a % p(); }},
  };
  return ops;
}

// Text for SCOPED_TRACE. Callers with a single operand pass 0 as b.
std::string describe(const char* op, const BigInt& a, const BigInt& b) {
  std::ostringstream s;
  s << op << "(" << a << ", " << b << ")";
  return s.str();
}

// Checks one result against the model value and the portable field's result.
void expectAgrees(const Fe64& result, const BigInt& expected, const FieldElement& portable) {
  // The result may be weakly reduced, so its limbs are compared only mod p: p + 1 passes for an
  // expected 1. The encoding has no such freedom and must be exactly the expected value.
  EXPECT_EQ(valueOf(result) % p(), expected);
  EXPECT_EQ(fromLE(f64::toBytes(result)), expected);
  EXPECT_EQ(f64::toBytes(result), field::toBytes(portable));
}

// Runs every operation on every pair from left and right, so the cost is the product of the two
// sizes.
void checkBinary(const std::vector<BigInt>& left, const std::vector<BigInt>& right) {
  for (const BinaryOp& op : binaryOps()) {
    for (const BigInt& a : left) {
      for (const BigInt& b : right) {
        // The expectations sit in a shared helper, whose line number alone would not tell which
        // operation and operands failed.
        SCOPED_TRACE(describe(op.name, a, b));
        // All three sides start from the same unreduced operands: the model gets a and b, the
        // portable field gets the converted limbs.
        const Fe64 x = fe64Of(a), y = fe64Of(b);
        expectAgrees(op.fast(x, y), op.model(a, b),
                     op.portable(f64::toFieldElement(x), f64::toFieldElement(y)));
      }
    }
  }
}

void checkUnary(const std::vector<BigInt>& values) {
  for (const UnaryOp& op : unaryOps()) {
    for (const BigInt& a : values) {
      SCOPED_TRACE(describe(op.name, a, BigInt(0)));
      const Fe64 x = fe64Of(a);
      expectAgrees(op.fast(x), op.model(a), op.portable(f64::toFieldElement(x)));
    }
  }
}

TEST_F(Fe64Test, EdgeValuesCrossedWithEveryOperation) {
  const auto edges = edgeValues();
  // The table has 37 entries, so this makes 37 * 37 * 3 = 4107 binary checks, covering both
  // operand orders and each value with itself.
  checkBinary(edges, edges);
  checkUnary(edges);
}

TEST_F(Fe64Test, RandomFullWidthInputs) {
  const auto values = randomValues(1, 160);
  const std::vector<BigInt> left(values.begin(), values.begin() + 80);
  const std::vector<BigInt> right(values.begin() + 80, values.end());
  // Value i meets value i + 80 only, since a full cross would take 6400 pairs. As 80 is a multiple
  // of 8, values with an all-ones top limb meet each other.
  for (std::size_t i = 0; i < left.size(); ++i) checkBinary({left[i]}, {right[i]});
  checkUnary(values);
  // Random against edge operands, on both sides.
  const auto edges = edgeValues();
  // The first six values stand on the right here and the next six on the left below, enough to
  // cross random operands with the whole table.
  checkBinary(edges, std::vector<BigInt>(values.begin(), values.begin() + 6));
  checkBinary(std::vector<BigInt>(values.begin() + 6, values.begin() + 12), edges);
}

// Weakly reduced outputs (often at or above p) feed the next operation; the
// two fields and the model move in lockstep.
TEST_F(Fe64Test, ChainsOfOperations) {
  testing_support::SplitMix64 rng(2);
  for (int chain = 0; chain < 12; ++chain) {
    // Seeds 100 to 111, one per chain, give the starting values; rng only picks the operations.
    const auto start = randomValues(100 + chain, 2);
    Fe64 x = fe64Of(start[0]), y = fe64Of(start[1]);
    FieldElement px = f64::toFieldElement(x), py = f64::toFieldElement(y);
    BigInt mx = start[0] % p(), my = start[1] % p();
    for (int step = 0; step < 60; ++step) {
      SCOPED_TRACE("chain " + std::to_string(chain) + " step " + std::to_string(step));
      switch (rng.next() % 6) {
        case 0:
          x = f64::mul(x, y);
          px = field::mul(px, py);
          mx = mx * my % p();
          break;
        case 1:
          x = f64::square(x);
          px = field::square(px);
          mx = mx * mx % p();
          break;
        case 2:
          x = f64::add(x, y);
          // The portable addition leaves loose limbs. Carrying after each one keeps them from
          // growing over a run of additions.
          px = field::carry(field::add(px, py));
          mx = (mx + my) % p();
          break;
        case 3:
          // The operands are reversed, so x is the subtrahend and also receives the result.
          x = f64::sub(y, x);
          px = field::sub(py, px);
          mx = modSub(my, mx);
          break;
        case 4:
          x = f64::add(x, x);
          px = field::carry(field::add(px, px));
          mx = (mx + mx) % p();
          break;
        case 5:
          // The other cases write x only, so this swap is the one way y gets a computed value. All
          // three pairs must swap together to stay in step.
          std::swap(x, y);
          std::swap(px, py);
          std::swap(mx, my);
          break;
      }
      // An assertion, not an expectation: after the first difference every later step would build
      // on a wrong value and only add noise.
      ASSERT_EQ(valueOf(x) % p(), mx);
      ASSERT_EQ(f64::toBytes(x), field::toBytes(px));
    }
  }
}

// Sums of values just below 2^256 land just below 2^256 again: the carry out
// of bit 256 is folded in each time.
TEST_F(Fe64Test, RepeatedAdditionAtTheTopOfTheRange) {
  // The residues are 37, 0 and p - 1. Doubling 2^256 - 38 gives 2^257 - 76, and with 2^256 folded
  // in as 38 it is 2^256 - 38 again. Doubling 2^256 - 1 folds to 2^256 + 36, which is past the top
  // once more and needs a second fold, to 74.
  for (const BigInt& start : {two256 - BigInt(1), two256 - BigInt(38), two256 - BigInt(39)}) {
    SCOPED_TRACE(describe("doubling", start, BigInt(0)));
    Fe64 x = fe64Of(start);
    BigInt m = start % p();
    for (int i = 0; i < 300; ++i) {
      x = f64::add(x, x);
      m = (m + m) % p();
      ASSERT_EQ(valueOf(x) % p(), m);
    }
  }
}

TEST_F(Fe64Test, SquareTimesMatchesRepeatedSquaring) {
  auto values = randomValues(3, 3);
  values.push_back(two256 - BigInt(1));
  values.push_back(p() + BigInt(2));
  // With n = 0 the loop below does not run, so even the unreduced p + 2 must come back with its
  // limbs unchanged.
  for (int n : {0, 1, 2, 5, 10, 20, 50, 100, 255}) {
    for (const BigInt& a : values) {
      SCOPED_TRACE(describe("squareTimes", a, BigInt(static_cast<std::uint64_t>(n))));
      const Fe64 x = fe64Of(a);
      Fe64 expected = x;
      for (int i = 0; i < n; ++i) expected = f64::square(expected);
      const Fe64 r = f64::squareTimes(x, n);
      // Stricter than equality mod p: the limbs themselves must match those of n single squarings.
      EXPECT_EQ(r.v, expected.v);
      // n squarings raise a to the power 2^n, so n = 5 means a^32.
      EXPECT_EQ(valueOf(r) % p(), BigInt::powMod(a, BigInt(1) << n, p()));
      EXPECT_EQ(f64::toBytes(r), field::toBytes(field::squareTimes(f64::toFieldElement(x), n)));
    }
  }
  const Fe64 x = fe64Of(values[0]);
  // A negative count acts like zero and returns the input limb for limb.
  EXPECT_EQ(f64::squareTimes(x, -1).v, x.v);
}

// --- encoding and conversion --------------------------------------------------------

TEST_F(Fe64Test, ToBytesIsCanonicalOnTheWholeRange) {
  auto values = edgeValues();
  for (const BigInt& v : randomValues(4, 40)) values.push_back(v);
  // The run from p to p + 39 crosses 2^255 at p + 19, so it has values with and without the top
  // bit set.
  for (int i = 0; i < 40; ++i) values.push_back(p() + BigInt(static_cast<std::uint64_t>(i)));
  for (const BigInt& v : values) {
    SCOPED_TRACE(describe("toBytes", v, BigInt(0)));
    EXPECT_EQ(fromLE(f64::toBytes(fe64Of(v))), v % p());
  }
}

TEST_F(Fe64Test, FromBytesIgnoresBit255) {
  for (const BigInt& v : edgeValues()) {
    field::Bytes32 b = bytesOf(v);
    // The expected value is worked out from a copy with bit 255 cleared, since edge values from
    // 2^255 up have it set.
    const BigInt low255 = fromLE([&] {
      auto c = b;
      c[31] &= 0x7f;
      return c;
    }());
    for (std::uint8_t top : {0x00, 0x80}) {
      b[31] = static_cast<std::uint8_t>((b[31] & 0x7f) | top);
      const Fe64 x = f64::fromBytes(b);
      EXPECT_EQ(valueOf(x), low255);  // taken as it is, not reduced
      EXPECT_EQ(f64::toBytes(x), field::toBytes(field::fromBytes(b)));
      EXPECT_EQ(f64::fromBytes(std::span<const std::uint8_t, 32>(b)).v, x.v);
    }
  }
}

TEST_F(Fe64Test, ConversionsKeepTheValue) {
  auto values = edgeValues();
  for (const BigInt& v : randomValues(5, 30)) values.push_back(v);
  for (const BigInt& v : values) {
    SCOPED_TRACE(describe("convert", v, BigInt(0)));
    const Fe64 x = fe64Of(v);
    const FieldElement e = f64::toFieldElement(x);
    for (std::uint64_t limb : e.v) EXPECT_LT(limb, (std::uint64_t{1} << 51) + 19);  // carried
    EXPECT_EQ(field::toBytes(e), bytesOf(v % p()));
    // The round trip is compared by encoding, because an input of p or more need not come back in
    // the same limbs.
    EXPECT_EQ(f64::toBytes(f64::fromFieldElement(e)), bytesOf(v % p()));
    // 5 x 51 elements with loose limbs, as additions leave them.
    const FieldElement loose = field::add(field::add(e, e), e);
    // The two additions make 3e, so the model side is three times v.
    EXPECT_EQ(valueOf(f64::fromFieldElement(loose)) % p(), (v + v + v) % p());
  }
}

// --- constants --------------------------------------------------------------------------

TEST_F(Fe64Test, ConstantsHoldTheirDefiningEquations) {
  // Computed by the compiler, canonical, and equal to the 5 x 51-bit ones.
  static_assert(f64::toBytes(f64::d) == field::toBytes(field::d));
  // Checked while compiling, so toBytes and canonical must stay usable in constant expressions,
  // and a wrong constant stops the build.
  static_assert(f64::toBytes(f64::d2) == field::toBytes(field::d2));
  static_assert(f64::toBytes(f64::sqrtM1) == field::toBytes(field::sqrtM1));
  static_assert(f64::canonical(f64::d) == f64::d.v && f64::canonical(f64::sqrtM1) == f64::sqrtM1.v);
  const BigInt dv = valueOf(f64::d);
  EXPECT_LT(dv, p());
  // d is -121665/121666 mod p; multiplying out the denominator avoids an inversion in the model.
  EXPECT_EQ((dv * BigInt(121666) + BigInt(121665)) % p(), BigInt(0));
  EXPECT_EQ(valueOf(f64::d2), dv * BigInt(2) % p());
  const BigInt s = valueOf(f64::sqrtM1);
  EXPECT_EQ(s * s % p(), p() - BigInt(1));
  // Both s and p - s square to -1. This pins down which root is stored: 2^((p-1)/4).
  EXPECT_EQ(s, BigInt::powMod(BigInt(2), (p() - BigInt(1)) / BigInt(4), p()));
  EXPECT_EQ(valueOf(f64::one), BigInt(1));
  EXPECT_EQ(valueOf(f64::zero), BigInt(0));
}

// --- selection and predicates ----------------------------------------------------------

TEST_F(Fe64Test, ConditionalOperationsFollowTheFlag) {
  const auto values = randomValues(6, 4);
  for (std::uint64_t flag : {0, 1}) {
    SCOPED_TRACE("flag " + std::to_string(flag));
    const Fe64 a = fe64Of(values[0]), b = fe64Of(values[1]);
    Fe64 r = a;
    f64::conditionalAssign(r, b, flag);
    // Selection has to copy limbs exactly, so limbs are compared. The negation below may pick
    // another representation and is compared mod p.
    EXPECT_EQ(r.v, (flag ? b : a).v);
    Fe64 x = a, y = b;
    f64::conditionalSwap(x, y, flag);
    EXPECT_EQ(x.v, (flag ? b : a).v);
    EXPECT_EQ(y.v, (flag ? a : b).v);
    const BigInt expected = flag ? modSub(BigInt(0), values[0]) : values[0] % p();
    EXPECT_EQ(valueOf(f64::conditionalNegate(a, flag)) % p(), expected);
  }
}

TEST_F(Fe64Test, PredicatesSeeTheCanonicalValue) {
  auto values = edgeValues();
  for (const BigInt& v : randomValues(7, 20)) values.push_back(v);
  for (const BigInt& v : values) {
    SCOPED_TRACE(describe("predicates", v, BigInt(0)));
    const Fe64 x = fe64Of(v);
    const BigInt r = v % p();
    EXPECT_EQ(f64::isZero(x), r.isZero() ? 1u : 0u);
    // The sign is the low bit of the reduced value, not of the limbs: p + 1 is even as stored, yet
    // it stands for 1 and counts as negative.
    EXPECT_EQ(f64::isNegative(x), r.bit(0) ? 1u : 0u);
    EXPECT_EQ(f64::isNegative(x), field::isNegative(f64::toFieldElement(x)));
    EXPECT_EQ(f64::equal(x, fe64Of(r)), 1u);
    // The reduction matters for r = p - 1, whose successor is 0.
    EXPECT_EQ(f64::equal(x, fe64Of((r + BigInt(1)) % p())), 0u);
    if (r + p() < two256) {
      // At most 2p - 1 = 2^256 - 39, so the second form of the residue fits four limbs and must
      // compare equal.
      EXPECT_EQ(f64::equal(x, fe64Of(r + p())), 1u);
    }
  }
}

// --- a long computation ---------------------------------------------------------------

// a^(p-2) by plain square-and-multiply over the bits of p - 2: thousands of
// dependent operations on weakly reduced values.
Fe64 powPMinus2(const Fe64& a) {
  // p - 2 = 2^255 - 21 has 255 bits, all ones but bits 2 and 4, so one call makes 255 squarings
  // and 253 multiplications.
  const BigInt e = p() - BigInt(2);
  Fe64 r = f64::one;
  // The test comes before the decrement, so the unsigned index runs from 254 down to 0 and the
  // loop ends without using a wrapped value.
  for (std::size_t i = e.bitLength(); i-- > 0;) {
    r = f64::square(r);
    if (e.bit(i)) r = f64::mul(r, a);
  }
  return r;
}

TEST_F(Fe64Test, InverseBySquareAndMultiply) {
  auto values = randomValues(8, 6);
  values.push_back(two256 - BigInt(1));
  values.push_back(p() - BigInt(1));
  for (const BigInt& v : values) {
    SCOPED_TRACE(describe("invert", v, BigInt(0)));
    const Fe64 x = fe64Of(v);
    const Fe64 inv = powPMinus2(x);
    // By Fermat a^(p-1) = 1 for a nonzero a, so a times a^(p-2) must encode as 1.
    EXPECT_EQ(f64::toBytes(f64::mul(x, inv)), f64::toBytes(f64::one));
    EXPECT_EQ(f64::toBytes(inv), field::toBytes(field::invert(f64::toFieldElement(x))));
  }
  // p is zero held in nonzero limbs. Zero has no inverse, and its power must still be recognised
  // as zero.
  EXPECT_EQ(f64::isZero(powPMinus2(fe64Of(p()))), 1u);
}

}  // namespace
