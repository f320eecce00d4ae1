// The probe behind cpu::info(): x86_64/cpuid.cpp on x86-64, cpu/detect_none.cpp
// elsewhere. Called once, by info().
#pragma once

#include "cpu/info.hpp"

namespace c25519::cpu::detail {

Info detect() noexcept;

}  // namespace c25519::cpu::detail
