// The markers by which the fake host (host.cpp) tells the single-stepping
// tracer (tracer.cpp) where it is: an int3 with one of these in eax.
#pragma once

#include <cstdint>

namespace trace {

// The addon is loaded; rdi holds its load bias (link_map::l_addr).
inline constexpr std::uint32_t markLoaded = 0x7ace0001;
// The traced call starts; rdi is 1 for the call with random data, 0 without.
inline constexpr std::uint32_t markStart = 0x7ace0002;
// The traced call has returned.
inline constexpr std::uint32_t markEnd = 0x7ace0003;

}  // namespace trace
