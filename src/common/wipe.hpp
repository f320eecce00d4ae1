// Clearing secrets from memory in a way the optimiser may not drop.
#pragma once

#include <cstddef>

namespace c25519 {

template <typename T>
inline void wipe(T& object) noexcept {
  volatile unsigned char* bytes = reinterpret_cast<volatile unsigned char*>(&object);
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = 0;
  asm volatile("" : : "r"(&object) : "memory");
}

}  // namespace c25519
