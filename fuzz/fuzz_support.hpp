// Shared pieces of the fuzz targets: reading the fuzzer's bytes, converting
// the product's values to model integers, and failing loudly.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "cpp/support.hpp"
#include "field25519/field.hpp"
#include "model/bigint.hpp"

namespace fuzzing {

using Bytes = std::vector<std::uint8_t>;

// Reads fixed-size fields from the front of the input; past the end, the
// fields read as zero bytes, so every input is usable.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() {
    const std::uint8_t b = pos_ < size_ ? data_[pos_] : 0;
    ++pos_;
    return b;
  }

  template <std::size_t N>
  std::array<std::uint8_t, N> array() {
    std::array<std::uint8_t, N> out{};
    for (auto& b : out) b = byte();
    return out;
  }

  Bytes rest() {
    Bytes out;
    if (pos_ < size_) out.assign(data_ + pos_, data_ + size_);
    pos_ = size_;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

inline std::string hex(std::span<const std::uint8_t> bytes) { return testing_support::toHex(bytes); }

// Context lines printed before a mismatch aborts the run.
class Report {
 public:
  void add(const char* name, std::span<const std::uint8_t> bytes) {
    lines_ += std::string(name) + " = " + hex(bytes) + "\n";
  }
  void add(const char* name, const model::BigInt& value) {
    lines_ += std::string(name) + " = " + "0x" + value.toHex() + "\n";
  }
  [[noreturn]] void fail(const char* what) const {
    std::fprintf(stderr, "\n*** MISMATCH: %s\n%s", what, lines_.c_str());
    std::fflush(stderr);
    std::abort();
  }
  void expect(bool condition, const char* what) const {
    if (!condition) fail(what);
  }

 private:
  std::string lines_;
};

inline model::BigInt toModel(std::span<const std::uint8_t> bytes) {
  return model::BigInt::fromBytesLE(bytes);
}

// The canonical value of a field element, as a model integer.
inline model::BigInt toModel(const c25519::field::FieldElement& a) {
  const auto bytes = c25519::field::toBytes(a);
  return model::BigInt::fromBytesLE(bytes);
}

template <std::size_t N>
bool same(const std::array<std::uint8_t, N>& a, const std::vector<std::uint8_t>& b) {
  return b.size() == N && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace fuzzing
