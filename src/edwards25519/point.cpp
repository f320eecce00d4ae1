#include "edwards25519/point.hpp"

#include "edwards25519/backends.hpp"
#include "edwards25519/serial.hpp"

namespace c25519::edwards {

// The entry points run the serial code over the field the processor is best
// served by (backends.hpp); their results do not depend on the choice.

// Constant time.
Bytes32 encode(const ExtendedPoint& p) noexcept {
  return withSerialField([&]<typename F>(field::Type<F>) { return serial::encode(convert<F>(p)); });
}

// Variable time.
Bytes32 encodeVartime(const ExtendedPoint& p) noexcept {
  return withSerialField(
      [&]<typename F>(field::Type<F>) { return serial::encodeVartime(convert<F>(p)); });
}

// Constant time.
std::array<Bytes32, 2> encodeBoth(const ExtendedPoint& p, const ExtendedPoint& q) noexcept {
  return withSerialField(
      [&]<typename F>(field::Type<F>) { return serial::encodeBoth(convert<F>(p), convert<F>(q)); });
}

// Variable time.
std::optional<ExtendedPoint> decode(const Bytes32& s) noexcept {
  return withSerialField([&]<typename F>(field::Type<F>) -> std::optional<ExtendedPoint> {
    const auto p = serial::decode<F>(s);
    if (!p) return std::nullopt;
    return convert<FieldElement>(*p);
  });
}

AffineCached toAffineCached(const ExtendedPoint& p) noexcept { return serial::toAffineCached(p); }

// Variable time.
bool sameVartime(const ExtendedPoint& p, const ExtendedPoint& q) noexcept {
  return serial::sameVartime(p, q);
}

}  // namespace c25519::edwards
