// Short vectors of the lattice {(mu, delta): mu = delta k mod n} by the
// extended Euclidean algorithm on (n, k), stopped half way (the approach of
// Gallant, Lambert and Vanstone for the decomposition of scalars).
//
// The remainders r_0 = n, r_1 = k, r_(i+1) = r_(i-1) - q_i r_i and the
// cofactors t_0 = 0, t_1 = 1, t_(i+1) = t_(i-1) - q_i t_i keep
// r_i = t_i k (mod n), and |t_(i+1)| r_i <= n. At the first r_m below 2^128
// (about sqrt(n) for n = 8 l), (r_m, t_m) has r_m < 2^128 and
// |t_m| <= n / r_(m-1) <= n / 2^128; its neighbours (r_(m-1), t_(m-1)) and
// (r_(m+1), t_(m+1)) are usually about as short, and of two consecutive
// cofactors at least one is odd (with the cofactors s_i of n,
// s_i t_(i+1) - s_(i+1) t_i = +-1, so t_i and t_(i+1) are coprime). The
// shortest of the three with odd t is taken, signed so that delta = |t| > 0.
//
// Most steps run in Lehmer batches on the leading 62 bits, the last few
// one at a time with quotients from the leading bits; a quotient of more
// than 62 bits, which random k essentially never meet, ends the search
// without a result. Whatever the search finds is then checked on its own
// (the congruence modulo n, delta odd, both below 2^252), so the result
// never rests on this loop being right.
#include "scalar25519/lattice.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <span>
#include <utility>

namespace c25519::scalar {
namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;
using Limbs = std::array<u64, 4>;  // unsigned, or two's complement modulo 2^256

constexpr Limbs orderLimbs = {0x5812631a5cf5d3edULL, 0x14def9dea2f79cd6ULL, 0,
                              0x1000000000000000ULL};

bool isNegative(const Limbs& a) noexcept { return (a[3] >> 63) != 0; }

Limbs negated(const Limbs& a) noexcept {
  Limbs r;
  u64 carry = 1;
  for (std::size_t i = 0; i < 4; ++i) {
    const u128 t = u128{~a[i]} + carry;
    r[i] = static_cast<u64>(t);
    carry = static_cast<u64>(t >> 64);
  }
  return r;
}

int bitLength(const Limbs& a) noexcept {
  for (std::size_t i = 4; i-- > 0;)
    if (a[i] != 0) return static_cast<int>(64 * i + 64) - std::countl_zero(a[i]);
  return 0;
}

int magnitudeBits(const Limbs& a) noexcept { return bitLength(isNegative(a) ? negated(a) : a); }

bool lessThan(const Limbs& a, const Limbs& b) noexcept {
  for (std::size_t i = 4; i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}

// x := x - q y modulo 2^256.
void subtractMultiple(Limbs& x, const Limbs& y, u64 q) noexcept {
  u64 carry = 0, borrow = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const u128 product = u128{y[i]} * q + carry;
    carry = static_cast<u64>(product >> 64);
    const u128 d = u128{x[i]} - static_cast<u64>(product) - borrow;
    x[i] = static_cast<u64>(d);
    borrow = static_cast<u64>(d >> 64) & 1;
  }
}

// Bits [at, at + 64) of a.
u64 window(const Limbs& a, int at) noexcept {
  const auto word = static_cast<std::size_t>(at) / 64;
  const auto bit = static_cast<unsigned>(at) % 64;
  const u64 low = word < 4 ? a[word] >> bit : 0;
  const u64 high = (bit != 0 && word + 1 < 4) ? a[word + 1] << (64 - bit) : 0;
  return low | high;
}

// A lower bound q' <= floor(a / b) <= q' + 2 for 0 < b <= a, b >= 2^64, or
// none when the quotient may need more than 62 bits.
std::optional<u64> quotientEstimate(const Limbs& a, const Limbs& b) noexcept {
  const int na = bitLength(a), nb = bitLength(b);
  // Equal lengths: a < 2^na <= 2 b, so the quotient is 1.
  if (na == nb) return 1;
  if (na - nb > 62) return std::nullopt;
  // With a' = floor(a / 2^at) and b' = floor(b / 2^at), a' / (b' + 1) <= a / b,
  // short of it by less than q / b' + 1. Usually the top 64 bits of a will do
  // (b' of at least 2^33); else the top 64 bits of b and the 128 bits of a
  // from the same place.
  if (na - nb <= 30) {
    const int at = na - 64;
    return window(a, at) / (window(b, at) + 1);
  }
  const int at = nb - 64;
  const u128 top = (u128{window(a, at + 64)} << 64) | window(a, at);
  const u64 divisor = window(b, at);
  if (divisor == ~u64{0}) return static_cast<u64>(top >> 64);
  return static_cast<u64>(top / (u128{divisor} + 1));
}

struct Pair {
  Limbs r, t;  // r unsigned, t signed
};

// One Euclidean step, (previous, current) := (current, previous - q current)
// for current.r >= 2^64; false when the quotient is too large.
bool euclideanStep(Pair& previous, Pair& current) noexcept {
  const std::optional<u64> q = quotientEstimate(previous.r, current.r);
  if (!q) return false;
  subtractMultiple(previous.r, current.r, *q);
  subtractMultiple(previous.t, current.t, *q);
  while (!lessThan(previous.r, current.r)) {
    subtractMultiple(previous.r, current.r, 1);
    subtractMultiple(previous.t, current.t, 1);
  }
  std::swap(previous, current);
  return true;
}

using i64 = std::int64_t;
using i128 = __int128;

// (x, y) := (a x + b y, c x + d y) modulo 2^256, for |a|, |b|, |c|, |d| < 2^62.
void combine(Limbs& x, Limbs& y, i64 a, i64 b, i64 c, i64 d) noexcept {
  i128 cx = 0, cy = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    cx += i128{a} * x[i] + i128{b} * y[i];
    cy += i128{c} * x[i] + i128{d} * y[i];
    x[i] = static_cast<u64>(cx);
    y[i] = static_cast<u64>(cy);
    cx >>= 64;
    cy >>= 64;
  }
}

