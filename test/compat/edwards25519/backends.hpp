// Former path of the per-backend entries (see ../README.md): each backend's
// entries are now in edwards25519/portable.hpp, x86_64/avx2/entries.hpp and
// x86_64/fe64/entries.hpp, and dispatch/profiles.hpp lists the profiles this
// processor supports.
#pragma once

#include "dispatch/curve.hpp"
#include "dispatch/profiles.hpp"
#include "edwards25519/portable.hpp"

#if defined(__x86_64__)
#include "cpu/info.hpp"
#include "x86_64/avx2/entries.hpp"
#include "x86_64/fe64/entries.hpp"
#include "x86_64/fe64/fe64.hpp"

namespace c25519::edwards {
namespace avx2 {
inline bool supported() noexcept { return cpu::hasAvx2(); }
}  // namespace avx2
namespace fe64 {
inline bool supported() noexcept { return field::fe64::usable(); }
}  // namespace fe64
}  // namespace c25519::edwards
#endif
