// The constant-time helpers over limb arrays, at run time and in constant
// evaluation (where the value barrier steps aside).
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/constant_time.hpp"
#include "field25519/field.hpp"

namespace {

using namespace c25519;
using Words = std::array<std::uint64_t, 5>;

constexpr std::uint64_t top = std::uint64_t{1} << 63;

// Compiled as constant expressions: the same helpers without the asm.
static_assert(ct::mask(0) == 0 && ct::mask(1) == ~std::uint64_t{0});
static_assert(ct::select(ct::mask(1), 5, 9) == 5 && ct::select(ct::mask(0), 5, 9) == 9);
static_assert(ct::isZero(Words{}) == 1 && ct::isZero(Words{0, 0, 0, 0, top}) == 0);
static_assert(ct::equal(Words{1, 2, 3, 4, 5}, Words{1, 2, 3, 4, 5}) == 1);
static_assert([] {
  Words r{1, 2, 3, 4, 5};
  ct::conditionalAssign(r, Words{9, 9, 9, 9, 9}, 1);
  return r == Words{9, 9, 9, 9, 9};
}());

TEST(ConstantTime, MaskIsAllOrNothing) {
  EXPECT_EQ(ct::mask(0), 0u);
  EXPECT_EQ(ct::mask(1), ~std::uint64_t{0});
  EXPECT_EQ(ct::barrier(0x0123456789abcdef), 0x0123456789abcdefu);
}

// Words that differ in one bit only, at the bottom, the top and between:
// a faulty reduction of the OR (a sign test, a lost high half) misses one.
TEST(ConstantTime, IsZeroAndEqualSeeEveryBit) {
  struct Case {
    const char* name;
    Words w;
  };
  const Case cases[] = {
      {"bit 0", {1, 0, 0, 0, 0}},
      {"bit 63", {top, 0, 0, 0, 0}},
      {"bit 32", {1ull << 32, 0, 0, 0, 0}},
      {"last word, bit 63", {0, 0, 0, 0, top}},
      {"all ones", {~0ull, ~0ull, ~0ull, ~0ull, ~0ull}},
  };
  EXPECT_EQ(ct::isZero(Words{}), 1u);
  EXPECT_EQ(ct::equal(Words{}, Words{}), 1u);
  for (const auto& c : cases) {
    EXPECT_EQ(ct::isZero(c.w), 0u) << c.name;
    EXPECT_EQ(ct::equal(c.w, Words{}), 0u) << c.name;
    EXPECT_EQ(ct::equal(c.w, c.w), 1u) << c.name;
  }
  // Bytes, as the canonical encodings are compared.
  std::array<std::uint8_t, 32> bytes{};
  EXPECT_EQ(ct::isZero(bytes), 1u);
  bytes[31] = 0x80;
  EXPECT_EQ(ct::isZero(bytes), 0u);
}

TEST(ConstantTime, SelectAssignAndSwapFollowTheFlag) {
  const Words a{1, 2, 3, 4, top};
  const Words b{~0ull, 0, ~0ull, 0, 7};
  for (const std::uint64_t flag : {0u, 1u}) {
    for (std::size_t i = 0; i < a.size(); ++i)
      EXPECT_EQ(ct::select(ct::mask(flag), b[i], a[i]), flag ? b[i] : a[i]) << flag << " " << i;
    Words r = a;
    ct::conditionalAssign(r, b, flag);
    EXPECT_EQ(r, flag ? b : a) << flag;
    Words x = a, y = b;
    ct::conditionalSwap(x, y, flag);
    EXPECT_EQ(x, flag ? b : a) << flag;
    EXPECT_EQ(y, flag ? a : b) << flag;
  }
}

// conditionalNegate over a field element: -a or a, as values mod p.
TEST(ConstantTime, ConditionalNegateOfAFieldElement) {
  const field::FieldElement a{{5, 0, 0, 0, 0}};
  EXPECT_EQ(field::toBytes(ct::conditionalNegate(a, 0)), field::toBytes(a));
  EXPECT_EQ(field::toBytes(ct::conditionalNegate(a, 1)), field::toBytes(field::negate(a)));
  EXPECT_EQ(field::isZero(field::add(ct::conditionalNegate(a, 1), a)), 1u);
}

}  // namespace
