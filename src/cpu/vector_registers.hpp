// The last step of every signature: the vector registers set to zero.
//
// Vector registers outlive the code that used them: the caller-saved ones
// are not restored by anyone, and the AVX-512 registers zmm16-31, which
// neither vzeroupper nor the usual code of a host touches, keep what the
// signing left in them until some later AVX-512 code overwrites them (the
// kernel saves them at every context switch, a core dump holds them). The
// compiler may copy secret bytes through any of them, in any profile, and
// the C library's memcpy and memset use zmm16-31 on AVX-512 processors
// whatever the profile; so the set to clear is the processor's registers,
// not the profile's: x86_64/vector_registers.cpp on x86-64,
// aarch64/vector_registers.cpp on AArch64, cpu/vector_registers_none.cpp
// (nothing) elsewhere.
#pragma once

namespace c25519::cpu {

// Sets to zero every vector register of this processor and, on x86-64, the
// AVX-512 opmask registers: xmm0-15 everywhere, ymm0-15 where AVX runs,
// zmm0-31 and k0-7 where AVX-512 F runs (as cpu::info() says, from CPUID
// and XCR0); v0-31 on AArch64. Registers that the calling convention makes
// callee-saved (xmm6-15 on Windows x64, the low halves of v8-15 on AArch64)
// come back to the caller as they were, their other bits zero: the compiler
// saves and restores them around the clearing. Constant time.
void clearVectorRegisters() noexcept;

}  // namespace c25519::cpu
