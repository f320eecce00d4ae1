/*
 * Runs the four-scalar multiplication on the backend that multiplicationBackend() selects, with
 * the loop of quad_mul.hpp over serial operations as the portable choice.
 */
#include "edwards25519/quad_mul.hpp"

#include "edwards25519/backends.hpp"
#include "edwards25519/tables.hpp"

namespace c25519::edwards {

namespace portable {

// Variable time.
ExtendedPoint quadMulVartime(const QuadScalars& s, const ExtendedPoint& p,
                             const ExtendedPoint& q) noexcept {
  // When all four scalars are zero the loop returns the identity before building any multiples of
  // p or q.
  return quad::mulVartime<quad::SerialOps<FieldElement, tables::oddMultiples, tables::oddMultiplesHigh>>(s, p, q);
}

}  // namespace portable

// Variable time.
ExtendedPoint quadMulVartime(const QuadScalars& s, const ExtendedPoint& p,
                             const ExtendedPoint& q) noexcept {
  switch (multiplicationBackend()) {
#if defined(__x86_64__)
    case Backend::avx2: return avx2::quadMulVartime(s, p, q);
    case Backend::fe64: return fe64::quadMulVartime(s, p, q);
#endif
    // Without x86-64 no other case is compiled.
    default: return portable::quadMulVartime(s, p, q);
  }
}

}  // namespace c25519::edwards
