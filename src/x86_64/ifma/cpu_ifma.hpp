// Whether the processor and the operating system run AVX-512 F, VL and IFMA
// code: CPUID leaf 7 for the instructions, XGETBV for the state that the
// operating system saves (XCR0 bits 1 and 2 for xmm and ymm, 5 to 7 for the
// opmask registers and the zmm state).
#pragma once

#include <cpuid.h>

#include <cstdint>

namespace c25519::edwards::ifma {

// The XCR0 bits that must all be set.
inline constexpr std::uint32_t xcr0Zmm = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 7);

// The rule on the raw register values, so that tests can hold it against
// made-up ones. ecx1: CPUID.1:ECX; ebx7: CPUID.(7,0):EBX; xcr0: XCR0 low word
// (read only when OSXSAVE is set).
constexpr bool runsIfma(unsigned ecx1, unsigned ebx7, std::uint32_t xcr0) noexcept {
  const bool osxsave = (ecx1 >> 27) & 1;
  const bool avx512f = (ebx7 >> 16) & 1;
  const bool avx512ifma = (ebx7 >> 21) & 1;
  const bool avx512vl = (ebx7 >> 31) & 1;
  return osxsave && avx512f && avx512ifma && avx512vl && (xcr0 & xcr0Zmm) == xcr0Zmm;
}

inline bool detectIfma() noexcept {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx) || eax < 7) return false;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const unsigned ecx1 = ecx;
  if (!((ecx1 >> 27) & 1)) return false;  // no XGETBV without OSXSAVE
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  std::uint32_t xcr0Low = 0, xcr0High = 0;
  __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  return runsIfma(ecx1, ebx, xcr0Low);
}

}  // namespace c25519::edwards::ifma
