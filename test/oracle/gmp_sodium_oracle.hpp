// A fast reference for the fuzz targets and tests, built from two system
// libraries that share no code with the product or with the big-integer
// model in test/model:
//
//   * GMP (gmpxx) for the integers modulo p and modulo l: field operations,
//     scalar reductions, the Montgomery-to-Edwards map and point decoding
//     (square roots by Atkin's formula for p = 5 mod 8, not the product's
//     or the model's exponent);
//   * libsodium for SHA-512 and for the group: [s]B, point addition and
//     subtraction, and the variable-base multiplication.
//
// libsodium has policies of its own that this scheme does not share, so
// only its primitives are used, on inputs it accepts:
//   * every point handed to it is the canonical encoding of a point that
//     GMP decoded with this scheme's rules (so y >= p, and x = 0 with the
//     sign bit set, never reach it);
//   * crypto_core_ed25519_add/sub take any point on the curve, small-order
//     ones included;
//   * crypto_scalarmult_ed25519_noclamp refuses points of small order and
//     points outside the prime-order subgroup, so [n]A is composed as
//     [q]([8]A) + [j]A with n = 8q + j, 0 <= j < 8: [8]A is always in the
//     prime-order subgroup, and [j]A takes at most two additions;
//   * the multiplications return -1 for an identity result (and a zero
//     scalar) but still write it: such a result is accepted only when it
//     is the identity.
// Anything else that libsodium refuses throws std::logic_error: the oracle
// never guesses.
//
// Not constant time; test code only, never linked into the addon.
#pragma once

#include <gmpxx.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace oracle {

using Bytes = std::vector<std::uint8_t>;
using Bytes32 = std::array<std::uint8_t, 32>;
using Bytes64 = std::array<std::uint8_t, 64>;
using Int = mpz_class;

inline void ensureSodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("oracle: sodium_init failed");
}

// --- integers ---------------------------------------------------------------

