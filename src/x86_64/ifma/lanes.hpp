// The few vector operations of the IFMA backend, on 64-bit lanes in groups
// of four: Lanes4 is one group (a ymm register), Lanes8 two groups (a zmm
// register). Every lane move (permute, blend) acts within each group of four
// alike, so the point formulas of point_v.hpp run unchanged on one point
// (four lanes) or on two points side by side (eight lanes).
//
// The same source is built two ways, chosen by C25519_IFMA_STANDIN:
//   * unset: the AVX-512 F/VL/IFMA instructions through <immintrin.h>, each
//     function compiled for them by its own target attribute (no global
//     flag), namespace c25519::edwards::ifma;
//   * set: scalar C++ stand-ins with the same lane semantics, namespace
//     c25519::edwards::ifma_standin, so that every machine runs and tests the
//     backend's logic.
//
// Every operation here is branch-free and index-free in the values of the
// lanes (the stand-ins loop over lane positions only).
//
// C25519_IFMA_FAULT_MADD51, set only in test builds of the dispatcher's
// self-check (test/cpp/self_check_faults_test.cpp), plants a fault in both
// builds: the eight-lane multiply-adds read their first operand as its low
// 51 bits instead of 52. The stand-in build then also counts, in
// faultCounts(), the field products made in each lane width (field_v.hpp)
// and the eight-lane multiply-adds whose result the fault changed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/constant_time.hpp"

#if defined(C25519_IFMA_STANDIN)
#define C25519_IFMA_NS ifma_standin
#define C25519_IFMA_INLINE __attribute__((always_inline)) inline
#define C25519_IFMA
#define C25519_IFMA_OUTLINE __attribute__((noinline)) inline
#else
// GCC 12's AVX-512 headers start some operations from a deliberately
// undefined register (_mm512_undefined_epi32), which -Wuninitialized and
// -Wmaybe-uninitialized report where they are inlined; the warnings are
// about the header's own lines.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop
#define C25519_IFMA_NS ifma
#define C25519_IFMA_TARGET target("avx512f,avx512vl,avx512ifma")
#define C25519_IFMA_INLINE __attribute__((C25519_IFMA_TARGET, always_inline)) inline
#define C25519_IFMA __attribute__((C25519_IFMA_TARGET))
#define C25519_IFMA_OUTLINE __attribute__((C25519_IFMA_TARGET, noinline)) inline
#endif

namespace c25519::edwards::C25519_IFMA_NS {

// Immediate of a permute within each group of four: result lane k of a group
// is lane lk of the same group.
constexpr int lanePick(int l0, int l1, int l2, int l3) {
  return l0 | (l1 << 2) | (l2 << 4) | (l3 << 6);
}
// Lane flags of a blend within each group of four: a set flag takes the lane
// from the second operand.
constexpr int laneSet(bool l0, bool l1, bool l2, bool l3) {
  return (l0 ? 1 : 0) | (l1 ? 2 : 0) | (l2 ? 4 : 0) | (l3 ? 8 : 0);
}

#if defined(C25519_IFMA_FAULT_MADD51)
inline constexpr std::uint64_t faultyOperandMask = (std::uint64_t{1} << 51) - 1;
#endif

#if defined(C25519_IFMA_STANDIN)

#if defined(C25519_IFMA_FAULT_MADD51)
// Lanes of field products (mul, square) in four and in eight lanes, lanes
// of eight-lane multiply-adds, and those whose result the fault changed.
// Test builds only.
struct FaultCounts {
  std::uint64_t products4 = 0, products8 = 0, madds8 = 0, changed = 0;
};
inline FaultCounts& faultCounts() noexcept {
  static FaultCounts counts;
  return counts;
}
template <int N>
inline void countProduct() noexcept {
  (N == 8 ? faultCounts().products8 : faultCounts().products4) += N;
}
#endif

// A vector of N unsigned 64-bit lanes, and the instructions' effect on it.
template <int N>
struct StandinLanes {
  static constexpr int lanes = N;
  struct V {
    std::uint64_t l[std::size_t{N}];
  };
  using Mask = std::uint8_t;  // bit k: lane k
  static constexpr std::uint64_t low52 = (std::uint64_t{1} << 52) - 1;

