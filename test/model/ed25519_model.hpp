// A slow reference model of the signature scheme, written for clarity, not
// for speed, from RFC 7748, RFC 8032 and the scheme's own rules:
//
//   * integers modulo p = 2^255 - 19 and modulo l as plain BigInts;
//   * edwards25519 points in affine coordinates and the affine (complete)
//     twisted Edwards addition law; scalar multiplication by plain
//     double-and-add from the top bit runs the same law over a common
//     denominator (x = X/Z, y = Y/Z) so that only the result is divided out;
//     [n]B adds up the powers [2^i]B;
//   * the X25519 Montgomery ladder of RFC 7748, section 5;
//   * decoding with the Montgomery-key entry's rules (y taken mod p without a
//     range test, x = 0 with the sign bit set accepted as x = 0), the square
//     root found as in RFC 8032, section 5.1.3;
//   * signing, the key map, and the cofactorless check with strict S < l and
//     R compared byte for byte after encoding [S]B - [k]A.
//
// SHA-512 comes from the product's own src/sha512, which is checked on its
// own against the FIPS 180-4 vectors; the model always hashes one joined
// buffer in a single call, so the product's piecewise streaming is still
// compared against a one-shot digest.
//
// Nothing here is constant time, and nothing here is meant to be.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "model/bigint.hpp"
#include "sha512/sha512.hpp"

