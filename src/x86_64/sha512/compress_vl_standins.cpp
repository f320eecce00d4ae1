// The AVX-512 VL schedule of compress_avx512vl.cpp built over stand-ins for
// its two AVX-512 instructions, for the tests: the same sigma functions and
// the same schedule and rounds, on any processor that runs the AVX2 code.
// The stand-ins work on each word in general-purpose code, by the
// instructions' definitions, so they share nothing with the shifts of the
// AVX2 sigmas. Only the tests link this.
#define C25519_SHA_BACKEND avx512vl_standins
#define C25519_SHA_FUNCTION __attribute__((target("avx2,bmi,bmi2")))
#define C25519_SHA_INLINE __attribute__((target("avx2,bmi,bmi2"), always_inline)) inline

#include <array>
#include <cstring>

#include "x86_64/sha512/vector_ops.hpp"
#include "x86_64/sha512/vl_standins.hpp"

namespace c25519::sha512::avx512vl_standins {
namespace {

template <typename V>
using Words = std::array<Word, sizeof(V) / sizeof(Word)>;

template <typename V>
C25519_SHA_INLINE Words<V> words(V x) {
  Words<V> w;
  std::memcpy(w.data(), &x, sizeof x);
  return w;
}

template <typename V>
C25519_SHA_INLINE V vector(const Words<V>& w) {
  V x;
  std::memcpy(&x, w.data(), sizeof x);
  return x;
}

// vprorq: each word rotated right by N.
template <int N, typename V>
C25519_SHA_INLINE V rotr(V x) {
  Words<V> w = words(x);
  for (Word& word : w) word = std::rotr(word, N);
  return vector<V>(w);
}

// vpternlogq: bit by bit, entry (a << 2 | b << 1 | c) of the truth table.
// Written as the or of the table's minterms; the table is a constant.
template <int Table, typename V>
C25519_SHA_INLINE V ternaryLogic(V a, V b, V c) {
  const Words<V> x = words(a), y = words(b), z = words(c);
  Words<V> out{};
  for (std::size_t i = 0; i < out.size(); ++i)
    for (int entry = 0; entry < 8; ++entry) {
      if (((Table >> entry) & 1) == 0) continue;
      out[i] |= ((entry & 4) ? x[i] : ~x[i]) & ((entry & 2) ? y[i] : ~y[i]) &
                ((entry & 1) ? z[i] : ~z[i]);
    }
  return vector<V>(out);
}

}  // namespace
}  // namespace c25519::sha512::avx512vl_standins

#include "x86_64/sha512/sigmas_vl.hpp"
// After the sigma functions, which it calls:
#include "x86_64/sha512/compress_body.hpp"
