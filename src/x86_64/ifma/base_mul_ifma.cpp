// The fixed-base multiplications of the IFMA backend: [s]B on four lanes and
// the pair ([k]B, [r]B) on eight. Constant time.
#include "x86_64/ifma/fixed_base.hpp"
#include "x86_64/ifma/ifma.hpp"

#if !defined(C25519_IFMA_STANDIN)
#include "x86_64/ifma/cpu_ifma.hpp"
#endif

namespace c25519::edwards::C25519_IFMA_NS {
namespace {

C25519_IFMA ExtendedPoint mulBaseV(const Bytes32& s) noexcept {
  return toPoint(mulBaseLanes<Lanes4>(s, s));
}

C25519_IFMA std::array<ExtendedPoint, 2> mulBasePairV(const Bytes32& k, const Bytes32& r) noexcept {
  const ExtendedV<Lanes8> both = mulBaseLanes<Lanes8>(k, r);
  return {toPoint(both, 0), toPoint(both, 1)};
}

}  // namespace

// Plain functions, so that declarations and definitions agree; the vector
// code sits behind them. Constant time.
ExtendedPoint mulBase(const Bytes32& s) noexcept { return mulBaseV(s); }

std::array<ExtendedPoint, 2> mulBasePair(const Bytes32& k, const Bytes32& r) noexcept {
  return mulBasePairV(k, r);
}

#if !defined(C25519_IFMA_STANDIN)
bool supported() noexcept {
  static const bool cached = detectIfma();
  return cached;
}
#endif

}  // namespace c25519::edwards::C25519_IFMA_NS
