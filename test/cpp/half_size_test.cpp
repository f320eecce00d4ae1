// The signature check with half-size scalars: the lattice reduction against
// the big-integer model, the four-scalar multiplication against sums of
// double-scalar ones, and the whole check against the full-size one on
// valid, garbage, small-order and mixed-order inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "cpp/support.hpp"
#if defined(__x86_64__)
#include "x86_64/avx2/layout.hpp"
#include "x86_64/avx2/tables_x4.hpp"
#endif
#include "dispatch/curve.hpp"
#include "dispatch/profiles.hpp"
#include "edwards25519/point.hpp"
#include "edwards25519/tables.hpp"
#include "model/bigint.hpp"
#include "scalar25519/lattice.hpp"
#include "scalar25519/scalar.hpp"
#include "scheme/check.hpp"
#include "scheme/check_testing.hpp"
#include "sha512/sha512.hpp"

namespace {

using namespace c25519;
using edwards::Bytes32;
using edwards::ExtendedPoint;
using model::BigInt;
using scheme::CheckOutcome;
using Signature = std::array<std::uint8_t, 64>;
using testing_support::SplitMix64;
using testing_support::toHex;

const BigInt& order() {
  static const BigInt l = BigInt::fromBytesLE(scalar::orderBytes);
  return l;
}

Bytes32 le(const BigInt& v) {
  Bytes32 b{};
  const auto bytes = v.toBytesLE(32);
  std::copy(bytes.begin(), bytes.end(), b.begin());
  return b;
}

scalar::Scalar scalarOf(const BigInt& v) { return scalar::Scalar{le(v % order())}; }

scalar::Scalar randomScalar(SplitMix64& rng) {
  const auto wide = rng.bytes<64>();
  return scalar::reduce(std::span<const std::uint8_t, 64>(wide));
}

// --- points ---------------------------------------------------------------------

ExtendedPoint plus(const ExtendedPoint& p, const ExtendedPoint& q) {
  return edwards::toExtended(p + edwards::toCached(q));
}
// [s]P for s < 2^253, by the double-scalar multiplication.
ExtendedPoint times(const Bytes32& s, const ExtendedPoint& p) {
  return edwards::doubleMulVartime(s, p, Bytes32{});
}
bool same(const ExtendedPoint& p, const ExtendedPoint& q) { return edwards::sameVartime(p, q); }

// The eight points of small order, torsion[j] = [j]T for a point T of order 8.
const std::array<ExtendedPoint, 8>& torsion() {
  static const std::array<ExtendedPoint, 8> points = [] {
    // [l]P for a point P of the whole group lies in the torsion subgroup;
    // some P give a generator of it.
    for (std::uint8_t y = 2;; ++y) {
      const auto p = edwards::decode(Bytes32{y});
      if (!p) continue;
      const ExtendedPoint t = times(scalar::orderBytes, *p);
      const ExtendedPoint t4 = times(Bytes32{4}, t);
      if (same(t4, edwards::identity())) continue;
      std::array<ExtendedPoint, 8> out;
      out[0] = edwards::identity();
      for (int j = 1; j < 8; ++j) out[j] = plus(out[j - 1], t);
      return out;
    }
  }();
  return points;
}

// --- the lattice ------------------------------------------------------------------

// (mu - delta k) mod m == 0 in the model, mu given as sign and magnitude.
bool congruentModulo(const scalar::HalfSizeScalars& h, const scalar::Scalar& k, const BigInt& m) {
  const BigInt mu = BigInt::fromBytesLE(h.mu);
  const BigInt product = BigInt::fromBytesLE(h.delta) * BigInt::fromBytesLE(k.bytes);
  if (h.muNegative) return (product + mu) % m == BigInt(0);
  return (product >= mu ? product - mu : mu - product) % m == BigInt(0);
}

std::vector<scalar::Scalar> edgeChallenges() {
  std::vector<BigInt> values = {BigInt(0),
                                BigInt(1),
                                BigInt(2),
                                BigInt(3),
                                BigInt(8),
                                order() - BigInt(1),
                                order() - BigInt(2),
                                order() - BigInt(8),
                                (order() - BigInt(1)) / BigInt(2),
                                BigInt(1) << 64,
                                (BigInt(1) << 128) - BigInt(1),
                                BigInt(1) << 128,
                                BigInt(1) << 126,
                                BigInt(1) << 252,
                                (BigInt(1) << 252) - BigInt(1)};
  // a / b mod l for small a, b: a very short vector (a, b) modulo l, which
  // modulo 8 l may or may not be one, and with b even may not be usable.
  for (std::uint64_t a : {1, 2, 3, 5, 7, 16, 255})
    for (std::uint64_t b : {2, 3, 4, 8, 9, 64, 1000}) {
      const BigInt bInverse = BigInt::powMod(BigInt(b), order() - BigInt(2), order());
      values.push_back(BigInt(a) * bInverse % order());
      values.push_back(order() - BigInt(a) * bInverse % order());
    }
  std::vector<scalar::Scalar> out;
  for (const BigInt& v : values) out.push_back(scalarOf(v));
  return out;
}

TEST(Lattice, RandomChallengesGiveHalfSizeScalars) {
  SplitMix64 rng(41);
  const BigInt eightL = order() * BigInt(8);
  int halfSize = 0;
  for (int i = 0; i < 2000; ++i) {
    const scalar::Scalar k = randomScalar(rng);
    const auto h = scalar::halfSizeScalars(k);
    ASSERT_TRUE(h.has_value()) << toHex(k.bytes);
    EXPECT_TRUE(congruentModulo(*h, k, eightL)) << toHex(k.bytes);
    EXPECT_EQ(h->delta[0] & 1, 1) << toHex(k.bytes);
    // The vectors around sqrt(8 l) ~ 2^127.5 are taken; when the shortest
    // has an even delta, a neighbour, a little longer.
    const std::size_t bits =
        std::max(BigInt::fromBytesLE(h->mu).bitLength(), BigInt::fromBytesLE(h->delta).bitLength());
    EXPECT_LE(bits, 140u) << toHex(k.bytes);
    if (bits <= 129) ++halfSize;
  }
  EXPECT_GT(halfSize, 1800);
}

TEST(Lattice, EdgeChallengesKeepTheContract) {
  const BigInt eightL = order() * BigInt(8);
  int found = 0;
  for (const auto& k : edgeChallenges()) {
    const auto h = scalar::halfSizeScalars(k);
    if (!h) continue;  // the check then takes the full-size road
    ++found;
    EXPECT_TRUE(congruentModulo(*h, k, eightL)) << toHex(k.bytes);
    EXPECT_EQ(h->delta[0] & 1, 1) << toHex(k.bytes);
    EXPECT_GT(BigInt::fromBytesLE(h->delta), BigInt(0));
    EXPECT_LT(BigInt::fromBytesLE(h->delta), order());
    EXPECT_LE(BigInt::fromBytesLE(h->mu).bitLength(), 252u);
  }
  EXPECT_GT(found, 0);
  // k = 0: (0, 1); k = 1: (1, 1).
  const auto zero = scalar::halfSizeScalars(scalarOf(BigInt(0)));
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(BigInt::fromBytesLE(zero->mu), BigInt(0));
  EXPECT_EQ(BigInt::fromBytesLE(zero->delta), BigInt(1));
}

// The negative control at this level: modulo l alone, the congruence holds
// modulo l but mostly not modulo 8 l.
TEST(Lattice, ModuloLAloneMissesTheCofactor) {
  SplitMix64 rng(43);
  const BigInt eightL = order() * BigInt(8);
  int missed = 0;
  for (int i = 0; i < 64; ++i) {
    const scalar::Scalar k = randomScalar(rng);
    const auto h = scalar::halfSizeScalars(k, scalar::LatticeModulus::L);
    ASSERT_TRUE(h.has_value());
    EXPECT_TRUE(congruentModulo(*h, k, order()));
    if (!congruentModulo(*h, k, eightL)) ++missed;
  }
  EXPECT_GT(missed, 32);
}

// --- the four-scalar multiplication -------------------------------------------------

TEST(QuadMul, HighTableHoldsOddMultiplesOf2To128B) {
  for (unsigned j = 0; j < edwards::tables::baseMultiplesHigh.size(); ++j) {
    const BigInt multiple = BigInt(2 * j + 1) * (BigInt(1) << 128) % order();
    const ExtendedPoint expected = edwards::mulBase(le(multiple));
    const edwards::AffineNielsPoint e = edwards::toAffineNiels(expected);
    const edwards::AffineNielsPoint& t = edwards::tables::baseMultiplesHigh[j];
    EXPECT_EQ(field::toBytes(t.yPlusX), field::toBytes(e.yPlusX)) << j;
    EXPECT_EQ(field::toBytes(t.yMinusX), field::toBytes(e.yMinusX)) << j;
    EXPECT_EQ(field::toBytes(t.xy2d), field::toBytes(e.xy2d)) << j;
  }
}

#if defined(__x86_64__)
// The packed table of the AVX2 code holds the same points, as
// (y - x, y + x, 2d x y, 2).
TEST(QuadMul, PackedHighTableMatchesThePortableOne) {
  const auto bytes = [](const field::FieldElement& a) { return field::toBytes(a); };
  for (unsigned j = 0; j < edwards::tables::baseMultiplesHigh.size(); ++j) {
    edwards::avx2::PackedWords words;
    const auto& packed = edwards::avx2::tables::baseMultiplesHigh[j];
    std::copy(std::begin(packed.w), std::end(packed.w), words.begin());
    const edwards::AffineNielsPoint& entry = edwards::tables::baseMultiplesHigh[j];
    EXPECT_EQ(bytes(edwards::avx2::unpackWords(words, 0)), bytes(entry.yMinusX)) << j;
    EXPECT_EQ(bytes(edwards::avx2::unpackWords(words, 1)), bytes(entry.yPlusX)) << j;
    EXPECT_EQ(bytes(edwards::avx2::unpackWords(words, 2)), bytes(entry.xy2d)) << j;
    EXPECT_EQ(bytes(edwards::avx2::unpackWords(words, 3)),
              bytes(field::add(field::one, field::one)))
        << j;
  }
}
#endif

using QuadMul = ExtendedPoint (*)(const edwards::QuadScalars&, const ExtendedPoint&,
                                  const ExtendedPoint&) noexcept;
// The dispatching entry and every profile this processor runs.
std::vector<std::pair<std::string_view, QuadMul>> quadMulBackends() {
  std::vector<std::pair<std::string_view, QuadMul>> out = {{"dispatch", &edwards::quadMulVartime}};
  for (const dispatch::Profile* p : dispatch::supportedProfiles())
    out.emplace_back(p->name, p->quadMulVartime);
  return out;
}

// [b0]B + [b1 2^128]B + [a]P + [r]Q from two double-scalar multiplications.
ExtendedPoint reference(const edwards::QuadScalars& s, const ExtendedPoint& p,
                        const ExtendedPoint& q) {
  const BigInt high = BigInt::fromBytesLE(s.b1) * (BigInt(1) << 128) % order();
  return plus(edwards::doubleMulVartime(s.a, p, s.b0), edwards::doubleMulVartime(s.r, q, le(high)));
}

TEST(QuadMul, MatchesDoubleScalarSums) {
  SplitMix64 rng(47);
  const auto half = [&rng] {
    Bytes32 b = rng.bytes<32>();
    std::fill(b.begin() + 16, b.end(), 0);
    return b;
  };
  Bytes32 ones128{};
  std::fill(ones128.begin(), ones128.begin() + 16, 0xff);
  Bytes32 wide = rng.bytes<32>();
  wide[31] &= 0x0f;  // 252 bits, the largest the check passes
  struct Case {
    const char* name;
    edwards::QuadScalars s;
  };
  std::vector<Case> cases = {
      {"all zero", {}},
      {"base only", {half(), half(), {}, {}}},
      {"points only", {{}, {}, half(), half()}},
      {"all ones", {ones128, ones128, ones128, ones128}},
      {"single bits", {Bytes32{1}, Bytes32{0, 1}, Bytes32{0, 0, 0x80}, Bytes32{1}}},
      {"long point scalars", {half(), half(), wide, wide}},
  };
  for (int i = 0; i < 40; ++i) cases.push_back({"random", {half(), half(), half(), half()}});

  const auto& t = torsion();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Points of the prime-order group, with small-order parts now and then.
    const ExtendedPoint p = plus(edwards::mulBase(randomScalar(rng).bytes), t[i % 8]);
    const ExtendedPoint q = plus(edwards::mulBase(randomScalar(rng).bytes), t[(3 * i) % 8]);
    const ExtendedPoint expected = reference(cases[i].s, p, q);
    for (const auto& [name, quadMul] : quadMulBackends())
      EXPECT_TRUE(same(quadMul(cases[i].s, p, q), expected))
          << cases[i].name << " " << i << " " << name;
  }
}