// Many Euclidean steps at once (Lehmer; Knuth, TAOCP 2, 4.5.2, Algorithm L):
// the steps are run on the leading 62 bits of previous.r and current.r as
// long as the quotients are certain, collected in a matrix [A B; C D] and
// then applied to the full values. Stops before current.r could fall below
// 2^131, so that the exact steps find the first remainder below 2^128.
// False when it could not take a single step.
bool lehmerBatch(Pair& previous, Pair& current) noexcept {
  const int h = bitLength(previous.r) - 62;
  if (h < 70) return false;  // near the end: exact steps only
  i64 x = static_cast<i64>(window(previous.r, h)), y = static_cast<i64>(window(current.r, h));
  // The new remainder c X + d Y of the full values X = x 2^h + eX,
  // Y = y 2^h + eY (0 <= eX, eY < 2^h) is 2^h (t + theta) with
  // |theta| < |c| + |d|: t >= 2^(131 - h) + |c| + |d| keeps it above 2^131.
  const i64 stop = h >= 131 ? 1 : i64{1} << (131 - h);
  i64 a = 1, b = 0, c = 0, d = 1;
  for (;;) {
    if (y + c == 0 || y + d == 0) break;
    const i64 q = (x + a) / (y + c);
    if (q != (x + b) / (y + d)) break;
    const i64 t = x - q * y;
    const i64 nextC = a - q * c, nextD = b - q * d;
    if (t < stop + (nextC < 0 ? -nextC : nextC) + (nextD < 0 ? -nextD : nextD)) break;
    a = c;
    b = d;
    c = nextC;
    d = nextD;
    x = y;
    y = t;
  }
  if (b == 0) return false;
  combine(previous.r, current.r, a, b, c, d);
  combine(previous.t, current.t, a, b, c, d);
  return true;
}

