// Streaming SHA-512 (FIPS 180-4).
//
// The compression function has no branch and no memory address that depends
// on the data it hashes, so it may absorb secret input (keys, nonces). Only
// the total length, which is public, steers the buffering.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace c25519::sha512 {

inline constexpr std::size_t digestSize = 64;
inline constexpr std::size_t blockSize = 128;
using Digest = std::array<std::uint8_t, digestSize>;

class Sha512 {
 public:
  Sha512() noexcept;
  ~Sha512();
  Sha512(const Sha512&) = default;
  Sha512& operator=(const Sha512&) = default;

  // Absorbs any number of bytes; may be called any number of times.
  Sha512& update(std::span<const std::uint8_t> data) noexcept;

  // Pads, writes the digest and wipes the internal state. The object must
  // not be updated again afterwards (it is left in a wiped, unusable state).
  Digest finish() noexcept;

 private:
  std::array<std::uint64_t, 8> state_;
  std::array<std::uint8_t, blockSize> buffer_;
  std::size_t buffered_;     // bytes waiting in buffer_, always < blockSize
  std::uint64_t lengthLow_;  // total bytes absorbed, as a 128-bit counter
  std::uint64_t lengthHigh_;
};

// One-shot convenience.
Digest hash(std::span<const std::uint8_t> data) noexcept;

}  // namespace c25519::sha512
