// The clearing of the vector registers on AArch64 (cpu/vector_registers.hpp):
// v0-31, which every AArch64 processor has and which the portable code's
// auto-vectorised loops and the C library's memcpy and memset use. An
// Advanced SIMD write of a register zeroes its bits above 128 on processors
// with SVE too.
//
// The asm statement names every register it writes as a clobber, which is
// what keeps the calling convention: AAPCS64 makes the low 64 bits of v8-15
// callee-saved, so the compiler saves the caller's d8-15 before the
// statement and restores them after it; the restores write d8-15 and so
// zero the rest of v8-15.
#if !defined(__aarch64__)
#error "aarch64/vector_registers.cpp is for AArch64 builds only"
#endif

#include "cpu/vector_registers.hpp"

namespace c25519::cpu {

// Constant time.
void clearVectorRegisters() noexcept {
  // clang-format off
  asm volatile(
      ".irp r, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n\t"
      "movi v\\r\\().16b, #0\n\t"
      ".endr"
      ::: "v0",  "v1",  "v2",  "v3",  "v4",  "v5",  "v6",  "v7",
          "v8",  "v9",  "v10", "v11", "v12", "v13", "v14", "v15",
          "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23",
          "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31");
  // clang-format on
}

}  // namespace c25519::cpu