// --- the whole check ---------------------------------------------------------------

struct Key {
  scalar::Scalar secret;  // the prime-order part's discrete logarithm
  int torsionIndex;       // A = [secret]B + torsion[index]
  scheme::EdwardsPublicKey publicKey;
};

Key makeKey(const scalar::Scalar& a, int torsionIndex) {
  const ExtendedPoint point = plus(edwards::mulBase(a.bytes), torsion()[torsionIndex]);
  const Bytes32 encoding = edwards::encode(point);
  return {a, torsionIndex, {encoding, *edwards::decode(encoding)}};
}

scalar::Scalar challenge(const Bytes32& r, const Bytes32& a,
                         std::span<const std::uint8_t> message) {
  const auto digest = sha512::Sha512().update(r).update(a).update(message).finish();
  return scalar::reduce(std::span<const std::uint8_t, 64>(digest));
}

Signature join(const Bytes32& r, const Bytes32& s) {
  Signature sig;
  std::copy(r.begin(), r.end(), sig.begin());
  std::copy(s.begin(), s.end(), sig.begin() + 32);
  return sig;
}

// R = [r]B + torsion[t], S = r + k a: [S]B - [k]A - R = -([k] torsion[j] +
// torsion[t]), zero exactly when t = -k j (mod 8). Holds modulo the
// cofactor in every case.
Signature craft(const Key& key, const scalar::Scalar& r, int t,
                std::span<const std::uint8_t> message) {
  const Bytes32 rEncoding = edwards::encode(plus(edwards::mulBase(r.bytes), torsion()[t]));
  const scalar::Scalar k = challenge(rEncoding, key.publicKey.encoding, message);
  return join(rEncoding, scalar::add(r, scalar::mul(k, key.secret)).bytes);
}
bool craftedIsValid(const Key& key, const Signature& sig, std::span<const std::uint8_t> message,
                    int t) {
  Bytes32 rEncoding;
  std::copy(sig.begin(), sig.begin() + 32, rEncoding.begin());
  const int k8 = challenge(rEncoding, key.publicKey.encoding, message).bytes[0] & 7;
  return (t + k8 * key.torsionIndex) % 8 == 0;
}

