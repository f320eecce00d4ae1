// Micro benchmarks of the arithmetic layers and the signature operations.
//
// Each loop feeds its output back into its next input where that is cheap,
// so the compiler can neither hoist the call out of the loop nor fold it
// into a constant; benchmark::DoNotOptimize keeps the results alive.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/table_scan.hpp"
#include "cpu/vector_registers.hpp"
#include "dispatch/curve.hpp"
#include "dispatch/profiles.hpp"
#include "edwards25519/point.hpp"
#include "edwards25519/serial.hpp"
#include "edwards25519/tables.hpp"
#include "field25519/field.hpp"
#include "field25519/generic.hpp"
#include "scalar25519/lattice.hpp"
#include "scalar25519/scalar.hpp"
#include "scheme/check.hpp"
#include "scheme/sign.hpp"
#include "scheme/verify.hpp"
#include "sha512/compress.hpp"
#include "sha512/sha512.hpp"
#if defined(__x86_64__)
#include "x86_64/fe64/fe64.hpp"
#include "x86_64/fe64/tables_fe64.hpp"
#endif

namespace {

using namespace c25519;
using Bytes32 = std::array<std::uint8_t, 32>;

// Deterministic filler (splitmix64), so every run measures the same inputs.
class Filler {
 public:
  explicit Filler(std::uint64_t seed) : state_(seed) {}
  // Every byte costs a full 64-bit step, of which only the low 8 bits are kept. The stream depends
  // on the seed and on the order of the draws, so benchmarks that are to share inputs must draw
  // the same sizes in the same order.
  std::uint8_t next() {
    // Unsigned arithmetic wraps modulo 2^64, and the odd step takes the state through every 64-bit
    // value before it repeats.
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return static_cast<std::uint8_t>(z ^ (z >> 31));
  }
  // N cannot be deduced, so callers write it out, as in bytes<32>(). Successive calls on one
  // Filler continue the stream and give different bytes.
  template <std::size_t N>
  std::array<std::uint8_t, N> bytes() {
    // The array starts uninitialised; the loop below writes all N bytes before it is returned.
    std::array<std::uint8_t, N> out;
    for (auto& b : out) b = next();
    return out;
  }
  std::vector<std::uint8_t> vector(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = next();
    return out;
  }

