#include "edwards25519/backends.hpp"
#include "edwards25519/scalar_mul.hpp"
#include "edwards25519/serial.hpp"
#include "edwards25519/tables.hpp"

namespace c25519::edwards {

namespace portable {

// Constant time.
ExtendedPoint mulBase(const Bytes32& s) noexcept { return serial::mulBase(s, tables::radix16); }

}  // namespace portable

// The backend is fixed on first use from the processor's identity, so
// nothing runs when the library loads; each call then reads the cached
// choice. The choice depends on the processor only. Constant time in s.
ExtendedPoint mulBase(const Bytes32& s) noexcept {
  switch (multiplicationBackend()) {
#if defined(__x86_64__)
    case Backend::avx2: return avx2::mulBase(s);
    case Backend::fe64: return fe64::mulBase(s);
#endif
    default: return portable::mulBase(s);
  }
}

}  // namespace c25519::edwards
