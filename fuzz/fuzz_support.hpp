// Shared pieces of the fuzz targets: reading the fuzzer's bytes, converting
// the product's values to oracle and model integers, choosing the inputs
// that the slow model also judges, and failing loudly.
//
// Every input is judged by the GMP/libsodium oracle (test/oracle); the
// big-integer model (test/model), far slower (docs/development.md), judges a
// fixed sample of the inputs on top.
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
#include "dispatch/profiles.hpp"
#include "model/bigint.hpp"
#include "oracle/gmp_sodium_oracle.hpp"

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

inline std::string hex(std::span<const std::uint8_t> bytes) {
  return testing_support::toHex(bytes);
}

// A hash of the input bytes (FNV-1a), which picks the samples below, so that
// a replay of an input is judged the same way.
inline std::uint64_t inputHash(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ULL;
  return h;
}

// Whether this input is in a sample of one in `every` for a check that is
// skipped on the others.
inline bool inSample(const std::uint8_t* data, std::size_t size, std::uint64_t every) {
  return (inputHash(data, size) >> 29) % every == 0;
}

// Whether the model judges this input too: one input in `every`.
// FUZZ_MODEL_EVERY=n in the environment sets the share for a run (1: every
// input, as for replaying a corpus through both judges).
inline bool modelJudges(const std::uint8_t* data, std::size_t size, std::uint64_t every) {
  static const std::uint64_t override = [] {
    const char* text = std::getenv("FUZZ_MODEL_EVERY");
    return text ? std::strtoull(text, nullptr, 10) : 0;
  }();
  if (override) every = override;
  return (inputHash(data, size) >> 7) % every == 0;
}

// Context lines printed before a mismatch aborts the run.
class Report {
 public:
  void add(const char* name, std::span<const std::uint8_t> bytes) {
    lines_ += std::string(name) + " = " + hex(bytes) + "\n";
  }
  void add(const char* name, const model::BigInt& value) {
    lines_ += std::string(name) + " = " + "0x" + value.toHex() + "\n";
  }
  void add(const char* name, const oracle::Int& value) {
    lines_ += std::string(name) + " = " + "0x" + oracle::toHex(value) + "\n";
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

inline oracle::Int toOracle(std::span<const std::uint8_t> bytes) { return oracle::fromLE(bytes); }

template <std::size_t N>
std::array<std::uint8_t, N> toArray(const std::vector<std::uint8_t>& bytes) {
  std::array<std::uint8_t, N> out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

template <std::size_t N>
bool same(const std::array<std::uint8_t, N>& a, const std::vector<std::uint8_t>& b) {
  return b.size() == N && std::equal(a.begin(), a.end(), b.begin());
}

// The profiles this processor runs, keeping the first of those that share
// the entry `member` (the two AVX2 profiles share their multiplications), so
// that each backend's code runs once per input.
template <typename Entry>
std::vector<const c25519::dispatch::Profile*> distinctProfiles(
    Entry c25519::dispatch::Profile::*member) {
  std::vector<const c25519::dispatch::Profile*> out;
  for (const c25519::dispatch::Profile* p : c25519::dispatch::supportedProfiles()) {
    const bool seen = std::any_of(out.begin(), out.end(),
                                  [&](const auto* q) { return q->*member == p->*member; });
    if (!seen) out.push_back(p);
  }
  return out;
}

// "<profile name> <what>", for a failure report.
inline std::string named(const c25519::dispatch::Profile& p, const char* what) {
  return std::string(p.name) + " " + what;
}

}  // namespace fuzzing
