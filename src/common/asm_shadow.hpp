// Inline assembly under MemorySanitizer. MSan instruments the compiler's
// intermediate code and cannot see into an asm statement: it reports every
// uninitialised register input as if the assembly branched on it, and takes
// every output as initialised. In the build of the constant-time check that
// runs under MSan, where the secrets are marked uninitialised, the helpers
// below carry the inputs' shadow across each asm statement instead, so that
// a secret passing through assembly neither raises a report nor loses its
// mark. In every other build they are empty and compile to nothing.
//
//   identity asm (a barrier that leaves the value as it is), x's shadow kept
//   bit for bit; elsewhere the macro is the statement alone:
//     C25519_ASM_KEEPING_SHADOW(x, asm("" : "+r"(x)));
//   computing asm (carries mix every input bit into every output bit):
//     asm_shadow::Union u;  u.read(a).pass(r0);  asm(...);  u.write(out);
//
// Memory addresses and loop counts given to the assembly do not pass through
// these helpers, so MSan still reports them when they depend on a secret.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(memory_sanitizer)
#define C25519_ASM_SHADOW 1
#include <sanitizer/msan_interface.h>
#endif
#endif

namespace c25519::asm_shadow {

#if C25519_ASM_SHADOW

template <typename T>
struct Saved {
  T shadow;  // a value whose shadow is the saved one; its contents are unused
};

// Before an identity asm statement: saves x's shadow and marks x initialised.
template <typename T>
inline Saved<T> enter(T& x) noexcept {
  Saved<T> saved;
  __msan_copy_shadow(&saved.shadow, &x, sizeof x);
  __msan_unpoison(&x, sizeof x);
  return saved;
}

// After it: gives x back the shadow it had.
template <typename T>
inline void leave(T& x, const Saved<T>& saved) noexcept {
  __msan_copy_shadow(&x, &saved.shadow, sizeof x);
}

// The union of the inputs' shadow of one asm statement, as one flag (with
// the origin of the first uninitialised input, for the reports): any
// uninitialised input bit makes every output uninitialised.
class Union {
 public:
  // An input the assembly reads from memory.
  template <typename T>
  Union& read(const T& x) noexcept {
    const std::intptr_t at = __msan_test_shadow(&x, sizeof x);
    if (at >= 0 && !any_) origin_ = __msan_get_origin(reinterpret_cast<const char*>(&x) + at);
    any_ |= at >= 0;
    return *this;
  }
  // An input handed over in a register: noted, then marked initialised.
  template <typename T>
  Union& pass(T& x) noexcept {
    read(x);
    __msan_unpoison(&x, sizeof x);
    return *this;
  }
  // An output: uninitialised when any input was.
  template <typename T>
  void write(T& x) const noexcept {
    if (!any_) return;
    __msan_poison(&x, sizeof x);
    if (origin_ != 0) __msan_set_origin(&x, sizeof x, origin_);
  }

 private:
  bool any_ = false;
  std::uint32_t origin_ = 0;
};

#define C25519_ASM_KEEPING_SHADOW(x, statement)                    \
  do {                                                             \
    const auto c25519SavedShadow = ::c25519::asm_shadow::enter(x); \
    statement;                                                     \
    ::c25519::asm_shadow::leave(x, c25519SavedShadow);             \
  } while (0)

#else

#define C25519_ASM_KEEPING_SHADOW(x, statement) statement

struct Union {
  template <typename T>
  constexpr Union& read(const T&) noexcept {
    return *this;
  }
  template <typename T>
  constexpr Union& pass(T&) noexcept {
    return *this;
  }
  template <typename T>
  constexpr void write(T&) const noexcept {}
};

#endif

}  // namespace c25519::asm_shadow
