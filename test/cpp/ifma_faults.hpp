// The faults that the self-check's fault tests plant in the IFMA backend
// (self_check_faults_test.cpp, linked into one program per fault;
// CMakeLists.txt):
//   C25519_IFMA_FAULT_FIXED_BASE_ENTRY  one bit flipped in an entry of the
//       IFMA fixed-base rows, by ifma_tables_fault.cpp;
//   C25519_IFMA_FAULT_HIGH_ENTRY  one bit flipped in an entry of the IFMA
//       table of the odd multiples of [2^128]B, which only that backend's
//       four-scalar loop reads, by ifma_tables_fault.cpp;
//   C25519_IFMA_FAULT_MADD51  the eight-lane multiply-adds read their first
//       operand as 51 bits (x86_64/ifma/lanes.hpp), in both builds.
// Where the flipped bits lie, for the tables' copy and for the tests that
// pick inputs that reach them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ifma_faults {

enum class Fault { fixedBaseEntry, highEntry, madd51 };
// The fault of this program: defined beside the faulty code
// (ifma_tables_fault.cpp, ifma_fault_counts.cpp).
extern const Fault planted;

// radix16[5][6] = 7 * 256^5 * B, which the scalars of the earlier check
// (fixed-base and pair products on two constants) never select: limb 2 of
// its y + x lane (word 4 * 2 + 1), bit 20.
inline constexpr std::size_t fixedBaseRow = 5, fixedBaseEntry = 6;
// baseMultiplesHigh[21] = 43 * 2^128 * B: limb 0 of its 2d x y lane
// (word 2), bit 3.
inline constexpr std::size_t highEntry = 21;

struct Flip {
  std::size_t word;
  unsigned bit;
};
inline constexpr Flip fixedBaseFlip{4 * 2 + 1, 20};
inline constexpr Flip highFlip{2, 3};

// What the stand-in build has run: field products counted in lanes, in four
// and in eight lanes, eight-lane multiply-add lanes, and those that the
// fault changed (ifma_fault_counts.cpp; zero in the programs of the table
// faults, whose stand-in build does not count).
struct Counts {
  std::uint64_t products4, products8, madds8, changed;
};
Counts standinCounts() noexcept;
void resetStandinCounts() noexcept;

}  // namespace ifma_faults