  template <typename F>
  C25519_IFMA_INLINE static V each(F f) noexcept {
    V r;
    for (int k = 0; k < N; ++k) r.l[k] = f(k);
    return r;
  }
  C25519_IFMA_INLINE static V zero() noexcept { return set1(0); }
  C25519_IFMA_INLINE static V set1(std::uint64_t x) noexcept {
    return each([&](int) { return x; });
  }
  // Lane k of group g is values[g] (groups past the first repeat the last).
  C25519_IFMA_INLINE static V setGroups(std::uint64_t g0, std::uint64_t g1) noexcept {
    return each([&](int k) { return k < 4 ? g0 : g1; });
  }
  C25519_IFMA_INLINE static V load(const std::uint64_t* p) noexcept {
    return each([&](int k) { return p[k]; });
  }
  // Four words into every group.
  C25519_IFMA_INLINE static V loadGroup(const std::uint64_t* p) noexcept {
    return each([&](int k) { return p[k % 4]; });
  }
  C25519_IFMA_INLINE static void store(std::uint64_t* p, const V& a) noexcept {
    for (int k = 0; k < N; ++k) p[k] = a.l[k];
  }
  C25519_IFMA_INLINE static V add(const V& a, const V& b) noexcept {
    return each([&](int k) { return a.l[k] + b.l[k]; });
  }
  C25519_IFMA_INLINE static V sub(const V& a, const V& b) noexcept {
    return each([&](int k) { return a.l[k] - b.l[k]; });
  }
  C25519_IFMA_INLINE static V bitAnd(const V& a, const V& b) noexcept {
    return each([&](int k) { return a.l[k] & b.l[k]; });
  }
  template <int S>
  C25519_IFMA_INLINE static V shiftRight(const V& a) noexcept {
    return each([&](int k) { return a.l[k] >> S; });
  }
  template <int S>
  C25519_IFMA_INLINE static V shiftLeft(const V& a) noexcept {
    return each([&](int k) { return a.l[k] << S; });
  }
  // vpmadd52luq / vpmadd52huq: z plus the low or the high 52 bits of the
  // 104-bit product of the low 52 bits of x and y.
#if !defined(C25519_IFMA_FAULT_MADD51)
  C25519_IFMA_INLINE static V madd52lo(const V& z, const V& x, const V& y) noexcept {
    return each([&](int k) {
      const auto p = static_cast<unsigned __int128>(x.l[k] & low52) * (y.l[k] & low52);
      return z.l[k] + (static_cast<std::uint64_t>(p) & low52);
    });
  }
  C25519_IFMA_INLINE static V madd52hi(const V& z, const V& x, const V& y) noexcept {
    return each([&](int k) {
      const auto p = static_cast<unsigned __int128>(x.l[k] & low52) * (y.l[k] & low52);
      return z.l[k] + static_cast<std::uint64_t>(p >> 52);
    });
  }
#else
  C25519_IFMA_INLINE static V madd52lo(const V& z, const V& x, const V& y) noexcept {
    return each([&](int k) {
      return z.l[k] + faultyHalf(x.l[k], y.l[k], [](unsigned __int128 p) {
               return static_cast<std::uint64_t>(p) & low52;
             });
    });
  }
  C25519_IFMA_INLINE static V madd52hi(const V& z, const V& x, const V& y) noexcept {
    return each([&](int k) {
      return z.l[k] + faultyHalf(x.l[k], y.l[k], [](unsigned __int128 p) {
               return static_cast<std::uint64_t>(p >> 52);
             });
    });
  }
  // One half of the product, from 51 bits of x on eight lanes; counted.
  template <typename Half>
  C25519_IFMA_INLINE static std::uint64_t faultyHalf(std::uint64_t x, std::uint64_t y,
                                                     Half take) noexcept {
    const std::uint64_t sound = take(static_cast<unsigned __int128>(x & low52) * (y & low52));
    if constexpr (N != 8) return sound;
    const std::uint64_t faulty =
        take(static_cast<unsigned __int128>(x & faultyOperandMask) * (y & low52));
    FaultCounts& counts = faultCounts();
    ++counts.madds8;
    if (faulty != sound) ++counts.changed;
    return faulty;
  }
#endif
  template <int Pick>
  C25519_IFMA_INLINE static V permute(const V& a) noexcept {
    return each([&](int k) { return a.l[(k & ~3) | ((Pick >> (2 * (k & 3))) & 3)]; });
  }
  template <int Set>
  C25519_IFMA_INLINE static V blend(const V& a, const V& b) noexcept {
    return each([&](int k) { return ((Set >> (k & 3)) & 1) ? b.l[k] : a.l[k]; });
  }
  // Lanes whose mask bit is set from b, the others from a; a mask from equal().
  C25519_IFMA_INLINE static V select(Mask m, const V& a, const V& b) noexcept {
    return each([&](int k) { return ct::select(ct::mask((m >> k) & 1), b.l[k], a.l[k]); });
  }
  C25519_IFMA_INLINE static Mask equal(const V& a, const V& b) noexcept {
    Mask m = 0;
    for (int k = 0; k < N; ++k) {
      const std::uint64_t d = a.l[k] ^ b.l[k];
      m = static_cast<Mask>(m | (((d | (0 - d)) >> 63 ^ 1) << k));
    }
    return m;
  }
};
using Lanes4 = StandinLanes<4>;
using Lanes8 = StandinLanes<8>;

#else

// One group of four lanes in a ymm register (AVX-512 VL forms).
struct Lanes4 {
  static constexpr int lanes = 4;
  using V = __m256i;
  using Mask = __mmask8;
  C25519_IFMA_INLINE static V zero() noexcept { return _mm256_setzero_si256(); }
  C25519_IFMA_INLINE static V set1(std::uint64_t x) noexcept {
    return _mm256_set1_epi64x(static_cast<long long>(x));
  }
  C25519_IFMA_INLINE static V setGroups(std::uint64_t g0, std::uint64_t) noexcept {
    return set1(g0);
  }
  C25519_IFMA_INLINE static V load(const std::uint64_t* p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  C25519_IFMA_INLINE static V loadGroup(const std::uint64_t* p) noexcept { return load(p); }
  C25519_IFMA_INLINE static void store(std::uint64_t* p, const V& a) noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a);
  }
  C25519_IFMA_INLINE static V add(const V& a, const V& b) noexcept {
    return _mm256_add_epi64(a, b);
  }
  C25519_IFMA_INLINE static V sub(const V& a, const V& b) noexcept {
    return _mm256_sub_epi64(a, b);
  }
  C25519_IFMA_INLINE static V bitAnd(const V& a, const V& b) noexcept {
    return _mm256_and_si256(a, b);
  }
  template <int S>
  C25519_IFMA_INLINE static V shiftRight(const V& a) noexcept {
    return _mm256_srli_epi64(a, S);
  }
  template <int S>
  C25519_IFMA_INLINE static V shiftLeft(const V& a) noexcept {
    return _mm256_slli_epi64(a, S);
  }
  C25519_IFMA_INLINE static V madd52lo(const V& z, const V& x, const V& y) noexcept {
    return _mm256_madd52lo_epu64(z, x, y);
  }
  C25519_IFMA_INLINE static V madd52hi(const V& z, const V& x, const V& y) noexcept {
    return _mm256_madd52hi_epu64(z, x, y);
  }
  template <int Pick>
  C25519_IFMA_INLINE static V permute(const V& a) noexcept {
    return _mm256_permute4x64_epi64(a, Pick);
  }
  template <int Set>
  C25519_IFMA_INLINE static V blend(const V& a, const V& b) noexcept {
    return _mm256_mask_blend_epi64(static_cast<__mmask8>(Set), a, b);
  }
  C25519_IFMA_INLINE static V select(Mask m, const V& a, const V& b) noexcept {
    return _mm256_mask_blend_epi64(m, a, b);
  }
  C25519_IFMA_INLINE static Mask equal(const V& a, const V& b) noexcept {
    return _mm256_cmpeq_epi64_mask(a, b);
  }
};

