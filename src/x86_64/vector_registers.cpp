// The clearing of the vector registers on x86-64 (cpu/vector_registers.hpp).
//
// One body per register file, chosen by what cpu::info() found: executing a
// VEX or EVEX instruction on a processor (or under an operating system) that
// lacks it faults, and legacy SSE code would leave the upper bits alone. A
// VEX or EVEX write of an xmm register zeroes all the register's bits above
// 128, whatever the processor's vector length.
//
// Each body is one asm statement that names every register it writes as a
// clobber, which is what keeps the calling convention: on Windows x64, where
// xmm6-15 are callee-saved, the compiler saves the caller's xmm6-15 before
// the statement and restores their low 128 bits after it (the upper bits,
// volatile there, stay zero: the AVX bodies restore with VEX moves); under
// the System V ABI every vector register is caller-saved and nothing is
// saved.
#if !defined(__x86_64__)
#error "x86_64/vector_registers.cpp is for x86-64 builds only"
#endif

#include "cpu/vector_registers.hpp"

#include "cpu/info.hpp"

namespace c25519::cpu {
namespace {

// clang-format off
#define C25519_CLOBBERS_XMM0_15                                     \
  "xmm0", "xmm1", "xmm2",  "xmm3",  "xmm4",  "xmm5",  "xmm6",  "xmm7", \
  "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"
#define C25519_CLOBBERS_XMM16_31                                          \
  "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", \
  "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31"
#define C25519_CLOBBERS_K0_7 "k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7"

// The assembler repeats each line for the registers \r of its list.
#define C25519_FOR_0_15 ".irp r, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n\t"
#define C25519_FOR_16_31 ".irp r, 16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n\t"
#define C25519_FOR_K0_7 ".irp r, 0,1,2,3,4,5,6,7\n\t"
#define C25519_END_FOR ".endr\n\t"

// The x86-64 baseline: xmm0-15, 128 bits each.
[[gnu::noinline]] void clearXmm() noexcept {
  asm volatile(C25519_FOR_0_15 "pxor %%xmm\\r, %%xmm\\r\n\t" C25519_END_FOR
               ::: C25519_CLOBBERS_XMM0_15);
}

// AVX: ymm0-15.
[[gnu::noinline, gnu::target("avx")]] void clearYmm() noexcept {
  asm volatile(C25519_FOR_0_15 "vpxor %%xmm\\r, %%xmm\\r, %%xmm\\r\n\t" C25519_END_FOR
               ::: C25519_CLOBBERS_XMM0_15);
}

// AVX-512 with VL: zmm0-31 through their xmm names (EVEX.128 for 16-31, so
// that no 512-bit instruction runs), and the opmask registers (a write of
// the low 16 bits zeroes the rest).
[[gnu::noinline, gnu::target("avx512f")]] void clearZmmVl() noexcept {
  asm volatile(C25519_FOR_0_15 "vpxor %%xmm\\r, %%xmm\\r, %%xmm\\r\n\t" C25519_END_FOR
               C25519_FOR_16_31 "vpxord %%xmm\\r, %%xmm\\r, %%xmm\\r\n\t" C25519_END_FOR
               C25519_FOR_K0_7 "kxorw %%k\\r, %%k\\r, %%k\\r\n\t" C25519_END_FOR
               ::: C25519_CLOBBERS_XMM0_15, C25519_CLOBBERS_XMM16_31, C25519_CLOBBERS_K0_7);
}

// AVX-512 F without VL (Xeon Phi): zmm16-31 only in their 512-bit form.
[[gnu::noinline, gnu::target("avx512f")]] void clearZmm() noexcept {
  asm volatile(C25519_FOR_0_15 "vpxor %%xmm\\r, %%xmm\\r, %%xmm\\r\n\t" C25519_END_FOR
               C25519_FOR_16_31 "vpxord %%zmm\\r, %%zmm\\r, %%zmm\\r\n\t" C25519_END_FOR
               C25519_FOR_K0_7 "kxorw %%k\\r, %%k\\r, %%k\\r\n\t" C25519_END_FOR
               ::: C25519_CLOBBERS_XMM0_15, C25519_CLOBBERS_XMM16_31, C25519_CLOBBERS_K0_7);
}
// clang-format on

}  // namespace

// Constant time: the choice depends on the processor only.
void clearVectorRegisters() noexcept {
  const Info& c = info();
  if (c.avx512vl) {
    clearZmmVl();
  } else if (c.avx512f) {
    clearZmm();
  } else if (c.avx) {
    clearYmm();
  } else {
    clearXmm();
  }
}

}  // namespace c25519::cpu
