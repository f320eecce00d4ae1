// Reading the vector registers right after a call: a routine in assembly
// (vector_dump.cpp) that sets every vector register to a pattern, calls a
// function through a pointer and, before any other instruction can touch
// them, stores the vector registers (and on x86-64 with AVX-512 the opmask
// registers) to memory. Shared by the C++ register test and the test addon
// of the JavaScript register test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace c25519::test {

// The registers there are: the register file decides which instructions
// the routine may execute and how many bytes of each register it stores.
enum class RegisterFile : int {
  xmm = 0,    // x86-64 without AVX: xmm0-15, 16 bytes each
  ymm = 1,    // AVX: ymm0-15, 32 bytes
  zmm = 2,    // AVX-512 F: zmm0-31, 64 bytes, and k0-7, their low 16 bits
  zmmBw = 3,  // AVX-512 F and BW: the same, all 64 bits of k0-7
  neon = 16,  // AArch64: v0-31, 16 bytes
};

// The register file of this processor, as far as the operating system
// saves it (CPUID and XCR0 on x86-64).
RegisterFile registerFile() noexcept;

// Registers and bytes per register of a register file.
std::size_t vectorCount(RegisterFile file) noexcept;
std::size_t vectorBytes(RegisterFile file) noexcept;
bool hasOpmasks(RegisterFile file) noexcept;

// What the routine stores: register i in v[i], its bytes in memory order
// (lane 0 first), the bytes beyond the register's width left as they were.
struct alignas(64) VectorDump {
  std::array<std::array<std::uint8_t, 64>, 32> v;
  std::array<std::uint64_t, 8> k;
};

}  // namespace c25519::test

extern "C" {

// Loads every register of `file` from *fill (when fill is not null), calls
// fn(context) (when fn is not null), then stores the registers to *out. The
// routine keeps its own calling convention (System V, or Windows x64, whose
// callee-saved xmm6-15 it restores before it returns); fn must keep it too,
// which the dump shows: after fn, xmm6-15 on Windows must hold the pattern.
void c25519_test_call_and_dump(void (*fn)(void*), void* context, c25519::test::VectorDump* out,
                               const c25519::test::VectorDump* fill, int file);
}
