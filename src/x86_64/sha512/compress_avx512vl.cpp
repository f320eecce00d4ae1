// SHA-512 compression with the message schedule in AVX-512 VL registers
// (see compress_body.hpp): the rounds of the AVX2 code, the sigma functions
// with vprorq and vpternlogq on 128- and 256-bit registers (no 512-bit
// operation, so no clock penalty for wide vectors).
//
// Every function here is compiled for AVX-512 F/VL and AVX2/BMI2 through
// its own target attribute, never the whole file. They may only run when
// avx512vl::supported() holds.
#define C25519_SHA_BACKEND avx512vl
#define C25519_SHA_FUNCTION __attribute__((target("avx2,bmi,bmi2,avx512f,avx512vl")))
#define C25519_SHA_INLINE \
  __attribute__((target("avx2,bmi,bmi2,avx512f,avx512vl"), always_inline)) inline

#include "common/asm_shadow.hpp"
#include "x86_64/sha512/vector_ops.hpp"

namespace c25519::sha512::avx512vl {
namespace {

// Each word rotated right by N.
template <int N>
C25519_SHA_INLINE __m128i rotr(__m128i x) {
  return _mm_ror_epi64(x, N);
}
template <int N>
C25519_SHA_INLINE __m256i rotr(__m256i x) {
  return _mm256_ror_epi64(x, N);
}

// Bit by bit, the entry of the truth table Table that the bits of a, b and
// c select. MemorySanitizer has no rule for vpternlogq (its immediate
// operand makes it an intrinsic of mixed types, which MSan checks strictly:
// any marked input is reported as a use), so under MSan the one table used
// here is written as the two exclusive ors it stands for, whose shadow MSan
// carries through.
template <int Table>
C25519_SHA_INLINE __m128i ternaryLogic(__m128i a, __m128i b, __m128i c) {
#if C25519_ASM_SHADOW
  static_assert(Table == 0x96, "only a ^ b ^ c has a form for MemorySanitizer");
  return _mm_xor_si128(_mm_xor_si128(a, b), c);
#else
  return _mm_ternarylogic_epi64(a, b, c, Table);
#endif
}
template <int Table>
C25519_SHA_INLINE __m256i ternaryLogic(__m256i a, __m256i b, __m256i c) {
#if C25519_ASM_SHADOW
  static_assert(Table == 0x96, "only a ^ b ^ c has a form for MemorySanitizer");
  return _mm256_xor_si256(_mm256_xor_si256(a, b), c);
#else
  return _mm256_ternarylogic_epi64(a, b, c, Table);
#endif
}

}  // namespace
}  // namespace c25519::sha512::avx512vl

#include "x86_64/sha512/sigmas_vl.hpp"
// After the sigma functions, which it calls:
#include "x86_64/sha512/compress_body.hpp"
