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
// |sp| <= sqrt(nu nv) <= max(nu, nv) < n^2 < 2^512. The norms and |sp| are
// kept in as many 64-bit limbs as the larger norm needs, which shrinks as
// the loop runs; each update is computed modulo 2^(64 len), exact since its
// true result is below that (2^s nv < 2^len(sp) keeps the subtrahend of sp
// in range too, so the borrow out of the top limb is its sign). The vector
// entries are kept modulo 2^256 only: they are never compared, and the final
// ones, below 2^252 in size where they are used, are exact as signed values.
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


struct Vector {
  Entry mu, delta;
};

// x := x + y 2^s (or x - y 2^s) modulo 2^(64 len), for len <= N and y below
// 2^(64 len). Returns the carry (or borrow) out of the top limb.
template <bool subtract, std::size_t N>
u64 addShifted(Limbs<N>& x, const Limbs<N>& y, int s, int len) noexcept {
  const int words = s / 64, bits = s % 64;
  u64 carry = 0, previous = 0;
  for (int i = words; i < len; ++i) {
    const u64 current = y[i - words];
    // (previous >> 1) >> (63 - bits) is previous >> (64 - bits), 0 for bits = 0.
    const u64 term = (current << bits) | ((previous >> 1) >> (63 - bits));
    previous = current;
    if constexpr (subtract) {
      const u128 t = u128{x[i]} - term - carry;
      x[i] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64) & 1;
    } else {
      const u128 t = u128{x[i]} + term + carry;
      x[i] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
  }
  return carry;
}

int bitLength(const Wide& a, int len) noexcept {
  for (int i = len - 1; i >= 0; --i)
    if (a[i] != 0) return 64 * i + 64 - std::countl_zero(a[i]);
  return 0;
}

bool lessThan(const Wide& a, const Wide& b, int len) noexcept {
  for (int i = len - 1; i >= 0; --i)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}

// Whether floor(b / 2) < a, that is 2a > b.
bool halfBelow(const Wide& b, const Wide& a, int len) noexcept {
  for (int i = len - 1; i >= 0; --i) {
    const u64 half = (b[i] >> 1) | (i + 1 < len ? b[i + 1] << 63 : 0);
    if (half != a[i]) return half < a[i];
  }
  return false;
}

// The basis with the norms of its two vectors and their product, held as
// a sign and a magnitude; `len` limbs hold every one of these values.
struct Basis {
  std::array<Vector, 2> vector;
  std::array<Wide, 2> norm;
  Wide product;
  bool productNegative = false;
  int u = 0;  // index of the vector that is u; the other is v
  int len = 8;
};

// The Lagrange-Gauss loop described above. Variable time.
void reduceBasis(Basis& b) noexcept {
  for (;;) {
    if (lessThan(b.norm[b.u], b.norm[b.u ^ 1], b.len)) b.u ^= 1;
    Vector& u = b.vector[b.u];
    const Vector& v = b.vector[b.u ^ 1];
    Wide& nu = b.norm[b.u];
    const Wide& nv = b.norm[b.u ^ 1];
    // nu is the largest of the three values.
    while (b.len > 1 && nu[b.len - 1] == 0) --b.len;
    // Reduced when 2 |sp| <= nv.
    if (!halfBelow(nv, b.product, b.len)) return;
    const int s = std::max(0, bitLength(b.product, b.len) - bitLength(nv, b.len));
    // u := u - sign(sp) 2^s v.
    if (b.productNegative) {
      addShifted<false>(u.mu, v.mu, s, 4);
      addShifted<false>(u.delta, v.delta, s, 4);
    } else {
      addShifted<true>(u.mu, v.mu, s, 4);
      addShifted<true>(u.delta, v.delta, s, 4);
    }
    // nu := nu - 2^(s+1) |sp| + 2^(2s) nv.
    addShifted<true>(nu, b.product, s + 1, b.len);
    addShifted<false>(nu, nv, 2 * s, b.len);
    // |sp| := |sp| - 2^s nv, changing the sign when that goes below zero.
    if (addShifted<true>(b.product, nv, s, b.len) != 0) {
      Wide zero{};
      addShifted<true>(zero, b.product, 0, b.len);
      for (int i = 0; i < b.len; ++i) b.product[i] = zero[i];
      b.productNegative = !b.productNegative;
    }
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
  b.vector = {Vector{n, Entry{}}, Vector{kLimbs, Entry{1, 0, 0, 0}}};
  b.norm[0] = product<8>(n, n);
  b.norm[1] = product<8>(kLimbs, kLimbs);
  addShifted<false>(b.norm[1], Wide{1}, 0, 8);
  b.product = product<8>(n, kLimbs);
  reduceBasis(b);

  // The shorter vector with odd delta: v first, then u.
  for (const int index : {b.u ^ 1, b.u}) {
    const Vector& vector = b.vector[index];
    if ((vector.delta[0] & 1) == 0) continue;
    // |mu|^2 + delta^2 = norm < 2^504 keeps both entries below 2^252, where
    // the 256-bit values are exact and delta < l.
    if (bitLength(b.norm[index], 8) > 504) return std::nullopt;
    Entry mu = vector.mu, delta = vector.delta;
    if (isNegative(delta)) {
      mu = negated(mu);
      delta = negated(delta);
    }
    HalfSizeScalars h;
    h.muNegative = isNegative(mu);
    const Entry muMagnitude = h.muNegative ? negated(mu) : mu;
    if ((muMagnitude[3] >> 60) != 0 || (delta[3] >> 60) != 0) return std::nullopt;
    h.mu = entryToBytes(muMagnitude);
    h.delta = entryToBytes(delta);
    if (!congruent(h, k, modulus)) return std::nullopt;
    return h;
  }
  return std::nullopt;
}

}  // namespace c25519::scalar
