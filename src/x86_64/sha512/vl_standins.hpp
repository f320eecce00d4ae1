// The AVX-512 VL schedule built over stand-ins for vprorq and vpternlogq
// (compress_vl_standins.cpp), on any processor that runs the AVX2 code: it
// lets the tests check that schedule where AVX-512 is absent. Linked only
// into the tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sha512/compress.hpp"

namespace c25519::sha512::avx512vl_standins {

// Only to be called when avx2::supported() holds.
void compress(State& state, const std::uint8_t* blocks, std::size_t count) noexcept;

}  // namespace c25519::sha512::avx512vl_standins