// Two groups of four lanes in a zmm register.
struct Lanes8 {
  static constexpr int lanes = 8;
  using V = __m512i;
  using Mask = __mmask8;
  C25519_IFMA_INLINE static V zero() noexcept { return _mm512_setzero_si512(); }
  C25519_IFMA_INLINE static V set1(std::uint64_t x) noexcept {
    return _mm512_set1_epi64(static_cast<long long>(x));
  }
  C25519_IFMA_INLINE static V setGroups(std::uint64_t g0, std::uint64_t g1) noexcept {
    const auto a = static_cast<long long>(g0), b = static_cast<long long>(g1);
    return _mm512_set_epi64(b, b, b, b, a, a, a, a);
  }
  C25519_IFMA_INLINE static V load(const std::uint64_t* p) noexcept {
    return _mm512_loadu_si512(p);
  }
  C25519_IFMA_INLINE static V loadGroup(const std::uint64_t* p) noexcept {
    return _mm512_broadcast_i64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
  C25519_IFMA_INLINE static void store(std::uint64_t* p, const V& a) noexcept {
    _mm512_storeu_si512(p, a);
  }
  C25519_IFMA_INLINE static V add(const V& a, const V& b) noexcept {
    return _mm512_add_epi64(a, b);
  }
  C25519_IFMA_INLINE static V sub(const V& a, const V& b) noexcept {
    return _mm512_sub_epi64(a, b);
  }
  C25519_IFMA_INLINE static V bitAnd(const V& a, const V& b) noexcept {
    return _mm512_and_si512(a, b);
  }
  template <int S>
  C25519_IFMA_INLINE static V shiftRight(const V& a) noexcept {
    return _mm512_srli_epi64(a, S);
  }
  template <int S>
  C25519_IFMA_INLINE static V shiftLeft(const V& a) noexcept {
    return _mm512_slli_epi64(a, S);
  }
#if defined(C25519_IFMA_FAULT_MADD51)
  C25519_IFMA_INLINE static V madd52lo(const V& z, const V& x, const V& y) noexcept {
    return _mm512_madd52lo_epu64(z, bitAnd(x, set1(faultyOperandMask)), y);
  }
  C25519_IFMA_INLINE static V madd52hi(const V& z, const V& x, const V& y) noexcept {
    return _mm512_madd52hi_epu64(z, bitAnd(x, set1(faultyOperandMask)), y);
  }
#else
  C25519_IFMA_INLINE static V madd52lo(const V& z, const V& x, const V& y) noexcept {
    return _mm512_madd52lo_epu64(z, x, y);
  }
  C25519_IFMA_INLINE static V madd52hi(const V& z, const V& x, const V& y) noexcept {
    return _mm512_madd52hi_epu64(z, x, y);
  }
#endif
  template <int Pick>
  C25519_IFMA_INLINE static V permute(const V& a) noexcept {
    return _mm512_permutex_epi64(a, Pick);
  }
  template <int Set>
  C25519_IFMA_INLINE static V blend(const V& a, const V& b) noexcept {
    return _mm512_mask_blend_epi64(static_cast<__mmask8>(Set | (Set << 4)), a, b);
  }
  C25519_IFMA_INLINE static V select(Mask m, const V& a, const V& b) noexcept {
    return _mm512_mask_blend_epi64(m, a, b);
  }
  C25519_IFMA_INLINE static Mask equal(const V& a, const V& b) noexcept {
    return _mm512_cmpeq_epi64_mask(a, b);
  }
};

#endif

}  // namespace c25519::edwards::C25519_IFMA_NS
