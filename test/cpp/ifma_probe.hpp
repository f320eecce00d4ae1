// The IFMA backend's field and point operations behind plain functions, for
// ifma_test: ifma_probe.cpp is compiled once over the instructions and once
// over their stand-ins, and each build fills one Probe. Elements travel as
// words in the layout of FieldV (words[lanes * i + k] is limb i of lane k),
// points as pairs (group 0, group 1; on four lanes only the first counts).
#pragma once

#include <array>
#include <cstdint>
#include <ostream>

#include "edwards25519/point.hpp"

namespace ifma_probe {

using c25519::edwards::ExtendedPoint;
using Words = std::array<std::uint64_t, 40>;
using Pair = std::array<ExtendedPoint, 2>;

struct Probe {
  const char* name;
  bool (*supported)() noexcept;
  // Lane-wise on 4 or 8 lanes.
  Words (*mul)(int lanes, const Words& a, const Words& b);
  Words (*square)(int lanes, const Words& a);
  Words (*carry)(int lanes, const Words& a);
  Words (*negate2)(int lanes, const Words& a);  // 2p - a
  Words (*negate4)(int lanes, const Words& a);  // 4p - a
  // Point operations on 4 or 8 lanes; q is made an addend first.
  Pair (*doubled)(int lanes, const Pair& p);
  Pair (*added)(int lanes, const Pair& p, const Pair& q);
  Pair (*subtracted)(int lanes, const Pair& p, const Pair& q);
  Pair (*addedNegated)(int lanes, const Pair& p, const Pair& q);  // p + (-q) by negated()
  // n steps on 8 lanes: a doubling when step % 3 == 0, else + q; and whether
  // every limb stayed below 2^51 + 2^18 after each step.
  Pair (*chain)(const Pair& p, const Pair& q, int n, bool* inBounds);
};

inline void PrintTo(const Probe& p, std::ostream* os) { *os << p.name; }

extern const Probe standin;
extern const Probe avx512;

}  // namespace ifma_probe
