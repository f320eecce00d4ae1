#include "edwards25519/point.hpp"

#include "edwards25519/backends.hpp"
#include "edwards25519/serial.hpp"

namespace c25519::edwards {

// The entry points run the serial code over the field the processor is best
// served by (backends.hpp); their results do not depend on the choice.

// Constant time.
Bytes32 encode(const ExtendedPoint& p) noexcept {
#if defined(__x86_64__)
  if (serialBackend() == Backend::fe64) return fe64::encode(p);
#endif
  return serial::encode(p);
}

// Variable time.
Bytes32 encodeVartime(const ExtendedPoint& p) noexcept {
#if defined(__x86_64__)
  if (serialBackend() == Backend::fe64) return fe64::encodeVartime(p);
#endif
  return serial::encodeVartime(p);
}

// Constant time.
std::array<Bytes32, 2> encodeBoth(const ExtendedPoint& p, const ExtendedPoint& q) noexcept {
#if defined(__x86_64__)
  if (serialBackend() == Backend::fe64) return fe64::encodeBoth(p, q);
#endif
  return serial::encodeBoth(p, q);
}

// Variable time.
std::optional<ExtendedPoint> decode(const Bytes32& s) noexcept {
#if defined(__x86_64__)
  if (serialBackend() == Backend::fe64) return fe64::decode(s);
#endif
  return serial::decode<FieldElement>(s);
}

// Variable time.
std::optional<EncodedPoint<FieldElement>> fromMontgomery(const Bytes32& u, bool signBit) noexcept {
#if defined(__x86_64__)
  if (serialBackend() == Backend::fe64) return fe64::fromMontgomery(u, signBit);
#endif
  return serial::fromMontgomery<FieldElement>(u, signBit);
}

AffineCached toAffineCached(const ExtendedPoint& p) noexcept { return serial::toAffineCached(p); }

// Variable time.
bool sameVartime(const ExtendedPoint& p, const ExtendedPoint& q) noexcept {
  return serial::sameVartime(p, q);
}

}  // namespace c25519::edwards
