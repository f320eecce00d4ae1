// How the constant-time checks mark secrets, for either method:
//   * memcheck (valgrind): secrets are made undefined with the client
//     requests; memcheck reports a conditional jump, or a load or store
//     address, that depends on undefined bits;
//   * MemorySanitizer (C25519_CT_MSAN, a build with -fsanitize=memory):
//     secrets are made uninitialised in the shadow memory that the compiler's
//     instrumentation keeps beside every value; MSan reports a branch on, or
//     an address computed from, such a value.
// Marking a value public again changes nothing but its shadow.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#if C25519_CT_MSAN
#include <sanitizer/msan_interface.h>
#else
#include <valgrind/memcheck.h>
#endif

namespace c25519::ct_check {

#if C25519_CT_MSAN
inline constexpr const char* methodName = "msan";
inline void markSecretBytes(void* p, std::size_t n) { __msan_allocated_memory(p, n); }
inline void markPublicBytes(void* p, std::size_t n) { __msan_unpoison(p, n); }
inline bool bytesCarrySecret(const void* p, std::size_t n) {
  return __msan_test_shadow(p, n) != -1;
}
// The instrumentation is compiled in: the marks always take effect.
inline bool marksTakeEffect() { return true; }
#else
inline constexpr const char* methodName = "memcheck";
inline void markSecretBytes(void* p, std::size_t n) { VALGRIND_MAKE_MEM_UNDEFINED(p, n); }
inline void markPublicBytes(void* p, std::size_t n) { VALGRIND_MAKE_MEM_DEFINED(p, n); }
// Reading the shadow bits is itself no use of the value.
inline bool bytesCarrySecret(const void* p, std::size_t n) {
  if (!RUNNING_ON_VALGRIND) return true;
  std::vector<unsigned char> vbits(n);
  if (VALGRIND_GET_VBITS(p, vbits.data(), n) != 1) return false;
  for (unsigned char v : vbits)
    if (v != 0) return true;
  return false;
}
inline bool marksTakeEffect() { return RUNNING_ON_VALGRIND; }
#endif

template <typename T>
void markSecret(T& object) {
  markSecretBytes(&object, sizeof object);
}

inline void markSecret(std::vector<std::uint8_t>& bytes) {
  markSecretBytes(bytes.data(), bytes.size());
}

template <typename T>
void markPublic(T& object) {
  markPublicBytes(&object, sizeof object);
}

// Whether the object still holds secret-derived bits, which shows that the
// marking reached the computation instead of being lost on a copy (or, under
// MSan, in an assembly block that the instrumentation cannot see into).
template <typename T>
bool carriesSecret(const T& object) {
  return bytesCarrySecret(&object, sizeof object);
}

}  // namespace c25519::ct_check
