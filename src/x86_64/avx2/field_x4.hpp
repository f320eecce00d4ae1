// Four elements of GF(2^255 - 19) side by side in AVX2 registers.
//
// An element is held in ten limbs in radix 2^25.5, value = sum l[i] 2^ceil(25.5 i):
// even limbs nominally 26 bits, odd limbs 25 bits, so that 2^255 = 19 folds
// the top limb back into the bottom one. A FieldX4 packs four elements
// (lanes 0 to 3) into five 256-bit registers: register i holds in its 64-bit
// lane k limb 2i of element k in the low 32 bits and limb 2i+1 in the high
// 32 bits. vpmuludq multiplies the low halves of 64-bit lanes, so even limbs
// feed the multiplier as they are and odd limbs after one shift; additions
// work on 32-bit halves.
//
// Bounds are counted in units u of 2^26 for even limbs and 2^25 for odd
// limbs:
//   * mul, square and carry give "reduced" outputs: limbs below 1.01u.
//   * mul(a, b) takes a below 5u and b below 3.3u (19 b stays below 2^32 and
//     the widest column sum below 2^64); square takes inputs below 3.3u.
//   * add adds bounds; negateBias<2>(a) = 2p - a needs a below 1.9u and
//     stays below 2u; negateBias<4> needs a below 3.9u and stays below 4u.
//   * carry takes any limbs below 2^32.
//
// Every function here runs in constant time: no branch and no memory address
// depends on the values. All are compiled for AVX2 through their own target
// attribute only, and may be called only after the processor was checked.
#pragma once

#include <immintrin.h>

#include <array>
#include <cstdint>

#include "common/asm_shadow.hpp"
#include "x86_64/avx2/layout.hpp"

#define C25519_AVX2 __attribute__((target("avx2")))
#define C25519_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace c25519::edwards::avx2 {

struct FieldX4 {
  __m256i v[5];
};

C25519_AVX2_INLINE FieldX4 load(const std::uint32_t* words) noexcept {
  FieldX4 r;
  for (int i = 0; i < 5; ++i)
    r.v[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(words + 8 * i));
  return r;
}

C25519_AVX2_INLINE PackedWords store(const FieldX4& a) noexcept {
  alignas(32) PackedWords w;
  for (int i = 0; i < 5; ++i)
    _mm256_store_si256(reinterpret_cast<__m256i*>(w.data() + 8 * i), a.v[i]);
  return w;
}

// --- lane moves ---------------------------------------------------------------

// Immediate of vpermq: result lane k is source lane lk.
constexpr int lanePick(int l0, int l1, int l2, int l3) {
  return l0 | (l1 << 2) | (l2 << 4) | (l3 << 6);
}
// Immediate of vpblendd: the lanes whose flag is set come from the second operand.
constexpr int laneSet(bool l0, bool l1, bool l2, bool l3) {
  return (l0 ? 0x03 : 0) | (l1 ? 0x0c : 0) | (l2 ? 0x30 : 0) | (l3 ? 0xc0 : 0);
}

// Whether a pick moves lanes only within each 128-bit half, the same way in
// both; then the in-lane vpshufd serves, whose latency is shorter than that
// of the lane-crossing vpermq (docs/performance.md, the in-lane swaps).
constexpr bool withinHalves(int pick) {
  const int l0 = pick & 3, l1 = (pick >> 2) & 3, l2 = (pick >> 4) & 3, l3 = (pick >> 6) & 3;
  return l0 < 2 && l1 < 2 && l2 == l0 + 2 && l3 == l1 + 2;
}
// The vpshufd immediate of such a pick: 64-bit lane l is dwords 2l and 2l + 1.
constexpr int dwordPick(int pick) {
  const int l0 = pick & 3, l1 = (pick >> 2) & 3;
  return (2 * l0) | ((2 * l0 + 1) << 2) | ((2 * l1) << 4) | ((2 * l1 + 1) << 6);
}
static_assert(withinHalves(lanePick(1, 0, 3, 2)) && dwordPick(lanePick(1, 0, 3, 2)) == 0x4e);
static_assert(!withinHalves(lanePick(1, 0, 2, 3)) && !withinHalves(lanePick(0, 0, 1, 1)));

template <int Pick>
C25519_AVX2_INLINE FieldX4 permute(const FieldX4& a) noexcept {
  // A constant, as the intrinsic takes an immediate also without optimisation.
  constexpr int dwords = dwordPick(Pick);
  FieldX4 r;
  for (int i = 0; i < 5; ++i) {
    if constexpr (withinHalves(Pick)) {
      r.v[i] = _mm256_shuffle_epi32(a.v[i], dwords);
    } else {
      r.v[i] = _mm256_permute4x64_epi64(a.v[i], Pick);
    }
  }
  return r;
}

