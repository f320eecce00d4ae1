// The constant-time table scan of the fixed-base multiplications: one entry
// of a row is kept, every entry is read whole, and neither a branch nor an
// address depends on which one. portable::selectEntry is plain C++; on
// x86-64 selectEntry is the SSE2 scan of x86_64/table_scan_sse2.hpp, which
// every such processor runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include "x86_64/table_scan_sse2.hpp"
#endif

namespace c25519::edwards::scan {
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
    const std::uint64_t hit = (static_cast<std::uint64_t>(wanted ^ static_cast<std::uint32_t>(j + 1)) - 1) >> 63;
    const std::uint64_t mask = 0 - hit;
    std::uint64_t entry[n];
    std::memcpy(entry, &row[j], sizeof entry);
    for (std::size_t w = 0; w < n; ++w) words[w] ^= mask & (words[w] ^ entry[w]);
  }
  std::memcpy(out, words, sizeof words);
}

}  // namespace portable

// The scan the fixed-base multiplications use. Constant time.
template <typename Entry>
void selectEntry(Entry* out, const Entry* row, std::size_t count, std::uint32_t wanted) noexcept {
#if defined(__x86_64__)
  sse2::selectEntry(out, row, count, wanted);
#else
  portable::selectEntry(out, row, count, wanted);
#endif
}

}  // namespace c25519::edwards::scan
