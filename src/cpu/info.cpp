#include "cpu/info.hpp"

#include "cpu/detect.hpp"

namespace c25519::cpu {

// A function-local static: the probe runs on first use, not at load.
const Info& info() noexcept {
  static const Info cached = detail::detect();
  return cached;
}

}  // namespace c25519::cpu
