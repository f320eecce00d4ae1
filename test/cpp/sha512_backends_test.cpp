// The SHA-512 compression functions against each other, against the FIPS
// 180-4 examples and against OpenSSL's digests. sha512_test only reaches
// the one this machine picks. Where the processor lacks AVX-512 VL, its
// schedule still runs here, built over stand-ins for its two AVX-512
// instructions; each test prints which backends it ran.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

#include "cpp/support.hpp"
#include "sha512/compress.hpp"
#include "sha512/sha512.hpp"
#if defined(__x86_64__)
#include "x86_64/sha512/vl_standins.hpp"
#endif

namespace {

using namespace c25519;
using testing_support::SplitMix64;
using testing_support::toHex;
using Bytes = std::vector<std::uint8_t>;
using Compress = void (*)(sha512::State&, const std::uint8_t*, std::size_t) noexcept;

constexpr sha512::State initialState = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

struct Backend {
  const char* name;
  Compress compress;
  bool available;
  const char* absent;  // why it does not run here
};

std::vector<Backend> allBackends() {
  return {
    {"portable", sha512::portable::compress, true, ""},
#if defined(__x86_64__)
        {"avx2", sha512::avx2::compress, sha512::avx2::supported(), "no AVX2 and BMI2"},
        {"avx512vl", sha512::avx512vl::compress, sha512::avx512vl::supported(),
         "no AVX-512 F and VL, or the OS does not save their registers"},
        {"avx512vl schedule over stand-ins", sha512::avx512vl_standins::compress,
         sha512::avx2::supported(), "no AVX2 and BMI2"},
#endif
  };
}

// The backends that run here, the portable one first unless `vectorOnly`;
// says on the test's output which ran and which did not.
std::vector<Backend> backends(bool vectorOnly = false) {
  std::vector<Backend> out;
  std::string ran, skipped;
  for (const auto& backend : allBackends()) {
    if (vectorOnly && backend.compress == sha512::portable::compress) continue;
    if (backend.available) {
      out.push_back(backend);
      ran += std::string(ran.empty() ? "" : ", ") + backend.name;
    } else {
      skipped +=
          std::string(skipped.empty() ? "" : "; ") + backend.name + " (" + backend.absent + ")";
    }
  }
  std::printf("[ backends ] ran: %s%s%s\n", ran.empty() ? "none" : ran.c_str(),
              skipped.empty() ? "" : "; not run: ", skipped.c_str());
  return out;
}

// The message padded by hand: 0x80, zeros, and the bit length in the last
// 16 bytes (messages here are far below 2^61 bytes, so its high 8 bytes are
// zero).
Bytes padded(std::string_view message) {
  Bytes out(message.begin(), message.end());
  out.push_back(0x80);
  while (out.size() % sha512::blockSize != sha512::blockSize - 16) out.push_back(0);
  const std::uint64_t bits = 8 * message.size();
  for (int i = 0; i < 8; ++i) out.push_back(0);
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return out;
}

std::string stateHex(const sha512::State& state) {
  std::array<std::uint8_t, 64> out{};
  for (std::size_t i = 0; i < 8; ++i)
    for (std::size_t j = 0; j < 8; ++j)
      out[8 * i + j] = static_cast<std::uint8_t>(state[i] >> (56 - 8 * j));
  return toHex(out);
}

// One block ("abc") and two blocks (the 896-bit example), which the AVX2
// code takes through its one-block and its two-block paths.
TEST(Sha512Backends, FipsExamplesFromPaddedBlocks) {
  struct Case {
    std::string_view message;
    std::string_view digest;
  };
  const Case cases[] = {
      {"abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
       "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
       "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
  };
  for (const auto& backend : backends()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(backend.name) + " " + std::string(c.message.substr(0, 8)));
      const Bytes blocks = padded(c.message);
      sha512::State state = initialState;
      backend.compress(state, blocks.data(), blocks.size() / sha512::blockSize);
      EXPECT_EQ(stateHex(state), c.digest);
    }
  }
}

