/*
 * Computes [a]P + [b]B by passing the arguments unchanged to the backend that
 * multiplicationBackend() names, the portable one being the serial loop over a table of odd
 * multiples of B; since the time depends on the scalars, both must be public.
 */
#include "edwards25519/backends.hpp"
#include "edwards25519/scalar_mul.hpp"
#include "edwards25519/serial.hpp"
#include "edwards25519/tables.hpp"

namespace c25519::edwards {

namespace portable {

// Variable time.
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p, const Bytes32& b) noexcept {
  return serial::doubleMulVartime(a, p, b, tables::oddMultiples);
}

}  // namespace portable

// The cached choice, as in mulBase. Variable time.
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p, const Bytes32& b) noexcept {
  switch (multiplicationBackend()) {
#if defined(__x86_64__)
    case Backend::avx2: return avx2::doubleMulVartime(a, p, b);
    case Backend::fe64: return fe64::doubleMulVartime(a, p, b);
#endif
    // Outside x86-64 this is the only branch compiled, whatever the cached choice says.
    default: return portable::doubleMulVartime(a, p, b);
  }
}

}  // namespace c25519::edwards
