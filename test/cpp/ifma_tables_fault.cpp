// The IFMA backend's base-point tables with one bit flipped, for the
// self-check's fault tests (ifma_faults.hpp says which bit). Linked into a
// test program ahead of the libraries, its three definitions take the place
// of those of src/x86_64/ifma/tables_ifma.cpp, so that both builds of the
// backend and the self-check's reader of the tables see the flipped bit.
// The copies are made when the program starts (test programs only).
#include <cstddef>

#include "cpp/ifma_faults.hpp"
#include "x86_64/ifma/tables_ifma.hpp"

namespace c25519::edwards::ifma::tables {
namespace generated {
#include "ifma_tables.inc"
}  // namespace generated

namespace {

Group4 flipped(Group4 entry, ifma_faults::Flip flip) {
  entry.w[flip.word] ^= std::uint64_t{1} << flip.bit;
  return entry;
}

Radix16Table rows() {
  Radix16Table t = generated::radix16;
#if defined(C25519_IFMA_FAULT_FIXED_BASE_ENTRY)
  auto& entry = t[ifma_faults::fixedBaseRow][ifma_faults::fixedBaseEntry];
  entry = flipped(entry, ifma_faults::fixedBaseFlip);
#endif
  return t;
}

BaseMultiplesTable high() {
  BaseMultiplesTable t = generated::baseMultiplesHigh;
#if defined(C25519_IFMA_FAULT_HIGH_ENTRY)
  t[ifma_faults::highEntry] = flipped(t[ifma_faults::highEntry], ifma_faults::highFlip);
#endif
  return t;
}

}  // namespace

const Radix16Table radix16 = rows();
const BaseMultiplesTable baseMultiples = generated::baseMultiples;
const BaseMultiplesTable baseMultiplesHigh = high();

}  // namespace c25519::edwards::ifma::tables

namespace ifma_faults {

#if defined(C25519_IFMA_FAULT_FIXED_BASE_ENTRY)
const Fault planted = Fault::fixedBaseEntry;
#elif defined(C25519_IFMA_FAULT_HIGH_ENTRY)
const Fault planted = Fault::highEntry;
#else
#error "build with C25519_IFMA_FAULT_FIXED_BASE_ENTRY or C25519_IFMA_FAULT_HIGH_ENTRY"
#endif

// The stand-in build of these programs counts nothing.
Counts standinCounts() noexcept { return {}; }
void resetStandinCounts() noexcept {}

}  // namespace ifma_faults
