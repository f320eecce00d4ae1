// The schedule's sigma functions for processors with AVX-512 VL, over
// rotr<N>(x) (vprorq) and ternaryLogic<Table>(a, b, c) (vpternlogq), which
// the including source defines first with the instructions themselves or
// with stand-ins:
//   s0(x) = rotr(x, 1) ^ rotr(x, 8) ^ (x >> 7)
//   s1(x) = rotr(x, 19) ^ rotr(x, 61) ^ (x >> 6)
// three operations and one three-way exclusive or each, where the AVX2
// sigmas take seven and nine. Constant time.
#pragma once

#include "x86_64/sha512/vector_ops.hpp"

namespace c25519::sha512::C25519_SHA_BACKEND {
namespace {

// The truth table of a ^ b ^ c, as vpternlogq reads it: bit (a << 2 | b << 1
// | c) of the table is the result for those three input bits.
inline constexpr int xor3Table = 0x96;

#define C25519_SHA_SIGMAS(V)                                             \
  C25519_SHA_INLINE V smallSigma0(V x, V) {                              \
    return ternaryLogic<xor3Table>(rotr<1>(x), rotr<8>(x), shr<7>(x));   \
  }                                                                      \
  C25519_SHA_INLINE V smallSigma1(V x) {                                 \
    return ternaryLogic<xor3Table>(rotr<19>(x), rotr<61>(x), shr<6>(x)); \
  }
C25519_SHA_SIGMAS(__m128i)
C25519_SHA_SIGMAS(__m256i)
#undef C25519_SHA_SIGMAS

}  // namespace
}  // namespace c25519::sha512::C25519_SHA_BACKEND