// Random states and random blocks, in runs of every length up to 19 blocks
// (odd and even, so the vector code's pairs of blocks and its single
// trailing block both get used) and at every offset modulo 8 in memory.
TEST(Sha512Backends, VectorBackendsAgreeWithPortableOnRandomBlocks) {
  const auto vector = backends(true);
  if (vector.empty()) GTEST_SKIP() << "no vector backend on this processor";
  SplitMix64 random(0x5ca1ab1e);
  for (std::size_t count = 0; count < 20; ++count) {
    for (std::size_t offset = 0; offset < 8; ++offset) {
      const Bytes memory = random.bytes(offset + count * sha512::blockSize);
      sha512::State start;
      for (auto& word : start) word = random.next();
      sha512::State portable = start;
      sha512::portable::compress(portable, memory.data() + offset, count);
      for (const auto& backend : vector) {
        SCOPED_TRACE(testing::Message()
                     << backend.name << ", " << count << " blocks at offset " << offset);
        sha512::State state = start;
        backend.compress(state, memory.data() + offset, count);
        EXPECT_EQ(state, portable);
      }
    }
  }
}

// Extreme words stress the carries and the shifts of the schedule.
TEST(Sha512Backends, VectorBackendsAgreeWithPortableOnExtremeBlocks) {
  const auto vector = backends(true);
  if (vector.empty()) GTEST_SKIP() << "no vector backend on this processor";
  for (const std::uint8_t fill : {0x00, 0xff, 0x80, 0x01}) {
    const Bytes memory(3 * sha512::blockSize, fill);
    for (const sha512::State& start :
         {initialState, sha512::State{},
          sha512::State{~0ULL, ~0ULL, ~0ULL, ~0ULL, ~0ULL, ~0ULL, ~0ULL, ~0ULL}}) {
      sha512::State portable = start;
      sha512::portable::compress(portable, memory.data(), 3);
      for (const auto& backend : vector) {
        SCOPED_TRACE(testing::Message() << backend.name << ", fill " << static_cast<int>(fill));
        sha512::State state = start;
        backend.compress(state, memory.data(), 3);
        EXPECT_EQ(state, portable);
      }
    }
  }
}

// SHA-512 of a message by OpenSSL's libcrypto.
std::array<std::uint8_t, 64> opensslSha512(std::span<const std::uint8_t> message) {
  std::array<std::uint8_t, 64> out{};
  unsigned length = 0;
  EXPECT_EQ(EVP_Digest(message.data(), message.size(), out.data(), &length, EVP_sha512(), nullptr),
            1);
  EXPECT_EQ(length, out.size());
  return out;
}

// Long messages, from addresses that are not 8-byte aligned, against
// OpenSSL: hundreds of pairs of blocks in one call, where a schedule table
// or a pointer that drifts from one pair to the next would show.
TEST(Sha512Backends, LongUnalignedMessagesMatchOpenssl) {
  const auto all = backends();
  SplitMix64 random(0x10a9);
  const Bytes message = random.bytes((1 << 20) + 77);
  for (const std::size_t length :
       {std::size_t{(64 << 10) - 3}, std::size_t{(64 << 10) + 200}, message.size()}) {
    const auto part = std::span<const std::uint8_t>(message).first(length);
    const std::string want = toHex(opensslSha512(part));
    const Bytes blocks =
        padded(std::string_view(reinterpret_cast<const char*>(part.data()), part.size()));
    for (const std::size_t offset : {1, 5}) {
      Bytes memory(offset);
      memory.insert(memory.end(), blocks.begin(), blocks.end());
      for (const auto& backend : all) {
        SCOPED_TRACE(testing::Message()
                     << backend.name << ", " << length << " bytes at offset " << offset);
        sha512::State state = initialState;
        backend.compress(state, memory.data() + offset, blocks.size() / sha512::blockSize);
        EXPECT_EQ(stateHex(state), want);
      }
    }
  }
}

}  // namespace
