// Targets other than x86-64 and AArch64: no vector register is cleared
// (cpu/vector_registers.hpp); the portable code assumes no vector unit.
#include "cpu/vector_registers.hpp"

namespace c25519::cpu {

void clearVectorRegisters() noexcept {}

}  // namespace c25519::cpu
