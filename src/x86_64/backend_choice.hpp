// Which backend runs where: a pure function of the processor's identity and
// features, so that tests can hold it against a table of processors.
//
// Figures behind the rule, from bench/micro.cpp (which calls every backend
// directly), medians of 5 runs pinned to one core, g++ 12 -O3, on an AMD EPYC
// of CPUID family 0x19 model 0x01 (Zen 3: full-width AVX2, BMI2, ADX). The
// machine is shared, so runs vary by about 10%:
//
//                          5x51          4x64      avx2
//   mulBase              12.2-12.9 us    8.6 us    5.9-6.0 us
//   doubleMulVartime     44.7-46.3 us   33-34 us  26-28 us
//   encode                3.9-5.9 us     3.2 us      -
//   encodeBoth            4.1-6.1 us     3.2 us      -
//   decode                4.1-6.4 us     3.3 us      -
//   field mul / square   26 / 21 ns    18 / 11.5 ns (dependent chains)
//
// (The 5 x 51 inversion chain takes 3.5 or 5.4 us depending only on where
// the linker places its squaring loop: identical code, two builds.)
//
// Where the vector units are full width the four lanes win both
// multiplications, by about 30% over 4 x 64, which in turn beats 5 x 51 by
// about 30% on mulBase and 25% on doubleMulVartime. The serial encodings
// are an inversion or a square root: 4 x 64 leads 5 x 51 there by 20 to 45%,
// so it takes them wherever BMI2 and ADX exist. Zen 1 and Hygon split every
// 256-bit operation in two, which the rule takes (without a measurement on
// this machine) to cost the four lanes their lead; that is the one case the
// rule keys on family and model.
#pragma once

#include <cstdint>

#include "x86_64/cpu.hpp"

namespace c25519::x86_64 {

// The values of edwards::Backend (kept as plain numbers so that this header
// does not depend on the curve code).
inline constexpr std::uint8_t fe51 = 0, fe64 = 1, avx2 = 2;

// Whether the AVX2 units execute 256-bit operations at full width. Zen 1
// (AMD family 0x17 below model 0x30) and its Hygon derivative (family 0x18)
// split each one into two 128-bit halves, which makes the four-lane code
// slower than the serial code there.
constexpr bool fullWidthAvx2(const cpu::Info& c) noexcept {
  if (!c.avx2) return false;
  if (c.vendor == cpu::Vendor::amd && c.family == 0x17 && c.model < 0x30) return false;
  if (c.vendor == cpu::Vendor::hygon && c.family == 0x18) return false;
  return true;
}

// The 4 x 64-bit field needs MULX (BMI2) and ADCX/ADOX (ADX).
constexpr bool runsFe64(const cpu::Info& c) noexcept { return c.bmi2 && c.adx; }

// The scalar multiplications: the four lanes where the vector units are full
// width, else the 4 x 64-bit field where it runs, else 5 x 51. Haswell, with
// full-width AVX2 but no ADX, takes the four lanes here and 5 x 51 for the
// serial code below; Zen 1 takes 4 x 64 for both.
constexpr std::uint8_t chooseMultiplication(const cpu::Info& c) noexcept {
  if (fullWidthAvx2(c)) return avx2;
  if (runsFe64(c)) return fe64;
  return fe51;
}

// The serial code of the encodings and decoding (inversions and square
// roots, no vector form): the 4 x 64-bit field wherever it runs.
constexpr std::uint8_t chooseSerial(const cpu::Info& c) noexcept {
  return runsFe64(c) ? fe64 : fe51;
}

}  // namespace c25519::x86_64
