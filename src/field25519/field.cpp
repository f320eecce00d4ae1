#include "field25519/field.hpp"

#include "field25519/generic.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace c25519::field {

// Constant time.
FieldElement invert(const FieldElement& a) noexcept { return generic::invert(a); }

// Constant time.
FieldElement powP58(const FieldElement& a) noexcept { return generic::powP58(a); }

}  // namespace c25519::field

// ---------------------------------------------------------------------------
// Variable-time inversion (Bernstein and Yang, "Fast constant-time gcd
// computation and modular inversion", 2019, in its variable-time form).
//
// Integers are held in five signed 62-bit limbs, v = sum v[i] 2^(62 i),
// limbs 0 to 3 in [0, 2^62) and limb 4 signed. Starting from f = p, g = a,
// each batch runs 62 divsteps on the low bits of f and g alone, which yields
// an integer matrix T = [u v; q r] with |u| + |v| <= 2^62 and
// [f', g'] = T [f, g] / 2^62 exactly. The same matrix carried on
// [d, e] = [0, 1] keeps f = d a and g = e a (mod p), the division by 2^62
// made exact by adding a multiple of p. When g reaches 0, f = +-1 and
// 1/a = +-d.
namespace c25519::field {
namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;
using i128 = __int128;

constexpr u64 mask62 = (u64{1} << 62) - 1;

struct Signed62 {
  std::array<i64, 5> v{};
};

// p = 2^255 - 19 = -19 + 128 * 2^248.
constexpr Signed62 modulus{{-19, 0, 0, 0, 128}};

// p^-1 mod 2^62, by Newton's iteration x := x (2 - p x), which doubles the
// number of correct low bits each time (p x = 1 mod 8 for x = p).
constexpr u64 modulusInverse62 = [] {
  const u64 p = static_cast<u64>(-19);
  u64 x = p;
  for (int i = 0; i < 6; ++i) x *= 2 - p * x;
  return x & mask62;
}();
static_assert(((static_cast<u64>(-19) * modulusInverse62) & mask62) == 1);

struct Transition {
  i64 u, v, q, r;
};

// 62 divsteps on the low bits of f (odd) and g, with eta = -delta. Returns
// the new eta and sets the transition matrix. Variable time.
i64 divsteps62(i64 eta, u64 f, u64 g, Transition& t) noexcept {
  // Invariant: f = (u f0 + v g0) / 2^(62-i), g = (q f0 + r g0) / 2^(62-i).
  u64 u = 1, v = 0, q = 0, r = 1;
  int i = 62;
  for (;;) {
    // Halve g while it is even: each halving is one divstep.
    const int zeros = __builtin_ctzll(g | (~u64{0} << i));
    g >>= zeros;
    u <<= zeros;
    v <<= zeros;
    eta -= zeros;
    i -= zeros;
    if (i == 0) break;
    // g is odd. With delta > 0 the step swaps: (f, g) := (g, -f).
    if (eta < 0) {
      eta = -eta;
      const u64 f0 = f, u0 = u, v0 = v;
      f = g;
      g = -f0;
      u = q;
      v = r;
      q = -u0;
      r = -v0;
    }
    // The next steps, as long as none of them swaps (at most eta + 1 of
    // them) and the batch lasts, each add f to g when g is odd and halve.
    // Together they add w f with w = -g/f mod 2^limit; here up to 6 bits.
    const int limit = static_cast<int>(std::min<i64>(eta + 1, i));
    const u64 mask = (~u64{0} >> (64 - limit)) & 63;
    const u64 fInverse = f * (2 - f * f);  // f^-1 mod 64 for odd f
    const u64 w = (0 - g * fInverse) & mask;
    g += f * w;
    q += u * w;
    r += v * w;
  }
  t = {static_cast<i64>(u), static_cast<i64>(v), static_cast<i64>(q), static_cast<i64>(r)};
  return eta;
}

// [f, g] := T [f, g] / 2^62, exactly.
void applyToFG(Signed62& f, Signed62& g, const Transition& t) noexcept {
  i128 cf = i128{t.u} * f.v[0] + i128{t.v} * g.v[0];
  i128 cg = i128{t.q} * f.v[0] + i128{t.r} * g.v[0];
  cf >>= 62;
  cg >>= 62;
  for (int i = 1; i < 5; ++i) {
    cf += i128{t.u} * f.v[i] + i128{t.v} * g.v[i];
    cg += i128{t.q} * f.v[i] + i128{t.r} * g.v[i];
    f.v[i - 1] = static_cast<i64>(static_cast<u64>(cf) & mask62);
    g.v[i - 1] = static_cast<i64>(static_cast<u64>(cg) & mask62);
    cf >>= 62;
    cg >>= 62;
  }
  f.v[4] = static_cast<i64>(cf);
  g.v[4] = static_cast<i64>(cg);
}

// [d, e] := (T [d, e] + [md, me] p) / 2^62, with md, me chosen to make the
// division exact. |d|, |e| grow by at most p per batch.
void applyToDE(Signed62& d, Signed62& e, const Transition& t) noexcept {
  i128 cd = i128{t.u} * d.v[0] + i128{t.v} * e.v[0];
  i128 ce = i128{t.q} * d.v[0] + i128{t.r} * e.v[0];
  const u64 md = (0 - modulusInverse62 * static_cast<u64>(cd)) & mask62;
  const u64 me = (0 - modulusInverse62 * static_cast<u64>(ce)) & mask62;
  cd += i128{modulus.v[0]} * static_cast<i64>(md);
  ce += i128{modulus.v[0]} * static_cast<i64>(me);
  cd >>= 62;
  ce >>= 62;
  for (int i = 1; i < 5; ++i) {
    cd += i128{t.u} * d.v[i] + i128{t.v} * e.v[i] + i128{modulus.v[i]} * static_cast<i64>(md);
    ce += i128{t.q} * d.v[i] + i128{t.r} * e.v[i] + i128{modulus.v[i]} * static_cast<i64>(me);
    d.v[i - 1] = static_cast<i64>(static_cast<u64>(cd) & mask62);
    e.v[i - 1] = static_cast<i64>(static_cast<u64>(ce) & mask62);
    cd >>= 62;
    ce >>= 62;
  }
  d.v[4] = static_cast<i64>(cd);
  e.v[4] = static_cast<i64>(ce);
}

bool isZero(const Signed62& a) noexcept {
  return (a.v[0] | a.v[1] | a.v[2] | a.v[3] | a.v[4]) == 0;
}

Signed62 toSigned62(const FieldElement& a) noexcept {
  const Bytes32 bytes = toBytes(a);
  u64 w[4] = {};
  for (int i = 0; i < 32; ++i) w[i / 8] |= u64{bytes[i]} << (8 * (i % 8));
  return {{static_cast<i64>(w[0] & mask62),
           static_cast<i64>(((w[0] >> 62) | (w[1] << 2)) & mask62),
           static_cast<i64>(((w[1] >> 60) | (w[2] << 4)) & mask62),
           static_cast<i64>(((w[2] >> 58) | (w[3] << 6)) & mask62),
           static_cast<i64>(w[3] >> 56)}};
}

// The field element of a signed62 integer of any sign.
FieldElement fromSigned62(const Signed62& a) noexcept {
  FieldElement result = zero;
  FieldElement weight = one;                                 // 2^(62 i) mod p
  const FieldElement step{{0, u64{1} << 11, 0, 0, 0}};       // 2^62 = 2^11 * 2^51
  for (int i = 0; i < 5; ++i) {
    const i64 limb = a.v[i];
    const u64 magnitude = limb < 0 ? 0 - static_cast<u64>(limb) : static_cast<u64>(limb);
    const FieldElement m{{magnitude & fe51::mask51, magnitude >> 51, 0, 0, 0}};
    const FieldElement term = mul(m, weight);
    result = limb < 0 ? sub(result, term) : carry(add(result, term));
    weight = mul(weight, step);
  }
  return result;
}

}  // namespace

// Variable time.
FieldElement invertVartime(const FieldElement& a) noexcept {
  Signed62 d{}, e{{1, 0, 0, 0, 0}}, f = modulus, g = toSigned62(a);
  i64 eta = -1;
  while (!isZero(g)) {
    Transition t;
    eta = divsteps62(eta, static_cast<u64>(f.v[0]), static_cast<u64>(g.v[0]), t);
    applyToDE(d, e, t);
    applyToFG(f, g, t);
  }
  // f = +-1 (or g was 0 from the start, and d = 0).
  const FieldElement inverse = fromSigned62(d);
  return f.v[4] < 0 ? negate(inverse) : inverse;
}

}  // namespace c25519::field
