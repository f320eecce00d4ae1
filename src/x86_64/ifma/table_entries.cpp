// The IFMA backend's base-point tables as the dispatcher's self-check reads
// them. Plain C++ over the words of tables_ifma.hpp, in a file of its own
// beside the tables so that a test build with a faulty copy of the tables
// is read by the same code.
#include <cstdint>

#include "x86_64/ifma/entries.hpp"
#include "x86_64/ifma/layout.hpp"
#include "x86_64/ifma/tables_ifma.hpp"

namespace c25519::edwards::ifma {
namespace {

// The element in `lane` of an entry, none unless its limbs are below 2^51
// and its value below p.
std::optional<FieldElement> laneElement(const Group4& entry, std::size_t lane) {
  std::array<std::uint64_t, 5> limbs{};
  for (std::size_t i = 0; i < 5; ++i) limbs[i] = entry.w[4 * i + lane];
  return canonicalElement(limbs);
}

// The lanes (y - x, y + x, 2d x y, 2) of a cached entry.
std::optional<AffineNielsPoint> cachedEntry(const Group4& entry) {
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
          tables::radix16[index / fixedBaseShape.perRow][index % fixedBaseShape.perRow]);
    case BaseTable::multiples:
      if (index >= tables::baseMultiples.size()) break;
      return cachedEntry(tables::baseMultiples[index]);
    case BaseTable::multiplesHigh:
      if (index >= tables::baseMultiplesHigh.size()) break;
      return cachedEntry(tables::baseMultiplesHigh[index]);
  }
  return std::nullopt;
}

}  // namespace c25519::edwards::ifma
