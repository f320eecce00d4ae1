// SHA-512 compression with the message schedule in AVX2 registers (see
// compress_body.hpp), its sigma functions built from shifts.
//
// Every function here is compiled for AVX2/BMI2 through its own target
// attribute, never the whole file, so no inline function shared with other
// files gets AVX2 code. They may only run when avx2::supported() holds.
#define C25519_SHA_BACKEND avx2
#define C25519_SHA_FUNCTION __attribute__((target("avx2,bmi,bmi2")))
#define C25519_SHA_INLINE __attribute__((target("avx2,bmi,bmi2"), always_inline)) inline

#include "x86_64/sha512/vector_ops.hpp"

namespace c25519::sha512::avx2 {
namespace {

// s0(x) = rotr(x, 1) ^ rotr(x, 8) ^ (x >> 7), s1(x) = rotr(x, 19) ^ rotr(x, 61) ^ (x >> 6),
// on every word. Rotation by 8 is a byte shuffle; the others take two shifts.
#define C25519_SHA_SIGMAS(V)                                                                 \
  C25519_SHA_INLINE V smallSigma0(V x, V rot8) {                                             \
    return bxor(bxor(bxor(shr<1>(x), shl<63>(x)), shr<7>(x)), bytes(x, rot8));               \
  }                                                                                          \
  C25519_SHA_INLINE V smallSigma1(V x) {                                                     \
    return bxor(bxor(bxor(shr<19>(x), shl<45>(x)), bxor(shr<61>(x), shl<3>(x))), shr<6>(x)); \
  }
C25519_SHA_SIGMAS(__m128i)
C25519_SHA_SIGMAS(__m256i)
#undef C25519_SHA_SIGMAS

}  // namespace
}  // namespace c25519::sha512::avx2

// After the sigma functions, which it calls:
#include "x86_64/sha512/compress_body.hpp"
