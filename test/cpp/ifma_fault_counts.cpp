// The stand-in build's counts of multiply-add lanes, for the fault test of
// C25519_IFMA_FAULT_MADD51 (built with that fault and C25519_IFMA_STANDIN,
// beside the stand-in build it counts).
#include "cpp/ifma_faults.hpp"
#include "x86_64/ifma/lanes.hpp"

namespace ifma_faults {

const Fault planted = Fault::madd51;

Counts standinCounts() noexcept {
  const auto& c = c25519::edwards::ifma_standin::faultCounts();
  return {c.products4, c.products8, c.madds8, c.changed};
}

void resetStandinCounts() noexcept { c25519::edwards::ifma_standin::faultCounts() = {}; }

}  // namespace ifma_faults
