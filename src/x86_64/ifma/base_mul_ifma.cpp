// The fixed-base multiplications of the IFMA backend: [s]B on four lanes and
// the pair ([k]B, [r]B) on eight. Constant time.
#include "x86_64/ifma/entries.hpp"
#include "x86_64/ifma/fixed_base.hpp"

namespace c25519::edwards::C25519_IFMA_NS {
namespace {

// Constant time.
C25519_IFMA ExtendedPoint mulBaseV(const Bytes32& s) noexcept {
  return fixedbase::mulBase<FixedBaseOps>(s);
}

// Constant time.
C25519_IFMA std::array<ExtendedPoint, 2> mulBasePairV(const Bytes32& k, const Bytes32& r) noexcept {
  return fixedbase::mulBasePair<FixedBasePairOps>(k, r);
}

}  // namespace

// Plain functions, so that declarations and definitions agree; the vector
// code sits behind them. Constant time.
ExtendedPoint mulBase(const Bytes32& s) noexcept { return mulBaseV(s); }

std::array<ExtendedPoint, 2> mulBasePair(const Bytes32& k, const Bytes32& r) noexcept {
  return mulBasePairV(k, r);
}

}  // namespace c25519::edwards::C25519_IFMA_NS
