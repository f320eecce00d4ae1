/*
 * Gives two serial point helpers a non-template entry point over the default field element, each a
 * plain forward.
 */
#include "edwards25519/point.hpp"

#include "edwards25519/serial.hpp"

namespace c25519::edwards {

AffineNielsPoint toAffineNiels(const ExtendedPoint& p) noexcept { return serial::toAffineNiels(p); }

// Variable time.
bool sameVartime(const ExtendedPoint& p, const ExtendedPoint& q) noexcept {
  return serial::sameVartime(p, q);
}

}  // namespace c25519::edwards
