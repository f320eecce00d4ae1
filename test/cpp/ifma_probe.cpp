// One build of the probe of ifma_probe.hpp: over the stand-ins when
// C25519_IFMA_STANDIN is set, else over the AVX-512 instructions (then only
// to be called where ifma::supported() holds).
#include "cpp/ifma_probe.hpp"

#include "cpu/info.hpp"
#include "x86_64/ifma/entries.hpp"
#include "x86_64/ifma/point_v.hpp"

namespace ifma_probe {
namespace {

namespace v = c25519::edwards::C25519_IFMA_NS;
using v::Lanes4;
using v::Lanes8;

// Only the first 5 * L::lanes words carry data: on four lanes word 4 * i + k is limb i of lane k,
// so words 20 to 39 are ignored on input and stay 0 in the result.
template <typename L>
C25519_IFMA Words unary(const Words& a, int op) {
  const v::FieldV<L> x = v::load<L>(a.data());
  v::FieldV<L> r;
  switch (op) {
    case 0: r = v::square(x); break;
    case 1: r = v::carry(x); break;
    case 2: r = v::negateBias<2>(x); break;
    default: r = v::negateBias<4>(x); break;
  }
  Words out{};
  v::store(out.data(), r);
  return out;
}
template <typename L>
C25519_IFMA Words product(const Words& a, const Words& b) {
  Words out{};
  v::store(out.data(), v::mul(v::load<L>(a.data()), v::load<L>(b.data())));
  return out;
}

Words mul(int lanes, const Words& a, const Words& b) {
  return lanes == 8 ? product<Lanes8>(a, b) : product<Lanes4>(a, b);
}
// The op numbers passed by the four wrappers below must match the switch in unary(), where
// anything but 0, 1 or 2 ends in the 4p negation. A lane count other than 8 runs as four lanes.
Words unaryOn(int lanes, const Words& a, int op) {
  return lanes == 8 ? unary<Lanes8>(a, op) : unary<Lanes4>(a, op);
}
Words square(int lanes, const Words& a) { return unaryOn(lanes, a, 0); }
Words carry(int lanes, const Words& a) { return unaryOn(lanes, a, 1); }
Words negate2(int lanes, const Words& a) { return unaryOn(lanes, a, 2); }
Words negate4(int lanes, const Words& a) { return unaryOn(lanes, a, 3); }

// Both pairs are loaded whatever op is, so q must hold points even for a doubling; doubled()
// passes p twice for that.
template <typename L>
C25519_IFMA Pair pointOp(const Pair& p, const Pair& q, int op) {
  const v::ExtendedV<L> a = v::fromPoints<L>(p[0], p[1]);
  const v::CachedV<L> b = v::toCached(v::fromPoints<L>(q[0], q[1]));
  v::ExtendedV<L> r;
  switch (op) {
    case 0: r = v::doubled(a); break;
    case 1: r = v::added(a, b); break;
    case 2: r = v::subtracted(a, b); break;
    default: r = v::added(a, v::negated(b)); break;
  }
  // Four lanes hold a single point, so group 0 is read twice there and both halves of the pair
  // come out equal.
  return {v::toPoint(r, 0), v::toPoint(r, L::lanes == 8 ? 1 : 0)};
}
Pair pointOn(int lanes, const Pair& p, const Pair& q, int op) {
  return lanes == 8 ? pointOp<Lanes8>(p, q, op) : pointOp<Lanes4>(p, q, op);
}
Pair doubled(int lanes, const Pair& p) { return pointOn(lanes, p, p, 0); }
Pair added(int lanes, const Pair& p, const Pair& q) { return pointOn(lanes, p, q, 1); }
Pair subtracted(int lanes, const Pair& p, const Pair& q) { return pointOn(lanes, p, q, 2); }
Pair addedNegated(int lanes, const Pair& p, const Pair& q) { return pointOn(lanes, p, q, 3); }

// The accumulator stays in vector form from step to step, so each operation gets the raw limbs of
// the previous one, which separate calls through Pair would not show.
C25519_IFMA Pair chain(const Pair& p, const Pair& q, int n, bool* inBounds) {
  constexpr std::uint64_t bound = (std::uint64_t{1} << 51) + (std::uint64_t{1} << 18);
  v::ExtendedV<Lanes8> a = v::fromPoints<Lanes8>(p[0], p[1]);
  const v::CachedV<Lanes8> step = v::toCached(v::fromPoints<Lanes8>(q[0], q[1]));
  *inBounds = true;
  for (int i = 0; i < n; ++i) {
    // From P the steps give 2P, 2P + Q, 2P + 2Q, then 4P + 4Q; the portable loop in ifma_test.cpp
    // must keep the same schedule.
    a = i % 3 == 0 ? v::doubled(a) : v::added(a, step);
    std::uint64_t words[40];
    v::store(words, a.f);
    // Once false the flag stays false, yet the chain runs on, so the returned points are still
    // those after n steps.
    for (const std::uint64_t w : words) *inBounds = *inBounds && w < bound;
  }
  return {v::toPoint(a, 0), v::toPoint(a, 1)};
}

#if defined(C25519_IFMA_STANDIN)
bool always() noexcept { return true; }
#else
bool supported() noexcept { return c25519::cpu::info().avx512Ifma; }
#endif

}  // namespace

#if defined(C25519_IFMA_STANDIN)
// Initialised by position: square, carry, negate2 and negate4 share one signature, so a swapped
// pair would still compile.
const Probe standin = {"standin", always,  mul,   square,     carry,        negate2,
                       negate4,   doubled, added, subtracted, addedNegated, chain};
#else
const Probe avx512 = {"avx512", supported, mul,   square,     carry,        negate2,
                      negate4,  doubled,   added, subtracted, addedNegated, chain};
#endif

}  // namespace ifma_probe