CheckOutcome halfSizeModuloL(const Key& key, std::span<const std::uint8_t> message,
                             const Signature& sig) {
  return scheme::testing::checkSignatureModuloL(key.publicKey, message, sig);
}

// Holds the check against the full-size one; returns the outcome.
CheckOutcome expectAgreement(const Key& key, std::span<const std::uint8_t> message,
                             const Signature& sig, const std::string& what) {
  const CheckOutcome full = scheme::checkSignatureFullSize(key.publicKey, message, sig);
  EXPECT_EQ(scheme::checkSignature(key.publicKey, message, sig), full) << what << " " << toHex(sig);
  return full;
}

// For every small-order part of A (a = 0: A of small order) and of R, the
// crafted signatures: valid under the cofactorless equation when the parts
// cancel, else valid only up to the cofactor.
TEST(HalfSizeCheck, AgreesOnSmallAndMixedOrderKeysAndCommitments) {
  SplitMix64 rng(53);
  const std::vector<std::uint8_t> message = rng.bytes(40);
  int validTotal = 0, invalidTotal = 0, moduloLDisagrees = 0;
  for (bool smallOrder : {true, false}) {
    for (int j = 0; j < 8; ++j) {
      const Key key = makeKey(smallOrder ? scalar::Scalar{} : randomScalar(rng), j);
      for (int t = 0; t < 8; ++t) {
        int valid = 0;
        for (int attempt = 0; attempt < 400 && valid < 2; ++attempt) {
          const Signature sig = craft(key, randomScalar(rng), t, message);
          const bool expectValid = craftedIsValid(key, sig, message, t);
          const std::string what = std::string(smallOrder ? "small" : "mixed") +
                                   " j=" + std::to_string(j) + " t=" + std::to_string(t);
          const CheckOutcome outcome = expectAgreement(key, message, sig, what);
          ASSERT_EQ(outcome,
                    expectValid ? CheckOutcome::Accepted : CheckOutcome::EquationNotSatisfied)
              << what;
          if (halfSizeModuloL(key, message, sig) != outcome) ++moduloLDisagrees;
          if (expectValid) {
            ++valid;
            ++validTotal;
          } else if (attempt < 4) {
            ++invalidTotal;
          } else {
            continue;
          }
          // The same with R and S perturbed.
          Signature other = sig;
          other[31] ^= 0x80;
          expectAgreement(key, message, other, what + " sign of R flipped");
          other = sig;
          other[32] ^= 1;
          expectAgreement(key, message, other, what + " S changed");
        }
        // t = -k j (mod 8) is reachable when gcd(j, 8) divides t.
        const int g = std::gcd(j, 8);
        if (t % g == 0) {
          EXPECT_GT(valid, 0) << j << " " << t;
        }
      }
    }
  }
  EXPECT_GT(validTotal, 100);
  EXPECT_GT(invalidTotal, 100);
  // The negative control: the same road with the congruence modulo l only
  // gets some of these wrong.
  EXPECT_GT(moduloLDisagrees, 0);
}

