#include "x86_64/avx2/tables_x4.hpp"

#include <cstdint>

#include "x86_64/avx2/entries.hpp"
#include "x86_64/avx2/layout.hpp"

namespace c25519::edwards::avx2 {
namespace tables {
#include "vector_tables.inc"
}  // namespace tables

namespace {

// The element in `lane` of a packed entry, none unless its ten limbs are in
// range (26 and 25 bits, alternately) and its value is below p.
std::optional<FieldElement> laneElement(const tables::PackedCached& entry, std::size_t lane) {
  std::array<std::uint64_t, 5> limbs{};
  for (std::size_t i = 0; i < 5; ++i) {
    const std::uint32_t low = entry.w[8 * i + 2 * lane], high = entry.w[8 * i + 2 * lane + 1];
    if (low > mask26 || high > mask25) return std::nullopt;
    limbs[i] = low | (std::uint64_t{high} << 26);
  }
  return canonicalElement(limbs);
}

// The lanes (y - x, y + x, 2d x y, 2) of a cached entry.
std::optional<AffineNielsPoint> cachedEntry(const tables::PackedCached& entry) {
  const std::optional<FieldElement> z2 = laneElement(entry, 3);
  if (!z2 || z2->v != std::array<std::uint64_t, 5>{2, 0, 0, 0, 0}) return std::nullopt;
  return affineNielsEntry(laneElement(entry, 1), laneElement(entry, 0), laneElement(entry, 2));
}

}  // namespace

// Variable time.
std::optional<AffineNielsPoint> tableEntry(BaseTable table, std::size_t index) noexcept {
  switch (table) {
    case BaseTable::fixedBase:
      if (index >= fixedBaseShape.rows * fixedBaseShape.perRow) break;
      return cachedEntry(
          tables::radix32[index / fixedBaseShape.perRow][index % fixedBaseShape.perRow]);
    case BaseTable::multiples:
      if (index >= tables::baseMultiples.size()) break;
      return cachedEntry(tables::baseMultiples[index]);
    case BaseTable::multiplesHigh:
      if (index >= tables::baseMultiplesHigh.size()) break;
      return cachedEntry(tables::baseMultiplesHigh[index]);
  }
  return std::nullopt;
}

}  // namespace c25519::edwards::avx2
