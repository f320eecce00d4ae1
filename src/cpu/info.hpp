// The processor as the backend choice sees it: its identity, the features
// the backends need, and what is worth running where. Everything here but
// info() is a pure function of an Info, so that tests can hold the rules
// against a table of processors.
//
// The answer is found on first use, not at library load, and never changes
// afterwards. Every backend computes the same values, so the choice only
// affects speed.
#pragma once

#include <cstdint>

namespace c25519::cpu {

enum class Vendor : std::uint8_t { other, intel, amd, hygon };

// What the backend choice looks at. family and model are the displayed
// values (base plus extended fields). All false on processors other than
// x86-64.
struct Info {
  Vendor vendor = Vendor::other;
  unsigned family = 0;
  unsigned model = 0;
  bool avx2 = false;  // AVX2, with the OS saving the YMM registers
  bool bmi1 = false;
  bool bmi2 = false;
  bool adx = false;
  bool avx512vl = false;    // AVX-512 F and VL, with the OS saving the opmask and ZMM registers
  bool avx512Ifma = false;  // AVX-512 F, VL and IFMA, with the OS saving the same state
  // The vector registers there are to clear (cpu/vector_registers.hpp):
  // ymm0-15 where AVX runs, zmm0-31 and k0-7 where AVX-512 F does.
  bool avx = false;      // AVX, with the OS saving the YMM registers
  bool avx512f = false;  // AVX-512 F, with the OS saving the opmask and ZMM registers
};

// This processor, asked once on first use (the CPUID probe is
// x86_64/cpuid.cpp; other targets report nothing).
const Info& info() noexcept;

// Whether AVX2 instructions may be used.
inline bool hasAvx2() noexcept { return info().avx2; }

// Whether AVX-512 F and VL instructions may be used.
inline bool hasAvx512Vl() noexcept { return info().avx512vl; }

// Whether the BMI1 and BMI2 scalar instructions may be used.
inline bool hasBmi1And2() noexcept { return info().bmi1 && info().bmi2; }

// What a backend needs of the processor, beyond the 64-bit baseline.
struct Needs {
  bool avx2 = false;        // 256-bit integer vectors
  bool bmi2Adx = false;     // MULX, ADCX and ADOX (the 4 x 64-bit field)
  bool avx512Ifma = false;  // the 52-bit multiply-adds, in ymm and zmm registers
};

// Whether the AVX2 units execute 256-bit operations at full width. Zen 1
// (AMD family 0x17 below model 0x30) and its Hygon derivative (family 0x18)
// split each one into two 128-bit halves, which is taken to cost four-lane
// code its lead over the serial code there.
constexpr bool fullWidthAvx2(const Info& c) noexcept {
  if (!c.avx2) return false;
  if (c.vendor == Vendor::amd && c.family == 0x17 && c.model < 0x30) return false;
  if (c.vendor == Vendor::hygon && c.family == 0x18) return false;
  return true;
}

// Whether code with these needs runs on the processor at all.
constexpr bool runs(const Info& c, Needs n) noexcept {
  return (!n.avx2 || c.avx2) && (!n.bmi2Adx || (c.bmi2 && c.adx)) &&
         (!n.avx512Ifma || c.avx512Ifma);
}

// Whether it is worth choosing there: it runs, and vector code only where
// the vector units are full width. AVX-512 IFMA is taken wherever it runs,
// where only signing's fixed-base pair and the signature check's
// multiplication use zmm registers (docs/ifma.md says where that was
// measured and where it is assumed).
constexpr bool worthChoosing(const Info& c, Needs n) noexcept {
  return runs(c, n) && (!n.avx2 || fullWidthAvx2(c));
}

}  // namespace c25519::cpu
