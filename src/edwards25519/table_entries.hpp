// The base-point tables of a multiplication backend as the dispatcher's
// self-check reads them: every entry, whatever the backend's layout, as the
// affine Niels point it stands for, so that each can be held against the
// point the portable code computes. A backend says what its fixed-base rows
// are and gives a reader of its entries; the check (dispatch/self_check.cpp)
// does the rest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "edwards25519/point.hpp"

namespace c25519::edwards {

enum class BaseTable : std::uint8_t {
  fixedBase,      // rows[i][j] = (j + 1) 2^(rowBits i) B, row by row
  multiples,      // (2j + 1) B, j < 64
  multiplesHigh,  // (2j + 1) 2^128 B, j < 64
};

// The rows of a fixed-base table.
struct FixedBaseShape {
  std::size_t rows, perRow, rowBits;
};
inline constexpr FixedBaseShape radix16Shape{32, 8, 8};    // signed radix-16 digits
inline constexpr FixedBaseShape radix32Shape{26, 16, 10};  // signed radix-32 digits
inline constexpr std::size_t multiplesEntries = 64;

// Entry `index` of a table (the fixed-base rows row by row) as an affine
// Niels point, or none when the entry's words are not the canonical form of
// one that the table generator writes: a limb out of its range, a value not
// below p, a cached entry's fourth element other than 2. Variable time:
// public data only.
using TableEntryReader = std::optional<AffineNielsPoint> (*)(BaseTable table,
                                                             std::size_t index) noexcept;

struct BaseTables {
  FixedBaseShape fixedBase;
  TableEntryReader entry;
};

// The element of five limbs of 51 bits, none unless every limb is below
// 2^51 and the value below p (p is the limbs 2^51 - 19, then four times
// 2^51 - 1): the one form in which a table holds an element. Variable time.
constexpr std::optional<FieldElement> canonicalElement(
    const std::array<std::uint64_t, 5>& limbs) noexcept {
  constexpr std::uint64_t top = field::fe51::mask51;
  bool belowP = limbs[0] < top - 18;
  for (std::size_t i = 0; i < 5; ++i) {
    if (limbs[i] > top) return std::nullopt;
    if (i > 0) belowP = belowP || limbs[i] < top;
  }
  if (!belowP) return std::nullopt;
  return FieldElement{limbs};
}

// An affine Niels point from its three elements, none unless all three are
// canonical. Variable time.
constexpr std::optional<AffineNielsPoint> affineNielsEntry(
    const std::optional<FieldElement>& yPlusX, const std::optional<FieldElement>& yMinusX,
    const std::optional<FieldElement>& xy2d) noexcept {
  if (!yPlusX || !yMinusX || !xy2d) return std::nullopt;
  return AffineNielsPoint{*yPlusX, *yMinusX, *xy2d};
}

}  // namespace c25519::edwards
