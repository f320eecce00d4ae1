// The routine of vector_dump.hpp, as top-level assembly for x86-64 (System V
// and Windows x64) and AArch64. Between the return of fn and the stores
// there is nothing but a test of the register file in a general register.
#include "cpp/vector_dump.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace c25519::test {

#if defined(__x86_64__)
namespace {

std::uint32_t xcr0() noexcept {
  std::uint32_t low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return low;
}

}  // namespace

// Asked here, not through cpu::info(), so that the test does not take the
// answer from the code it checks.
RegisterFile registerFile() noexcept {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return RegisterFile::xmm;
  const bool osxsave = (ecx >> 27) & 1, avx = (ecx >> 28) & 1;
  if (!osxsave || !avx || (xcr0() & 6) != 6) return RegisterFile::xmm;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return RegisterFile::ymm;
  const bool avx512f = (ebx >> 16) & 1, avx512bw = (ebx >> 30) & 1;
  if (!avx512f || (xcr0() & 0xe6) != 0xe6) return RegisterFile::ymm;
  return avx512bw ? RegisterFile::zmmBw : RegisterFile::zmm;
}
#elif defined(__aarch64__)
RegisterFile registerFile() noexcept { return RegisterFile::neon; }
#else
#error "vector_dump.cpp: no routine for this processor"
#endif

std::size_t vectorCount(RegisterFile file) noexcept {
  return file == RegisterFile::zmm || file == RegisterFile::zmmBw || file == RegisterFile::neon
             ? 32
             : 16;
}

std::size_t vectorBytes(RegisterFile file) noexcept {
  switch (file) {
    case RegisterFile::xmm:
    case RegisterFile::neon: return 16;
    case RegisterFile::ymm: return 32;
    case RegisterFile::zmm:
    case RegisterFile::zmmBw: return 64;
  }
  return 16;
}

bool hasOpmasks(RegisterFile file) noexcept {
  return file == RegisterFile::zmm || file == RegisterFile::zmmBw;
}

}  // namespace c25519::test

// clang-format off
#if defined(__x86_64__)
// The body of both conventions: fn in %rbx, context in %r12, out in %r13,
// fill in %r14, the register file in %r15d; the first argument register of
// the convention is ARG0. VectorDump: v at 0 (64 bytes a register), k at
// 2048.
#define C25519_DUMP_BODY(ARG0) \
  "    test %r14, %r14\n" \
  "    jz 15f\n" \
  "    cmp $2, %r15d\n" \
  "    jae 12f\n" \
  "    cmp $1, %r15d\n" \
  "    je 11f\n" \
  "    .irp r, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n" \
  "    movdqu \\r*64(%r14), %xmm\\r\n" \
  "    .endr\n" \
  "    jmp 15f\n" \
  "11:\n" \
  "    .irp r, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n" \
  "    vmovdqu \\r*64(%r14), %ymm\\r\n" \
  "    .endr\n" \
  "    jmp 15f\n" \
  "12:\n" \
  "    .irp r, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n" \
  "    vmovdqu64 \\r*64(%r14), %zmm\\r\n" \
  "    .endr\n" \
  "    cmp $3, %r15d\n" \
  "    je 13f\n" \
  "    .irp r, 0,1,2,3,4,5,6,7\n" \
  "    kmovw 2048+\\r*8(%r14), %k\\r\n" \
  "    .endr\n" \
  "    jmp 15f\n" \
  "13:\n" \
  "    .irp r, 0,1,2,3,4,5,6,7\n" \
  "    kmovq 2048+\\r*8(%r14), %k\\r\n" \
  "    .endr\n" \
  "15:\n" \
  "    test %rbx, %rbx\n" \
  "    jz 20f\n" \
  "    mov %r12, " ARG0 "\n" \
  "    call *%rbx\n" \
  "20:\n" \
  "    cmp $2, %r15d\n" \
  "    jae 22f\n" \
  "    cmp $1, %r15d\n" \
  "    je 21f\n" \
  "    .irp r, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n" \
  "    movdqu %xmm\\r, \\r*64(%r13)\n" \
  "    .endr\n" \
  "    jmp 25f\n" \
  "21:\n" \
  "    .irp r, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n" \
  "    vmovdqu %ymm\\r, \\r*64(%r13)\n" \
  "    .endr\n" \
  "    vzeroupper\n" \
  "    jmp 25f\n" \
  "22:\n" \
  "    .irp r, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n" \
  "    vmovdqu64 %zmm\\r, \\r*64(%r13)\n" \
  "    .endr\n" \
  "    cmp $3, %r15d\n" \
  "    je 23f\n" \
  "    .irp r, 0,1,2,3,4,5,6,7\n" \
  "    kmovw %k\\r, 2048+\\r*8(%r13)\n" \
  "    .endr\n" \
  "    vzeroupper\n" \
  "    jmp 25f\n" \
  "23:\n" \
  "    .irp r, 0,1,2,3,4,5,6,7\n" \
  "    kmovq %k\\r, 2048+\\r*8(%r13)\n" \
  "    .endr\n" \
  "    vzeroupper\n" \
  "25:\n"

