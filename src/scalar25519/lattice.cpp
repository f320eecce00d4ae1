// The reduction keeps a basis (u, v) of the lattice {(mu, delta): mu = delta
// k mod n} with the norms nu = |u|^2, nv = |v|^2 and the product sp = u.v,
// starting from u = (n, 0), v = (k, 1). Each round, with |u| >= |v| (swap
// otherwise) and 2|sp| > nv (else the basis is reduced), subtracts
// sign(sp) 2^s v from u with s = max(0, len(sp) - len(nv)), and updates
//
//   nu := nu - sign(sp) 2^(s+1) sp + 2^(2s) nv,   sp := sp - sign(sp) 2^s nv.
//
// This makes nu strictly smaller: 2^s nv < 2^len(sp) <= 2|sp| gives
// 2^(2s) nv - 2^(s+1) |sp| < 0 for s = len(sp) - len(nv) >= 0, and for s = 0,
// nv - 2|sp| < 0. So the loop ends, every norm stays in [0, n^2) and
// |sp| <= sqrt(nu nv) < n^2 < 2^510. Norms and products are kept modulo
// 2^512 (signed for sp), which is then exact. The vector entries are kept
// modulo 2^256 only: they are never compared, and the final ones, below
// 2^252 in size where they are used, are exact as signed values.
#include "scalar25519/lattice.hpp"

#include <algorithm>
#include <bit>
#include <utility>

