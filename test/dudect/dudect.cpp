// A timing test of the whole signing after dudect (Reparaz, Balasch and
// Verbauwhede, "Dude, is my code constant time?", 2017): signatures of one
// public message under two classes of secret input, a fixed secret key with
// fixed random data and a fresh random key with fresh random data, in an
// order drawn at random so that the classes interleave; each signature timed
// with the time-stamp counter (elsewhere a steady clock); Welch's t-test
// between the classes on the raw times, on the times cropped at each of 100
// percentiles (which drops the long tail that interrupts and migrations
// add), and on the squared distance to the mean (second order). A |t| far
// from zero on any of them says that the time depends on the secret; below
// 4.5 no dependence was seen in that many measurements.
//
//   dudect --profile=NAME [--measurements=N] [--no-random-data]
//   dudect --control=vartime-encoding --profile=NAME [--measurements=N]
//                        the signing followed by the variable-time encoding
//                        of [k]B: a leak that the test must flag
//   dudect --null --profile=NAME [--measurements=N]
//                        both classes take the fixed inputs: what |t| the
//                        measurement itself gives when nothing differs
//   dudect --list-profiles
//
// Prints one line with the profile, the count, the largest |t| and the test
// that gave it, the raw test's |t| and each class's median time.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/info.hpp"
#include "dispatch/profiles.hpp"
#include "edwards25519/point.hpp"
#include "scheme/sign.hpp"

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace {

using namespace c25519;
using Bytes32 = std::array<std::uint8_t, 32>;
using Bytes64 = std::array<std::uint8_t, 64>;

// Ticks: time-stamp counter cycles on x86-64, nanoseconds elsewhere. The
// fences keep the signing's instructions between the two readings.
inline std::uint64_t ticks() {
#if defined(__x86_64__)
  _mm_lfence();
  const std::uint64_t t = __rdtsc();
  _mm_lfence();
  return t;
#else
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
#endif
}

// Welch's t-test, kept online (Welford's update of mean and spread).
struct WelchTest {
  double mean[2] = {0, 0};
  double m2[2] = {0, 0};
  double n[2] = {0, 0};

  void push(double x, int cls) {
    n[cls] += 1;
    const double delta = x - mean[cls];
    mean[cls] += delta / n[cls];
    m2[cls] += delta * (x - mean[cls]);
  }
  double t() const {
    if (n[0] < 2 || n[1] < 2) return 0;
    const double v0 = m2[0] / (n[0] - 1), v1 = m2[1] / (n[1] - 1);
    const double se = std::sqrt(v0 / n[0] + v1 / n[1]);
    return se > 0 ? (mean[0] - mean[1]) / se : 0;
  }
  double count() const { return n[0] + n[1]; }
};

// dudect's crop points: the percentiles 1 - 0.5^(10 (i + 1) / 100) of the
// first batch, from the 7th up to the 99.9th.
constexpr std::size_t cropCount = 100;

std::vector<double> cropPoints(std::vector<std::uint64_t> sample) {
  std::sort(sample.begin(), sample.end());
  std::vector<double> out(cropCount);
  for (std::size_t i = 0; i < cropCount; ++i) {
    const double q = 1 - std::pow(0.5, 10.0 * static_cast<double>(i + 1) / cropCount);
    out[i] = static_cast<double>(sample[static_cast<std::size_t>(q * (sample.size() - 1))]);
  }
  return out;
}

// The tests: raw, one per crop point, and the second-order one.
struct Tests {
  WelchTest raw;
  std::array<WelchTest, cropCount> cropped;
  WelchTest secondOrder;
  std::vector<double> crops;

  void push(double x, int cls) {
    raw.push(x, cls);
    for (std::size_t i = 0; i < cropCount; ++i)
      if (x < crops[i]) cropped[i].push(x, cls);
    // Once the means have settled, as dudect does.
    if (raw.n[0] > 10000) {
      const double centred = x - raw.mean[cls];
      secondOrder.push(centred * centred, cls);
    }
  }
};

struct Options {
  std::string profile;
  std::uint64_t measurements = 10'000'000;
  bool randomData = true;
  bool null = false;
  std::string control;
  bool list = false;
};

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const auto value = [&](std::string_view key) -> std::optional<std::string_view> {
      if (!a.starts_with(key)) return std::nullopt;
      return a.substr(key.size());
    };
    if (auto v = value("--profile=")) {
      o.profile = std::string(*v);
    } else if (auto m = value("--measurements=")) {
      o.measurements = std::strtoull(std::string(*m).c_str(), nullptr, 10);
    } else if (auto c = value("--control=")) {
      o.control = std::string(*c);
    } else if (a == "--no-random-data") {
      o.randomData = false;
    } else if (a == "--null") {
      o.null = true;
    } else if (a == "--list-profiles") {
      o.list = true;
    } else {
      return std::nullopt;
    }
  }
  if (!o.list && o.profile.empty()) return std::nullopt;
  if (!o.control.empty() && o.control != "vartime-encoding") return std::nullopt;
  return o;
}

// One batch of inputs: the class of each measurement, drawn at random, and
// its key and random data (the fixed ones, or fresh ones), all in one array
// so that both classes read memory alike.
struct Batch {
  std::vector<std::uint8_t> cls;
  std::vector<Bytes32> keys;
  std::vector<Bytes64> random;
};