 private:
  std::uint64_t state_;
};

field::FieldElement someElement(std::uint64_t seed) {
  Bytes32 s = Filler(seed).bytes<32>();
  // Byte 31 is the most significant, so this clears bit 255 and leaves a value below 2^255. It may
  // still be p or more, which fromBytes accepts.
  s[31] &= 0x7f;
  return field::fromBytes(s);
}

// The X25519 clamping, for keys made here.
Bytes32 clamped(Bytes32 k) {
  // Clearing the low three bits makes the key a multiple of 8, the cofactor of the curve.
  k[0] &= 0xf8;
  // Clears bits 255 and 254, then sets bit 254: a top byte of 0xff becomes 0x7f and 0x00 becomes
  // 0x40. The result lies from 2^254 up to, but not including, 2^255.
  k[31] = static_cast<std::uint8_t>((k[31] & 0x3f) | 0x40);
  return k;
}

// The Montgomery u = (1 + y)/(1 - y) = (Z + Y)/(Z - Y) of [k]B for a secret
// key k: the X25519 public key that verifyMessage takes.
Bytes32 montgomeryPublicKey(const Bytes32& secretKey) {
  const Bytes32 c = clamped(secretKey);
  // B has order l, so reducing the clamped key modulo l does not change [k]B. The fixed extent of
  // the span selects the 32-byte form of reduce; BM_ScalarReduce64 uses the 64-byte one.
  const scalar::Scalar k = scalar::reduce(std::span<const std::uint8_t, 32>(c));
  const edwards::ExtendedPoint a = edwards::mulBase(k.bytes);
  using namespace field;
  // Working from Y and Z directly takes one inversion, with no separate one to get y. The divisor
  // Z - Y is zero only for the neutral point, which cannot occur here: the clamped key is 8m with
  // m from 2^251 to below 2^252, so m is below the prime l and 8m is no multiple of it.
  return toBytes(mul(add(a.Z, a.Y), invert(sub(a.Z, a.Y))));
}

// --- field ------------------------------------------------------------------

void BM_FieldMul(benchmark::State& state) {
  field::FieldElement a = someElement(1);
  const field::FieldElement b = someElement(2);
  for (auto _ : state) {
    // Each product needs the one before it, so the figure is the latency of a multiplication, not
    // the rate at which independent ones could overlap.
    a = field::mul(a, b);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_FieldMul);

void BM_FieldSquare(benchmark::State& state) {
  field::FieldElement a = someElement(3);
  for (auto _ : state) {
    a = field::square(a);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_FieldSquare);

void BM_FieldInvert(benchmark::State& state) {
  field::FieldElement a = someElement(4);
  for (auto _ : state) {
    // The inverse of an inverse is the starting value, so the chain alternates between two field
    // values, whatever the number of iterations.
    a = field::invert(a);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_FieldInvert);

void BM_FieldInvertFermat(benchmark::State& state) {
  // Seed 4 is shared by the three inversion benchmarks, so they start from the same element and
  // their times compare directly.
  field::FieldElement a = someElement(4);
  for (auto _ : state) {
    a = field::invertFermat(a);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_FieldInvertFermat);

void BM_FieldInvertVartime(benchmark::State& state) {
  field::FieldElement a = someElement(4);
  for (auto _ : state) {
    // The chain visits only two values, the seed's element and its inverse. If the running time
    // depends on the value, the figure is the mean over those two and not over random inputs.
    a = field::invertVartime(a);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_FieldInvertVartime);

void BM_FieldPowP58(benchmark::State& state) {
  field::FieldElement a = someElement(5);
  for (auto _ : state) {
    a = field::powP58(a);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_FieldPowP58);

void BM_FieldSquareTimes10(benchmark::State& state) {
  field::FieldElement a = someElement(6);
  for (auto _ : state) {
    // One iteration is ten squarings, so divide the time by ten before comparing it with
    // BM_FieldSquare.
    a = field::squareTimes(a, 10);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_FieldSquareTimes10);

#if defined(__x86_64__)
// The 4 x 64-bit field (MULX/ADCX/ADOX), as dependent chains like the
// 5 x 51-bit ones above.
bool fe64Missing(benchmark::State& state) {
  // True means that the benchmark is already marked as skipped. The caller must then return at
  // once, before its setup runs a 4 x 64 operation that this processor may not have.
  if (field::fe64::usable()) return false;
  state.SkipWithError("this processor lacks BMI2 or ADX");
  return true;
}

void BM_Fe64Mul(benchmark::State& state) {
  if (fe64Missing(state)) return;
  // The seeds match those of BM_FieldMul, so both representations multiply the same two values.
  // The conversion happens once, outside the timed loop.
  field::fe64::Fe64 a = field::fe64::fromFieldElement(someElement(1));
  const field::fe64::Fe64 b = field::fe64::fromFieldElement(someElement(2));
  for (auto _ : state) {
    a = field::fe64::mul(a, b);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_Fe64Mul);

void BM_Fe64Square(benchmark::State& state) {
  if (fe64Missing(state)) return;
  field::fe64::Fe64 a = field::fe64::fromFieldElement(someElement(3));
  for (auto _ : state) {
    a = field::fe64::square(a);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_Fe64Square);

void BM_Fe64SquareTimes10(benchmark::State& state) {
  if (fe64Missing(state)) return;
  field::fe64::Fe64 a = field::fe64::fromFieldElement(someElement(6));
  for (auto _ : state) {
    a = field::fe64::squareTimes(a, 10);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_Fe64SquareTimes10);
#endif

// --- edwards25519 -----------------------------------------------------------

void BM_MulBase(benchmark::State& state) {
  Bytes32 s = Filler(6).bytes<32>();
  // Keeps the scalar below 2^255.
  s[31] &= 0x7f;
  for (auto _ : state) {
    const edwards::ExtendedPoint p = edwards::mulBase(s);
    benchmark::DoNotOptimize(p);
    // Only byte 0 of the scalar changes, so the bound set on byte 31 still holds in every later
    // round, while the next multiplication has to wait for this one.
    s[0] ^= static_cast<std::uint8_t>(p.X.v[0]);
  }
}
BENCHMARK(BM_MulBase);

void BM_DoubleMulVartime(benchmark::State& state) {
  // BM_DoubleMulVartimePortable and doubleMulWith use the same seed and the same order of draws,
  // so a, b and k agree between them. Change the three together.
  Filler filler(7);
  Bytes32 a = filler.bytes<32>();
  Bytes32 b = filler.bytes<32>();
  Bytes32 k = filler.bytes<32>();
  // Masking byte 31 with 0x1f keeps a scalar below 2^253. It is not a reduction modulo l, which is
  // only a little above 2^252.
  a[31] &= 0x1f;
  b[31] &= 0x1f;
  k[31] &= 0x1f;
  const edwards::ExtendedPoint p = edwards::mulBase(k);
  for (auto _ : state) {
    const edwards::ExtendedPoint r = edwards::doubleMulVartime(a, p, b);
    benchmark::DoNotOptimize(r);
    // Feeding the result into a changes the scalar from round to round, so a running time that
    // depends on the scalar is averaged over many values. The point p and the scalar b stay fixed.
    a[0] ^= static_cast<std::uint8_t>(r.X.v[0]);
  }
}
BENCHMARK(BM_DoubleMulVartime);

// The four-scalar multiplication of the check: two 128-bit base scalars
// and two 128-bit point scalars.
void BM_QuadMulVartime(benchmark::State& state) {
  Filler filler(16);
  edwards::QuadScalars s{};
  // The loop fills the scalars in this order from one stream; the portable and per-profile
  // versions repeat it with seed 16 to get the same inputs.
  for (Bytes32* x : {&s.b0, &s.b1, &s.a, &s.r}) {
    *x = filler.bytes<32>();
    // The scalars are little-endian, so zeroing bytes 16 to 31 leaves a value below 2^128. The
    // filler has still drawn 32 bytes for each.
    std::fill(x->begin() + 16, x->end(), 0);
  }
  Bytes32 k = filler.bytes<32>();
  k[31] &= 0x1f;
  const edwards::ExtendedPoint p = edwards::mulBase(k);
  // Doubling p gives a second valid point, different from p, without another fixed-base
  // multiplication.
  const edwards::ExtendedPoint q = edwards::toExtended(edwards::doubled(edwards::toProjective(p)));
  for (auto _ : state) {
    const edwards::ExtendedPoint r = edwards::quadMulVartime(s, p, q);
    benchmark::DoNotOptimize(r);
    // Changes the low byte only, so s.a stays below 2^128.
    s.a[0] ^= static_cast<std::uint8_t>(r.X.v[0]);
  }
}
BENCHMARK(BM_QuadMulVartime);

// The same two multiplications on the portable profile, which machines
// without AVX2 or ADX run.
void BM_DoubleMulVartimePortable(benchmark::State& state) {
  Filler filler(7);
  Bytes32 a = filler.bytes<32>();
  Bytes32 b = filler.bytes<32>();
  Bytes32 k = filler.bytes<32>();
  a[31] &= 0x1f;
  b[31] &= 0x1f;
  k[31] &= 0x1f;
  const edwards::ExtendedPoint p = edwards::mulBase(k);
  for (auto _ : state) {
    // Only this call goes through the portable profile. The point p comes from the dispatcher's
    // choice, in setup that is not timed.
    const edwards::ExtendedPoint r = dispatch::portableProfile().doubleMulVartime(a, p, b);
    benchmark::DoNotOptimize(r);
    a[0] ^= static_cast<std::uint8_t>(r.X.v[0]);
  }
}
BENCHMARK(BM_DoubleMulVartimePortable);

void BM_QuadMulVartimePortable(benchmark::State& state) {
  Filler filler(16);
  edwards::QuadScalars s{};
  for (Bytes32* x : {&s.b0, &s.b1, &s.a, &s.r}) {
    *x = filler.bytes<32>();
    std::fill(x->begin() + 16, x->end(), 0);
  }
  Bytes32 k = filler.bytes<32>();
  k[31] &= 0x1f;
  const edwards::ExtendedPoint p = edwards::mulBase(k);
  const edwards::ExtendedPoint q = edwards::toExtended(edwards::doubled(edwards::toProjective(p)));
  for (auto _ : state) {
    // With the inputs of BM_QuadMulVartime, the difference between the two times comes from the
    // profile alone.
    const edwards::ExtendedPoint r = dispatch::portableProfile().quadMulVartime(s, p, q);
    benchmark::DoNotOptimize(r);
    s.a[0] ^= static_cast<std::uint8_t>(r.X.v[0]);
  }
}
BENCHMARK(BM_QuadMulVartimePortable);

void BM_PointDecode(benchmark::State& state) {
  Bytes32 k = Filler(8).bytes<32>();
  k[31] &= 0x1f;
  Bytes32 encoding = edwards::encode(edwards::mulBase(k));
  // Tested once before the loop, because a rejected encoding would time the failure path and still
  // look like a plausible figure.
  if (!edwards::decode(encoding)) {
    state.SkipWithError("the test encoding does not decode");
    return;
  }
  for (auto _ : state) {
    // Makes the compiler assume that the encoding may have changed, so it must decode afresh in
    // every round. The rounds do not depend on each other, so the processor may overlap them,
    // unlike in the chained benchmarks.
    benchmark::DoNotOptimize(encoding);
    const std::optional<edwards::ExtendedPoint> p = edwards::decode(encoding);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_PointDecode);

void BM_PointEncode(benchmark::State& state) {
  Bytes32 k = Filler(9).bytes<32>();
  k[31] &= 0x1f;
  edwards::ExtendedPoint p = edwards::mulBase(k);
  for (auto _ : state) {
    // p need not stay on the curve after the first flip below: the encoding is only timed and is
    // never decoded.
    const Bytes32 e = edwards::encode(p);
    benchmark::DoNotOptimize(e);
    p.X.v[0] ^= e[0] & 1;  // stays a valid limb; keeps the call in the loop
  }
}
BENCHMARK(BM_PointEncode);

void BM_MapToEdwards(benchmark::State& state) {
  // Starting from a real secret key gives a u that belongs to a point of the curve, so the map
  // below has something to find.
  const Bytes32 u = montgomeryPublicKey(Filler(10).bytes<32>());
  if (!scheme::mapToEdwards(u, false)) {
    state.SkipWithError("the test key does not map");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(u);
    const auto key = scheme::mapToEdwards(u, false);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_MapToEdwards);

// --- each profile, called directly -------------------------------------------
//
// The entry points above run the profile the dispatcher picks (the
// "profile" context line of the report); these run every profile this
// processor supports, named NAME[profile] (no '/', which
// bench/micro-table.js reads as a size argument).

using dispatch::Profile;

void mulBaseWith(benchmark::State& state, const Profile* profile) {
  // Seed 6 and the same mask as BM_MulBase, so the entry for the chosen profile can be compared
  // with the dispatched call.
  Bytes32 s = Filler(6).bytes<32>();
  s[31] &= 0x7f;
  for (auto _ : state) {
    const edwards::ExtendedPoint p = profile->mulBase(s);
    benchmark::DoNotOptimize(p);
    s[0] ^= static_cast<std::uint8_t>(p.X.v[0]);
  }
}

// The two fixed-base multiplications of a signing.
void mulBasePairWith(benchmark::State& state, const Profile* profile) {
  Filler filler(17);
  Bytes32 k = filler.bytes<32>(), r = filler.bytes<32>();
  k[31] &= 0x7f;
  r[31] &= 0x7f;
  for (auto _ : state) {
    // Each result goes back into its own scalar, so both halves of the pair get new input in every
    // round.
    const auto [kB, rB] = profile->mulBasePair(k, r);
    benchmark::DoNotOptimize(kB);
    benchmark::DoNotOptimize(rB);
    k[0] ^= static_cast<std::uint8_t>(kB.X.v[0]);
    r[0] ^= static_cast<std::uint8_t>(rB.X.v[0]);
  }
}

// Signing's two encodings with their one inversion, on the points that the
// profile's mulBasePair gives (in the form its multiplications leave them).
// A bit of each result goes into the next X, so that the calls run one
// after the other as in a signing, not overlapped.
void encodeBothWith(benchmark::State& state, const Profile* profile) {
  Filler filler(19);
  Bytes32 k = filler.bytes<32>(), r = filler.bytes<32>();
  k[31] &= 0x7f;
  r[31] &= 0x7f;
  // Not const, because the loop changes kB. The pair is made by the profile under test, so the
  // coordinates have the limb sizes that its encodeBoth meets in use.
  auto [kB, rB] = profile->mulBasePair(k, r);
  for (auto _ : state) {
    const auto both = profile->encodeBoth(kB, rB);
    benchmark::DoNotOptimize(both);
    // Flips at most the lowest bit of the limb, so its size hardly moves from what the
    // multiplication left. rB stays as it was.
    kB.X.v[0] ^= both[0][0] & 1;
  }
}

void doubleMulWith(benchmark::State& state, const Profile* profile) {
  Filler filler(7);
  Bytes32 a = filler.bytes<32>();
  Bytes32 b = filler.bytes<32>();
  Bytes32 k = filler.bytes<32>();
  a[31] &= 0x1f;
  b[31] &= 0x1f;
  k[31] &= 0x1f;
  // The portable profile makes the point for every profile measured, so they all multiply the same
  // coordinates and differ only in the timed call.
  const edwards::ExtendedPoint p = dispatch::portableProfile().mulBase(k);
  for (auto _ : state) {
    const edwards::ExtendedPoint r = profile->doubleMulVartime(a, p, b);
    benchmark::DoNotOptimize(r);
    a[0] ^= static_cast<std::uint8_t>(r.X.v[0]);
  }
}

// The four-scalar multiplication of the check, as BM_QuadMulVartime.
void quadMulWith(benchmark::State& state, const Profile* profile) {
  Filler filler(16);
  edwards::QuadScalars s{};
  for (Bytes32* x : {&s.b0, &s.b1, &s.a, &s.r}) {
    *x = filler.bytes<32>();
    std::fill(x->begin() + 16, x->end(), 0);
  }
  Bytes32 k = filler.bytes<32>();
  k[31] &= 0x1f;
  // As in doubleMulWith, a common origin for the points keeps the setup independent of the profile
  // under test.
  const edwards::ExtendedPoint p = dispatch::portableProfile().mulBase(k);
  const edwards::ExtendedPoint q = edwards::toExtended(edwards::doubled(edwards::toProjective(p)));
  for (auto _ : state) {
    const edwards::ExtendedPoint r = profile->quadMulVartime(s, p, q);
    benchmark::DoNotOptimize(r);
    s.a[0] ^= static_cast<std::uint8_t>(r.X.v[0]);
  }
}

// The key map and R's decoding of a signature check, one after the other
// (Together false) or through the entry that makes them together.
template <bool Together>
void keyMapAndDecodeWith(benchmark::State& state, const Profile* profile) {
  Filler filler(18);
  const Bytes32 u = montgomeryPublicKey(filler.bytes<32>());
  Bytes32 k = filler.bytes<32>();
  k[31] &= 0x1f;
  const Bytes32 r = edwards::encode(dispatch::portableProfile().mulBase(k));
  // Both inputs must be accepted before timing starts; otherwise the separate and the joint path
  // could be compared on a rejection.
  if (!profile->fromMontgomery(u, false) || !profile->decode(r)) {
    state.SkipWithError("the test key or point does not decode");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(u);
    // The choice is made at compile time, so the timed loop holds no test. The two instantiations
    // get identical inputs, and the gap between their times is what the joint entry saves.
    if constexpr (Together) {
      const auto both = profile->fromMontgomeryAndDecode(u, false, r);
      benchmark::DoNotOptimize(both);
    } else {
      const auto key = profile->fromMontgomery(u, false);
      const auto point = profile->decode(r);
      benchmark::DoNotOptimize(key);
      benchmark::DoNotOptimize(point);
    }
  }
}

// The serial field operations, encodings and decoding over field F.
template <typename F>
F elementOf(std::uint64_t seed) {
  // The value is made in the 5 x 51 form and then converted, so one seed means the same field
  // element in every representation.
  return field::Traits<F>::fromFe51(someElement(seed));
}

template <typename F>
void fieldMulOver(benchmark::State& state) {
  F a = elementOf<F>(1);
  const F b = elementOf<F>(2);
  for (auto _ : state) {
    // The unqualified call is resolved by the type of its arguments, so F's own namespace must
    // provide mul; square below works the same way.
    a = mul(a, b);
    benchmark::DoNotOptimize(a);
  }
}

template <typename F>
void fieldSquareOver(benchmark::State& state) {
  F a = elementOf<F>(3);
  for (auto _ : state) {
    a = square(a);
    benchmark::DoNotOptimize(a);
  }
}

// The constant-time inversion the encodings use, and the addition chain.
template <typename F>
void fieldInvertOver(benchmark::State& state) {
  F a = elementOf<F>(4);
  for (auto _ : state) {
    // Traits<F>::invert is the inversion chosen for this field; fieldInvertFermatOver runs the
    // generic one from the same element, so the two entries show what the choice gains.
    a = field::Traits<F>::invert(a);
    benchmark::DoNotOptimize(a);
  }
}

template <typename F>
void fieldInvertFermatOver(benchmark::State& state) {
  F a = elementOf<F>(4);
  for (auto _ : state) {
    a = field::generic::invert(a);
    benchmark::DoNotOptimize(a);
  }
}

template <typename F>
void fieldPowP58Over(benchmark::State& state) {
  F a = elementOf<F>(5);
  for (auto _ : state) {
    a = field::generic::powP58(a);
    benchmark::DoNotOptimize(a);
  }
}

template <typename F>
void encodeOver(benchmark::State& state) {
  Bytes32 k = Filler(9).bytes<32>();
  k[31] &= 0x1f;
  // The point is computed once by the portable profile and converted, so each field encodes the
  // same point.
  edwards::Extended<F> p = edwards::convert<F>(dispatch::portableProfile().mulBase(k));
  for (auto _ : state) {
    // Forces a fresh encoding without feeding anything back. Successive rounds can therefore
    // overlap, and the figure may be lower than that of the chained BM_PointEncode.
    benchmark::DoNotOptimize(p);
    const Bytes32 e = edwards::serial::encode(p);
    benchmark::DoNotOptimize(e);
  }
}

template <typename F>
void encodeBothOver(benchmark::State& state) {
  Filler filler(16);
  Bytes32 k = filler.bytes<32>(), r = filler.bytes<32>();
  k[31] &= 0x1f;
  r[31] &= 0x1f;
  const auto p = edwards::convert<F>(dispatch::portableProfile().mulBase(k));
  const auto q = edwards::convert<F>(dispatch::portableProfile().mulBase(r));
  for (auto _ : state) {
    benchmark::DoNotOptimize(p);
    const auto e = edwards::serial::encodeBoth(p, q);
    benchmark::DoNotOptimize(e);
  }
}

template <typename F>
void decodeOver(benchmark::State& state) {
  Bytes32 k = Filler(8).bytes<32>();
  k[31] &= 0x1f;
  Bytes32 encoding = edwards::encode(dispatch::portableProfile().mulBase(k));
  for (auto _ : state) {
    benchmark::DoNotOptimize(encoding);
    // The input is plain bytes, so F has to be named: it decides the field in which the decoding
    // computes.
    const auto p = edwards::serial::decode<F>(encoding);
    benchmark::DoNotOptimize(p);
  }
}

// One constant-time lookup in a row of the fixed-base table, by the scan
// `Scan` (portable C++ or SSE2), cycling through the digits 0 to 8.
template <typename Entry, void (*Scan)(Entry*, const Entry*, std::size_t, std::uint32_t) noexcept>
void tableScan(benchmark::State& state, const std::array<std::array<Entry, 8>, 32>* rows) {
  Entry out{};
  std::uint32_t digit = 0;
  std::size_t position = 0;
  for (auto _ : state) {
    // Scan is a template argument and not a function pointer passed at run time, so the compiler
    // can call it directly or inline it. A row has 8 entries.
    Scan(&out, (*rows)[position].data(), 8, digit);
    benchmark::DoNotOptimize(out);
    digit = digit == 8 ? 0 : digit + 1;
    // The mask wraps row 31 back to row 0. The digits repeat every 9 rounds and the rows every 32;
    // the two lengths have no common factor, so 288 rounds meet each pair of row and digit once.
    position = (position + 1) & 31;
  }
}

template <typename F>
void registerTableScans(const std::string& name, const edwards::Radix16Rows<F>& rows) {
  using Entry = edwards::AffineNiels<F>;
  // The registration keeps only the address of rows, and the scan runs later from main, so the
  // table must live until the benchmarks have run. The name may be a temporary, since the library
  // keeps its own copy.
  benchmark::RegisterBenchmark(("BM_TableScan[" + name + ", portable]").c_str(),
                               tableScan<Entry, scan::portable::selectEntry<Entry>>, &rows);
#if defined(__SSE2__)
  // SSE2 is tested when compiling and needs no test at run time: a program built with it already
  // requires it.
  benchmark::RegisterBenchmark(("BM_TableScan[" + name + ", sse2]").c_str(),
                               tableScan<Entry, scan::sse2::selectEntry<Entry>>, &rows);
#endif
}

template <typename F>
void registerSerial(const std::string& name) {
  benchmark::RegisterBenchmark(("BM_FieldMul[" + name + "]").c_str(), fieldMulOver<F>);
  benchmark::RegisterBenchmark(("BM_FieldSquare[" + name + "]").c_str(), fieldSquareOver<F>);
  benchmark::RegisterBenchmark(("BM_FieldInvert[" + name + "]").c_str(), fieldInvertOver<F>);
  benchmark::RegisterBenchmark(("BM_FieldInvertFermat[" + name + "]").c_str(),
                               fieldInvertFermatOver<F>);
  benchmark::RegisterBenchmark(("BM_FieldPowP58[" + name + "]").c_str(), fieldPowP58Over<F>);
  benchmark::RegisterBenchmark(("BM_PointEncode[" + name + "]").c_str(), encodeOver<F>);
  benchmark::RegisterBenchmark(("BM_PointEncodeBoth[" + name + "]").c_str(), encodeBothOver<F>);
  benchmark::RegisterBenchmark(("BM_PointDecode[" + name + "]").c_str(), decodeOver<F>);
}

// The self-check that the first selection runs on a profile
// (dispatch/self_check.cpp): its one-time cost.
void selfCheckOf(benchmark::State& state, const Profile* profile) {
  for (auto _ : state) {
    // The result is examined inside the loop, so a profile that fails is reported with an error
    // and not with an ordinary time.
    const dispatch::SelfCheck result = dispatch::selfCheck(*profile);
    benchmark::DoNotOptimize(result);
    if (!result.passed()) state.SkipWithError("the profile fails its self-check");
  }
}

// Each multiplication of every profile this processor runs.
void registerProfiles() {
  // Each registration stores the profile pointer for later, so the profiles must outlive this
  // function.
  for (const Profile* profile : dispatch::supportedProfiles()) {
    std::string suffix = "[";
    suffix.append(profile->name).append("]");
    benchmark::RegisterBenchmark(("BM_MulBase" + suffix).c_str(), mulBaseWith, profile);
    benchmark::RegisterBenchmark(("BM_MulBasePair" + suffix).c_str(), mulBasePairWith, profile);
    benchmark::RegisterBenchmark(("BM_EncodeBoth" + suffix).c_str(), encodeBothWith, profile);
    benchmark::RegisterBenchmark(("BM_DoubleMulVartime" + suffix).c_str(), doubleMulWith, profile);
    benchmark::RegisterBenchmark(("BM_QuadMulVartime" + suffix).c_str(), quadMulWith, profile);
    // This entry and the next run one template, first with the two steps apart and then joined;
    // read them as a pair.
    benchmark::RegisterBenchmark(("BM_KeyMapThenDecode" + suffix).c_str(),
                                 keyMapAndDecodeWith<false>, profile);
    benchmark::RegisterBenchmark(("BM_KeyMapAndDecode" + suffix).c_str(), keyMapAndDecodeWith<true>,
                                 profile);
    // Shown in milliseconds instead of the library's default of nanoseconds.
    benchmark::RegisterBenchmark(("BM_SelfCheck" + suffix).c_str(), selfCheckOf, profile)
        ->Unit(benchmark::kMillisecond);
  }
  registerSerial<field::FieldElement>("5x51");
  registerTableScans<field::FieldElement>("5x51", edwards::tables::radix16);
#if defined(__x86_64__)
  // The field operations need the processor's support, hence the test. The table scans on the next
  // line only move entries as data, with portable or SSE2 code, so they need no such test.
  if (field::fe64::usable()) registerSerial<field::fe64::Fe64>("4x64");
  registerTableScans<field::fe64::Fe64>("4x64", edwards::fe64::tables::radix16);
#endif
}

// --- SHA-512 ----------------------------------------------------------------

void BM_Sha512(benchmark::State& state) {
  std::vector<std::uint8_t> data = Filler(11).vector(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // A new hash object per round, so the time includes setup and padding. 64 bytes fit one
    // 128-byte block together with their padding, while 1024 bytes take 8 blocks and a ninth for
    // the padding, which weighs less as the input grows.
    const sha512::Digest d = sha512::Sha512().update(data).finish();
    benchmark::DoNotOptimize(d);
    // Needs at least one byte of data; the smallest size registered is 64.
    data[0] ^= d[0];
  }
  // Lets the library report bytes per second: the number of rounds times the size of one message.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha512)->Arg(64)->Arg(1024)->Arg(64 * 1024)->Arg(1024 * 1024);

// Each compression function on whole blocks, named BM_Sha512Compress[backend];
// the context line "sha512 backend" names the one Sha512 runs.
void sha512CompressWith(benchmark::State& state, sha512::Backend backend) {
  const std::vector<std::uint8_t> data =
      Filler(18).vector(static_cast<std::size_t>(state.range(0)));
  // Starts from an all-zero state and not from the initial values of SHA-512. The words carry over
  // from round to round, which chains the calls while the data stays constant.
  sha512::State words{};
  for (auto _ : state) {
    // The third argument counts blocks, and the division drops a remainder, so sizes must be
    // multiples of the block size for the byte rate to be right. 64 KiB makes 512 blocks of 128
    // bytes.
    backend.compress(words, data.data(), data.size() / sha512::blockSize);
    benchmark::DoNotOptimize(words);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

bool registerSha512Backends() {
  // The portable function needs no processor support and is listed unconditionally; the others
  // join only after their own test, since calling them elsewhere could stop the program on an
  // illegal instruction.
  std::vector<sha512::Backend> all = {{"portable", sha512::portable::compress}};
#if defined(__x86_64__)
  if (sha512::avx2::supported()) all.push_back({"avx2", sha512::avx2::compress});
  if (sha512::avx512vl::supported()) all.push_back({"avx512vl", sha512::avx512vl::compress});
#endif
  // The registration copies the backend and sha512CompressWith takes it by value, so nothing
  // refers to this local vector once the function has returned.
  for (const auto& backend : all)
    benchmark::RegisterBenchmark((std::string("BM_Sha512Compress[") + backend.name + "]").c_str(),
                                 sha512CompressWith, backend)
        ->Arg(64 * 1024)
        ->Arg(1024 * 1024);
  benchmark::AddCustomContext("sha512 backend", sha512::chosen().name);
  return true;
}
// The variable exists for its initialiser, which runs before main and so registers these entries
// alongside the BENCHMARK lines. The entries from registerProfiles come later, as main calls it.
const bool sha512BackendsRegistered = registerSha512Backends();

// --- scalars ----------------------------------------------------------------

void BM_ScalarReduce64(benchmark::State& state) {
  std::array<std::uint8_t, 64> x = Filler(12).bytes<64>();
  for (auto _ : state) {
    const scalar::Scalar r = scalar::reduce(std::span<const std::uint8_t, 64>(x));
    benchmark::DoNotOptimize(r);
    x[0] ^= r.bytes[0];
  }
}
BENCHMARK(BM_ScalarReduce64);

void BM_HalfSizeScalars(benchmark::State& state) {
  std::array<std::uint8_t, 64> x = Filler(17).bytes<64>();
  scalar::Scalar k = scalar::reduce(std::span<const std::uint8_t, 64>(x));
  for (auto _ : state) {
    const auto h = scalar::halfSizeScalars(k);
    benchmark::DoNotOptimize(h);
    // halfSizeScalars may return no result. Flipping bit 0 in that case still changes k, so the
    // loop does not stay on the same failing input.
    k.bytes[0] ^= h ? h->delta[1] : 1;
    // The flip in byte 0 could carry a k just under l past it. Clearing the high half of byte 31
    // keeps k below 2^252, which is below l, so it stays reduced: a top byte of 0x10 becomes 0x00.
    k.bytes[31] &= 0x0f;
  }
}
BENCHMARK(BM_HalfSizeScalars);

// --- signature scheme -------------------------------------------------------

void BM_SignMessage(benchmark::State& state) {
  Filler filler(13);
  const Bytes32 secretKey = filler.bytes<32>();
  std::array<std::uint8_t, 32> message = filler.bytes<32>();
  for (auto _ : state) {
    // The key stays fixed and the message changes with each signature, so no two rounds need sign
    // the same input. The nullopt passes no random data.
    const scheme::Signature sig = scheme::signMessage(secretKey, message, std::nullopt);
    benchmark::DoNotOptimize(sig);
    message[0] ^= sig[0];
  }
}
BENCHMARK(BM_SignMessage);

void BM_SignMessageRandomized(benchmark::State& state) {
  Filler filler(14);
  const Bytes32 secretKey = filler.bytes<32>();
  std::array<std::uint8_t, 32> message = filler.bytes<32>();
  // The random data is drawn once and reused, so generating it is not part of the time.
  const std::array<std::uint8_t, 64> randomData = filler.bytes<64>();
  for (auto _ : state) {
    const scheme::Signature sig =
        scheme::signMessage(secretKey, message, std::span<const std::uint8_t, 64>(randomData));
    benchmark::DoNotOptimize(sig);
    message[0] ^= sig[0];
  }
}
BENCHMARK(BM_SignMessageRandomized);

// The signing without the clearing of its dead stack and of the vector
// registers, and each clearing alone: signMessage costs about the sum.
void BM_SignMessageUnscrubbed(benchmark::State& state) {
  // The seed and the draws are those of BM_SignMessage, so both sign the same inputs and their
  // difference is the cost of the clearing.
  Filler filler(13);
  const Bytes32 secretKey = filler.bytes<32>();
  std::array<std::uint8_t, 32> message = filler.bytes<32>();
  for (auto _ : state) {
    const scheme::Signature sig =
        scheme::detail::signMessageUnscrubbed(dispatch::chosen(), secretKey, message, std::nullopt);
    benchmark::DoNotOptimize(sig);
    message[0] ^= sig[0];
  }
}
BENCHMARK(BM_SignMessageUnscrubbed);

void BM_SignStackScrub(benchmark::State& state) {
  for (auto _ : state) scheme::detail::scrubStackBelowCaller();
}
BENCHMARK(BM_SignStackScrub);

void BM_ClearVectorRegisters(benchmark::State& state) {
  for (auto _ : state) cpu::clearVectorRegisters();
}
BENCHMARK(BM_ClearVectorRegisters);

void BM_VerifyMessage(benchmark::State& state) {
  Filler filler(15);
  const Bytes32 secretKey = filler.bytes<32>();
  const Bytes32 publicKey = montgomeryPublicKey(secretKey);
  const std::array<std::uint8_t, 32> message = filler.bytes<32>();
  const scheme::Signature sig = scheme::signMessage(secretKey, message, std::nullopt);
  // Checked first so that the loop times an accepted signature, not an early rejection.
  if (!scheme::verifyMessage(publicKey, message, sig)) {
    state.SkipWithError("the test signature does not verify");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(message);
    const bool ok = scheme::verifyMessage(publicKey, message, sig);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_VerifyMessage);

using CheckFn = scheme::CheckOutcome (*)(const scheme::EdwardsPublicKey&,
                                         std::span<const std::uint8_t>,
                                         std::span<const std::uint8_t, 64>) noexcept;

// One signature check of a valid 32-byte signature by `Check`.
template <CheckFn Check>
void checkSignatureWith(benchmark::State& state) {
  // Same seed and draws as BM_VerifyMessage, hence the same key, message and signature.
  Filler filler(15);
  const Bytes32 secretKey = filler.bytes<32>();
  const Bytes32 publicKey = montgomeryPublicKey(secretKey);
  const std::array<std::uint8_t, 32> message = filler.bytes<32>();
  scheme::Signature sig = scheme::signMessage(secretKey, message, std::nullopt);
  // The top bit of the last byte carries the sign of the Edwards key. It must be read before the
  // next line clears it: a byte of 0x8a gives sign true and leaves 0x0a, and the check then gets
  // the signature without that bit.
  const bool sign = (sig[63] & 0x80) != 0;
  sig[63] &= 0x7f;
  // One u belongs to two points, x and -x; the sign says which one the signer used. The map runs
  // outside the loop, so the figure covers the check alone, unlike BM_VerifyMessage.
  const auto key = scheme::mapToEdwards(publicKey, sign);
  // The test for an empty key comes first, since the call after it dereferences the key.
  if (!key || Check(*key, message, sig) != scheme::CheckOutcome::Accepted) {
    state.SkipWithError("the test signature does not verify");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(message);
    const auto outcome = Check(*key, message, sig);
    benchmark::DoNotOptimize(outcome);
  }
}

// The equation by the full-size computation alone, as the check was before
// the half-size scalars, and the check itself.
void BM_CheckSignatureFullSize(benchmark::State& state) {
  checkSignatureWith<scheme::checkSignatureFullSize>(state);
}
BENCHMARK(BM_CheckSignatureFullSize);

void BM_CheckSignature(benchmark::State& state) {
  checkSignatureWith<scheme::checkSignature>(state);
}
BENCHMARK(BM_CheckSignature);

}  // namespace

int main(int argc, char** argv) {
  // Must come before RunSpecifiedBenchmarks, which runs only what is registered by then.
  registerProfiles();
  benchmark::AddCustomContext("profile", std::string(dispatch::chosen().name));
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv, so whatever is left is a mistake such as
  // a misspelt option. Stopping here avoids a long run with the wrong settings.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
