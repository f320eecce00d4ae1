// Portable field backend: integers modulo p = 2^255 - 19 in five limbs of
// 51 bits, products through unsigned __int128.
//
// A FieldElement holds sum(v[i] * 2^(51 i)). Its value is only defined mod p:
// limbs may exceed 51 bits and the value may exceed p. Bounds, in bits per
// limb, that every function here relies on and keeps:
//   * mul, square, carry: outputs have limbs < 2^51 + 2^15 ("carried");
//     inputs may have limbs up to 2^54.
//   * add: no carry; inputs carried or add outputs of carried values.
//   * sub, negate: carry their result; the subtrahend may have limbs < 2^54.
// Every function in this file runs in constant time: no branch and no memory
// address depends on the values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace c25519::field {

struct FieldElement {
  std::array<std::uint64_t, 5> v{};
};

namespace fe51 {

using u128 = unsigned __int128;
inline constexpr std::uint64_t mask51 = (std::uint64_t{1} << 51) - 1;

// Propagates carries once around the limbs; the carry out of the top limb
// re-enters at the bottom multiplied by 19, since 2^255 = 19 (mod p).
constexpr FieldElement carry(FieldElement a) noexcept {
  auto& v = a.v;
  std::uint64_t c;
  // clang-format off
  c = v[0] >> 51; v[0] &= mask51; v[1] += c;
  c = v[1] >> 51; v[1] &= mask51; v[2] += c;
  c = v[2] >> 51; v[2] &= mask51; v[3] += c;
  c = v[3] >> 51; v[3] &= mask51; v[4] += c;
  c = v[4] >> 51; v[4] &= mask51; v[0] += c * 19;
  // clang-format on
  return a;
}

constexpr FieldElement add(const FieldElement& a, const FieldElement& b) noexcept {
  FieldElement r;
  for (std::size_t i = 0; i < 5; ++i) r.v[i] = a.v[i] + b.v[i];
  return r;
}

// a - b computed as (a + 16p) - b, which keeps every limb non-negative for
// subtrahends with limbs below 2^54.
constexpr FieldElement sub(const FieldElement& a, const FieldElement& b) noexcept {
  constexpr std::uint64_t low = 16 * ((std::uint64_t{1} << 51) - 19);
  constexpr std::uint64_t high = 16 * ((std::uint64_t{1} << 51) - 1);
  FieldElement r;
  r.v[0] = a.v[0] + low - b.v[0];
  for (std::size_t i = 1; i < 5; ++i) r.v[i] = a.v[i] + high - b.v[i];
  return carry(r);
}

constexpr FieldElement negate(const FieldElement& a) noexcept { return sub(FieldElement{}, a); }

// Reduces the five 128-bit column sums of a product to a carried element.
constexpr FieldElement reduceWide(u128 r0, u128 r1, u128 r2, u128 r3, u128 r4) noexcept {
  FieldElement h;
  r1 += static_cast<std::uint64_t>(r0 >> 51);
  h.v[0] = static_cast<std::uint64_t>(r0) & mask51;
  r2 += static_cast<std::uint64_t>(r1 >> 51);
  h.v[1] = static_cast<std::uint64_t>(r1) & mask51;
  r3 += static_cast<std::uint64_t>(r2 >> 51);
  h.v[2] = static_cast<std::uint64_t>(r2) & mask51;
  r4 += static_cast<std::uint64_t>(r3 >> 51);
  h.v[3] = static_cast<std::uint64_t>(r3) & mask51;
  std::uint64_t c = static_cast<std::uint64_t>(r4 >> 51);
  h.v[4] = static_cast<std::uint64_t>(r4) & mask51;
  h.v[0] += c * 19;
  h.v[1] += h.v[0] >> 51;
  h.v[0] &= mask51;
  return h;
}

constexpr FieldElement mul(const FieldElement& a, const FieldElement& b) noexcept {
  const auto& x = a.v;
  const auto& y = b.v;
  const std::uint64_t y1_19 = 19 * y[1], y2_19 = 19 * y[2], y3_19 = 19 * y[3], y4_19 = 19 * y[4];
  u128 r0 = u128(x[0]) * y[0] + u128(x[1]) * y4_19 + u128(x[2]) * y3_19 + u128(x[3]) * y2_19 +
            u128(x[4]) * y1_19;
  u128 r1 = u128(x[0]) * y[1] + u128(x[1]) * y[0] + u128(x[2]) * y4_19 + u128(x[3]) * y3_19 +
            u128(x[4]) * y2_19;
  u128 r2 = u128(x[0]) * y[2] + u128(x[1]) * y[1] + u128(x[2]) * y[0] + u128(x[3]) * y4_19 +
            u128(x[4]) * y3_19;
  u128 r3 = u128(x[0]) * y[3] + u128(x[1]) * y[2] + u128(x[2]) * y[1] + u128(x[3]) * y[0] +
            u128(x[4]) * y4_19;
  u128 r4 = u128(x[0]) * y[4] + u128(x[1]) * y[3] + u128(x[2]) * y[2] + u128(x[3]) * y[1] +
            u128(x[4]) * y[0];
  return reduceWide(r0, r1, r2, r3, r4);
}

constexpr FieldElement square(const FieldElement& a) noexcept {
  const auto& x = a.v;
  const std::uint64_t x0_2 = 2 * x[0], x1_2 = 2 * x[1];
  const std::uint64_t x3_19 = 19 * x[3], x4_19 = 19 * x[4];
  u128 r0 = u128(x[0]) * x[0] + u128(x1_2) * x4_19 + u128(2 * x[2]) * x3_19;
  u128 r1 = u128(x0_2) * x[1] + u128(2 * x[2]) * x4_19 + u128(x[3]) * x3_19;
  u128 r2 = u128(x0_2) * x[2] + u128(x[1]) * x[1] + u128(2 * x[3]) * x4_19;
  u128 r3 = u128(x0_2) * x[3] + u128(x1_2) * x[2] + u128(x[4]) * x4_19;
  u128 r4 = u128(x0_2) * x[4] + u128(x1_2) * x[3] + u128(x[2]) * x[2];
  return reduceWide(r0, r1, r2, r3, r4);
}

// The canonical value (below p) as 32 little-endian bytes.
constexpr std::array<std::uint8_t, 32> toBytes(const FieldElement& a) noexcept {
  FieldElement h = carry(carry(a));
  // Now h < 2^255 + 2^15 < 2p. q = 1 exactly when h >= p, i.e. h + 19 >= 2^255.
  std::uint64_t q = (h.v[0] + 19) >> 51;
  q = (h.v[1] + q) >> 51;
  q = (h.v[2] + q) >> 51;
  q = (h.v[3] + q) >> 51;
  q = (h.v[4] + q) >> 51;
  h.v[0] += 19 * q;
  // clang-format off
  h.v[1] += h.v[0] >> 51; h.v[0] &= mask51;
  h.v[2] += h.v[1] >> 51; h.v[1] &= mask51;
  h.v[3] += h.v[2] >> 51; h.v[2] &= mask51;
  h.v[4] += h.v[3] >> 51; h.v[3] &= mask51;
  // clang-format on
  h.v[4] &= mask51;  // drops the 2^255 that the +19q produced when h >= p
  const std::uint64_t w[4] = {h.v[0] | (h.v[1] << 51), (h.v[1] >> 13) | (h.v[2] << 38),
                              (h.v[2] >> 26) | (h.v[3] << 25), (h.v[3] >> 39) | (h.v[4] << 12)};
  std::array<std::uint8_t, 32> out{};
  for (std::size_t i = 0; i < 32; ++i)
    out[i] = static_cast<std::uint8_t>(w[i / 8] >> (8 * (i % 8)));
  return out;
}

// The integer of four little-endian 64-bit words with bit 255 ignored;
// values from p to 2^255 - 1 are taken as they are and stand for the value
// less p.
constexpr FieldElement fromWords(const std::array<std::uint64_t, 4>& w) noexcept {
  FieldElement h;
  h.v[0] = w[0] & mask51;
  h.v[1] = ((w[0] >> 51) | (w[1] << 13)) & mask51;
  h.v[2] = ((w[1] >> 38) | (w[2] << 26)) & mask51;
  h.v[3] = ((w[2] >> 25) | (w[3] << 39)) & mask51;
  h.v[4] = (w[3] >> 12) & mask51;
  return h;
}

// The little-endian integer of 32 bytes with bit 255 ignored, as fromWords.
constexpr FieldElement fromBytes(const std::array<std::uint8_t, 32>& s) noexcept {
  std::array<std::uint64_t, 4> w{};
  for (std::size_t i = 0; i < 32; ++i) w[i / 8] |= std::uint64_t{s[i]} << (8 * (i % 8));
  return fromWords(w);
}

// The value as four little-endian 64-bit words, not reduced: one carry pass
// brings the limbs below 2^51 + 2^15, so the value is below 2^256 and the
// shifted limbs add up without overflow.
constexpr std::array<std::uint64_t, 4> toWords(const FieldElement& a) noexcept {
  const FieldElement h = carry(a);
  std::array<std::uint64_t, 4> w{};
  u128 acc = u128(h.v[0]) + (u128(h.v[1]) << 51);
  w[0] = static_cast<std::uint64_t>(acc);
  acc = (acc >> 64) + (u128(h.v[2]) << 38);
  w[1] = static_cast<std::uint64_t>(acc);
  acc = (acc >> 64) + (u128(h.v[3]) << 25);
  w[2] = static_cast<std::uint64_t>(acc);
  acc = (acc >> 64) + (u128(h.v[4]) << 12);
  w[3] = static_cast<std::uint64_t>(acc);
  return w;
}

}  // namespace fe51
}  // namespace c25519::field
