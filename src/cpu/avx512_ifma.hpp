// The processor check of the AVX-512 IFMA backend (x86_64/ifma/) as a pure
// rule on raw register values, for the CPUID probe (x86_64/cpuid.cpp) and
// the tests: AVX-512 F (CPUID leaf 7 EBX
// bit 16), IFMA (bit 21) and VL (bit 31), and an operating system that saves
// the state they use (OSXSAVE, CPUID leaf 1 ECX bit 27, then XCR0 bits 1 and
// 2 for xmm and ymm, 5 to 7 for the opmask registers and the zmm state).
#pragma once

#include <cstdint>

namespace c25519::cpu {

// The XCR0 bits that must all be set.
inline constexpr std::uint32_t xcr0Zmm = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 7);

// ecx1: CPUID.1:ECX; ebx7: CPUID.(7,0):EBX; xcr0: the low word of XCR0
// (read only when OSXSAVE is set, else pass 0).
constexpr bool runsAvx512Ifma(unsigned ecx1, unsigned ebx7, std::uint32_t xcr0) noexcept {
  const bool osxsave = (ecx1 >> 27) & 1;
  const bool avx512f = (ebx7 >> 16) & 1;
  const bool avx512ifma = (ebx7 >> 21) & 1;
  const bool avx512vl = (ebx7 >> 31) & 1;
  return osxsave && avx512f && avx512ifma && avx512vl && (xcr0 & xcr0Zmm) == xcr0Zmm;
}

}  // namespace c25519::cpu
