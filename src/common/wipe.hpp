// Clearing secrets from memory in a way the optimiser may not drop: the
// empty asm claims to read the memory after the stores, so they must stay.
// As fast as memset, which matters for the hash states that every signature
// clears.
#pragma once

#include <cstring>

namespace c25519 {

template <typename T>
inline void wipe(T& object) noexcept {
  std::memset(static_cast<void*>(&object), 0, sizeof object);
  asm volatile("" : : "r"(&object) : "memory");
}

}  // namespace c25519
