// The backend profiles that the constant-time checks run, in one list: each
// with its name, whether this processor runs it, and the entry points that
// take secrets (the fixed-base multiplication and the encodings of its
// results). Both checks iterate this list, so a new profile is checked by
// every method as soon as it is added here.
#pragma once

#include <array>
#include <vector>

#include "edwards25519/backends.hpp"
#include "edwards25519/point.hpp"
#include "edwards25519/serial.hpp"

namespace c25519::ct {

using Bytes32 = std::array<std::uint8_t, 32>;

struct Profile {
  const char* name;
  edwards::ExtendedPoint (*mulBase)(const Bytes32& s) noexcept;
  Bytes32 (*encode)(const edwards::ExtendedPoint& p) noexcept;
  std::array<Bytes32, 2> (*encodeBoth)(const edwards::ExtendedPoint& p,
                                       const edwards::ExtendedPoint& q) noexcept;
};

// The profiles this processor runs. `fe64Anyway` adds the 4 x 64-bit one
// where CPUID hides ADX but the instructions still execute (memcheck's
// virtual processor).
inline std::vector<Profile> profilesToCheck(bool fe64Anyway = false) {
  using edwards::ExtendedPoint;
  std::vector<Profile> out = {
      {"5x51", &edwards::portable::mulBase,
       [](const ExtendedPoint& p) noexcept { return edwards::serial::encode(p); },
       [](const ExtendedPoint& p, const ExtendedPoint& q) noexcept {
         return edwards::serial::encodeBoth(p, q);
       }},
  };
#if defined(__x86_64__)
  if (edwards::fe64::supported() || fe64Anyway)
    out.push_back({"4x64", &edwards::fe64::mulBase, &edwards::fe64::encode, &edwards::fe64::encodeBoth});
  // The four lanes multiply; the encodings are the serial ones of this
  // processor.
  if (edwards::avx2::supported())
    out.push_back({"avx2", &edwards::avx2::mulBase, &edwards::encode, &edwards::encodeBoth});
#endif
  return out;
}

}  // namespace c25519::ct