namespace model::ed25519 {

using Bytes = std::vector<std::uint8_t>;

// --- integers modulo p and modulo l ------------------------------------------

inline const BigInt& p() {
  static const BigInt value = (BigInt(1) << 255) - BigInt(19);
  return value;
}

inline const BigInt& l() {
  static const BigInt value =
      (BigInt(1) << 252) + BigInt::fromHex("14def9dea2f79cd65812631a5cf5d3ed");
  return value;
}

// x mod p. Since 2^255 = p + 19, the bits of x from 2^255 up may be folded
// back in times 19; that keeps the reduction of a 510-bit product cheap.
inline BigInt modP(BigInt x) {
  static const BigInt nineteen(19);
  while (x.bitLength() > 255) {
    const BigInt high = x >> 255;
    for (std::size_t i = x.bitLength(); i-- > 255;) x.setBit(i, false);
    x += high * nineteen;
  }
  if (x >= p()) x -= p();
  return x;
}

inline BigInt addP(const BigInt& a, const BigInt& b) { return modP(a + b); }
inline BigInt subP(const BigInt& a, const BigInt& b) {
  const BigInt x = modP(a), y = modP(b);
  return x >= y ? x - y : x + p() - y;
}
inline BigInt negP(const BigInt& a) { return subP(BigInt(0), a); }
inline BigInt mulP(const BigInt& a, const BigInt& b) { return modP(a * b); }

inline BigInt powP(const BigInt& base, const BigInt& exponent) {
  BigInt out(1);
  const BigInt b = modP(base);
  for (std::size_t i = exponent.bitLength(); i-- > 0;) {
    out = mulP(out, out);
    if (exponent.bit(i)) out = mulP(out, b);
  }
  return out;
}

// 1/a by Fermat, a^(p-2); 0 maps to 0.
inline BigInt invP(const BigInt& a) { return powP(a, p() - BigInt(2)); }

inline BigInt modL(const BigInt& x) { return x % l(); }

inline BigInt fromLE(std::span<const std::uint8_t> bytes) { return BigInt::fromBytesLE(bytes); }

inline Bytes toLE32(const BigInt& x) { return x.toBytesLE(32); }

// d = -121665/121666 and sqrt(-1) = 2^((p-1)/4).
inline const BigInt& curveD() {
  static const BigInt value = mulP(negP(BigInt(121665)), invP(BigInt(121666)));
  return value;
}

inline const BigInt& sqrtMinusOne() {
  static const BigInt value = powP(BigInt(2), (p() - BigInt(1)) >> 2);
  return value;
}

// Euler's criterion: whether a is a square mod p (0 counts as one).
inline bool isSquareP(const BigInt& a) {
  const BigInt e = powP(a, (p() - BigInt(1)) >> 1);
  return e.isZero() || e == BigInt(1);
}

// --- edwards25519, -x^2 + y^2 = 1 + d x^2 y^2 ------------------------------------

struct Point {
  BigInt x, y;  // affine, both below p
  friend bool operator==(const Point&, const Point&) = default;
};

inline Point neutral() { return {BigInt(0), BigInt(1)}; }
inline Point negate(const Point& q) { return {negP(q.x), q.y}; }

inline bool onCurve(const Point& q) {
  const BigInt xx = mulP(q.x, q.x), yy = mulP(q.y, q.y);
  return subP(yy, xx) == addP(BigInt(1), mulP(curveD(), mulP(xx, yy)));
}

// The affine addition law with a = -1:
//   x3 = (x1 y2 + y1 x2) / (1 + d x1 x2 y1 y2)
//   y3 = (y1 y2 + x1 x2) / (1 - d x1 x2 y1 y2)
// It is complete on edwards25519 (d is not a square, so neither denominator
// vanishes), and so it also doubles.
inline Point add(const Point& a, const Point& b) {
  const BigInt t = mulP(curveD(), mulP(mulP(a.x, b.x), mulP(a.y, b.y)));
  return {mulP(addP(mulP(a.x, b.y), mulP(a.y, b.x)), invP(addP(BigInt(1), t))),
          mulP(addP(mulP(a.y, b.y), mulP(a.x, b.x)), invP(subP(BigInt(1), t)))};
}

// The same law on x = X/Z, y = Y/Z, to save the two inversions per addition.
// Multiplying numerators and denominators above by Z1^2 Z2^2 gives, with
// A = Z1 Z2 and E = d X1 X2 Y1 Y2,
//   x3 = A (X1 Y2 + Y1 X2) / (A^2 + E),  y3 = A (Y1 Y2 + X1 X2) / (A^2 - E),
// and over the common denominator (A^2 + E)(A^2 - E):
//   X3 = A (X1 Y2 + Y1 X2)(A^2 - E),  Y3 = A (Y1 Y2 + X1 X2)(A^2 + E),
//   Z3 = (A^2 + E)(A^2 - E).
struct Projective {
  BigInt X, Y, Z;
};

inline Projective projective(const Point& q) { return {q.x, q.y, BigInt(1)}; }

inline Point affine(const Projective& q) {
  const BigInt zInv = invP(q.Z);
  if (zInv.isZero()) throw std::logic_error("model: Z = 0");
  return {mulP(q.X, zInv), mulP(q.Y, zInv)};
}

inline Projective add(const Projective& a, const Projective& b) {
  const BigInt zz = mulP(a.Z, b.Z);
  const BigInt zz2 = mulP(zz, zz);
  const BigInt xx = mulP(a.X, b.X), yy = mulP(a.Y, b.Y);
  const BigInt e = mulP(curveD(), mulP(xx, yy));
  const BigInt plus = addP(zz2, e), minus = subP(zz2, e);
  return {mulP(mulP(zz, addP(mulP(a.X, b.Y), mulP(a.Y, b.X))), minus),
          mulP(mulP(zz, addP(yy, xx)), plus), mulP(plus, minus)};
}

// [n]Q by double-and-add, most significant bit first.
inline Projective scalarMul(const BigInt& n, const Projective& q) {
  Projective acc = projective(neutral());
  for (std::size_t i = n.bitLength(); i-- > 0;) {
    acc = add(acc, acc);
    if (n.bit(i)) acc = add(acc, q);
  }
  return acc;
}

inline Point scalarMul(const BigInt& n, const Point& q) {
  return affine(scalarMul(n, projective(q)));
}

// Canonical y, little-endian, with the low bit of x in bit 7 of byte 31.
inline Bytes encode(const Point& q) {
  Bytes out = toLE32(q.y);
  if (q.x.bit(0)) out[31] |= 0x80;
  return out;
}

// The point with this y (any integer, taken mod p) and the given sign of x,
// or none when (y^2 - 1)/(d y^2 + 1) is not a square. As in RFC 8032 the
// candidate root is u^((p+3)/8), fixed up by sqrt(-1) if it squares to -u.
// Unlike RFC 8032, x = 0 with the sign bit set is accepted and gives x = 0.
inline std::optional<Point> fromY(const BigInt& yIn, bool sign) {
  const BigInt y = modP(yIn);
  const BigInt yy = mulP(y, y);
  const BigInt u = mulP(subP(yy, BigInt(1)), invP(addP(mulP(curveD(), yy), BigInt(1))));
  BigInt x = powP(u, (p() + BigInt(3)) >> 3);
  if (mulP(x, x) != u) {
    if (mulP(x, x) != negP(u)) return std::nullopt;
    x = mulP(x, sqrtMinusOne());
  }
  if (x.bit(0)) x = negP(x);  // the even root
  if (sign) x = negP(x);
  return Point{x, y};
}

// Decoding with the Montgomery-key entry's rules: bit 255 is the sign, the
// other 255 bits are y with no test that y < p.
inline std::optional<Point> decode(std::span<const std::uint8_t, 32> e) {
  Bytes yBytes(e.begin(), e.end());
  yBytes[31] &= 0x7f;
  return fromY(fromLE(yBytes), (e[31] & 0x80) != 0);
}

// B: y = 4/5, x even.
inline const Point& basePoint() {
  static const Point value = *fromY(mulP(BigInt(4), invP(BigInt(5))), false);
  return value;
}

// [n]B for n < 2^256 as a sum of the powers [2^i]B, which are made once by
// doubling.
inline Projective baseMul(const BigInt& n) {
  static const std::vector<Projective> powers = [] {
    std::vector<Projective> out{projective(basePoint())};
    for (int i = 1; i < 256; ++i) out.push_back(projective(affine(add(out.back(), out.back()))));
    return out;
  }();
  if (n.bitLength() > 256) throw std::logic_error("model: base scalar too wide");
  Projective acc = projective(neutral());
  for (std::size_t i = 0; i < n.bitLength(); ++i)
    if (n.bit(i)) acc = add(acc, powers[i]);
  return acc;
}

// --- X25519 (RFC 7748, section 5) -------------------------------------------------

inline Bytes clamp(std::span<const std::uint8_t, 32> key) {
  Bytes c(key.begin(), key.end());
  c[0] &= 248;
  c[31] &= 127;
  c[31] |= 64;
  return c;
}

// The u-coordinate of [clamp(key)] at u, by the Montgomery ladder.
inline BigInt x25519(std::span<const std::uint8_t, 32> key, const BigInt& u) {
  const BigInt k = fromLE(clamp(key));
  const BigInt x1 = modP(u);
  BigInt x2(1), z2(0), x3 = x1, z3(1);
  bool swap = false;
  for (std::size_t t = 255; t-- > 0;) {
    const bool kt = k.bit(t);
    if (swap != kt) {
      std::swap(x2, x3);
      std::swap(z2, z3);
    }
    swap = kt;
    const BigInt a = addP(x2, z2), aa = mulP(a, a);
    const BigInt b = subP(x2, z2), bb = mulP(b, b);
    const BigInt e = subP(aa, bb);
    const BigInt c = addP(x3, z3), d = subP(x3, z3);
    const BigInt da = mulP(d, a), cb = mulP(c, b);
    x3 = mulP(addP(da, cb), addP(da, cb));
    z3 = mulP(x1, mulP(subP(da, cb), subP(da, cb)));
    x2 = mulP(aa, bb);
    z2 = mulP(e, addP(aa, mulP(BigInt(121665), e)));
  }
  if (swap) {
    std::swap(x2, x3);
    std::swap(z2, z3);
  }
  return mulP(x2, invP(z2));
}

// --- the scheme ---------------------------------------------------------------------

inline Bytes concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
  Bytes out;
  for (auto part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline BigInt hashModL(const Bytes& input) {
  const auto digest = c25519::sha512::hash(input);
  return modL(fromLE(digest));
}

// The signature of the scheme, written out step by step, with the values on
// the way.
struct Signing {
  Bytes clamped;     // c
  BigInt k;          // c mod l
  Bytes publicKey;   // A = encode([k]B)
  BigInt r;          // nonce digest mod l
  Bytes commitment;  // R = encode([r]B)
  BigInt h;          // SHA-512(R || A || M) mod l
  BigInt s;          // (r + h k) mod l
  Bytes signature;   // R || s, with the sign bit of A in bit 7 of byte 63
};

inline Signing signSteps(std::span<const std::uint8_t, 32> secretKey,
                         std::span<const std::uint8_t> message,
                         std::optional<std::span<const std::uint8_t, 64>> randomData) {
  Signing out;
  out.clamped = clamp(secretKey);
  out.k = modL(fromLE(out.clamped));
  out.publicKey = encode(affine(baseMul(out.k)));

  Bytes nonceInput;
  if (randomData) {
    Bytes prefix(32, 0xff);
    prefix[0] = 0xfe;  // 2^256 - 2, little-endian
    nonceInput = concat({prefix, out.clamped, message, *randomData});
  } else {
    nonceInput = concat({out.clamped, message});
  }
  out.r = hashModL(nonceInput);
  out.commitment = encode(affine(baseMul(out.r)));
  out.h = hashModL(concat({out.commitment, out.publicKey, message}));
  out.s = modL(out.r + out.h * out.k);

  out.signature = concat({out.commitment, toLE32(out.s)});
  out.signature[63] |= out.publicKey[31] & 0x80;
  return out;
}

inline Bytes sign(std::span<const std::uint8_t, 32> secretKey,
                  std::span<const std::uint8_t> message,
                  std::optional<std::span<const std::uint8_t, 64>> randomData) {
  return signSteps(secretKey, message, randomData).signature;
}

struct MappedKey {
  Bytes encoding;  // E', canonical
  Point point;
};

// u = K mod p with bit 255 dropped; y = (u - 1)/(u + 1); E = y with the sign
// bit b; A = decode(E); E' = encode(A). None for u = p - 1 or when E does not
// decode.
inline std::optional<MappedKey> mapToEdwards(std::span<const std::uint8_t, 32> key, bool signBit) {
  Bytes k(key.begin(), key.end());
  k[31] &= 0x7f;
  const BigInt u = modP(fromLE(k));
  if (u == p() - BigInt(1)) return std::nullopt;
  const BigInt y = mulP(subP(u, BigInt(1)), invP(addP(u, BigInt(1))));
  Bytes e = toLE32(y);
  if (signBit) e[31] |= 0x80;
  const auto a = decode(std::span<const std::uint8_t, 32>(e.data(), 32));
  if (!a) return std::nullopt;
  return MappedKey{encode(*a), *a};
}

enum class Outcome { Accepted, ScalarOutOfRange, EquationNotSatisfied };

struct Checked {
  Outcome outcome;
  BigInt k;                       // the challenge, when S is in range
  std::optional<Point> equation;  // [S]B - [k]A, when S is in range
};

// Cofactorless: S < l, and encode([S]B - [k]A) equals R byte for byte.
inline Checked checkSteps(const MappedKey& key, std::span<const std::uint8_t> message,
                          std::span<const std::uint8_t, 64> signature) {
  const auto rEnc = signature.first<32>();
  const BigInt s = fromLE(signature.last<32>());
  if (s >= l()) return {Outcome::ScalarOutOfRange, BigInt(0), std::nullopt};
  const BigInt k = hashModL(concat({rEnc, key.encoding, message}));
  const Point expected = affine(add(baseMul(s), scalarMul(k, projective(negate(key.point)))));
  const Bytes expectedEnc = encode(expected);
  const bool same = std::equal(expectedEnc.begin(), expectedEnc.end(), rEnc.begin());
  return {same ? Outcome::Accepted : Outcome::EquationNotSatisfied, k, expected};
}

inline Outcome check(const MappedKey& key, std::span<const std::uint8_t> message,
                     std::span<const std::uint8_t, 64> signature) {
  return checkSteps(key, message, signature).outcome;
}

inline bool verify(std::span<const std::uint8_t, 32> publicKey,
                   std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t, 64> signature) {
  const bool signBit = (signature[63] & 0x80) != 0;
  const auto key = mapToEdwards(publicKey, signBit);
  if (!key) return false;
  std::array<std::uint8_t, 64> unsignedSignature;
  std::copy(signature.begin(), signature.end(), unsignedSignature.begin());
  unsignedSignature[63] &= 0x7f;
  return check(*key, message, unsignedSignature) == Outcome::Accepted;
}

// The X25519 public key of a secret key: the ladder at u = 9.
inline Bytes publicKey(std::span<const std::uint8_t, 32> secretKey) {
  return toLE32(x25519(secretKey, BigInt(9)));
}

}  // namespace model::ed25519
