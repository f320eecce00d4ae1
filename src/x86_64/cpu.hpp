// Processor features that select an arithmetic backend.
//
// The answer is found on first use, not at library load, and never changes
// afterwards. Every backend computes the same values, so the choice only
// affects speed.
#pragma once

#if !defined(__x86_64__)
#error "x86_64/cpu.hpp is for x86-64 builds only"
#endif

#include <cpuid.h>

#include <cstdint>

namespace c25519::cpu {

namespace detail {

inline bool detectAvx2() noexcept {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool osxsave = (ecx >> 27) & 1;
  const bool avx = (ecx >> 28) & 1;
  if (!osxsave || !avx) return false;
  // The operating system must save the XMM and YMM registers (XCR0 bits 1, 2).
  std::uint32_t xcr0Low = 0, xcr0High = 0;
  __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  if ((xcr0Low & 6) != 6) return false;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return (ebx >> 5) & 1;
}

inline bool detectBmi1And2() noexcept {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return ((ebx >> 3) & 1) && ((ebx >> 8) & 1);
}

}  // namespace detail

// Whether AVX2 instructions may be used.
inline bool hasAvx2() noexcept {
  static const bool available = detail::detectAvx2();
  return available;
}

}  // namespace c25519::cpu

namespace c25519::cpu {

// Whether the BMI1 and BMI2 scalar instructions may be used.
inline bool hasBmi1And2() noexcept {
  static const bool available = detail::detectBmi1And2();
  return available;
}

}  // namespace c25519::cpu
