// The CPUID probe of cpu::info() on x86-64.
#if !defined(__x86_64__)
#error "x86_64/cpuid.cpp is for x86-64 builds only"
#endif

#include <cpuid.h>

#include <cstdint>
#include <cstring>

#include "cpu/avx512_ifma.hpp"
#include "cpu/detect.hpp"

namespace c25519::cpu::detail {
namespace {

// The low word of XCR0, which says what state the operating system saves
// (bits 1 and 2: XMM and YMM; 5 to 7: the opmask and ZMM registers); 0
// where XGETBV may not be executed (no OSXSAVE, CPUID.1:ECX bit 27).
std::uint32_t xcr0(unsigned ecx1) noexcept {
  if (!((ecx1 >> 27) & 1)) return 0;
  std::uint32_t low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return low;
}

Vendor vendorOf(unsigned ebx, unsigned ecx, unsigned edx) noexcept {
  char name[13] = {};
  std::memcpy(name, &ebx, 4);
  std::memcpy(name + 4, &edx, 4);
  std::memcpy(name + 8, &ecx, 4);
  if (std::strcmp(name, "GenuineIntel") == 0) return Vendor::intel;
  if (std::strcmp(name, "AuthenticAMD") == 0) return Vendor::amd;
  if (std::strcmp(name, "HygonGenuine") == 0) return Vendor::hygon;
  return Vendor::other;
}

}  // namespace

Info detect() noexcept {
  Info info;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return info;
  const unsigned maxLeaf = eax;
  info.vendor = vendorOf(ebx, ecx, edx);
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return info;
  const unsigned baseFamily = (eax >> 8) & 0xf;
  const unsigned baseModel = (eax >> 4) & 0xf;
  info.family = baseFamily == 0xf ? baseFamily + ((eax >> 20) & 0xff) : baseFamily;
  info.model =
      (baseFamily == 0x6 || baseFamily == 0xf) ? baseModel + (((eax >> 16) & 0xf) << 4) : baseModel;
  const unsigned ecx1 = ecx;
  const std::uint32_t savedState = xcr0(ecx1);
  // AVX (CPUID.1:ECX bit 28) with the XMM and YMM registers saved.
  const bool ymm = ((ecx1 >> 28) & 1) && (savedState & 6) == 6;
  info.avx = ymm;
  if (maxLeaf < 7 || !__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return info;
  info.avx2 = ymm && ((ebx >> 5) & 1);
  info.bmi1 = (ebx >> 3) & 1;
  info.bmi2 = (ebx >> 8) & 1;
  info.adx = (ebx >> 19) & 1;
  info.avx512vl =
      ymm && ((ebx >> 16) & 1) && ((ebx >> 31) & 1) && (savedState & xcr0Zmm) == xcr0Zmm;
  info.avx512Ifma = runsAvx512Ifma(ecx1, ebx, savedState);
  info.avx512f = ymm && ((ebx >> 16) & 1) && (savedState & xcr0Zmm) == xcr0Zmm;
  return info;
}

}  // namespace c25519::cpu::detail
