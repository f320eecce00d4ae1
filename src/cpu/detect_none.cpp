// Targets other than x86-64: no feature any backend here asks for.
#include "cpu/detect.hpp"

namespace c25519::cpu::detail {

Info detect() noexcept { return {}; }

}  // namespace c25519::cpu::detail
