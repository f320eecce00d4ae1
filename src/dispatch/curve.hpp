// The curve entries that the scheme calls, run on the profile chosen for
// this processor (profiles.hpp has their contracts). Each is one read of the
// cached choice and one indirect call, after which the whole computation is
// statically bound code of one backend. They keep the names of the curve
// operations, in edwards::, though the dispatch layer supplies them: the
// curve code below cannot name the backends above it.
#pragma once

#include <array>
#include <optional>

#include "dispatch/profiles.hpp"

namespace c25519::edwards {

// Constant time.
inline ExtendedPoint mulBase(const Bytes32& s) noexcept { return dispatch::chosen().mulBase(s); }

// Constant time.
inline std::array<ExtendedPoint, 2> mulBasePair(const Bytes32& k, const Bytes32& r) noexcept {
  return dispatch::chosen().mulBasePair(k, r);
}

// Variable time.
inline ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p,
                                      const Bytes32& b) noexcept {
  return dispatch::chosen().doubleMulVartime(a, p, b);
}

// Variable time.
inline ExtendedPoint quadMulVartime(const QuadScalars& s, const ExtendedPoint& p,
                                    const ExtendedPoint& q) noexcept {
  return dispatch::chosen().quadMulVartime(s, p, q);
}

// Constant time.
inline Bytes32 encode(const ExtendedPoint& p) noexcept { return dispatch::chosen().encode(p); }

// Constant time.
inline std::array<Bytes32, 2> encodeBoth(const ExtendedPoint& p, const ExtendedPoint& q) noexcept {
  return dispatch::chosen().encodeBoth(p, q);
}

// Variable time.
inline Bytes32 encodeVartime(const ExtendedPoint& p) noexcept {
  return dispatch::chosen().encodeVartime(p);
}

// Variable time.
inline std::optional<ExtendedPoint> decode(const Bytes32& s) noexcept {
  return dispatch::chosen().decode(s);
}

// Variable time.
inline std::optional<EncodedPoint<FieldElement>> fromMontgomery(const Bytes32& u,
                                                                bool signBit) noexcept {
  return dispatch::chosen().fromMontgomery(u, signBit);
}

}  // namespace c25519::edwards
