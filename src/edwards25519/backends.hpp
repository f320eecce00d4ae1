// The implementations behind the scalar multiplications and the encodings,
// and the choice between them. The entry points in scalar_mul.hpp and
// point.hpp run the chosen one; each is exposed here so that tests and
// benchmarks can call every backend directly. Every backend gives the same
// group element, hence the same encoding, for every input.
//
// The choice is made per entry point (mulBase, doubleMulVartime, encode,
// encodeBoth, encodeVartime, decode): one read of a cached value and one
// switch per call, after which the whole computation is statically bound
// code of one backend. Points cross the entry points in the 5 x 51-bit form;
// the conversion to and from 4 x 64 costs a few dozen instructions.
#pragma once

#include <cstdint>

#include "edwards25519/point.hpp"

#if defined(__x86_64__)
#include "x86_64/backend_choice.hpp"
#endif

namespace c25519::edwards {

// The backends of the scalar multiplications.
enum class Backend : std::uint8_t {
  fe51,  // serial code over the 5 x 51-bit field
  fe64,  // serial code over the 4 x 64-bit field (x86-64 with BMI2 and ADX)
  avx2,  // the four-lane AVX2 code (x86-64)
};

constexpr const char* backendName(Backend b) noexcept {
  switch (b) {
    case Backend::fe51: return "5x51";
    case Backend::fe64: return "4x64";
    case Backend::avx2: return "avx2";
  }
  return "?";
}

// The backend of the scalar multiplications on this processor, decided on
// first use (x86_64/backend_choice.hpp has the rule), then one cached read.
inline Backend multiplicationBackend() noexcept {
#if defined(__x86_64__)
  static const Backend chosen = static_cast<Backend>(x86_64::chooseMultiplication(cpu::info()));
  return chosen;
#else
  return Backend::fe51;
#endif
}

// The field of the serial code behind encode, encodeBoth, encodeVartime and
// decode on this processor: fe51 or fe64. Decided on first use.
inline Backend serialBackend() noexcept {
#if defined(__x86_64__)
  static const Backend chosen = static_cast<Backend>(x86_64::chooseSerial(cpu::info()));
  return chosen;
#else
  return Backend::fe51;
#endif
}

namespace portable {

// 5 x 51-bit field, one field operation at a time. Contracts as in
// scalar_mul.hpp.
ExtendedPoint mulBase(const Bytes32& s) noexcept;
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p, const Bytes32& b) noexcept;

}  // namespace portable

#if defined(__x86_64__)
namespace fe64 {

// Whether this processor runs the 4 x 64-bit field (BMI2 and ADX).
inline bool supported() noexcept { return x86_64::runsFe64(cpu::info()); }

// The serial code over the 4 x 64-bit field (x86_64/fe64/). Only to be
// called when supported() holds. Contracts as in scalar_mul.hpp and
// point.hpp.
ExtendedPoint mulBase(const Bytes32& s) noexcept;
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p, const Bytes32& b) noexcept;
Bytes32 encode(const ExtendedPoint& p) noexcept;
Bytes32 encodeVartime(const ExtendedPoint& p) noexcept;
std::array<Bytes32, 2> encodeBoth(const ExtendedPoint& p, const ExtendedPoint& q) noexcept;
std::optional<ExtendedPoint> decode(const Bytes32& s) noexcept;
std::optional<EncodedPoint<FieldElement>> fromMontgomery(const Bytes32& u, bool signBit) noexcept;

}  // namespace fe64

namespace avx2 {

// Whether this processor (and its operating system) runs AVX2 code: asked
// once, on first use, then a read of a cached flag, cheap enough for every
// call.
inline bool supported() noexcept { return cpu::hasAvx2(); }

// The four coordinates of a point side by side in AVX2 registers, 10 limbs
// of 25.5 bits. Only to be called when supported() holds. Contracts as in
// scalar_mul.hpp.
ExtendedPoint mulBase(const Bytes32& s) noexcept;
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p, const Bytes32& b) noexcept;

}  // namespace avx2
#endif

}  // namespace c25519::edwards
