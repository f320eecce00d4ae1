// [s]B for a secret s on the four-lane points, with the signed radix-16
// digits and the row layout of the portable code. Constant time.
#include <cstdint>

#include "common/wipe.hpp"
#include "x86_64/avx2/point_x4.hpp"
#include "x86_64/avx2/tables_x4.hpp"
#include "edwards25519/backends.hpp"
#include "edwards25519/recoding.hpp"

namespace c25519::edwards::avx2 {
namespace {

// digit * 256^position * B for a digit in [-8, 8]. Reads all eight entries
// of the row whole and keeps one by masks; negates by a mask. Constant time.
C25519_AVX2_INLINE CachedX4 select(int position, std::int8_t digit) noexcept {
  const auto negative = static_cast<std::uint32_t>(static_cast<std::uint8_t>(digit) >> 7);
  const auto magnitude =
      static_cast<std::uint32_t>(digit - ((-static_cast<int>(negative) & digit) * 2));
  const __m256i wanted = _mm256_set1_epi32(static_cast<int>(magnitude));
  CachedX4 t = cachedIdentityX4();
  const auto& row = tables::radix16[position];
  for (int j = 0; j < 8; ++j) {
    const __m256i hit = _mm256_cmpeq_epi32(wanted, _mm256_set1_epi32(j + 1));
    const FieldX4 entry = load(row[j].w);
    for (int i = 0; i < 5; ++i) t.f.v[i] = _mm256_blendv_epi8(t.f.v[i], entry.v[i], hit);
  }
  const CachedX4 minusT = negated(t);
  const __m256i flip = _mm256_set1_epi32(-static_cast<int>(negative));
  for (int i = 0; i < 5; ++i) t.f.v[i] = _mm256_blendv_epi8(t.f.v[i], minusT.f.v[i], flip);
  return t;
}

// [s]B = 16 * (sum over odd i of e[i] 256^((i-1)/2) B) + sum over even i of
// e[i] 256^(i/2) B, every addend from one row of the table. Constant time.
C25519_AVX2 ExtendedPoint mulBaseX4(const Bytes32& s) noexcept {
  auto e = recoding::signedRadix16(s);
  ExtendedX4 h = identityX4();
  for (int i = 1; i < 64; i += 2) h = added(h, select(i / 2, e[i]));
  h = doubled(doubled(doubled(doubled(h))));
  for (int i = 0; i < 64; i += 2) h = added(h, select(i / 2, e[i]));
  wipe(e);
  return toPoint(h);
}

}  // namespace

// A plain function, so that its declaration and definition agree; the AVX2
// code sits behind it. Constant time.
ExtendedPoint mulBase(const Bytes32& s) noexcept { return mulBaseX4(s); }

}  // namespace c25519::edwards::avx2