// A crafted valid signature under a key with a part of order 8, on which
// the congruence modulo l alone gives the wrong answer.
TEST(HalfSizeCheck, ModuloLAloneRejectsAValidMixedOrderSignature) {
  SplitMix64 rng(59);
  const std::vector<std::uint8_t> message = {'m', 'i', 'x'};
  const Key key = makeKey(randomScalar(rng), 1);
  int found = 0;
  for (int attempt = 0; attempt < 2000 && found == 0; ++attempt) {
    const int t = attempt % 8;
    const Signature sig = craft(key, randomScalar(rng), t, message);
    if (!craftedIsValid(key, sig, message, t)) continue;
    ASSERT_EQ(scheme::checkSignatureFullSize(key.publicKey, message, sig), CheckOutcome::Accepted);
    ASSERT_EQ(scheme::checkSignature(key.publicKey, message, sig), CheckOutcome::Accepted);
    if (halfSizeModuloL(key, message, sig) == CheckOutcome::EquationNotSatisfied) ++found;
  }
  EXPECT_EQ(found, 1);
}

TEST(HalfSizeCheck, AgreesOnRandomValidSignaturesAndGarbage) {
  SplitMix64 rng(61);
  for (int i = 0; i < 300; ++i) {
    const Key key = makeKey(randomScalar(rng), 0);
    const auto message = rng.bytes(i % 70);
    const Signature valid = craft(key, randomScalar(rng), 0, message);
    EXPECT_EQ(expectAgreement(key, message, valid, "valid"), CheckOutcome::Accepted);
    Signature garbage = rng.bytes<64>();
    garbage[63] &= 0x0f;  // S in range
    expectAgreement(key, message, garbage, "garbage");
    // A valid R with a garbage S, and the other way round.
    Signature mixed = valid;
    std::copy(garbage.begin() + 32, garbage.end(), mixed.begin() + 32);
    expectAgreement(key, message, mixed, "garbage S");
    mixed = valid;
    std::copy(garbage.begin(), garbage.begin() + 32, mixed.begin());
    expectAgreement(key, message, mixed, "garbage R");
  }
}

