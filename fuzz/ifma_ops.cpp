// One build of ifma_ops.hpp: over the stand-ins when C25519_IFMA_STANDIN is
// set, else over the AVX-512 instructions.
#include "ifma_ops.hpp"

#include "cpu/info.hpp"
#include "x86_64/ifma/field_v.hpp"

#if defined(C25519_IFMA_STANDIN)
// Separate namespaces keep the symbols of the two builds apart, so both objects can be linked into
// one program.
#define C25519_FUZZ_IFMA_NS ifmaops_standin
#else
#define C25519_FUZZ_IFMA_NS ifmaops
#endif

namespace fuzzing::C25519_FUZZ_IFMA_NS {
namespace {

namespace v = c25519::edwards::C25519_IFMA_NS;
using L = v::Lanes8;
using F = v::FieldV<L>;

// Copies one element into all eight lanes. Words are grouped by limb, not by lane: w[8 * i + k] is
// limb i of lane k, so limb 2 fills w[16] to w[23].
C25519_IFMA F spread(const FieldElement& a) {
  std::uint64_t w[40];
  for (std::size_t i = 0; i < 5; ++i)
    for (std::size_t k = 0; k < 8; ++k) w[8 * i + k] = a.v[i];
  return v::load<L>(w);
}
// Reverses the layout of spread for lane 0 alone: limb 3, for example, comes from w[24].
C25519_IFMA FieldElement lane0(const F& a) {
  std::uint64_t w[40];
  v::store(w, a);
  FieldElement r;
  for (std::size_t i = 0; i < 5; ++i) r.v[i] = w[8 * i];
  return r;
}

C25519_IFMA FieldElement carryV(const FieldElement& a) { return lane0(v::carry(spread(a))); }
// Unlike subV, this makes no carry call, so limbs can grow along a chain of additions; mulV and
// squareV carry their own inputs before multiplying.
C25519_IFMA FieldElement addV(const FieldElement& a, const FieldElement& b) {
  return lane0(v::add(spread(a), spread(b)));
}
// a + 2p - b, carried; b carried first so that 2p - b stays non-negative.
C25519_IFMA FieldElement subV(const FieldElement& a, const FieldElement& b) {
  return lane0(v::carry(v::add(spread(a), v::negateBias<2>(v::carry(spread(b))))));
}
C25519_IFMA FieldElement mulV(const FieldElement& a, const FieldElement& b) {
  return lane0(v::mul(v::carry(spread(a)), v::carry(spread(b))));
}
C25519_IFMA FieldElement squareV(const FieldElement& a) {
  return lane0(v::square(v::carry(spread(a))));
}

}  // namespace

#if defined(C25519_IFMA_STANDIN)
bool usable() noexcept { return true; }
#else
// Asked at run time, because the operations below execute instructions that fault on a processor
// without them.
bool usable() noexcept { return c25519::cpu::info().avx512Ifma; }
#endif
// Both conversions use the scalar fe51 code, so only the arithmetic between them runs on vectors.
FieldElement fromBytes(const Bytes32& s) noexcept { return c25519::field::fe51::fromBytes(s); }
Bytes32 toBytes(const FieldElement& a) noexcept { return c25519::field::fe51::toBytes(a); }
FieldElement carry(const FieldElement& a) noexcept { return carryV(a); }
FieldElement add(const FieldElement& a, const FieldElement& b) noexcept { return addV(a, b); }
FieldElement sub(const FieldElement& a, const FieldElement& b) noexcept { return subV(a, b); }
// Computes 0 + 2p - a, so negating zero gives a value congruent to zero that need not have
// all-zero limbs.
FieldElement negate(const FieldElement& a) noexcept { return subV(FieldElement{}, a); }
FieldElement mul(const FieldElement& a, const FieldElement& b) noexcept { return mulV(a, b); }
FieldElement square(const FieldElement& a) noexcept { return squareV(a); }

}  // namespace fuzzing::C25519_FUZZ_IFMA_NS