template <int Set>
C25519_AVX2_INLINE FieldX4 blend(const FieldX4& a, const FieldX4& b) noexcept {
  FieldX4 r;
  for (int i = 0; i < 5; ++i) r.v[i] = _mm256_blend_epi32(a.v[i], b.v[i], Set);
  return r;
}

// The lanes whose flag is set, the others zero.
template <int Set>
C25519_AVX2_INLINE FieldX4 keep(const FieldX4& a) noexcept {
  FieldX4 r;
  for (int i = 0; i < 5; ++i) r.v[i] = _mm256_blend_epi32(_mm256_setzero_si256(), a.v[i], Set);
  return r;
}

// --- additions ----------------------------------------------------------------

C25519_AVX2_INLINE FieldX4 add(const FieldX4& a, const FieldX4& b) noexcept {
  FieldX4 r;
  for (int i = 0; i < 5; ++i) r.v[i] = _mm256_add_epi32(a.v[i], b.v[i]);
  return r;
}

// Register i of K p, the same in every lane.
template <int K>
C25519_AVX2_INLINE __m256i multipleOfP(int i) noexcept {
  const std::uint64_t low = K * std::uint64_t{i == 0 ? (1u << 26) - 19 : mask26};
  const std::uint64_t high = K * std::uint64_t{mask25};
  return _mm256_set1_epi64x(static_cast<long long>(low | (high << 32)));
}

// K p - a, limb by limb without carries.
template <int K>
C25519_AVX2_INLINE FieldX4 negateBias(const FieldX4& a) noexcept {
  FieldX4 r;
  for (int i = 0; i < 5; ++i) r.v[i] = _mm256_sub_epi32(multipleOfP<K>(i), a.v[i]);
  return r;
}

// One carry step on every limb at once: each limb keeps its low 26 or 25
// bits and passes the rest up, the top limb's overflow re-entering limb 0
// times 19. Takes limbs below 2^32, gives reduced limbs.
C25519_AVX2_INLINE FieldX4 carry(const FieldX4& a) noexcept {
  const __m256i shifts = _mm256_set1_epi64x((25ll << 32) | 26);
  const __m256i masks = _mm256_set1_epi64x((static_cast<long long>(mask25) << 32) | mask26);
  __m256i up[5];
  FieldX4 r;
  for (int i = 0; i < 5; ++i) {
    const __m256i c = _mm256_srlv_epi32(a.v[i], shifts);
    // The even limb's carry moves to the odd limb above it, the odd limb's
    // carry to the even limb of the next register.
    r.v[i] = _mm256_add_epi32(_mm256_and_si256(a.v[i], masks), _mm256_slli_epi64(c, 32));
    up[i] = _mm256_srli_epi64(c, 32);
  }
  r.v[0] = _mm256_add_epi32(r.v[0], _mm256_mul_epu32(up[4], _mm256_set1_epi64x(19)));
  for (int i = 1; i < 5; ++i) r.v[i] = _mm256_add_epi32(r.v[i], up[i - 1]);
  return r;
}

// --- products -----------------------------------------------------------------

// Carries ten 64-bit column sums (each below 2^64) down to reduced limbs and
// packs them; the carries run in two interleaved chains.
C25519_AVX2_INLINE FieldX4 reduceColumns(__m256i z[10]) noexcept {
  const __m256i m26 = _mm256_set1_epi64x(mask26);
  const __m256i m25 = _mm256_set1_epi64x(mask25);
#define C25519_CARRY(i, bits, mask)                  \
  do {                                               \
    const __m256i c = _mm256_srli_epi64(z[i], bits); \
    z[i] = _mm256_and_si256(z[i], mask);             \
    z[(i) + 1] = _mm256_add_epi64(z[(i) + 1], c);    \
  } while (0)
  C25519_CARRY(0, 26, m26);
  C25519_CARRY(4, 26, m26);
  C25519_CARRY(1, 25, m25);
  C25519_CARRY(5, 25, m25);
  C25519_CARRY(2, 26, m26);
  C25519_CARRY(6, 26, m26);
  C25519_CARRY(3, 25, m25);
  C25519_CARRY(7, 25, m25);
  C25519_CARRY(4, 26, m26);
  C25519_CARRY(8, 26, m26);
  {
    // The top carry can exceed 32 bits, so 19 c is formed by shifts.
    const __m256i c = _mm256_srli_epi64(z[9], 25);
    z[9] = _mm256_and_si256(z[9], m25);
    const __m256i c19 =
        _mm256_add_epi64(_mm256_add_epi64(c, _mm256_slli_epi64(c, 1)), _mm256_slli_epi64(c, 4));
    z[0] = _mm256_add_epi64(z[0], c19);
  }
  C25519_CARRY(0, 26, m26);
#undef C25519_CARRY
  FieldX4 r;
  for (int i = 0; i < 5; ++i)
    r.v[i] = _mm256_or_si256(z[2 * i], _mm256_slli_epi64(z[2 * i + 1], 32));
  return r;
}