#if defined(_WIN64)
// Windows x64: arguments in rcx, rdx, r8, r9 and the stack; rbx, rsi, rdi,
// rbp, r12-15 and xmm6-15 callee-saved; 32 bytes of home space for the
// callee. The caller's xmm6-15 are saved beside the home space.
asm(R"(
    .text
    .globl c25519_test_call_and_dump
    .def c25519_test_call_and_dump; .scl 2; .type 32; .endef
    .p2align 4
    .seh_proc c25519_test_call_and_dump
c25519_test_call_and_dump:
    push %rbx
    .seh_pushreg %rbx
    push %r12
    .seh_pushreg %r12
    push %r13
    .seh_pushreg %r13
    push %r14
    .seh_pushreg %r14
    push %r15
    .seh_pushreg %r15
    sub $192, %rsp
    .seh_stackalloc 192
    .irp r, 6,7,8,9,10,11,12,13,14,15
    movaps %xmm\r, 32+(\r-6)*16(%rsp)
    .seh_savexmm %xmm\r, 32+(\r-6)*16
    .endr
    .seh_endprologue
    mov %rcx, %rbx
    mov %rdx, %r12
    mov %r8, %r13
    mov %r9, %r14
    mov 272(%rsp), %r15d
)" C25519_DUMP_BODY("%rcx") R"(
    .irp r, 6,7,8,9,10,11,12,13,14,15
    movaps 32+(\r-6)*16(%rsp), %xmm\r
    .endr
    add $192, %rsp
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rbx
    ret
    .seh_endproc
)");
#else
// System V: arguments in rdi, rsi, rdx, rcx, r8; rbx, rbp, r12-15
// callee-saved, every vector register caller-saved.
asm(R"(
    .text
    .globl c25519_test_call_and_dump
    .type c25519_test_call_and_dump, @function
    .p2align 4
c25519_test_call_and_dump:
    .cfi_startproc
    push %rbx
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %rbx, 0
    push %r12
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r12, 0
    push %r13
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r13, 0
    push %r14
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r14, 0
    push %r15
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r15, 0
    mov %rdi, %rbx
    mov %rsi, %r12
    mov %rdx, %r13
    mov %rcx, %r14
    mov %r8d, %r15d
)" C25519_DUMP_BODY("%rdi") R"(
    pop %r15
    .cfi_adjust_cfa_offset -8
    pop %r14
    .cfi_adjust_cfa_offset -8
    pop %r13
    .cfi_adjust_cfa_offset -8
    pop %r12
    .cfi_adjust_cfa_offset -8
    pop %rbx
    .cfi_adjust_cfa_offset -8
    ret
    .cfi_endproc
    .size c25519_test_call_and_dump, .-c25519_test_call_and_dump
    .section .note.GNU-stack,"",@progbits
    .text
)");
#endif

#elif defined(__aarch64__)
// AAPCS64: arguments in x0-x4; x19-28 and the low 64 bits of v8-15
// callee-saved (d8-15, saved here since the pattern overwrites them).
asm(R"(
    .text
    .globl c25519_test_call_and_dump
    .type c25519_test_call_and_dump, %function
    .p2align 4
c25519_test_call_and_dump:
    .cfi_startproc
    stp x29, x30, [sp, #-112]!
    .cfi_def_cfa_offset 112
    .cfi_offset x29, -112
    .cfi_offset x30, -104
    mov x29, sp
    stp x19, x20, [sp, #16]
    stp x21, x22, [sp, #32]
    stp d8, d9, [sp, #48]
    stp d10, d11, [sp, #64]
    stp d12, d13, [sp, #80]
    stp d14, d15, [sp, #96]
    mov x19, x0
    mov x20, x1
    mov x21, x2
    mov x22, x3
    cbz x22, 1f
    .irp r, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    ldr q\r, [x22, #\r*64]
    .endr
1:
    cbz x19, 2f
    mov x0, x20
    blr x19
2:
    .irp r, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    str q\r, [x21, #\r*64]
    .endr
    ldp d14, d15, [sp, #96]
    ldp d12, d13, [sp, #80]
    ldp d10, d11, [sp, #64]
    ldp d8, d9, [sp, #48]
    ldp x21, x22, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #112
    .cfi_def_cfa_offset 0
    ret
    .cfi_endproc
    .size c25519_test_call_and_dump, .-c25519_test_call_and_dump
    .section .note.GNU-stack,"",@progbits
    .text
)");
#endif
// clang-format on
