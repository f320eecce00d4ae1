// Arithmetic modulo l = 2^252 + 27742317777372353535851937790883648493.
//
// Values are held as little-endian 64-bit limbs. Wide values (up to 512
// bits: a digest or a product of two scalars) are brought below l by Barrett
// reduction with base b = 2^64 and k = 4 limbs:
//
//   mu = floor(2^512 / l)                       (5 limbs)
//   q  = floor(floor(x / 2^192) * mu / 2^320)   (an estimate of floor(x / l))
//   r  = x - q * l
//
// With x / 2^192 = q1 + a and 2^512 / l = mu + m, where q1 = floor(x / 2^192)
// and 0 <= a, m < 1, q1 * mu / 2^320 falls short of x / l by
// (a * mu + q1 * m + a * m) / 2^320 < m + 2^-59. As m = (2^512 mod l) / l is
// below 0.23, q is the true quotient or one less: 0 <= r < 2l < 2^254. So r
// is found exactly from the low 256 bits of x and of q * l, and one masked
// conditional subtraction of l finishes the job.
//
// Nothing here branches on or indexes memory by the values. The limb loops
// have fixed trip counts and are unrolled so the carries stay in registers.

#include "scalar25519/scalar.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "common/constant_time.hpp"

namespace c25519::scalar {
namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

template <std::size_t N>
using Limbs = std::array<u64, N>;

// l = 0x10000000_00000000_00000000_00000000_14def9de_a2f79cd6_5812631a_5cf5d3ed
constexpr Limbs<4> order = {0x5812631a5cf5d3edULL, 0x14def9dea2f79cd6ULL, 0, 0x1000000000000000ULL};

// floor(2^512 / l)
constexpr Limbs<5> mu = {0xed9ce5a30a2c131bULL, 0x2106215d086329a7ULL, 0xffffffffffffffebULL,
                         0xffffffffffffffffULL, 0x000000000000000fULL};

// Eight little-endian bytes as one limb (compilers turn this into a load).
u64 load64(const std::uint8_t* p) noexcept {
  return u64{p[0]} | u64{p[1]} << 8 | u64{p[2]} << 16 | u64{p[3]} << 24 | u64{p[4]} << 32 |
         u64{p[5]} << 40 | u64{p[6]} << 48 | u64{p[7]} << 56;
}

// Little-endian bytes to limbs. Constant time.
template <std::size_t N>
Limbs<N / 8> load(std::span<const std::uint8_t, N> bytes) noexcept {
  Limbs<N / 8> out{};
#pragma GCC unroll 8
  for (std::size_t i = 0; i < N / 8; ++i) out[i] = load64(bytes.data() + 8 * i);
  return out;
}

// One limb as eight little-endian bytes (compilers turn this into a store).
void store64(std::uint8_t* p, u64 v) noexcept {
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Constant time.
Scalar store(const Limbs<4>& limbs) noexcept {
  Scalar out;
#pragma GCC unroll 8
  for (std::size_t i = 0; i < 4; ++i) store64(out.bytes.data() + 8 * i, limbs[i]);
  return out;
}

// Full schoolbook product, row by row. Constant time.
template <std::size_t N, std::size_t M>
Limbs<N + M> mulWide(const Limbs<N>& a, const Limbs<M>& b) noexcept {
  Limbs<N + M> out{};
#pragma GCC unroll 8
  for (std::size_t i = 0; i < N; ++i) {
    u64 carry = 0;
#pragma GCC unroll 8
    for (std::size_t j = 0; j < M; ++j) {
      const u128 t = u128{a[i]} * b[j] + out[i + j] + carry;  // < 2^128
      out[i + j] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    out[i + M] = carry;
  }
  return out;
}

// a - b mod 2^256, with the borrow out of the top limb. Constant time.
Limbs<4> sub(const Limbs<4>& a, const Limbs<4>& b, u64& borrow) noexcept {
  Limbs<4> out{};
  borrow = 0;
#pragma GCC unroll 8
  for (std::size_t i = 0; i < 4; ++i) {
    const u128 d = u128{a[i]} - b[i] - borrow;
    out[i] = static_cast<u64>(d);
    borrow = static_cast<u64>(d >> 64) & 1;
  }
  return out;
}

// r less l if r is not below l, else r unchanged. Constant time: the choice
// is made with a mask.
Limbs<4> subtractOrderIfNotBelow(const Limbs<4>& r) noexcept {
  u64 borrow = 0;
  const Limbs<4> d = sub(r, order, borrow);
  const u64 keep = ct::mask(borrow);  // all ones when r < l
  Limbs<4> out{};
#pragma GCC unroll 8
  for (std::size_t i = 0; i < 4; ++i) out[i] = ct::select(keep, r[i], d[i]);
  return out;
}

// x mod l for any 512-bit x, by Barrett reduction. Constant time.
Limbs<4> reduceWide(const Limbs<8>& x) noexcept {
  const Limbs<5> xHigh = {x[3], x[4], x[5], x[6], x[7]};
  const Limbs<10> qmu = mulWide(xHigh, mu);
  // q is qmu[5..9]; its top limb only adds multiples of 2^256 to q * l.
  const Limbs<4> q = {qmu[5], qmu[6], qmu[7], qmu[8]};

  // q * l mod 2^256, with l = order[0] + order[1] * 2^64 + 2^252.
  const Limbs<6> qlLow = mulWide(q, Limbs<2>{order[0], order[1]});
  const Limbs<4> ql = {qlLow[0], qlLow[1], qlLow[2], qlLow[3] + (q[0] << 60)};

  u64 borrow = 0;  // r < 2l, so the difference mod 2^256 is r itself
  const Limbs<4> r = sub(Limbs<4>{x[0], x[1], x[2], x[3]}, ql, borrow);
  return subtractOrderIfNotBelow(r);
}

}  // namespace

// Constant time.
Scalar reduce(std::span<const std::uint8_t, 32> x) noexcept {
  const Limbs<4> v = load(x);
  return store(reduceWide(Limbs<8>{v[0], v[1], v[2], v[3], 0, 0, 0, 0}));
}

// Constant time.
Scalar reduce(std::span<const std::uint8_t, 64> x) noexcept { return store(reduceWide(load(x))); }

// Constant time.
Scalar mul(const Scalar& a, const Scalar& b) noexcept {
  return store(reduceWide(mulWide(load(std::span(a.bytes)), load(std::span(b.bytes)))));
}

// Constant time. For canonical a and b the sum is below 2l < 2^254, so it
// needs no fifth limb.
Scalar add(const Scalar& a, const Scalar& b) noexcept {
  const Limbs<4> x = load(std::span(a.bytes)), y = load(std::span(b.bytes));
  Limbs<4> sum{};
  u64 carry = 0;
#pragma GCC unroll 8
  for (std::size_t i = 0; i < 4; ++i) {
    const u128 t = u128{x[i]} + y[i] + carry;
    sum[i] = static_cast<u64>(t);
    carry = static_cast<u64>(t >> 64);
  }
  return store(subtractOrderIfNotBelow(sum));
}

// Public data only (it checks the S half of a signature), so it need not be
// constant time: x is canonical when reducing it changes no byte and bit 255
// is clear.
bool isCanonical(std::span<const std::uint8_t, 32> x) noexcept {
  const Scalar r = reduce(x);
  return std::equal(r.bytes.begin(), r.bytes.end(), x.begin()) && (x[31] & 0x80) == 0;
}

}  // namespace c25519::scalar
