// Streaming SHA-512 (FIPS 180-4).
#include "sha512/sha512.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "common/wipe.hpp"

namespace c25519::sha512 {
namespace {

using Word = std::uint64_t;
using State = std::array<Word, 8>;

constexpr State initialState = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

constexpr std::array<Word, 80> roundConstants = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};

inline Word loadBigEndian(const std::uint8_t* p) noexcept {
  Word w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

inline void storeBigEndian(std::uint8_t* p, Word w) noexcept {
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  std::memcpy(p, &w, sizeof w);
}

inline Word bigSigma0(Word x) noexcept { return std::rotr(x, 28) ^ std::rotr(x, 34) ^ std::rotr(x, 39); }
inline Word bigSigma1(Word x) noexcept { return std::rotr(x, 14) ^ std::rotr(x, 18) ^ std::rotr(x, 41); }
inline Word smallSigma0(Word x) noexcept { return std::rotr(x, 1) ^ std::rotr(x, 8) ^ (x >> 7); }
inline Word smallSigma1(Word x) noexcept { return std::rotr(x, 19) ^ std::rotr(x, 61) ^ (x >> 6); }
inline Word choose(Word e, Word f, Word g) noexcept { return g ^ (e & (f ^ g)); }

// Round base + I of the 80. Instead of shifting the eight working variables
// after every round, round i reads variable a from v[-i mod 8], b from
// v[1 - i mod 8] and so on; once unrolled every index is a constant and the
// variables live in registers. Rounds from 16 on first extend the message
// schedule, kept as a ring of 16 words. Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)),
// and this round's a ^ b is the next round's b ^ c, carried in `bc`.
// Constant time.
template <std::size_t I, bool Extend>
[[gnu::always_inline]] inline void round(State& v, std::array<Word, 16>& w, std::size_t base,
                                         Word& bc) noexcept {
  constexpr std::size_t r = 8 - I % 8;
  Word& a = v[(r + 0) % 8];
  Word& b = v[(r + 1) % 8];
  Word& d = v[(r + 3) % 8];
  Word& e = v[(r + 4) % 8];
  Word& f = v[(r + 5) % 8];
  Word& g = v[(r + 6) % 8];
  Word& h = v[(r + 7) % 8];
  if constexpr (Extend) {
    w[I] += smallSigma1(w[(I + 14) % 16]) + w[(I + 9) % 16] + smallSigma0(w[(I + 1) % 16]);
  }
  const Word t1 = h + bigSigma1(e) + choose(e, f, g) + roundConstants[base + I] + w[I];
  const Word ab = a ^ b;
  const Word t2 = bigSigma0(a) + (b ^ (ab & bc));
  bc = ab;
  d += t1;
  h = t1 + t2;
}

// Sixteen rounds, base a multiple of 16 (so the rotation starts at a again).
template <bool Extend, std::size_t... I>
[[gnu::always_inline]] inline void sixteenRounds(State& v, std::array<Word, 16>& w, std::size_t base, Word& bc,
                                                 std::index_sequence<I...>) noexcept {
  (round<I, Extend>(v, w, base, bc), ...);
}

// Compresses `count` consecutive 128-byte blocks into `state`. Constant time:
// only the public block count steers the loop. (Unrolling all 80 rounds was
// measured slower than this loop over four groups of sixteen.)
void compressBlocks(State& state, const std::uint8_t* blocks, std::size_t count) noexcept {
  std::array<Word, 16> w;
  constexpr auto sixteen = std::make_index_sequence<16>{};
  for (; count > 0; --count, blocks += blockSize) {
    for (std::size_t i = 0; i < 16; ++i) w[i] = loadBigEndian(blocks + 8 * i);
    State v = state;
    Word bc = v[1] ^ v[2];
    sixteenRounds<false>(v, w, 0, bc, sixteen);
    for (std::size_t base = 16; base < 80; base += 16) sixteenRounds<true>(v, w, base, bc, sixteen);
    for (std::size_t i = 0; i < 8; ++i) state[i] += v[i];
  }
  wipe(w);
}

}  // namespace

Sha512::Sha512() noexcept
    : state_(initialState), buffer_{}, buffered_(0), lengthLow_(0), lengthHigh_(0) {}

Sha512::~Sha512() { wipe(*this); }

Sha512& Sha512::update(std::span<const std::uint8_t> data) noexcept {
  if (data.empty()) return *this;
  const std::uint8_t* in = data.data();
  std::size_t left = data.size();

  const std::uint64_t added = left;
  lengthLow_ += added;
  lengthHigh_ += lengthLow_ < added ? 1 : 0;

  if (buffered_ > 0) {
    const std::size_t take = std::min(blockSize - buffered_, left);
    std::memcpy(buffer_.data() + buffered_, in, take);
    buffered_ += take;
    in += take;
    left -= take;
    if (buffered_ < blockSize) return *this;
    compressBlocks(state_, buffer_.data(), 1);
    buffered_ = 0;
  }

  const std::size_t whole = left / blockSize;
  if (whole > 0) {
    compressBlocks(state_, in, whole);
    in += whole * blockSize;
    left -= whole * blockSize;
  }

  if (left > 0) {
    std::memcpy(buffer_.data(), in, left);
    buffered_ = left;
  }
  return *this;
}

Digest Sha512::finish() noexcept {
  constexpr std::size_t lengthOffset = blockSize - 16;
  buffer_[buffered_++] = 0x80;
  if (buffered_ > lengthOffset) {
    std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_), buffer_.end(), 0);
    compressBlocks(state_, buffer_.data(), 1);
    buffered_ = 0;
  }
  std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_), buffer_.begin() + lengthOffset, 0);
  // The 128-bit byte count times eight, carried across the two words.
  storeBigEndian(buffer_.data() + lengthOffset, (lengthHigh_ << 3) | (lengthLow_ >> 61));
  storeBigEndian(buffer_.data() + lengthOffset + 8, lengthLow_ << 3);
  compressBlocks(state_, buffer_.data(), 1);

  Digest digest;
  for (std::size_t i = 0; i < 8; ++i) storeBigEndian(digest.data() + 8 * i, state_[i]);
  wipe(*this);
  return digest;
}

Digest hash(std::span<const std::uint8_t> data) noexcept { return Sha512().update(data).finish(); }

}  // namespace c25519::sha512
