// The SHA-512 compression of the vector backends: the message schedule in
// vector registers, the rounds in general-purpose registers.
//
// The eight working variables stay in general-purpose registers, where the
// rounds are cheapest (rorx, andn). The schedule, which takes a third of the
// scalar work, runs in vector registers instead and overlaps with the
// rounds: a 128-bit register holds two consecutive schedule words, and since
// W[t] depends on W[t - 2] at the nearest, the pair (W[t], W[t + 1]) follows
// from earlier pairs alone:
//   (W[t], W[t+1]) = s1((W[t-2], W[t-1])) + (W[t-7], W[t-6])
//                  + s0((W[t-15], W[t-14])) + (W[t-16], W[t-15]).
// Each pair, with its round constants already added, goes to a small table
// that the rounds read sixteen rounds later. With 256-bit registers the two
// 128-bit lanes carry the schedules of two blocks at once: the rounds of the
// first block run while both schedules are computed, the second block's
// rounds then only read the table.
//
// Included once by each backend's source after vector_ops.hpp and after its
// definitions of smallSigma0(x, rot8) and smallSigma1(x) on __m128i and
// __m256i (rot8 is the byte shuffle that rotates each word right by 8; a
// backend with a rotate instruction may ignore it). The backend's source
// also declares compress() in sha512/compress.hpp or a header of its own.
#pragma once

#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/asm_shadow.hpp"
#include "common/wipe.hpp"
#include "sha512/compress.hpp"
#include "sha512/sha512.hpp"

#if !defined(C25519_SHA_BACKEND) || !defined(C25519_SHA_FUNCTION) || !defined(C25519_SHA_INLINE)
#error "define C25519_SHA_BACKEND, C25519_SHA_FUNCTION and C25519_SHA_INLINE first"
#endif

namespace c25519::sha512::C25519_SHA_BACKEND {
namespace {

// One block per 128-bit lane: the vector type for one or two blocks, and
// its operations that differ with the width.
template <std::size_t Blocks>
struct Lanes;

template <>
struct Lanes<1> {
  using V = __m128i;
  // A 16-byte pattern in every lane.
  C25519_SHA_INLINE static V broadcast(__m128i pattern) { return pattern; }
  // Sixteen bytes from each block.
  C25519_SHA_INLINE static V load(const std::uint8_t* a, const std::uint8_t*) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  }
  C25519_SHA_INLINE static V loadAligned(const std::uint64_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
  }
  C25519_SHA_INLINE static void store(std::uint64_t* p, V v) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
  }
};

template <>
struct Lanes<2> {
  using V = __m256i;
  C25519_SHA_INLINE static V broadcast(__m128i pattern) {
    return _mm256_broadcastsi128_si256(pattern);
  }
  C25519_SHA_INLINE static V load(const std::uint8_t* a, const std::uint8_t* b) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(b),
                               reinterpret_cast<const __m128i*>(a));
  }
  C25519_SHA_INLINE static V loadAligned(const std::uint64_t* p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
  }
  C25519_SHA_INLINE static void store(std::uint64_t* p, V v) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
  }
};

// Words per schedule pair in the tables below: two for each block.
template <std::size_t Blocks>
inline constexpr std::size_t pairStride = 2 * Blocks;

// The round constants laid out as the schedule table is (see Table): each
// pair once for every block, so that one aligned load adds a pair to all.
template <std::size_t Blocks>
struct alignas(32) Constants {
  Word k[40 * pairStride<Blocks>];
};

template <std::size_t Blocks>
constexpr Constants<Blocks> spreadConstants() {
  Constants<Blocks> out{};
  for (std::size_t p = 0; p < 40; ++p)
    for (std::size_t l = 0; l < Blocks; ++l)
      for (std::size_t i = 0; i < 2; ++i)
        out.k[p * pairStride<Blocks> + 2 * l + i] = roundConstants[2 * p + i];
  return out;
}

template <std::size_t Blocks>
inline constexpr Constants<Blocks> constants = spreadConstants<Blocks>();

// Byte order within each 64-bit word reversed; words rotated right by 8.
C25519_SHA_INLINE __m128i byteSwapMask() {
  return _mm_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
}
C25519_SHA_INLINE __m128i rotate8Mask() {
  return _mm_set_epi8(8, 15, 14, 13, 12, 11, 10, 9, 0, 7, 6, 5, 4, 3, 2, 1);
}

// The schedule: a ring of sixteen words as eight pairs in registers, and
// the table of schedule words plus round constants, pair after pair, the
// blocks' pairs side by side.
template <std::size_t Blocks>
struct Ring {
  typename Lanes<Blocks>::V x[8];
};
template <std::size_t Blocks>
struct Table {
  alignas(32) Word wk[40 * pairStride<Blocks>];
};

