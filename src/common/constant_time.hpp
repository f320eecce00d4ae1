// Constant-time selection and comparison over arrays of limbs, the one
// implementation behind the field elements' conditionalAssign,
// conditionalSwap, conditionalNegate, isZero and equal, and the masks and
// word selections of the rest of the constant-time code.
//
// A flag is 0 or 1; mask(flag) turns it into all zeros or all ones, and the
// limbs are combined with AND and XOR, so neither a branch nor an address
// depends on the flag. The mask passes a value barrier first: an empty asm
// statement that takes the mask as input and gives it back as output, so the
// optimiser cannot know that it is 0 or -1 and turn the masking back into a
// branch on the flag (as compilers have been seen to do with such code). The
// barrier emits no instruction. Where inline assembly is not available, a
// volatile round trip does the same at the cost of a store and a load; in
// constant evaluation there is nothing to hide.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/asm_shadow.hpp"

namespace c25519::ct {

// x, opaque to the optimiser. Constant time.
constexpr std::uint64_t barrier(std::uint64_t x) noexcept {
  if (std::is_constant_evaluated()) return x;
#if defined(__GNUC__) || defined(__clang__)
  C25519_ASM_KEEPING_SHADOW(x, __asm__("" : "+r"(x)));  // MemorySanitizer: x stays as marked
  return x;
#else
  volatile std::uint64_t opaque = x;
  return opaque;
#endif
}

// All ones for flag 1, all zeros for flag 0. Constant time.
constexpr std::uint64_t mask(std::uint64_t flag) noexcept { return barrier(0 - flag); }

// a where m is all ones, b where it is all zeros, for a mask m made by
// mask(): the mask passes the barrier once, however many words it selects.
// Constant time.
constexpr std::uint64_t select(std::uint64_t m, std::uint64_t a, std::uint64_t b) noexcept {
  return (a & m) | (b & ~m);
}

// r := flag ? a : r. Constant time.
template <std::size_t N>
constexpr void conditionalAssign(std::array<std::uint64_t, N>& r,
                                 const std::array<std::uint64_t, N>& a,
                                 std::uint64_t flag) noexcept {
  const std::uint64_t m = mask(flag);
  for (std::size_t i = 0; i < N; ++i) r[i] ^= m & (r[i] ^ a[i]);
}

// Swaps a and b when flag is 1. Constant time.
template <std::size_t N>
constexpr void conditionalSwap(std::array<std::uint64_t, N>& a, std::array<std::uint64_t, N>& b,
                               std::uint64_t flag) noexcept {
  const std::uint64_t m = mask(flag);
  for (std::size_t i = 0; i < N; ++i) {
    const std::uint64_t t = m & (a[i] ^ b[i]);
    a[i] ^= t;
    b[i] ^= t;
  }
}

// -a when flag is 1, else a, for an element type with limbs v and a
// negate found by argument-dependent lookup. Constant time.
template <typename F>
constexpr F conditionalNegate(const F& a, std::uint64_t flag) noexcept {
  F r = a;
  conditionalAssign(r.v, negate(a).v, flag);
  return r;
}

// 1 when every word is zero, else 0. Constant time.
template <typename Word, std::size_t N>
constexpr std::uint64_t isZero(const std::array<Word, N>& w) noexcept {
  static_assert(std::is_unsigned_v<Word> && sizeof(Word) <= 8);
  std::uint64_t acc = 0;
  for (const Word x : w) acc |= x;
  return ((acc | (0 - acc)) >> 63) ^ 1;
}

// 1 when the arrays are equal word for word, else 0. Constant time.
template <typename Word, std::size_t N>
constexpr std::uint64_t equal(const std::array<Word, N>& a, const std::array<Word, N>& b) noexcept {
  static_assert(std::is_unsigned_v<Word> && sizeof(Word) <= 8);
  std::uint64_t acc = 0;
  for (std::size_t i = 0; i < N; ++i) acc |= static_cast<std::uint64_t>(a[i] ^ b[i]);
  return ((acc | (0 - acc)) >> 63) ^ 1;
}

}  // namespace c25519::ct
