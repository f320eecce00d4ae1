#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cpp/support.hpp"
#include "sha512/sha512.hpp"

namespace {

using namespace c25519;
using testing_support::toHex;
using Bytes = std::vector<std::uint8_t>;

Bytes ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Byte i of a pattern input is (i * 7 + 3) mod 256.
Bytes pattern(std::size_t length) {
  Bytes out(length);
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xff);
  return out;
}

// Ways to cut an input into update() calls; each list of chunk sizes repeats
// until the input is used up, and 0 is an empty update. They leave the block
// buffer at many fill levels and, with the long chunks after a partial block,
// also hash whole blocks straight from unaligned caller memory.
const std::vector<std::vector<std::size_t>> chunkings = {
    {1},
    {1, 3, 7, 64, 100, 129},
    {0, 5, 0, 300, 1, 128, 127, 129},
    {127, 1, 0, 255, 257},
};

sha512::Digest hashInChunks(std::span<const std::uint8_t> input,
                            const std::vector<std::size_t>& sizes) {
  sha512::Sha512 hasher;
  std::size_t offset = 0;
  for (std::size_t i = 0; offset < input.size(); i = (i + 1) % sizes.size()) {
    const std::size_t take = std::min(sizes[i], input.size() - offset);
    hasher.update(input.subspan(offset, take));
    offset += take;
  }
  return hasher.finish();
}

struct KnownDigest {
  std::string label;
  Bytes input;
  std::string_view digest;
};

// The FIPS 180-4 examples, then pattern inputs around the padding boundaries
// (111 and 112 bytes: the length still fits in the last block or does not;
// 127/128 and 239/240: the same around one and two full blocks). The pattern
// digests were computed with Node's crypto.createHash('sha512').
std::vector<KnownDigest> knownDigests() {
  return {
      {"empty",
       {},
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
       "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
      {"abc", ascii("abc"),
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"896-bit",
       ascii("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
             "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"),
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
       "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
      {"million a", Bytes(1000000, 'a'),
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
       "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
      {"pattern 111", pattern(111),
       "68cffa6d0d76f309c9ce0d35280939f8e25990c43b7b086ccdf709be35b07d4d"
       "dba599541ff2b1c19d34ea49aeafb9659adb7ac3c0b078bb30a22d57fc6687ef"},
      {"pattern 112", pattern(112),
       "d0865c524d1dddf7c23b799c413f5adcd7caefd3f66a9b49750ec81066012c25"
       "a8bcf94ddea6dc525691673097ca40e0101e897fc97218cfdb0704084e2bef4b"},
      {"pattern 127", pattern(127),
       "e0b6a20f1c0c88970a9340152cd5a1c1ecf3d3b8de5510274187943807947354"
       "0133b812706e5dbec322c8c9523b6fc8c6d16ee626e87ad5fe3d2916afedc369"},
      {"pattern 128", pattern(128),
       "99b16f17aa0b969a5b8f08f367719d516e330ccd2660b6f0688ec031dbc783de"
       "50a1cd185a2568dba75070a2403d17d4741d163578515dfd2ff756ddfe4d47b1"},
      {"pattern 239", pattern(239),
       "18ee83f30261c3c645d52aee6a209105b25bba39d33845ef48984cc238e4f216"
       "61fb7bd7dd4336f71c40fe87d95e5115d6c7be52e0d3e7e7877d24500b5b58df"},
      {"pattern 240", pattern(240),
       "9d60ee60d29ec4fa0b9690c04c1c29413bbe3ed345639182d9d53dcc05926b77"
       "b04f4fec1562fb85182954c96b7cbb5d5e4410251ff4f352d09a2da90419fb13"},
  };
}

TEST(Sha512, KnownDigestsWholeAndInChunks) {
  for (const auto& known : knownDigests()) {
    SCOPED_TRACE(known.label);
    EXPECT_EQ(toHex(sha512::hash(known.input)), known.digest);
    for (const auto& sizes : chunkings)
      EXPECT_EQ(toHex(hashInChunks(known.input, sizes)), known.digest);
  }
}

TEST(Sha512, ChunkedAgreesWithOneShotForEveryShortLength) {
  const Bytes input = pattern(300);
  for (std::size_t length = 0; length <= input.size(); ++length) {
    SCOPED_TRACE(length);
    const auto message = std::span<const std::uint8_t>(input).first(length);
    const auto expected = sha512::hash(message);
    for (const auto& sizes : chunkings) EXPECT_EQ(hashInChunks(message, sizes), expected);
  }
}

// A copy taken mid-stream carries on independently of the original, so a
// shared prefix can be hashed once.
TEST(Sha512, CopyContinuesIndependently) {
  const Bytes input = pattern(300);
  const auto all = std::span<const std::uint8_t>(input);
  sha512::Sha512 prefix;
  prefix.update(all.first(150));
  sha512::Sha512 copy = prefix;
  EXPECT_EQ(copy.update(all.subspan(150)).finish(), sha512::hash(all));
  EXPECT_EQ(prefix.update(all.subspan(150, 20)).finish(), sha512::hash(all.first(170)));
}

}  // namespace