constexpr std::size_t batchSize = 10000;
// The first measurements of each batch are left out (dudect leaves out 10):
// the loop's warm-up after the batch was made.
constexpr std::size_t warmUp = 10;

void fill(Batch& b, std::mt19937_64& rng, const Bytes32& fixedKey, const Bytes64& fixedRandom,
          bool null) {
  const auto bytes = [&](auto& array) {
    for (std::size_t i = 0; i < array.size(); i += 8) {
      const std::uint64_t w = rng();
      for (std::size_t j = 0; j < 8 && i + j < array.size(); ++j)
        array[i + j] = static_cast<std::uint8_t>(w >> (8 * j));
    }
  };
  for (std::size_t i = 0; i < batchSize; ++i) {
    b.cls[i] = static_cast<std::uint8_t>(rng() & 1);
    if (b.cls[i] == 0 || null) {
      b.keys[i] = fixedKey;
      b.random[i] = fixedRandom;
    } else {
      bytes(b.keys[i]);
      bytes(b.random[i]);
    }
  }
}

int run(const Options& o) {
  const dispatch::Profile* profile = dispatch::findProfile(o.profile);
  if (!profile || !profile->supported()) {
    std::fprintf(stderr, "dudect: this processor does not run profile %s\n", o.profile.c_str());
    return 2;
  }
  std::random_device seed;
  std::mt19937_64 rng((std::uint64_t{seed()} << 32) | seed());
  Bytes32 fixedKey;
  Bytes64 fixedRandom;
  for (auto& byte : fixedKey) byte = static_cast<std::uint8_t>(rng());
  for (auto& byte : fixedRandom) byte = static_cast<std::uint8_t>(rng());
  const std::array<std::uint8_t, 32> message = {'d', 'u', 'd', 'e', 'c', 't'};
  const bool control = !o.control.empty();

  Batch batch{std::vector<std::uint8_t>(batchSize), std::vector<Bytes32>(batchSize),
              std::vector<Bytes64>(batchSize)};
  std::vector<std::uint64_t> times(batchSize);
  const auto measureBatch = [&] {
    fill(batch, rng, fixedKey, fixedRandom, o.null);
    for (std::size_t i = 0; i < batchSize; ++i) {
      std::optional<std::span<const std::uint8_t, 64>> random;
      if (o.randomData) random.emplace(batch.random[i]);
      const std::uint64_t start = ticks();
      const scheme::Signature s = scheme::signMessage(*profile, batch.keys[i], message, random);
      if (control) {
        // The leak of the control: [k]B encoded with the variable-time
        // inversion, whose time follows the value.
        Bytes32 k = batch.keys[i];
        k[31] &= 0x1f;
        const Bytes32 e = profile->encodeVartime(profile->mulBase(k));
        asm volatile("" : : "r"(&e) : "memory");
      }
      times[i] = ticks() - start;
      asm volatile("" : : "r"(&s) : "memory");
    }
  };

  measureBatch();  // the first batch gives the crop points only
  Tests tests;
  tests.crops = cropPoints(std::vector<std::uint64_t>(times.begin() + warmUp, times.end()));
  std::array<std::vector<std::uint64_t>, 2> sample;  // every 16th time, for the medians
  std::uint64_t measured = 0;
  const auto begin = std::chrono::steady_clock::now();
  while (measured < o.measurements) {
    measureBatch();
    for (std::size_t i = warmUp; i < batchSize; ++i) {
      tests.push(static_cast<double>(times[i]), batch.cls[i]);
      if (i % 16 == 0) sample[batch.cls[i]].push_back(times[i]);
    }
    measured += batchSize - warmUp;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

  // The largest |t| among the tests with enough measurements, as dudect
  // reports it.
  const WelchTest* worst = &tests.raw;
  std::string worstName = "raw";
  const auto consider = [&](const WelchTest& t, const std::string& name) {
    if (t.count() > 10000 && std::fabs(t.t()) > std::fabs(worst->t())) {
      worst = &t;
      worstName = name;
    }
  };
  for (std::size_t i = 0; i < cropCount; ++i)
    consider(tests.cropped[i], "cropped at " + std::to_string(static_cast<long>(tests.crops[i])));
  consider(tests.secondOrder, "second order");
  const auto median = [](std::vector<std::uint64_t>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const cpu::Info& c = cpu::info();
  std::printf(
      "dudect %s%s%s: %llu measurements in %.0f s (family 0x%x model 0x%x%s): max |t| = %.2f "
      "(%s, %.0f measurements), raw |t| = %.2f; median ticks fixed %llu, random %llu\n",
      o.profile.c_str(), control ? " control " : (o.null ? " null" : ""), o.control.c_str(),
      static_cast<unsigned long long>(measured), seconds, c.family, c.model,
      o.randomData ? "" : ", no random data", std::fabs(worst->t()), worstName.c_str(),
      worst->count(), std::fabs(tests.raw.t()), static_cast<unsigned long long>(median(sample[0])),
      static_cast<unsigned long long>(median(sample[1])));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: dudect --profile=NAME [--measurements=N] [--no-random-data] "
                 "[--null | --control=vartime-encoding]\n       dudect --list-profiles\n");
    return 2;
  }
  if (options->list) {
    for (const dispatch::Profile* p : dispatch::supportedProfiles())
      std::printf("%.*s\n", static_cast<int>(p->name.size()), p->name.data());
    return 0;
  }
  return run(*options);
}
