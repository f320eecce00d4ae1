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
#include <cstring>

namespace c25519::cpu {

enum class Vendor : std::uint8_t { other, intel, amd, hygon };

// What the backend choice looks at. family and model are the displayed
// values (base plus extended fields).
struct Info {
  Vendor vendor = Vendor::other;
  unsigned family = 0;
  unsigned model = 0;
  bool avx2 = false;  // AVX2, with the OS saving the YMM registers
  bool bmi1 = false;
  bool bmi2 = false;
  bool adx = false;
  bool avx512vl = false;  // AVX-512 F and VL, with the OS saving the opmask and ZMM registers
};

namespace detail {

inline bool osSavesYmm(unsigned ecx1) noexcept {
  const bool osxsave = (ecx1 >> 27) & 1;
  const bool avx = (ecx1 >> 28) & 1;
  if (!osxsave || !avx) return false;
  // The operating system must save the XMM and YMM registers (XCR0 bits 1, 2).
  std::uint32_t xcr0Low = 0, xcr0High = 0;
  __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  return (xcr0Low & 6) == 6;
}

// Whether the OS also saves the opmask and all of the ZMM registers (XCR0
// bits 5 to 7); only asked once osSavesYmm() holds.
inline bool osSavesZmm() noexcept {
  std::uint32_t xcr0Low = 0, xcr0High = 0;
  __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  return (xcr0Low & 0xe6) == 0xe6;
}

inline Vendor vendorOf(unsigned ebx, unsigned ecx, unsigned edx) noexcept {
  char name[13] = {};
  std::memcpy(name, &ebx, 4);
  std::memcpy(name + 4, &edx, 4);
  std::memcpy(name + 8, &ecx, 4);
  if (std::strcmp(name, "GenuineIntel") == 0) return Vendor::intel;
  if (std::strcmp(name, "AuthenticAMD") == 0) return Vendor::amd;
  if (std::strcmp(name, "HygonGenuine") == 0) return Vendor::hygon;
  return Vendor::other;
}

inline Info detect() noexcept {
  Info info;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return info;
  const unsigned maxLeaf = eax;
  info.vendor = vendorOf(ebx, ecx, edx);
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return info;
  const unsigned baseFamily = (eax >> 8) & 0xf;
  const unsigned baseModel = (eax >> 4) & 0xf;
  info.family = baseFamily == 0xf ? baseFamily + ((eax >> 20) & 0xff) : baseFamily;
  info.model = (baseFamily == 0x6 || baseFamily == 0xf) ? baseModel + (((eax >> 16) & 0xf) << 4)
                                                         : baseModel;
  const bool ymm = osSavesYmm(ecx);
  if (maxLeaf < 7 || !__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return info;
  info.avx2 = ymm && ((ebx >> 5) & 1);
  info.bmi1 = (ebx >> 3) & 1;
  info.bmi2 = (ebx >> 8) & 1;
  info.adx = (ebx >> 19) & 1;
  info.avx512vl = ymm && ((ebx >> 16) & 1) && ((ebx >> 31) & 1) && osSavesZmm();
  return info;
}

}  // namespace detail

// This processor, asked once on first use.
inline const Info& info() noexcept {
  static const Info cached = detail::detect();
  return cached;
}

// Whether AVX2 instructions may be used.
inline bool hasAvx2() noexcept { return info().avx2; }

// Whether AVX-512 F and VL instructions may be used.
inline bool hasAvx512Vl() noexcept { return info().avx512vl; }

// Whether the BMI1 and BMI2 scalar instructions may be used.
inline bool hasBmi1And2() noexcept { return info().bmi1 && info().bmi2; }

}  // namespace c25519::cpu
