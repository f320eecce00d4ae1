// The few 64-bit-lane vector operations that every SHA-512 schedule here
// uses, on one block (128 bits) or two (256 bits).
//
// Included once by each backend's source, which first names the backend's
// namespace (C25519_SHA_BACKEND) and the attributes of its functions
// (C25519_SHA_FUNCTION, C25519_SHA_INLINE), so that every function carries
// that backend's instruction set and no other file sees it.
#pragma once

#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "sha512/compress.hpp"
#include "sha512/sha512.hpp"

#if !defined(C25519_SHA_BACKEND) || !defined(C25519_SHA_FUNCTION) || !defined(C25519_SHA_INLINE)
#error "define C25519_SHA_BACKEND, C25519_SHA_FUNCTION and C25519_SHA_INLINE first"
#endif

namespace c25519::sha512::C25519_SHA_BACKEND {
namespace {

using Word = std::uint64_t;

// The same few vector operations on one block (128 bits) or two (256 bits).
C25519_SHA_INLINE __m128i add(__m128i a, __m128i b) { return _mm_add_epi64(a, b); }
C25519_SHA_INLINE __m256i add(__m256i a, __m256i b) { return _mm256_add_epi64(a, b); }
C25519_SHA_INLINE __m128i bxor(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
C25519_SHA_INLINE __m256i bxor(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
template <int N>
C25519_SHA_INLINE __m128i shr(__m128i a) {
  return _mm_srli_epi64(a, N);
}
template <int N>
C25519_SHA_INLINE __m256i shr(__m256i a) {
  return _mm256_srli_epi64(a, N);
}
template <int N>
C25519_SHA_INLINE __m128i shl(__m128i a) {
  return _mm_slli_epi64(a, N);
}
template <int N>
C25519_SHA_INLINE __m256i shl(__m256i a) {
  return _mm256_slli_epi64(a, N);
}
C25519_SHA_INLINE __m128i bytes(__m128i a, __m128i mask) { return _mm_shuffle_epi8(a, mask); }
C25519_SHA_INLINE __m256i bytes(__m256i a, __m256i mask) { return _mm256_shuffle_epi8(a, mask); }
// The high word of `lo` and the low word of `hi`, in each 128-bit lane.
C25519_SHA_INLINE __m128i middle(__m128i hi, __m128i lo) { return _mm_alignr_epi8(hi, lo, 8); }
C25519_SHA_INLINE __m256i middle(__m256i hi, __m256i lo) { return _mm256_alignr_epi8(hi, lo, 8); }

}  // namespace
}  // namespace c25519::sha512::C25519_SHA_BACKEND
