#include "scheme/verify.hpp"

#include <algorithm>
#include <array>

#include "field25519/field.hpp"

namespace c25519::scheme {
namespace {

using field::FieldElement;

// The Montgomery u = -1 has no Edwards image; u = 0 maps to (0, -1), the
// point of order 2, for either sign.
constexpr edwards::Bytes32 minusOneEncoding = {
    0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};

// 1/sqrt(w) when w is a non-zero square, by r = w^3 (w^7)^((p-5)/8), which is
// 1/sqrt(w) up to a factor sqrt(-1). None when w is not a square.
std::optional<FieldElement> inverseSquareRoot(const FieldElement& w) noexcept {
  using namespace field;
  const FieldElement w3 = mul(square(w), w);
  const FieldElement w7 = mul(square(w3), w);
  FieldElement r = mul(w3, powP58(w7));
  const FieldElement check = mul(w, square(r));
  if (equal(check, one)) return r;
  if (equal(check, negate(one))) return mul(r, sqrtM1);
  return std::nullopt;
}

}  // namespace

// With D = u + 1, y = (u - 1)/D and x^2 = (y^2 - 1)/(d y^2 + 1) = a/b for
// a = -4u, b = d (u - 1)^2 + D^2. One inverse square root s = 1/sqrt(a b D^4)
// gives both x = a D^2 s and 1/D = a b D^3 s^2, so no separate inversion is
// needed. The point is the one that decoding the bytes of y with the sign bit
// would give: the even root, negated when the sign bit is set.
// Variable time: the key is public.
std::optional<EdwardsPublicKey> mapToEdwards(std::span<const std::uint8_t, 32> publicKey,
                                             bool signBit) noexcept {
  using namespace field;
  const FieldElement u = fromBytes(publicKey);
  const FieldElement denominator = add(u, one);
  if (isZero(denominator)) return std::nullopt;
  if (isZero(u)) {
    const auto point = edwards::decode(minusOneEncoding);
    return EdwardsPublicKey{minusOneEncoding, *point};
  }
  const FieldElement uMinus1 = sub(u, one);
  const FieldElement a = negate(add(add(u, u), add(u, u)));
  const FieldElement b = add(mul(d, square(uMinus1)), square(denominator));
  const FieldElement dd = square(denominator);
  const FieldElement ab = mul(a, b);
  const auto s = inverseSquareRoot(mul(ab, square(dd)));
  if (!s) return std::nullopt;  // u is on the quadratic twist

  FieldElement x = mul(mul(a, dd), *s);
  const FieldElement inverseD = mul(mul(ab, mul(dd, denominator)), square(*s));
  const FieldElement y = mul(uMinus1, inverseD);
  if (isNegative(x)) x = negate(x);
  if (signBit) x = negate(x);

  edwards::Bytes32 encoding = toBytes(y);
  encoding[31] |= static_cast<std::uint8_t>(isNegative(x) << 7);
  const FieldElement yReduced = fromBytes(encoding);  // bit 255 is ignored
  return EdwardsPublicKey{encoding, {carry(x), yReduced, one, mul(x, yReduced)}};
}

bool verifyMessage(std::span<const std::uint8_t, 32> publicKey,
                   std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t, 64> signature) noexcept {
  const bool signBit = (signature[63] & 0x80) != 0;
  const auto key = mapToEdwards(publicKey, signBit);
  if (!key) return false;
  std::array<std::uint8_t, 64> unsignedSignature;
  std::copy(signature.begin(), signature.end(), unsignedSignature.begin());
  unsignedSignature[63] &= 0x7f;
  return checkSignature(*key, message, unsignedSignature) == CheckOutcome::Accepted;
}

}  // namespace c25519::scheme
