/*
 * Checks the twisted Edwards curve code from single operations up to whole scalar multiplications.
 * Three small helpers add, double and multiply points by plain double-and-add, and serve as the
 * slow reference for small multiples and for the precomputed tables. Larger results are held
 * against published RFC 8032 keys, or against a second route to the same point. Results are mostly
 * compared as encoded bytes, because one point has many projective representations but a single
 * canonical encoding. Recodings, table scans and the tables are also tested apart, so a wrong
 * product can be narrowed down to the step that caused it.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "common/table_scan.hpp"
#include "cpp/support.hpp"
#include "dispatch/curve.hpp"
#include "dispatch/profiles.hpp"
#include "edwards25519/point.hpp"
#include "edwards25519/recoding.hpp"
#include "edwards25519/serial.hpp"
#include "edwards25519/tables.hpp"
#include "model/bigint.hpp"
#include "scalar25519/scalar.hpp"
#include "sha512/sha512.hpp"

namespace {

using namespace c25519;
using edwards::AffineNielsPoint;
using edwards::Bytes32;
using edwards::ExtendedPoint;
using testing_support::arrayFromHex;
using testing_support::toHex;

// The addition takes its second operand in cached form and gives an intermediate result.
// Converting that back to extended form lets calls be chained.
ExtendedPoint plus(const ExtendedPoint& p, const ExtendedPoint& q) {
  return edwards::toExtended(p + edwards::toCached(q));
}
// Doubling starts from the projective form; the result goes back to extended form so that it can
// be added or doubled again.
ExtendedPoint twice(const ExtendedPoint& p) {
  return edwards::toExtended(edwards::doubled(edwards::toProjective(p)));
}
// Walks n from its lowest bit while p runs through P, 2P, 4P and so on. For n = 5, binary 101, r
// takes P, skips 2P and adds 4P. With n = 0 the loop never runs and the identity comes back.
ExtendedPoint times(ExtendedPoint p, unsigned n) {  // double-and-add, obvious
  ExtendedPoint r = edwards::identity();
  for (; n; n >>= 1, p = twice(p))
    if (n & 1) r = plus(r, p);
  return r;
}
// Reduces 64 random bytes modulo the group order. Starting from 512 bits keeps the bias of the
// reduction negligible, and the result is below the order.
scalar::Scalar randomScalar(testing_support::SplitMix64& rng) {
  auto wide = rng.bytes<64>();
  return scalar::reduce(std::span<const std::uint8_t, 64>(wide));
}
// Field elements are compared through their bytes, since different limb values can stand for the
// same residue.
std::string fe(const field::FieldElement& a) { return toHex(field::toBytes(a)); }
// Affine entries carry no Z factor, so equal points must agree in each of the three stored values
// and no cross-multiplication is needed.
bool sameEntry(const AffineNielsPoint& a, const AffineNielsPoint& b) {
  return fe(a.yPlusX) == fe(b.yPlusX) && fe(a.yMinusX) == fe(b.yMinusX) && fe(a.xy2d) == fe(b.xy2d);
}

// The bytes are y = 4/5 mod p in little-endian order, with the sign bit for x clear.
TEST(Encoding, BasePointIsTheRfcEncoding) {
  EXPECT_EQ(toHex(edwards::encode(edwards::basePoint())),
            "5866666666666666666666666666666666666666666666666666666666666666");
}

// The dispatching entry points and every profile this processor runs.
struct MultiplicationBackend {
  std::string_view name;
  ExtendedPoint (*mulBase)(const Bytes32&) noexcept;
  // The arguments are a, P, b and the result is [a]P + [b]B, so the last scalar belongs to the
  // base point.
  ExtendedPoint (*doubleMulVartime)(const Bytes32&, const ExtendedPoint&, const Bytes32&) noexcept;
};
// The dispatched functions come first, then one entry per supported profile. The name is printed
// on failure and tells which implementation broke.
std::vector<MultiplicationBackend> multiplicationBackends() {
  std::vector<MultiplicationBackend> out = {
      {"dispatched", edwards::mulBase, edwards::doubleMulVartime}};
  for (const dispatch::Profile* p : dispatch::supportedProfiles())
    out.push_back({p->name, p->mulBase, p->doubleMulVartime});
  return out;
}

// RFC 8032, 7.1: the first half of SHA-512(seed), clamped, is the secret
// scalar whose multiple of B is the listed public key; each backend must
// produce it, and the 5 x 51-bit serial encoding must give its bytes.
TEST(FixedBase, RfcPublicKeysOnEveryBackend) {
  for (const auto& backend : multiplicationBackends()) {
    for (const auto& v : testing_support::rfc8032Vectors) {
      const auto digest = sha512::hash(arrayFromHex<32>(v.secretKey));
      Bytes32 a;
      std::copy(digest.begin(), digest.begin() + 32, a.begin());
      // Clearing the low three bits makes the scalar a multiple of 8. The next line clears bit 255
      // and sets bit 254, so the value lies between 2^254 and 2^255, above the group order.
      a[0] &= 0xf8;
      a[31] = (a[31] & 0x7f) | 0x40;
      // B has the group order, so a and its residue k give the same multiple. The fixed-base call
      // gets the unreduced a, the double-scalar calls get k.
      const auto k = scalar::reduce(std::span<const std::uint8_t, 32>(a)).bytes;
      const Bytes32 zero{};
      EXPECT_EQ(toHex(edwards::serial::encode(backend.mulBase(a))), v.publicKey)
          << backend.name << " " << v.name;
      // With a zero first scalar only the base-point half contributes. The next check swaps the
      // scalars, so the same key has to come out of the variable-point half.
      EXPECT_EQ(
          toHex(edwards::serial::encode(backend.doubleMulVartime(zero, edwards::basePoint(), k))),
          v.publicKey)
          << backend.name << " " << v.name;
      EXPECT_EQ(
          toHex(edwards::serial::encode(backend.doubleMulVartime(k, edwards::basePoint(), zero))),
          v.publicKey)
          << backend.name << " " << v.name;
    }
  }
}

// Runs the same vectors through the dispatched functions and edwards::encode, where the test above
// uses the serial encoder. It also feeds the reduced scalar to mulBase.
TEST(FixedBase, RfcPublicKeysFromTheirSecretScalars) {
  for (const auto& v : testing_support::rfc8032Vectors) {
    const auto seed = arrayFromHex<32>(v.secretKey);
    const auto digest = sha512::hash(seed);
    Bytes32 a;
    std::copy(digest.begin(), digest.begin() + 32, a.begin());
    a[0] &= 0xf8;
    a[31] = (a[31] & 0x7f) | 0x40;
    EXPECT_EQ(toHex(edwards::encode(edwards::mulBase(a))), v.publicKey) << v.name;
    // The reduced scalar gives the same point, and so do both inputs of the
    // double-scalar multiplication.
    const auto k = scalar::reduce(std::span<const std::uint8_t, 32>(a)).bytes;
    const Bytes32 zero{};
    EXPECT_EQ(toHex(edwards::encode(edwards::mulBase(k))), v.publicKey) << v.name;
    EXPECT_EQ(toHex(edwards::encode(edwards::doubleMulVartime(zero, edwards::basePoint(), k))),
              v.publicKey);
    EXPECT_EQ(toHex(edwards::encode(edwards::doubleMulVartime(k, edwards::basePoint(), zero))),
              v.publicKey);
  }
}

// The values sit around digit and byte borders. Radix-16 digits stop at 8, so 9 becomes 16 - 7;
// radix-32 digits stop at 15, so 16 becomes 32 - 16. The value 65536 needs the third byte.
TEST(FixedBase, SmallScalarsMatchRepeatedAddition) {
  for (unsigned n : {0u, 1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 255u, 256u, 257u, 65535u, 65536u}) {
    Bytes32 s{};
    s[0] = static_cast<std::uint8_t>(n);
    s[1] = static_cast<std::uint8_t>(n >> 8);
    s[2] = static_cast<std::uint8_t>(n >> 16);
    EXPECT_EQ(toHex(edwards::encode(edwards::mulBase(s))),
              toHex(edwards::encode(times(edwards::basePoint(), n))))
        << n;
  }
}

TEST(FixedBase, OrderMinusOneIsMinusB) {
  Bytes32 s = scalar::orderBytes;
  // The order is odd, so its lowest byte is not zero and the subtraction needs no borrow.
  s[0] -= 1;
  EXPECT_EQ(toHex(edwards::encode(edwards::mulBase(s))),
            toHex(edwards::encode(edwards::negate(edwards::basePoint()))));
  // The order itself is passed unreduced and must give the neutral element, x = 0 and y = 1, which
  // encodes as a 1 followed by zeros.
  EXPECT_EQ(toHex(edwards::encode(edwards::mulBase(scalar::orderBytes))),
            "0100000000000000000000000000000000000000000000000000000000000000");
}

// [a]P + [b]B with P = [c]B is [a c + b]B, which the fixed-base code computes
// by a different road.
TEST(DoubleScalar, AgreesWithFixedBase) {
  testing_support::SplitMix64 rng(1);
  for (int i = 0; i < 64; ++i) {
    const auto a = randomScalar(rng), b = randomScalar(rng), c = randomScalar(rng);
    const ExtendedPoint p = edwards::mulBase(c.bytes);
    const auto expected = edwards::mulBase(scalar::add(scalar::mul(a, c), b).bytes);
    EXPECT_EQ(toHex(edwards::encode(edwards::doubleMulVartime(a.bytes, p, b.bytes))),
              toHex(edwards::encode(expected)));
  }
}

TEST(DoubleScalar, ExtremeScalars) {
  Bytes32 lMinus1 = scalar::orderBytes;
  lMinus1[0] -= 1;
  Bytes32 allOnes253{};  // 2^253 - 1
  allOnes253.fill(0xff);
  // Thirty-one full bytes give 248 bits and 0x1f adds five more. The value is above the order,
  // which is slightly more than 2^252, but below twice the order.
  allOnes253[31] = 0x1f;
  const Bytes32 zero{};
  const ExtendedPoint b = edwards::basePoint();
  const auto reduced = scalar::reduce(std::span<const std::uint8_t, 32>(allOnes253)).bytes;
  for (const Bytes32& s : {lMinus1, allOnes253}) {
    // The expected side reduces the scalar first, while the double-scalar calls below get it as it
    // is. For the order minus one the reduction changes nothing.
    const auto expected = edwards::encode(
        edwards::mulBase(scalar::reduce(std::span<const std::uint8_t, 32>(s)).bytes));
    EXPECT_EQ(edwards::encode(edwards::doubleMulVartime(s, b, zero)), expected);
    EXPECT_EQ(edwards::encode(edwards::doubleMulVartime(zero, b, s)), expected);
  }
  // Both halves work on the extreme scalar at once here. With r as its residue the sum is [r]B +
  // [r]B, which is [r + r]B.
  EXPECT_EQ(edwards::encode(edwards::doubleMulVartime(allOnes253, b, allOnes253)),
            edwards::encode(edwards::mulBase(
                scalar::add(scalar::Scalar{reduced}, scalar::Scalar{reduced}).bytes)));
}

// The digits of both recodings add up to the scalar and keep the ranges the
// tables cover.
TEST(Recoding, DigitsReconstructTheScalar) {
  std::vector<Bytes32> scalars = {Bytes32{}, scalar::orderBytes};
  Bytes32 top{};
  top.fill(0xff);
  top[31] = 0x1f;  // 2^253 - 1
  scalars.push_back(top);
  Bytes32 alternating{};
  alternating.fill(0xaa);
  alternating[31] = 0x0a;
  scalars.push_back(alternating);
  Bytes32 below255{};
  below255.fill(0xff);
  below255[31] = 0x7f;  // 2^255 - 1, the largest scalar the fixed-base digits take
  scalars.push_back(below255);
  Bytes32 clamped = below255;
  clamped[0] = 0xf8;  // the largest clamped X25519 scalar
  scalars.push_back(clamped);
  testing_support::SplitMix64 rng(12);
  for (int i = 0; i < 100; ++i) scalars.push_back(randomScalar(rng).bytes);

  // Adds up positive and negative digits separately, so the model never has to hold a negative
  // number. Digit i weighs 2^(radixBits * i). The scalar 9 in radix 16 has the digits -7 and 1:
  // positive is 16, negative is 7, and 16 = 9 + 7.
  auto check = [](const Bytes32& s, std::span<const std::int8_t> digits, int radixBits, int low,
                  int high) {
    model::BigInt positive(0), negative(0);
    for (std::size_t i = 0; i < digits.size(); ++i) {
      const int d = digits[i];
      EXPECT_GE(d, low);
      EXPECT_LE(d, high);
      const model::BigInt term = model::BigInt(static_cast<std::uint64_t>(d < 0 ? -d : d))
                                 << static_cast<unsigned>(radixBits * i);
      (d < 0 ? negative : positive) = (d < 0 ? negative : positive) + term;
    }
    EXPECT_EQ(positive, model::BigInt::fromBytesLE(s) + negative) << toHex(s);
  };
  for (const auto& s : scalars) {
    const auto radix16 = edwards::recoding::signedRadix<4>(s);
    check(s, radix16, 4, -8, 8);
    const auto radix32 = edwards::recoding::signedRadix<5>(s);
    check(s, radix32, 5, -16, 15);
    // The last digit only takes the final carry. For 2^255 - 1 the lowest digit is -1, and the
    // carry ends as a 1 of weight 2^255.
    EXPECT_GE(radix32.back(), 0);
    EXPECT_LE(radix32.back(), 1);
    for (int w : {edwards::recoding::pointWindow, edwards::recoding::baseWindow}) {
      const auto naf = edwards::recoding::nonAdjacentForm(s, w);
      // Digits of a width-w form stay below 2^(w-1) in magnitude; for w = 5 the limit is 15.
      const int limit = (1 << (w - 1)) - 1;
      check(s, naf, 1, -limit, limit);
      for (std::size_t i = 0; i < naf.size(); ++i) {
        if (naf[i] == 0) continue;
        // In C++ the remainder of a negative odd number is -1, so the test is for non-zero and not
        // for 1.
        EXPECT_NE(naf[i] % 2, 0);
        // After a non-zero digit the next w - 1 digits must be zero, which bounds the number of
        // additions. The size check stops the search at the end of the array.
        for (std::size_t j = i + 1; j < naf.size() && j < i + static_cast<std::size_t>(w); ++j)
          EXPECT_EQ(naf[j], 0) << "digits closer than the window at " << i;
      }
    }
  }
}

TEST(Tables, RowsAreMultiplesOfPowersOf256) {
  ExtendedPoint rowBase = edwards::basePoint();
  for (std::size_t i = 0; i < edwards::tables::radix16.size(); ++i) {
    for (unsigned j = 0; j < 8; ++j)
      EXPECT_TRUE(
          sameEntry(edwards::tables::radix16[i][j], edwards::toAffineNiels(times(rowBase, j + 1))))
          << i << "," << j;
    // Row i holds 1 to 8 times 256^i B, so the reference point moves on by a factor of 256 after
    // each row.
    rowBase = times(rowBase, 256);
  }
}

// Entry j is (2j + 1)B, that is B, 3B, 5B and so on. Even multiples are not needed, as non-zero
// digits of the non-adjacent form are odd.
TEST(Tables, OddMultiplesOfB) {
  for (unsigned j = 0; j < edwards::tables::baseMultiples.size(); ++j)
    EXPECT_TRUE(sameEntry(edwards::tables::baseMultiples[j],
                          edwards::toAffineNiels(times(edwards::basePoint(), 2 * j + 1))))
        << j;
}

// The constant-time scans keep exactly the wanted entry of a row, or the
// output when the wanted index is 0, for entries of an odd and of an even
// number of 64-bit words (the SSE2 scan reads an odd one's last word apart).
template <std::size_t Words>
struct RawEntry {
  std::array<std::uint64_t, Words> w;
  bool operator==(const RawEntry&) const = default;
};

// Runs the dispatching and the portable scan over the same row of eight entries. The wanted index
// counts from 1: 3 must give row[2], and 0 must leave the output untouched.
template <std::size_t Words>
void checkScans() {
  using Entry = RawEntry<Words>;
  using Scan = void (*)(Entry*, const Entry*, std::size_t, std::uint32_t) noexcept;
  const std::pair<const char*, Scan> scans[] = {
      {"selectEntry", scan::selectEntry<Entry>},
      {"portable::selectEntry", scan::portable::selectEntry<Entry>}};
  testing_support::SplitMix64 rng(Words);
  std::array<Entry, 8> row;
  for (auto& e : row)
    for (auto& w : e.w) w = rng.next();
  row[5].w.fill(~std::uint64_t{0});  // an all-ones entry shows stray OR bits
  row[2].w.fill(0);                  // and an all-zero one stray AND bits
  for (const auto& [name, scan] : scans) {
    for (std::uint32_t wanted = 0; wanted <= 8; ++wanted) {
      // Fresh random contents make a leftover of the old output visible when an entry is selected,
      // and show that index 0 really preserves it.
      Entry initial;
      for (auto& w : initial.w) w = rng.next();
      Entry out = initial;
      scan(&out, row.data(), row.size(), wanted);
      EXPECT_EQ(out, wanted == 0 ? initial : row[wanted - 1])
          << name << " words " << Words << " wanted " << wanted;
    }
  }
}

TEST(TableScan, KeepsExactlyTheWantedEntry) {
  checkScans<15>();  // the 5 x 51-bit affine entry
  checkScans<12>();  // the 4 x 64-bit affine entry
  // A single word is the smallest odd size, with nothing before the last word.
  checkScans<1>();
}

// The split of a signed digit into the entry to keep and its sign, for
// every digit the radix-16 and radix-32 recodings give.
TEST(Recoding, SplitDigitIsMagnitudeAndSign) {
  for (int digit = -16; digit <= 16; ++digit) {
    const auto split = edwards::recoding::splitDigit(static_cast<std::int8_t>(digit));
    EXPECT_EQ(split.magnitude, static_cast<std::uint32_t>(digit < 0 ? -digit : digit)) << digit;
    EXPECT_EQ(split.negative, digit < 0 ? 1u : 0u) << digit;
  }
}

// select(row, digit) is digit * (row point) for every digit in [-8, 8].
TEST(TableScan, SignedDigitSelection) {
  const auto& row = edwards::tables::radix16[3];
  for (int digit = -8; digit <= 8; ++digit) {
    const AffineNielsPoint got = edwards::serial::select(
        row, edwards::recoding::splitDigit(static_cast<std::int8_t>(digit)));
    // The expected entry is picked by plain branching: digit 3 is row[2], digit -3 is the negated
    // row[2], and 0 is the identity, which no row stores.
    const AffineNielsPoint want = digit > 0   ? row[digit - 1]
                                  : digit < 0 ? -row[-digit - 1]
                                              : edwards::affineNielsIdentity();
    EXPECT_TRUE(sameEntry(got, want)) << digit;
  }
}

TEST(Decoding, RoundTripsAndNegation) {
  testing_support::SplitMix64 rng(2);
  for (int i = 0; i < 32; ++i) {
    const ExtendedPoint p = edwards::mulBase(randomScalar(rng).bytes);
    const Bytes32 e = edwards::encode(p);
    const auto q = edwards::decode(e);
    ASSERT_TRUE(q.has_value());
    // The decoded point may have other projective coordinates than p, so the two are compared as
    // points.
    EXPECT_TRUE(edwards::sameVartime(p, *q));
    Bytes32 flipped = e;
    // Bit 255 holds the sign of x. Flipping it keeps y and selects the other root, which gives -P.
    flipped[31] ^= 0x80;
    const auto n = edwards::decode(flipped);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(edwards::encode(*n), edwards::encode(edwards::negate(p)));
  }
}

TEST(Decoding, AcceptanceRules) {
  struct Case {
    const char* name;
    const char* input;
    const char* reencoded;  // nullptr: no point
  };
  // In little-endian order p starts with ed and ends with 7f, so a first byte of ee means p + 1
  // and ec means p - 1. Encoding again shows which point was read, with y reduced and the sign of
  // x = 0 cleared.
  const Case cases[] = {
      {"neutral", "0100000000000000000000000000000000000000000000000000000000000000",
       "0100000000000000000000000000000000000000000000000000000000000000"},
      {"y = 1 with the sign bit: x = 0 accepted",
       "0100000000000000000000000000000000000000000000000000000000000080",
       "0100000000000000000000000000000000000000000000000000000000000000"},
      {"y = p + 1 stands for 1", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
       "0100000000000000000000000000000000000000000000000000000000000000"},
      {"y = -1, order 2", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
       "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
      {"y = 0, order 4", "0000000000000000000000000000000000000000000000000000000000000000",
       "0000000000000000000000000000000000000000000000000000000000000000"},
      {"y = 2 is not on the curve",
       "0200000000000000000000000000000000000000000000000000000000000000", nullptr},
  };
  for (const auto& c : cases) {
    const auto p = edwards::decode(arrayFromHex<32>(c.input));
    if (c.reencoded == nullptr) {
      EXPECT_FALSE(p.has_value()) << c.name;
    } else {
      // The assertion ends the test here on failure, before the empty optional would be
      // dereferenced below.
      ASSERT_TRUE(p.has_value()) << c.name;
      EXPECT_EQ(toHex(edwards::encode(*p)), c.reencoded) << c.name;
    }
  }
}

TEST(Encoding, SharedInversionMatchesSingle) {
  testing_support::SplitMix64 rng(3);
  for (int i = 0; i < 16; ++i) {
    const ExtendedPoint p = edwards::mulBase(randomScalar(rng).bytes);
    // The two inputs are different points, so results returned in the wrong order would fail as
    // well.
    const ExtendedPoint q = twice(plus(p, edwards::basePoint()));  // Z != 1
    const auto both = edwards::encodeBoth(p, q);
    EXPECT_EQ(both[0], edwards::encode(p));
    EXPECT_EQ(both[1], edwards::encode(q));
    EXPECT_EQ(edwards::encodeVartime(q), edwards::encode(q));
  }
}

}  // namespace