// S near l, R spelled non-canonically, R of small order.
TEST(HalfSizeCheck, AgreesOnRangeAndEncodingEdges) {
  SplitMix64 rng(67);
  const Key key = makeKey(randomScalar(rng), 0);
  const Key neutralKey = makeKey(scalar::Scalar{}, 0);
  const std::vector<std::uint8_t> message = {1, 2, 3};
  const BigInt l = order();
  std::vector<BigInt> sValues = {BigInt(0),
                                 BigInt(1),
                                 l - BigInt(1),
                                 l,
                                 l + BigInt(1),
                                 (BigInt(1) << 253) - BigInt(1),
                                 (BigInt(1) << 255) - BigInt(1)};
  // y = 1 as p + 1; x = 0 with the sign bit, for y = 1 and y = -1; y = p; an
  // all-ones y; every small-order point's encoding with and without the sign bit.
  std::vector<Bytes32> rValues = {
      testing_support::arrayFromHex<32>(
          "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
      testing_support::arrayFromHex<32>(
          "0100000000000000000000000000000000000000000000000000000000000080"),
      testing_support::arrayFromHex<32>(
          "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"),
      testing_support::arrayFromHex<32>(
          "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
      testing_support::arrayFromHex<32>(
          "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
      testing_support::arrayFromHex<32>(
          "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff")};
  for (const auto& t : torsion()) {
    Bytes32 e = edwards::encode(t);
    rValues.push_back(e);
    e[31] ^= 0x80;
    rValues.push_back(e);
  }
  for (const Key* k : {&key, &neutralKey}) {
    for (const Bytes32& r : rValues) {
      for (const BigInt& s : sValues) {
        expectAgreement(*k, message, join(r, le(s)), "edge R " + toHex(r) + " S " + s.toHex());
      }
    }
  }
  // Under the neutral key, R = encode([S]B) is valid whatever k is; its
  // non-canonical spellings are not.
  for (const BigInt& s : sValues) {
    if (s >= l) continue;
    const Bytes32 r = edwards::encode(edwards::mulBase(le(s)));
    EXPECT_EQ(expectAgreement(neutralKey, message, join(r, le(s)), "neutral key"),
              CheckOutcome::Accepted);
  }
  EXPECT_EQ(expectAgreement(neutralKey, message, join(rValues[0], le(BigInt(0))), "p + 1"),
            CheckOutcome::EquationNotSatisfied);
  EXPECT_EQ(expectAgreement(neutralKey, message, join(rValues[1], le(BigInt(0))), "x = 0, sign"),
            CheckOutcome::EquationNotSatisfied);
  EXPECT_EQ(expectAgreement(neutralKey, message,
                            join(edwards::encode(edwards::identity()), le(BigInt(0))), "neutral R"),
            CheckOutcome::Accepted);
}

}  // namespace