// (mu, delta) from (r, t): delta = |t|, mu = r with the sign of t.
HalfSizeScalars signedPair(const Pair& p) noexcept {
  HalfSizeScalars h;
  const bool negative = isNegative(p.t);
  const Limbs delta = negative ? negated(p.t) : p.t;
  h.muNegative = negative && bitLength(p.r) != 0;
  for (std::size_t i = 0; i < 32; ++i) {
    h.mu[i] = static_cast<std::uint8_t>(p.r[i / 8] >> (8 * (i % 8)));
    h.delta[i] = static_cast<std::uint8_t>(delta[i / 8] >> (8 * (i % 8)));
  }
  return h;
}

// Whether mu = delta k modulo n, for 0 < delta < l, |mu| < 2^252 and k < l.
// Checked modulo l with the scalar arithmetic, and for n = 8 l also modulo
// 8 on the low bits; as gcd(8, l) = 1 the two give the congruence modulo
// 8 l. Variable time.
bool congruent(const HalfSizeScalars& h, const Scalar& k, LatticeModulus modulus) noexcept {
  const Scalar product = mul(Scalar{h.delta}, k);
  Scalar muModL = reduce(std::span<const std::uint8_t, 32>(h.mu));
  if (h.muNegative && muModL != Scalar{}) {
    // -mu mod l = l - (|mu| mod l), in (0, l).
    unsigned borrow = 0;
    for (std::size_t i = 0; i < 32; ++i) {
      const int t = int{orderBytes[i]} - int{muModL.bytes[i]} - static_cast<int>(borrow);
      muModL.bytes[i] = static_cast<std::uint8_t>(t);
      borrow = t < 0 ? 1u : 0u;
    }
  }
  if (product != muModL) return false;
  if (modulus == LatticeModulus::L) return true;
  const unsigned mu8 = h.mu[0] & 7u;
  const unsigned signedMu8 = h.muNegative ? (8u - mu8) & 7u : mu8;
  return ((h.delta[0] * unsigned{k.bytes[0]}) & 7u) == signedMu8;
}

}  // namespace

// Variable time.
std::optional<HalfSizeScalars> halfSizeScalars(const Scalar& k, LatticeModulus modulus) noexcept {
  Limbs n = orderLimbs;
  if (modulus == LatticeModulus::EightL) {
    for (std::size_t i = 3; i > 0; --i) n[i] = (n[i] << 3) | (n[i - 1] >> 61);
    n[0] <<= 3;
  }
  Limbs kLimbs{};
  for (std::size_t i = 0; i < 32; ++i) kLimbs[i / 8] |= u64{k.bytes[i]} << (8 * (i % 8));

  // previous = (r_(i-1), t_(i-1)), current = (r_i, t_i), r_(i-1) > r_i.
  Pair previous{n, {}}, current{kLimbs, {1, 0, 0, 0}};
  while (bitLength(current.r) > 128)
    if (!lehmerBatch(previous, current) && !euclideanStep(previous, current)) return std::nullopt;

  // The candidates: r_(m-1), r_m and, when r_m > 0 and the step works, r_(m+1).
  std::array<Pair, 3> candidates = {previous, current, current};
  std::size_t count = 2;
  if (bitLength(current.r) > 64 && euclideanStep(previous, current)) {
    candidates[2] = current;
    count = 3;
  }
  const Pair* best = nullptr;
  int bestBits = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Pair& c = candidates[i];
    if ((c.t[0] & 1) == 0) continue;
    const int bits = std::max(bitLength(c.r), magnitudeBits(c.t));
    if (best == nullptr || bits < bestBits) {
      best = &c;
      bestBits = bits;
    }
  }
  // Both entries below 2^252 (so delta < l), and the congruence itself.
  if (best == nullptr || bestBits > 252) return std::nullopt;
  const HalfSizeScalars h = signedPair(*best);
  if (!congruent(h, k, modulus)) return std::nullopt;
  return h;
}

}  // namespace c25519::scalar