// Loads the first sixteen words of each block and tables them. Constant time.
template <std::size_t Blocks>
C25519_SHA_INLINE void start(Ring<Blocks>& s, Table<Blocks>& t, const std::uint8_t* a,
                             const std::uint8_t* b) {
  const auto swap = Lanes<Blocks>::broadcast(byteSwapMask());
  for (std::size_t j = 0; j < 8; ++j) {
    s.x[j] = bytes(Lanes<Blocks>::load(a + 16 * j, b + 16 * j), swap);
    const std::size_t at = j * pairStride<Blocks>;
    Lanes<Blocks>::store(t.wk + at,
                         add(s.x[j], Lanes<Blocks>::loadAligned(constants<Blocks>.k + at)));
  }
}

// The next schedule pair after the ring, in ring slot J (it replaces the
// pair sixteen words back), and with constants k into the table at out.
// Constant time.
template <std::size_t J, std::size_t Blocks>
C25519_SHA_INLINE void extend(Ring<Blocks>& s, Word* out, const Word* k,
                              typename Lanes<Blocks>::V rot8) {
  auto& x = s.x[J];
  const auto w15 = middle(s.x[(J + 1) % 8], x);
  const auto w7 = middle(s.x[(J + 5) % 8], s.x[(J + 4) % 8]);
  x = add(add(x, smallSigma0(w15, rot8)), add(w7, smallSigma1(s.x[(J + 7) % 8])));
  Lanes<Blocks>::store(out, add(x, Lanes<Blocks>::loadAligned(k)));
}

C25519_SHA_INLINE Word bigSigma0(Word x) {
  return std::rotr(x, 28) ^ std::rotr(x, 34) ^ std::rotr(x, 39);
}
C25519_SHA_INLINE Word bigSigma1(Word x) {
  return std::rotr(x, 14) ^ std::rotr(x, 18) ^ std::rotr(x, 41);
}

// The compiler may not re-associate a sum across this: it keeps the order
// of additions that the round below picks for latency.
C25519_SHA_INLINE Word settled(Word x) {
  C25519_ASM_KEEPING_SHADOW(x, asm("" : "+r"(x)));  // MemorySanitizer: x stays as marked
  return x;
}

// Round I (mod 8 names the variables, as the loop does not shift them) with
// schedule word plus constant wk. The loop-carried paths run from e to the
// next e and from a to the next a; along them each new value is one addition
// after Sigma1(e), or Sigma0(a) and Maj, all of which take three steps. So
// the early terms h + wk + Ch are summed first, and T1 is added to Maj,
// written (a & (b | c)) | (b & c), before Sigma0(a). Constant time.
//
// Other forms were measured against this one and none was faster
// (docs/performance.md lists them): Ch as (~e & g) + (e & f) with andn;
// Maj as b ^ ((a ^ b) & (b ^ c)) with a ^ b carried to the next round, with
// or without h += Sigma0(a) deferred to the next round, or with the summing
// order above; e's path cut to four steps by a separate d + h + wk.
template <std::size_t I>
C25519_SHA_INLINE void round(State& v, Word wk) {
  constexpr std::size_t r = 8 - I % 8;
  Word& a = v[(r + 0) % 8];
  Word& b = v[(r + 1) % 8];
  Word& c = v[(r + 2) % 8];
  Word& d = v[(r + 3) % 8];
  Word& e = v[(r + 4) % 8];
  Word& f = v[(r + 5) % 8];
  Word& g = v[(r + 6) % 8];
  Word& h = v[(r + 7) % 8];
  const Word t1 = settled(settled(h + wk) + (g ^ (e & (f ^ g)))) + bigSigma1(e);
  const Word maj = (a & (b | c)) | (b & c);
  d += t1;
  h = settled(t1 + maj) + bigSigma0(a);
}

// Rounds 2K and 2K + 1 of sixteen, of block L, from the table at wk; if
// Extend, also schedule pair K of the next eight, into the table at out with
// the constants at k.
template <std::size_t Blocks, std::size_t L, bool Extend, std::size_t K>
C25519_SHA_INLINE void twoRounds(State& v, Ring<Blocks>& s, const Word* wk, Word* out,
                                 const Word* k, typename Lanes<Blocks>::V rot8) {
  constexpr std::size_t stride = pairStride<Blocks>;
  if constexpr (Extend) extend<K>(s, out + K * stride, k + K * stride, rot8);
  round<2 * K>(v, wk[K * stride + 2 * L]);
  round<2 * K + 1>(v, wk[K * stride + 2 * L + 1]);
}

