// The constant-time table scan of the fixed-base multiplications: one entry
// of a row is kept, every entry is read whole, and neither a branch nor an
// address depends on which one.
//
// Two bodies of one contract. portable::selectEntry is plain C++. On x86-64,
// SSE2 is part of the baseline that every such processor runs, so the SSE2
// body needs neither CPUID nor a target attribute and is chosen here when the
// compiler targets it: each entry is read as 128-bit words (and one trailing
// 64-bit word when its size is an odd number of words), kept by an AND with
// an all-ones or all-zeros mask and gathered by an OR. With the mask computed
// once per entry this takes two instructions per 16 bytes, where the portable
// scan takes three to four per 8 bytes. A leaf header, so that the portable
// curve code and every backend reach the same scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/constant_time.hpp"

namespace c25519::scan {
namespace portable {

// *out := row[wanted - 1] when wanted is in [1, count]; *out is kept when
// wanted is 0. Entries are plain data of whole 64-bit words. Constant time.
template <typename Entry>
void selectEntry(Entry* out, const Entry* row, std::size_t count, std::uint32_t wanted) noexcept {
  static_assert(std::is_trivially_copyable_v<Entry> && sizeof(Entry) % 8 == 0);
  constexpr std::size_t n = sizeof(Entry) / 8;
  // Words, flattened so that the masked accumulation vectorises.
  std::uint64_t words[n];
  std::memcpy(words, out, sizeof words);
  for (std::size_t j = 0; j < count; ++j) {
    const std::uint64_t hit =
        (static_cast<std::uint64_t>(wanted ^ static_cast<std::uint32_t>(j + 1)) - 1) >> 63;
    const std::uint64_t mask = ct::mask(hit);
    std::uint64_t entry[n];
    std::memcpy(entry, &row[j], sizeof entry);
    for (std::size_t w = 0; w < n; ++w) words[w] ^= mask & (words[w] ^ entry[w]);
  }
  std::memcpy(out, words, sizeof words);
}

}  // namespace portable

#if defined(__SSE2__)
namespace sse2 {

// The contract of portable::selectEntry. Constant time: every entry is read
// whole and the choice is made by masks from a comparison, never by a branch
// or an address.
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
    acc[vectors] =
        _mm_and_si128(keep, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(o + 16 * vectors)));
  for (std::size_t j = 0; j < count; ++j) {
    const __m128i hit = _mm_cmpeq_epi32(target, _mm_set1_epi32(static_cast<int>(j + 1)));
    const auto* e = reinterpret_cast<const unsigned char*>(row + j);
    for (std::size_t i = 0; i < vectors; ++i)
      acc[i] = _mm_or_si128(
          acc[i],
          _mm_and_si128(hit, _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + 16 * i))));
    if constexpr (tail)
      acc[vectors] = _mm_or_si128(
          acc[vectors],
          _mm_and_si128(hit, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(e + 16 * vectors))));
  }
  for (std::size_t i = 0; i < vectors; ++i)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * i), acc[i]);
  if constexpr (tail) _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16 * vectors), acc[vectors]);
}

}  // namespace sse2
#endif

// The scan the fixed-base multiplications use. Constant time.
template <typename Entry>
void selectEntry(Entry* out, const Entry* row, std::size_t count, std::uint32_t wanted) noexcept {
#if defined(__SSE2__)
  sse2::selectEntry(out, row, count, wanted);
#else
  portable::selectEntry(out, row, count, wanted);
#endif
}

}  // namespace c25519::scan