// Keeps the ten column sums in registers at this point. Without it the
// compiler re-associates the sums into trees that hold all products at once
// and spill them to memory.
C25519_AVX2_INLINE void pinColumns(__m256i z[10]) noexcept {
#pragma GCC unroll 10
  for (int k = 0; k < 10; ++k)
    C25519_ASM_KEEPING_SHADOW(z[k], asm("" : "+x"(z[k])));  // MemorySanitizer: z[k] as marked
}

// 19 a for limbs below 3.3u, in the packed form (no limb reaches 2^32).
C25519_AVX2_INLINE FieldX4 times19(const FieldX4& a) noexcept {
  FieldX4 r;
  for (int i = 0; i < 5; ++i)
    r.v[i] = _mm256_add_epi32(_mm256_add_epi32(a.v[i], _mm256_slli_epi32(a.v[i], 1)),
                              _mm256_slli_epi32(a.v[i], 4));
  return r;
}

// Lane-wise a b, one row of limb products x[i] y[j] at a time. Products
// with both indices odd count twice (their weights add up to one bit more
// than the column's), and those of columns 10 and above re-enter ten
// columns lower times 19.
C25519_AVX2_INLINE FieldX4 mul(const FieldX4& a, const FieldX4& b) noexcept {
  const FieldX4 b19 = times19(b);
  __m256i y[10], y19[10];
#pragma GCC unroll 5
  for (int i = 0; i < 5; ++i) {
    y[2 * i] = b.v[i];
    y[2 * i + 1] = _mm256_srli_epi64(b.v[i], 32);
    y19[2 * i] = b19.v[i];
    y19[2 * i + 1] = _mm256_srli_epi64(b19.v[i], 32);
  }
  __m256i z[10];
#pragma GCC unroll 10
  for (int k = 0; k < 10; ++k) z[k] = _mm256_setzero_si256();
#pragma GCC unroll 10
  for (int i = 0; i < 10; ++i) {
    const __m256i xi = (i % 2 == 0) ? a.v[i / 2] : _mm256_srli_epi64(a.v[i / 2], 32);
    const __m256i xi2 = _mm256_add_epi64(xi, xi);  // used for odd i only
#pragma GCC unroll 10
    for (int j = 0; j < 10; ++j) {
      const __m256i left = (i & j & 1) ? xi2 : xi;
      const __m256i right = (i + j >= 10) ? y19[j] : y[j];
      z[(i + j) % 10] = _mm256_add_epi64(z[(i + j) % 10], _mm256_mul_epu32(left, right));
    }
    pinColumns(z);
  }
  return reduceColumns(z);
}

// Lane-wise a^2: the products of limbs i < j are taken once, doubled.
C25519_AVX2_INLINE FieldX4 square(const FieldX4& a) noexcept {
  const FieldX4 a19 = times19(a);
  __m256i x[10], x19[10];
#pragma GCC unroll 5
  for (int i = 0; i < 5; ++i) {
    x[2 * i] = a.v[i];
    x[2 * i + 1] = _mm256_srli_epi64(a.v[i], 32);
    x19[2 * i] = a19.v[i];
    x19[2 * i + 1] = _mm256_srli_epi64(a19.v[i], 32);
  }
  __m256i z[10];
#pragma GCC unroll 10
  for (int k = 0; k < 10; ++k) z[k] = _mm256_setzero_si256();
#pragma GCC unroll 10
  for (int i = 0; i < 10; ++i) {
    // Low 32 bits exact for even limbs too, which is all vpmuludq reads.
    const __m256i xi2 = _mm256_add_epi64(x[i], x[i]);
    const __m256i xi4 = _mm256_add_epi64(xi2, xi2);  // used for odd i only
#pragma GCC unroll 10
    for (int j = i; j < 10; ++j) {
      const int factor = (i == j ? 1 : 2) * ((i & j & 1) ? 2 : 1);
      const __m256i left = factor == 1 ? x[i] : factor == 2 ? xi2 : xi4;
      const __m256i right = (i + j >= 10) ? x19[j] : x[j];
      z[(i + j) % 10] = _mm256_add_epi64(z[(i + j) % 10], _mm256_mul_epu32(left, right));
    }
    pinColumns(z);
  }
  return reduceColumns(z);
}

}  // namespace c25519::edwards::avx2