namespace c25519::scalar {
namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

template <std::size_t N>
using Limbs = std::array<u64, N>;

using Wide = Limbs<8>;   // norms and products, modulo 2^512
using Entry = Limbs<4>;  // vector entries, modulo 2^256

constexpr Entry orderLimbs = {0x5812631a5cf5d3edULL, 0x14def9dea2f79cd6ULL, 0, 0x1000000000000000ULL};

template <std::size_t N>
bool isNegative(const Limbs<N>& a) noexcept {
  return (a[N - 1] >> 63) != 0;
}

template <std::size_t N>
Limbs<N> negated(const Limbs<N>& a) noexcept {
  Limbs<N> r;
  u64 carry = 1;
  for (int i = 0; i < int(N); ++i) {
    const u128 t = u128{~a[i]} + carry;
    r[i] = static_cast<u64>(t);
    carry = static_cast<u64>(t >> 64);
  }
  return r;
}

// Bit length of a non-negative value.
template <std::size_t N>
int bitLength(const Limbs<N>& a) noexcept {
  for (int i = int(N) - 1; i >= 0; --i)
    if (a[i] != 0) return 64 * i + 64 - std::countl_zero(a[i]);
  return 0;
}

// Limb i of y 2^s, for 0 <= s < 64 N.
template <std::size_t N>
u64 shiftedLimb(const Limbs<N>& y, int words, int bits, int i) noexcept {
  const int j = i - words;
  if (j < 0) return 0;
  const u64 low = y[j] << bits;
  const u64 high = (bits != 0 && j >= 1) ? y[j - 1] >> (64 - bits) : 0;
  return low | high;
}

// x := x + y 2^s or x - y 2^s, modulo 2^(64 N).
template <std::size_t N>
void addShifted(Limbs<N>& x, const Limbs<N>& y, int s, bool subtract) noexcept {
  const int words = s / 64, bits = s % 64;
  u64 carry = subtract ? 1 : 0;
  for (int i = 0; i < int(N); ++i) {
    u64 term = shiftedLimb(y, words, bits, i);
    if (subtract) term = ~term;
    const u128 t = u128{x[i]} + term + carry;
    x[i] = static_cast<u64>(t);
    carry = static_cast<u64>(t >> 64);
  }
}

template <std::size_t N>
bool lessThan(const Limbs<N>& a, const Limbs<N>& b) noexcept {
  for (int i = int(N) - 1; i >= 0; --i)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}

// Product of two values modulo 2^(64 N), the inputs given in fewer limbs.
template <std::size_t N, std::size_t A, std::size_t B>
Limbs<N> product(const Limbs<A>& a, const Limbs<B>& b) noexcept {
  Limbs<N> r{};
  for (int i = 0; i < int(A) && i < int(N); ++i) {
    u64 carry = 0;
    for (int j = 0; i + j < int(N) && j < int(B); ++j) {
      const u128 t = u128{a[i]} * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    if (i + int(B) < int(N)) r[i + B] = carry;
  }
  return r;
}

template <std::size_t N, std::size_t M>
Limbs<N> widened(const Limbs<M>& a) noexcept {
  Limbs<N> r{};
  for (int i = 0; i < M && i < int(N); ++i) r[i] = a[i];
  return r;
}

struct Vector {
  Entry mu, delta;
};

struct Basis {
  Vector u, v;
  Wide nu, nv, sp;
};

// The Lagrange-Gauss loop described above. Variable time.
void reduceBasis(Basis& b) noexcept {
  for (;;) {
    if (lessThan(b.nu, b.nv)) {
      std::swap(b.u, b.v);
      std::swap(b.nu, b.nv);
    }
    const bool negative = isNegative(b.sp);
    const Wide magnitude = negative ? negated(b.sp) : b.sp;
    // Reduced when 2 |sp| <= nv (|sp| < 2^510, so the doubling fits).
    Wide twice = magnitude;
    addShifted(twice, magnitude, 0, false);
    if (!lessThan(b.nv, twice)) return;
    const int s = std::max(0, bitLength(magnitude) - bitLength(b.nv));
    // u := u - sign(sp) 2^s v, and the norms with it.
    const bool subtract = !negative;
    addShifted(b.u.mu, b.v.mu, s, subtract);
    addShifted(b.u.delta, b.v.delta, s, subtract);
    addShifted(b.nu, magnitude, s + 1, true);
    addShifted(b.nu, b.nv, 2 * s, false);
    addShifted(b.sp, b.nv, s, subtract);
  }
}

Entry entryFromBytes(const std::array<std::uint8_t, 32>& bytes) noexcept {
  Entry r{};
  for (int i = 0; i < 32; ++i) r[i / 8] |= u64{bytes[i]} << (8 * (i % 8));
  return r;
}

std::array<std::uint8_t, 32> entryToBytes(const Entry& a) noexcept {
  std::array<std::uint8_t, 32> out;
  for (int i = 0; i < 32; ++i) out[i] = static_cast<std::uint8_t>(a[i / 8] >> (8 * (i % 8)));
  return out;
}

// Whether mu = delta k modulo n, for 0 < delta < l, |mu| < 2^252 and k < l
// (mu given as sign and magnitude). Checked modulo l with the scalar
// arithmetic, and modulo 8 on the low bits; as gcd(8, l) = 1 both together
// give the congruence modulo 8 l. Variable time.
bool congruent(const HalfSizeScalars& h, const Scalar& k, LatticeModulus modulus) noexcept {
  const Scalar delta{h.delta};
  const Scalar product = mul(delta, k);
  Scalar muModL = reduce(std::span<const std::uint8_t, 32>(h.mu));
  if (h.muNegative && muModL != Scalar{}) {
    // -mu mod l = l - (|mu| mod l), in (0, l).
    unsigned borrow = 0;
    for (int i = 0; i < 32; ++i) {
      const int t = int{orderBytes[i]} - int{muModL.bytes[i]} - static_cast<int>(borrow);
      muModL.bytes[i] = static_cast<std::uint8_t>(t);
      borrow = t < 0 ? 1 : 0;
    }
  }
  if (product != muModL) return false;
  if (modulus == LatticeModulus::L) return true;
  // Modulo 8: delta k - mu = 0.
  const unsigned mu8 = h.mu[0] & 7u;
  const unsigned signedMu8 = h.muNegative ? (8u - mu8) & 7u : mu8;
  return ((h.delta[0] * unsigned{k.bytes[0]}) & 7u) == signedMu8;
}

}  // namespace

// Variable time.
std::optional<HalfSizeScalars> halfSizeScalars(const Scalar& k, LatticeModulus modulus) noexcept {
  const Entry kLimbs = entryFromBytes(k.bytes);
  // n = 8 l or l.
  Entry n = orderLimbs;
  if (modulus == LatticeModulus::EightL) {
    for (int i = 3; i > 0; --i) n[i] = (n[i] << 3) | (n[i - 1] >> 61);
    n[0] <<= 3;
  }
  Basis b;
  b.u = {n, Entry{}};
  b.v = {kLimbs, Entry{1, 0, 0, 0}};
  b.nu = product<8>(n, n);
  b.nv = product<8>(kLimbs, kLimbs);
  addShifted(b.nv, Wide{1}, 0, false);
  b.sp = product<8>(n, kLimbs);
  reduceBasis(b);

  // The shorter vector with odd delta; both may qualify, v is the shorter.
  for (const auto& [vector, norm] : {std::pair{&b.v, &b.nv}, std::pair{&b.u, &b.nu}}) {
    if ((vector->delta[0] & 1) == 0) continue;
    // |entries|^2 <= norm < 2^504 keeps both entries below 2^252, where the
    // 256-bit values are exact.
    if (bitLength(*norm) > 504) return std::nullopt;
    Entry mu = vector->mu, delta = vector->delta;
    if (isNegative(delta)) {
      mu = negated(mu);
      delta = negated(delta);
    }
    HalfSizeScalars h;
    h.muNegative = isNegative(mu);
    h.mu = entryToBytes(h.muNegative ? negated(mu) : mu);
    h.delta = entryToBytes(delta);
    if (!lessThan(delta, orderLimbs)) return std::nullopt;
    if (!congruent(h, k, modulus)) return std::nullopt;
    return h;
  }
  return std::nullopt;
}

}  // namespace c25519::scalar
