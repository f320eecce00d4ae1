// Integers are held in five signed 62-bit limbs, v = sum v[i] 2^(62 i),
// limbs 0 to 3 in [0, 2^62) and limb 4 signed. Starting from f = p, g = a,
// each batch runs 62 divsteps
//
//   (delta, f, g) -> (1 - delta, g, (g - f)/2)          if delta > 0, g odd
//                    (1 + delta, f, (g + (g mod 2) f)/2) otherwise
//
// on the low 64 bits of f and g alone, which yields an integer matrix
// T = [u v; q r] with |u| + |v| <= 2^62, |q| + |r| <= 2^62 and
// [f', g'] = T [f, g] / 2^62 exactly. The same matrix carried on
// [d, e] = [0, 1] keeps f = d a and g = e a (mod p), the division by 2^62
// made exact by adding a multiple of p. When g reaches 0, f = +-1 (a != 0)
// and 1/a = +-d; for a = 0, f stays p and d stays 0.
//
// The constant-time inversion starts from delta = 1/2 (Bernstein and Yang
// start from 1): the steps are the same, with delta a half-integer (kept as
// an integer, below). With this start, 590 steps bring g to 0 for every
// odd modulus f below 2^256 and 0 <= g < f: a bound found by computer
// search over the convex hulls of the steps' transition matrices, after
// Bernstein and Yang's own method (their Theorem 11.2, for delta = 1, gives
// floor((49 b + 57)/17) = 738 steps for b = 255). g = 0 is a fixed point of
// the divstep (f, and delta's growth aside), so 10 batches of 62 (620 steps)
// suffice. The variable-time inversion keeps delta = 1: it stops when g is
// 0, whatever the count.
#include "field25519/divsteps.hpp"

#include <algorithm>
#include <cstddef>

#include "common/constant_time.hpp"

namespace c25519::field::divsteps {
namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;
using i128 = __int128;
using u128 = unsigned __int128;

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
  for (std::size_t i = 0; i < 6; ++i) x *= 2 - p * x;
  return x & mask62;
}();
static_assert(((static_cast<u64>(-19) * modulusInverse62) & mask62) == 1);

struct Transition {
  i64 u, v, q, r;
};

// 62 divsteps on the low bits of f (odd) and g, with zeta = -(delta + 1/2)
// (delta > 0 is zeta < 0; 1 - delta is -zeta - 2, 1 + delta is zeta - 1).
// Returns the new zeta and sets the transition matrix. Each step adds -f
// (delta > 0) or f to an odd g, and then, if delta > 0, g - f to f, which
// makes f the old g: the swap without exchanging registers, so that g's
// path through a step is five operations. Out of line: inlined into the
// loop over the batches, the same steps ran slower (docs/performance.md).
// Constant time.
[[gnu::noinline]] i64 divsteps62(i64 zeta, u64 f, u64 g, Transition& t) noexcept {
  // Invariant after j steps: 2^j f = u f0 + v g0, 2^j g = q f0 + r g0.
  u64 u = 1, v = 0, q = 0, r = 1;
  for (std::size_t j = 0; j < 62; ++j) {
    const u64 positive = ct::mask(static_cast<u64>(zeta) >> 63);  // all ones when delta > 0
    const u64 odd = ct::mask(g & 1);
    const u64 x = (f ^ positive) - positive, y = (u ^ positive) - positive,
              z = (v ^ positive) - positive;
    g += x & odd;
    q += y & odd;
    r += z & odd;
    const u64 swap = positive & odd;
    zeta = (zeta ^ static_cast<i64>(swap)) - 1;  // |zeta| stays far below 2^62
    f += g & swap;
    u += q & swap;
    v += r & swap;
    g >>= 1;
    u <<= 1;
    v <<= 1;
  }
  t = {static_cast<i64>(u), static_cast<i64>(v), static_cast<i64>(q), static_cast<i64>(r)};
  return zeta;
}

// 62 divsteps as above, skipping runs of even g at once and adding a
// multiple of f that clears up to 6 bits of g at once. Variable time.
i64 divsteps62Vartime(i64 delta, u64 f, u64 g, Transition& t) noexcept {
  // In terms of eta = -delta. Invariant: f = (u f0 + v g0) / 2^(62-i),
  // g = (q f0 + r g0) / 2^(62-i).
  i64 eta = -delta;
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
  return -eta;
}

