// The base-point tables of the x86-64 backends hold the same points as the
// portable tables: the packed four-lane entries of the AVX2 code and the
// 4 x 64-bit entries. Plain data, read on any x86-64 processor.
#include <gtest/gtest.h>

#include <string>

#include "cpp/support.hpp"
#include "edwards25519/point.hpp"
#include "edwards25519/portable.hpp"
#include "edwards25519/tables.hpp"
#include "x86_64/avx2/layout.hpp"
#include "x86_64/avx2/tables_x4.hpp"
#include "x86_64/fe64/tables_fe64.hpp"

namespace {

using namespace c25519;
using field::FieldElement;
using testing_support::toHex;

std::string fe(const FieldElement& a) { return toHex(field::toBytes(a)); }

// The packed tables hold the same points as the portable ones, as
// (y - x, y + x, 2d x y, 2) with canonical limbs. Their fixed-base rows are
// of radix 32, which the portable code does not keep: entry j of row i is
// checked against the portable [(j + 1) 2^(10 i)]B.
TEST(VectorTables, SameEntriesAsThePortableTables) {
  using edwards::avx2::PackedWords;
  const auto check = [](const edwards::avx2::tables::PackedCached& packed,
                        const edwards::AffineNielsPoint& entry, const std::string& where) {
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
  const auto& radix32 = edwards::avx2::tables::radix32;
  for (std::size_t i = 0; i < radix32.size(); ++i)
    for (std::size_t j = 0; j < radix32[i].size(); ++j) {
      edwards::Bytes32 s{};  // (j + 1) 2^(10 i), below 2^255
      const std::size_t bit = 10 * i;
      const unsigned shifted = static_cast<unsigned>(j + 1) << (bit % 8);
      s[bit / 8] = static_cast<std::uint8_t>(shifted);
      if (bit / 8 + 1 < s.size()) s[bit / 8 + 1] = static_cast<std::uint8_t>(shifted >> 8);
      check(radix32[i][j], edwards::toAffineNiels(edwards::portable::mulBase(s)),
            "radix32 " + std::to_string(i) + "," + std::to_string(j));
    }
  for (std::size_t j = 0; j < edwards::tables::baseMultiples.size(); ++j)
    check(edwards::avx2::tables::baseMultiples[j], edwards::tables::baseMultiples[j],
          "baseMultiples " + std::to_string(j));
  for (std::size_t j = 0; j < edwards::tables::baseMultiplesHigh.size(); ++j)
    check(edwards::avx2::tables::baseMultiplesHigh[j], edwards::tables::baseMultiplesHigh[j],
          "baseMultiplesHigh " + std::to_string(j));
}

// The 4 x 64-bit tables hold the same points as the portable ones, with
// canonical limbs.
TEST(Fe64Tables, SameEntriesAsThePortableTables) {
  using field::fe64::Fe64;
  const auto check = [](const edwards::AffineNiels<Fe64>& wide,
                        const edwards::AffineNielsPoint& entry, const std::string& where) {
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
  for (std::size_t j = 0; j < edwards::tables::baseMultiples.size(); ++j)
    check(edwards::fe64::tables::baseMultiples[j], edwards::tables::baseMultiples[j],
          "baseMultiples " + std::to_string(j));
}

}  // namespace
