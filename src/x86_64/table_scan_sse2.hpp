// The constant-time table scan in SSE2 registers, which every x86-64
// processor has: each entry is read as 128-bit words (and one trailing
// 64-bit word when its size is an odd number of words), kept by an AND with
// an all-ones or all-zeros mask and gathered by an OR. With the mask
// computed once per entry this takes two instructions per 16 bytes, where
// the portable scan takes three to four per 8 bytes.
#pragma once

#if !defined(__x86_64__)
#error "x86_64/table_scan_sse2.hpp is for x86-64 builds only"
#endif

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace c25519::edwards::scan::sse2 {

// *out := row[wanted - 1] when wanted is in [1, count]; *out is kept when
// wanted is 0. Constant time: every entry is read whole and the choice is
// made by masks from a comparison, never by a branch or an address.
template <typename Entry>
void selectEntry(Entry* out, const Entry* row, std::size_t count, std::uint32_t wanted) noexcept {
  static_assert(std::is_trivially_copyable_v<Entry> && sizeof(Entry) % 8 == 0);
  constexpr std::size_t vectors = sizeof(Entry) / 16;
  constexpr bool tail = sizeof(Entry) % 16 != 0;
  const __m128i target = _mm_set1_epi32(static_cast<int>(wanted));
  // wanted = 0 keeps *out: it enters the OR under the mask (wanted == 0).
  const __m128i keep = _mm_cmpeq_epi32(target, _mm_setzero_si128());
  auto* o = reinterpret_cast<unsigned char*>(out);
  __m128i acc[vectors + tail];
  for (std::size_t i = 0; i < vectors; ++i)
    acc[i] = _mm_and_si128(keep, _mm_loadu_si128(reinterpret_cast<const __m128i*>(o + 16 * i)));
  if constexpr (tail)
    acc[vectors] = _mm_and_si128(keep, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(o + 16 * vectors)));
  for (std::size_t j = 0; j < count; ++j) {
    const __m128i hit = _mm_cmpeq_epi32(target, _mm_set1_epi32(static_cast<int>(j + 1)));
    const auto* e = reinterpret_cast<const unsigned char*>(row + j);
    for (std::size_t i = 0; i < vectors; ++i)
      acc[i] = _mm_or_si128(acc[i], _mm_and_si128(hit, _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + 16 * i))));
    if constexpr (tail)
      acc[vectors] = _mm_or_si128(
          acc[vectors], _mm_and_si128(hit, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(e + 16 * vectors))));
  }
  for (std::size_t i = 0; i < vectors; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * i), acc[i]);
  if constexpr (tail) _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16 * vectors), acc[vectors]);
}

}  // namespace c25519::edwards::scan::sse2