// [f, g] := T [f, g] / 2^62, exactly. Constant time.
void applyToFG(Signed62& f, Signed62& g, const Transition& t) noexcept {
  i128 cf = i128{t.u} * f.v[0] + i128{t.v} * g.v[0];
  i128 cg = i128{t.q} * f.v[0] + i128{t.r} * g.v[0];
  cf >>= 62;
  cg >>= 62;
  for (std::size_t i = 1; i < 5; ++i) {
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
// division exact. |d|, |e| grow by at most p per batch, so after the 10
// batches of invert() (or more of invertVartime(), which stops once g = 0;
// at most 12 for the 738 steps that suffice with delta = 1) they stay below
// 12 p < 2^259. Constant time.
void applyToDE(Signed62& d, Signed62& e, const Transition& t) noexcept {
  i128 cd = i128{t.u} * d.v[0] + i128{t.v} * e.v[0];
  i128 ce = i128{t.q} * d.v[0] + i128{t.r} * e.v[0];
  const u64 md = (0 - modulusInverse62 * static_cast<u64>(cd)) & mask62;
  const u64 me = (0 - modulusInverse62 * static_cast<u64>(ce)) & mask62;
  cd += i128{modulus.v[0]} * static_cast<i64>(md);
  ce += i128{modulus.v[0]} * static_cast<i64>(me);
  cd >>= 62;
  ce >>= 62;
  for (std::size_t i = 1; i < 5; ++i) {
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

// p as four 64-bit words.
constexpr Words modulusWords = {~u64{0} - 18, ~u64{0}, ~u64{0}, ~u64{0} >> 1};

// w := w - p when w >= p, for w < 2^256. Constant time.
void subtractModulusOnce(Words& w) noexcept {
  Words t;
  u64 borrow = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const u128 diff = u128{w[i]} - modulusWords[i] - borrow;
    t[i] = static_cast<u64>(diff);
    borrow = static_cast<u64>(diff >> 64) & 1;
  }
  const u64 keep = ct::mask(borrow);  // all ones when w < p
  for (std::size_t i = 0; i < 4; ++i) w[i] = ct::select(keep, w[i], t[i]);
}

// w + 19 hi for the bits hi above 2^255, then one conditional subtraction:
// the canonical residue of w + hi 2^255 for hi < 2^58. Constant time.
Words foldAndReduce(Words w, u64 hi) noexcept {
  hi = (hi << 1) | (w[3] >> 63);
  w[3] &= ~u64{0} >> 1;
  u128 c = u128{hi} * 19;
  for (std::size_t i = 0; i < 4; ++i) {
    c += w[i];
    w[i] = static_cast<u64>(c);
    c >>= 64;
  }
  // Now w < 2^255 + 19 2^59 < 2 p: one subtraction is enough.
  subtractModulusOnce(w);
  return w;
}

// Constant time.
Signed62 fromWords(Words w) noexcept {
  w = foldAndReduce(w, 0);
  return {{static_cast<i64>(w[0] & mask62), static_cast<i64>(((w[0] >> 62) | (w[1] << 2)) & mask62),
           static_cast<i64>(((w[1] >> 60) | (w[2] << 4)) & mask62),
           static_cast<i64>(((w[2] >> 58) | (w[3] << 6)) & mask62), static_cast<i64>(w[3] >> 56)}};
}

// The canonical residue of sign * d for |d| < 2^259, with sign = -1 for
// negative = 1 and sign = 1 for negative = 0. Constant time.
Words toWords(Signed62 d, u64 negative) noexcept {
  const i64 m = static_cast<i64>(ct::mask(negative));
  for (auto& limb : d.v) limb = (limb ^ m) - m;
  // + 32 p makes the value positive; then carry to limbs 0-3 in [0, 2^62).
  d.v[0] += 32 * modulus.v[0];
  d.v[4] += 32 * modulus.v[4];
  i64 c = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    c += d.v[i];
    d.v[i] = c & static_cast<i64>(mask62);
    c >>= 62;
  }
  d.v[4] += c;
  const u64 n[5] = {static_cast<u64>(d.v[0]), static_cast<u64>(d.v[1]), static_cast<u64>(d.v[2]),
                    static_cast<u64>(d.v[3]), static_cast<u64>(d.v[4])};
  return foldAndReduce({n[0] | (n[1] << 62), (n[1] >> 2) | (n[2] << 60), (n[2] >> 4) | (n[3] << 58),
                        (n[3] >> 6) | (n[4] << 56)},
                       n[4] >> 8);
}

bool isZero(const Signed62& a) noexcept {
  return (a.v[0] | a.v[1] | a.v[2] | a.v[3] | a.v[4]) == 0;
}

}  // namespace

// Constant time.
Words invert(const Words& a) noexcept {
  Signed62 d{}, e{{1, 0, 0, 0, 0}}, f = modulus, g = fromWords(a);
  i64 zeta = -1;  // delta = 1/2
  for (int batch = 0; batch < constantTimeSteps / 62; ++batch) {
    Transition t;
    zeta = divsteps62(zeta, static_cast<u64>(f.v[0]), static_cast<u64>(g.v[0]), t);
    applyToDE(d, e, t);
    applyToFG(f, g, t);
  }
  // f = +-1, or f = p and d = 0 for a = 0: the sign of f is that of limb 4.
  return toWords(d, static_cast<u64>(f.v[4]) >> 63);
}

// Variable time.
Words invertVartime(const Words& a) noexcept {
  Signed62 d{}, e{{1, 0, 0, 0, 0}}, f = modulus, g = fromWords(a);
  i64 delta = 1;
  while (!isZero(g)) {
    Transition t;
    delta = divsteps62Vartime(delta, static_cast<u64>(f.v[0]), static_cast<u64>(g.v[0]), t);
    applyToDE(d, e, t);
    applyToFG(f, g, t);
  }
  return toWords(d, static_cast<u64>(f.v[4]) >> 63);
}

}  // namespace c25519::field::divsteps