inline Int fromLE(std::span<const std::uint8_t> bytes) {
  Int out;
  if (!bytes.empty()) mpz_import(out.get_mpz_t(), bytes.size(), -1, 1, 0, 0, bytes.data());
  return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> toLE(const Int& value) {
  if (sgn(value) < 0 || mpz_sizeinbase(value.get_mpz_t(), 2) > 8 * N)
    throw std::logic_error("oracle: integer does not fit in " + std::to_string(N) + " bytes");
  std::array<std::uint8_t, N> out{};
  if (sgn(value) != 0) mpz_export(out.data(), nullptr, -1, 1, 0, 0, value.get_mpz_t());
  return out;
}

inline std::string toHex(const Int& value) { return value.get_str(16); }

inline const Int& p() {
  static const Int value = (Int(1) << 255) - 19;
  return value;
}

inline const Int& l() {
  static const Int value = (Int(1) << 252) + Int("27742317777372353535851937790883648493");
  return value;
}

inline Int mod(const Int& a, const Int& m) {
  Int out;
  mpz_mod(out.get_mpz_t(), a.get_mpz_t(), m.get_mpz_t());
  return out;
}

inline Int modP(const Int& a) { return mod(a, p()); }
inline Int modL(const Int& a) { return mod(a, l()); }
inline Int addP(const Int& a, const Int& b) { return modP(a + b); }
inline Int subP(const Int& a, const Int& b) { return modP(a - b); }
inline Int negP(const Int& a) { return modP(-a); }
inline Int mulP(const Int& a, const Int& b) { return modP(a * b); }

inline Int powP(const Int& base, const Int& exponent) {
  Int out;
  const Int b = modP(base);
  mpz_powm(out.get_mpz_t(), b.get_mpz_t(), exponent.get_mpz_t(), p().get_mpz_t());
  return out;
}

// 1/a mod p by the extended Euclidean algorithm; 0 maps to 0.
inline Int invP(const Int& a) {
  Int out;
  const Int r = modP(a);
  if (sgn(r) == 0) return out;
  mpz_invert(out.get_mpz_t(), r.get_mpz_t(), p().get_mpz_t());
  return out;
}

// The value of 32 bytes with bit 255 cleared, not reduced.
inline Int low255(std::span<const std::uint8_t, 32> bytes) {
  Bytes32 b;
  std::copy(bytes.begin(), bytes.end(), b.begin());
  b[31] &= 0x7f;
  return fromLE(b);
}

// --- curve constants ------------------------------------------------------

inline const Int& curveD() {
  static const Int value = mulP(Int(-121665), invP(Int(121666)));
  return value;
}

inline const Int& sqrtMinusOne() {
  static const Int value = powP(Int(2), (p() - 1) / 4);
  return value;
}

// A square root of a mod p, or none. Atkin's method for p = 5 (mod 8):
// b = (2a)^((p-5)/8), i = 2a b^2 (a square root of -1 when a is a nonzero
// square), x = a b (i - 1).
inline std::optional<Int> sqrtP(const Int& aIn) {
  const Int a = modP(aIn);
  const Int twoA = mulP(Int(2), a);
  const Int b = powP(twoA, (p() - 5) / 8);
  const Int i = mulP(twoA, mulP(b, b));
  const Int x = mulP(mulP(a, b), subP(i, Int(1)));
  if (mulP(x, x) != a) return std::nullopt;
  return x;
}

// --- points ---------------------------------------------------------------

struct Point {
  Int x, y;  // affine, both in [0, p)
};

inline bool operator==(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

inline bool onCurve(const Point& q) {
  const Int xx = mulP(q.x, q.x), yy = mulP(q.y, q.y);
  return subP(yy, xx) == addP(Int(1), mulP(curveD(), mulP(xx, yy)));
}

// Canonical y, little-endian, with the low bit of x in bit 7 of byte 31.
inline Bytes32 encode(const Point& q) {
  Bytes32 out = toLE<32>(modP(q.y));
  if (mpz_odd_p(modP(q.x).get_mpz_t())) out[31] |= 0x80;
  return out;
}

// Decoding with this scheme's rules: the low 255 bits are y with no range
// test (y >= p stands for y - p), bit 255 is the sign of x, and x = 0 with
// the sign bit set is accepted as x = 0. None when x^2 = (y^2 - 1)/(d y^2 + 1)
// has no solution.
inline std::optional<Point> decode(std::span<const std::uint8_t, 32> e) {
  const Int y = modP(low255(e));
  const bool sign = (e[31] & 0x80) != 0;
  const Int yy = mulP(y, y);
  const Int xx = mulP(subP(yy, Int(1)), invP(addP(mulP(curveD(), yy), Int(1))));
  auto x = sqrtP(xx);
  if (!x) return std::nullopt;
  if (mpz_odd_p(x->get_mpz_t())) *x = negP(*x);
  if (sign) *x = negP(*x);
  return Point{*x, y};
}

inline const Bytes32& identityEncoding() {
  static const Bytes32 value = {1};
  return value;
}

inline const Bytes32& baseEncoding() {
  static const Bytes32 value = encode(*decode(toLE<32>(mulP(Int(4), invP(Int(5))))));
  return value;
}

// --- the group, through libsodium ----------------------------------------------

inline Bytes32 add(const Bytes32& a, const Bytes32& b) {
  ensureSodium();
  Bytes32 out;
  if (crypto_core_ed25519_add(out.data(), a.data(), b.data()) != 0)
    throw std::logic_error("oracle: crypto_core_ed25519_add refused a point");
  return out;
}

inline Bytes32 sub(const Bytes32& a, const Bytes32& b) {
  ensureSodium();
  Bytes32 out;
  if (crypto_core_ed25519_sub(out.data(), a.data(), b.data()) != 0)
    throw std::logic_error("oracle: crypto_core_ed25519_sub refused a point");
  return out;
}

inline Bytes32 negate(const Bytes32& a) { return sub(identityEncoding(), a); }

// A refusal of libsodium's multiplications is an identity result when the
// written output is the identity; anything else is an error.
inline Bytes32 acceptIdentity(int status, const Bytes32& out, const char* what) {
  if (status != 0 && out != identityEncoding())
    throw std::logic_error(std::string("oracle: ") + what + " refused");
  return out;
}

// [n]B for 0 <= n < 2^255 (reduced or not).
inline Bytes32 baseMul(const Int& n) {
  ensureSodium();
  if (sgn(n) < 0 || mpz_sizeinbase(n.get_mpz_t(), 2) > 255)
    throw std::logic_error("oracle: base scalar too wide");
  const Bytes32 scalar = toLE<32>(n);
  Bytes32 out{};
  return acceptIdentity(crypto_scalarmult_ed25519_base_noclamp(out.data(), scalar.data()), out,
                        "crypto_scalarmult_ed25519_base_noclamp");
}

// [n]A for 0 <= n < 2^256 and any point A on the curve (canonical encoding),
// as [q]([8]A) + [j]A with n = 8q + j.
inline Bytes32 mul(const Int& n, const Bytes32& a) {
  ensureSodium();
  if (sgn(n) < 0 || mpz_sizeinbase(n.get_mpz_t(), 2) > 256)
    throw std::logic_error("oracle: scalar too wide");
  const Bytes32 a2 = add(a, a), a4 = add(a2, a2), a8 = add(a4, a4);
  const unsigned long j = mpz_fdiv_ui(n.get_mpz_t(), 8);
  Bytes32 low = identityEncoding();
  if (j & 1) low = add(low, a);
  if (j & 2) low = add(low, a2);
  if (j & 4) low = add(low, a4);
  const Int q = n >> 3;
  if (sgn(q) == 0 || a8 == identityEncoding()) return low;
  const Bytes32 qBytes = toLE<32>(q);
  Bytes32 high{};
  acceptIdentity(crypto_scalarmult_ed25519_noclamp(high.data(), qBytes.data(), a8.data()), high,
                 "crypto_scalarmult_ed25519_noclamp");
  return j == 0 ? high : add(high, low);
}

// [a]P + [b]B.
inline Bytes32 doubleMul(const Int& a, const Bytes32& point, const Int& b) {
  return add(mul(a, point), baseMul(b));
}

// The eight points of order dividing 8, [i]T for i = 0..7 and T of order 8:
// T = [l]Q for the first y = 2, 3, ... whose point Q has a torsion part of
// order 8.
inline const std::vector<Bytes32>& torsion() {
  static const std::vector<Bytes32> points = [] {
    for (unsigned y = 2;; ++y) {
      const auto q = decode(toLE<32>(Int(y)));
      if (!q) continue;
      const Bytes32 t = mul(l(), encode(*q));
      if (mul(Int(4), t) == identityEncoding()) continue;
      std::vector<Bytes32> out{identityEncoding()};
      for (int i = 1; i < 8; ++i) out.push_back(add(out.back(), t));
      return out;
    }
  }();
  return points;
}

// --- SHA-512, through libsodium --------------------------------------------------

inline Bytes64 sha512(std::initializer_list<std::span<const std::uint8_t>> parts) {
  ensureSodium();
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  for (auto part : parts) crypto_hash_sha512_update(&state, part.data(), part.size());
  Bytes64 out;
  crypto_hash_sha512_final(&state, out.data());
  return out;
}

inline Int hashModL(std::initializer_list<std::span<const std::uint8_t>> parts) {
  return modL(fromLE(sha512(parts)));
}

// --- the scheme -------------------------------------------------------------------

inline Bytes32 clamp(std::span<const std::uint8_t, 32> key) {
  Bytes32 c;
  std::copy(key.begin(), key.end(), c.begin());
  c[0] &= 0xf8;
  c[31] = static_cast<std::uint8_t>((c[31] & 0x3f) | 0x40);
  return c;
}

// The X25519 public key (u of [clamp(key)] at u = 9), from libsodium.
inline Bytes32 x25519PublicKey(std::span<const std::uint8_t, 32> secretKey) {
  ensureSodium();
  Bytes32 secret, out;
  std::copy(secretKey.begin(), secretKey.end(), secret.begin());
  if (crypto_scalarmult_curve25519_base(out.data(), secret.data()) != 0)
    throw std::logic_error("oracle: crypto_scalarmult_curve25519_base refused");
  return out;
}

struct Signing {
  Bytes32 clamped;     // c
  Int k;               // c mod l
  Bytes32 publicKey;   // A = encode([k]B)
  Int r;               // nonce digest mod l
  Bytes32 commitment;  // R = encode([r]B)
  Int h;               // SHA-512(R || A || M) mod l
  Int s;               // (r + h k) mod l
  Bytes64 signature;   // R || s, the sign bit of A in bit 7 of byte 63
};

inline Signing signSteps(std::span<const std::uint8_t, 32> secretKey,
                         std::span<const std::uint8_t> message,
                         std::optional<std::span<const std::uint8_t, 64>> randomData) {
  Signing out;
  out.clamped = clamp(secretKey);
  out.k = modL(fromLE(out.clamped));
  out.publicKey = baseMul(out.k);
  if (randomData) {
    Bytes32 prefix;
    prefix.fill(0xff);
    prefix[0] = 0xfe;  // 2^256 - 2, little-endian
    out.r = hashModL({prefix, out.clamped, message, *randomData});
  } else {
    out.r = hashModL({out.clamped, message});
  }
  out.commitment = baseMul(out.r);
  out.h = hashModL({out.commitment, out.publicKey, message});
  out.s = modL(out.r + out.h * out.k);
  const Bytes32 s = toLE<32>(out.s);
  std::copy(out.commitment.begin(), out.commitment.end(), out.signature.begin());
  std::copy(s.begin(), s.end(), out.signature.begin() + 32);
  out.signature[63] |= out.publicKey[31] & 0x80;
  return out;
}

struct MappedKey {
  Bytes32 encoding;  // E', canonical
  Point point;
};

// u = K mod p with bit 255 dropped; none for u = p - 1; y = (u - 1)/(u + 1);
// A = decode(y with the sign bit b), none when that fails; E' = encode(A).
inline std::optional<MappedKey> mapToEdwards(std::span<const std::uint8_t, 32> key, bool signBit) {
  const Int u = modP(low255(key));
  if (u == p() - 1) return std::nullopt;
  Bytes32 e = toLE<32>(mulP(u - 1, invP(u + 1)));
  if (signBit) e[31] |= 0x80;
  const auto a = decode(e);
  if (!a) return std::nullopt;
  return MappedKey{encode(*a), *a};
}

enum class Outcome { Accepted, ScalarOutOfRange, EquationNotSatisfied };

struct Checked {
  Outcome outcome;
  Int k;                            // the challenge, when S is in range
  std::optional<Bytes32> equation;  // encode([S]B - [k]A), when S is in range
};

// Cofactorless: S < l over all 256 bits, then encode([S]B - [k]A) == R.
inline Checked checkSteps(const MappedKey& key, std::span<const std::uint8_t> message,
                          std::span<const std::uint8_t, 64> signature) {
  const auto rEnc = signature.first<32>();
  const Int s = fromLE(signature.last<32>());
  if (s >= l()) return {Outcome::ScalarOutOfRange, Int(0), std::nullopt};
  const Int k = hashModL({rEnc, key.encoding, message});
  const Bytes32 equation = sub(baseMul(s), mul(k, key.encoding));
  const bool same = std::equal(equation.begin(), equation.end(), rEnc.begin());
  return {same ? Outcome::Accepted : Outcome::EquationNotSatisfied, k, equation};
}

inline bool verify(std::span<const std::uint8_t, 32> publicKey,
                   std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t, 64> signature) {
  const auto key = mapToEdwards(publicKey, (signature[63] & 0x80) != 0);
  if (!key) return false;
  Bytes64 unsignedSignature;
  std::copy(signature.begin(), signature.end(), unsignedSignature.begin());
  unsignedSignature[63] &= 0x7f;
  return checkSteps(*key, message, unsignedSignature).outcome == Outcome::Accepted;
}

}  // namespace oracle
