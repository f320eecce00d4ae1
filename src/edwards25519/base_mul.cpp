#include <cstdint>
#include <cstring>

#include "common/wipe.hpp"
#include "edwards25519/backends.hpp"
#include "edwards25519/recoding.hpp"
#include "edwards25519/scalar_mul.hpp"
#include "edwards25519/tables.hpp"

namespace c25519::edwards {
namespace {

// 1 when a == b, else 0, for small non-negative values. Constant time.
constexpr std::uint64_t equalMask(std::uint32_t a, std::uint32_t b) noexcept {
  return (static_cast<std::uint64_t>(a ^ b) - 1) >> 63;
}

// digit * 256^position * B for a digit in [-8, 8]. Reads all eight entries
// of the row and keeps one by masks. Constant time.
AffineCached select(int position, std::int8_t digit) noexcept {
  static_assert(sizeof(AffineCached) == 15 * sizeof(std::uint64_t));
  const auto negative = static_cast<std::uint64_t>(static_cast<std::uint8_t>(digit) >> 7);
  const auto magnitude =
      static_cast<std::uint32_t>(digit - ((-static_cast<int>(negative) & digit) * 2));
  // Entry words, flattened so that the masked accumulation vectorises.
  std::uint64_t words[15] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // the identity
  const auto& row = tables::radix16[position];
  for (std::uint32_t j = 0; j < 8; ++j) {
    const std::uint64_t mask = 0 - equalMask(magnitude, j + 1);
    std::uint64_t entry[15];
    std::memcpy(entry, &row[j], sizeof entry);
    for (int w = 0; w < 15; ++w) words[w] ^= mask & (words[w] ^ entry[w]);
  }
  AffineCached t;
  std::memcpy(&t, words, sizeof t);
  return conditionalNegate(t, negative);
}

}  // namespace

namespace portable {

// [s]B = sum over odd i of e[i] 16^i B + 16 * sum over even i of ... read as
// 16 * (sum_odd e[i] 256^((i-1)/2) B) + sum_even e[i] 256^(i/2) B, so every
// addend comes from one row of the table. Constant time.
ExtendedPoint mulBase(const Bytes32& s) noexcept {
  auto e = recoding::signedRadix16(s);
  ExtendedPoint h = identity();
  for (int i = 1; i < 64; i += 2) h = toExtended(h + select(i / 2, e[i]));
  CompletedPoint r = doubled(toProjective(h));
  r = doubled(toProjective(r));
  r = doubled(toProjective(r));
  r = doubled(toProjective(r));
  h = toExtended(r);
  for (int i = 0; i < 64; i += 2) h = toExtended(h + select(i / 2, e[i]));
  wipe(e);
  return h;
}

}  // namespace portable

// The backend is chosen at each call from the processor's features, found on
// first use, so nothing runs when the library loads. The choice depends on
// the processor only. Constant time in s.
ExtendedPoint mulBase(const Bytes32& s) noexcept {
#if defined(__x86_64__)
  if (avx2::supported()) return avx2::mulBase(s);
#endif
  return portable::mulBase(s);
}

}  // namespace c25519::edwards