template <std::size_t Blocks, std::size_t L, bool Extend, std::size_t... K>
C25519_SHA_INLINE void sixteenRounds(State& v, Ring<Blocks>& s, const Word* wk, Word* out,
                                     const Word* k, typename Lanes<Blocks>::V rot8,
                                     std::index_sequence<K...>) {
  (twoRounds<Blocks, L, Extend, K>(v, s, wk, out, k, rot8), ...);
}

// Table position of schedule pair P.
template <std::size_t Blocks>
constexpr std::size_t pair(std::size_t p) {
  return p * pairStride<Blocks>;
}

// The 80 rounds of block L over the state, from the table wk. If Extend,
// the first 64 also compute schedule words 16 to 79 in the ring, for all
// blocks, and put them into the table sixteen rounds before they are needed.
template <std::size_t Blocks, std::size_t L, bool Extend>
C25519_SHA_INLINE void rounds(State& state, Ring<Blocks>& s, Word* wk,
                              typename Lanes<Blocks>::V rot8) {
  constexpr auto eight = std::make_index_sequence<8>{};
  constexpr std::size_t group = pair<Blocks>(8);  // table words per sixteen rounds
  Word* out = wk + group;
  const Word* k = constants<Blocks>.k + group;
  // The state in and out word by word through general-purpose registers,
  // where the rounds keep it: left to itself, the compiler gathers the words
  // into vector registers for the additions (into one 512-bit register where
  // AVX-512 is enabled), which measured slower (docs/performance.md).
  State v;
  for (std::size_t i = 0; i < 8; ++i) v[i] = settled(state[i]);
  if constexpr (Extend) {
    for (std::size_t i = 0; i < 4; ++i)
      sixteenRounds<Blocks, L, true>(v, s, wk + i * group, out + i * group, k + i * group, rot8,
                                     eight);
    sixteenRounds<Blocks, L, false>(v, s, wk + 4 * group, out, k, rot8, eight);
  } else {
    for (std::size_t i = 0; i < 5; ++i)
      sixteenRounds<Blocks, L, false>(v, s, wk + i * group, out, k, rot8, eight);
  }
  for (std::size_t i = 0; i < 8; ++i) state[i] = settled(state[i] + v[i]);
}

// Zeroes a table with vector stores, which beat the string instruction that
// the compiler picks for a memset of this size (written out, as it turns a
// loop back into that instruction). The empty asm claims to read the table
// afterwards, so the stores stay; the one after each store keeps clang from
// merging them into 512-bit stores where AVX-512 is enabled.
C25519_SHA_INLINE void zero(__m256i* p) {
  _mm256_store_si256(p, _mm256_setzero_si256());
  asm volatile("" : : "r"(p) : "memory");
}
template <std::size_t Blocks, std::size_t... I>
C25519_SHA_INLINE void wipe(Table<Blocks>& t, std::index_sequence<I...>) {
  (zero(reinterpret_cast<__m256i*>(t.wk) + I), ...);
}
template <std::size_t Blocks>
C25519_SHA_INLINE void wipe(Table<Blocks>& t) {
  wipe(t, std::make_index_sequence<sizeof t.wk / (4 * sizeof(Word))>{});
}

// Pairs of blocks: the first of each pair in the low lanes, the second in
// the high lanes, and the rounds of the first compute both schedules.
// Constant time.
C25519_SHA_INLINE void compressPairs(State& state, const std::uint8_t* blocks, std::size_t pairs) {
  const auto rot8 = Lanes<2>::broadcast(rotate8Mask());
  Table<2> t;
  for (; pairs > 0; --pairs, blocks += 2 * blockSize) {
    Ring<2> s;
    start(s, t, blocks, blocks + blockSize);
    rounds<2, 0, true>(state, s, t.wk, rot8);
    rounds<2, 1, false>(state, s, t.wk, rot8);
  }
  wipe(t);
}

// One block, with the schedule in 128-bit registers. Constant time.
C25519_SHA_INLINE void compressSingle(State& state, const std::uint8_t* block) {
  const auto rot8 = Lanes<1>::broadcast(rotate8Mask());
  Table<1> t;
  Ring<1> s;
  start(s, t, block, block);
  rounds<1, 0, true>(state, s, t.wk, rot8);
  wipe(t);
}

}  // namespace

// Pairs of blocks, then one if the count is odd. Constant time: only the
// public count steers the work.
C25519_SHA_FUNCTION void compress(State& state, const std::uint8_t* blocks,
                                  std::size_t count) noexcept {
  if (count >= 2) compressPairs(state, blocks, count / 2);
  if (count % 2 == 1) compressSingle(state, blocks + (count - 1) * blockSize);
}

}  // namespace c25519::sha512::C25519_SHA_BACKEND
