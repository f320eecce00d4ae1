// Streaming SHA-512 (FIPS 180-4).
#include "sha512/sha512.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "common/wipe.hpp"
#include "sha512/compress.hpp"

namespace c25519::sha512 {
namespace {

using Word = std::uint64_t;

constexpr State initialState = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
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

inline Word bigSigma0(Word x) noexcept {
  return std::rotr(x, 28) ^ std::rotr(x, 34) ^ std::rotr(x, 39);
}
inline Word bigSigma1(Word x) noexcept {
  return std::rotr(x, 14) ^ std::rotr(x, 18) ^ std::rotr(x, 41);
}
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
[[gnu::always_inline]] inline void sixteenRounds(State& v, std::array<Word, 16>& w,
                                                 std::size_t base, Word& bc,
                                                 std::index_sequence<I...>) noexcept {
  (round<I, Extend>(v, w, base, bc), ...);
}

}  // namespace

// (A loop over four groups of sixteen rounds: unrolled to all 80 it measured
// slower, docs/performance.md.)
void portable::compress(State& state, const std::uint8_t* blocks, std::size_t count) noexcept {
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
    compress(state_, buffer_.data(), 1);
    buffered_ = 0;
  }

  const std::size_t whole = left / blockSize;
  if (whole > 0) {
    compress(state_, in, whole);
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
    compress(state_, buffer_.data(), 1);
    buffered_ = 0;
  }
  std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_),
            buffer_.begin() + lengthOffset, 0);
  // The 128-bit byte count times eight, carried across the two words.
  storeBigEndian(buffer_.data() + lengthOffset, (lengthHigh_ << 3) | (lengthLow_ >> 61));
  storeBigEndian(buffer_.data() + lengthOffset + 8, lengthLow_ << 3);
  compress(state_, buffer_.data(), 1);

  Digest digest;
  for (std::size_t i = 0; i < 8; ++i) storeBigEndian(digest.data() + 8 * i, state_[i]);
  wipe(*this);
  return digest;
}

Digest hash(std::span<const std::uint8_t> data) noexcept { return Sha512().update(data).finish(); }

}  // namespace c25519::sha512
