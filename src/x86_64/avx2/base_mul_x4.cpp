// [s]B for a secret s on the four-lane points, through the fixed-base loop
// of edwards25519/fixed_base.hpp with signed radix-32 digits: 52 additions
// and five doublings, against 64 and four in radix 16. A row scan reads
// sixteen entries in place of eight, which on these lanes costs less than
// the twelve additions it saves. Constant time.
#include <cstddef>
#include <cstdint>

#include "common/constant_time.hpp"
#include "edwards25519/fixed_base.hpp"
#include "edwards25519/recoding.hpp"
#include "x86_64/avx2/entries.hpp"
#include "x86_64/avx2/point_x4.hpp"
#include "x86_64/avx2/tables_x4.hpp"

namespace c25519::edwards::avx2 {
namespace {

// digit * 1024^row B for a digit in [-16, 16]. Reads all sixteen entries of
// the row whole and keeps one by masks; negates by a mask. Constant time.
C25519_AVX2_INLINE CachedX4 select(std::size_t row, recoding::SplitDigit digit) noexcept {
  const __m256i wanted = _mm256_set1_epi32(static_cast<int>(digit.magnitude));
  CachedX4 t = cachedIdentityX4();
  const auto& entries = tables::radix32[row];
  for (std::size_t j = 0; j < entries.size(); ++j) {
    const __m256i hit = _mm256_cmpeq_epi32(wanted, _mm256_set1_epi32(static_cast<int>(j + 1)));
    const FieldX4 entry = load(entries[j].w);
    for (int i = 0; i < 5; ++i) t.f.v[i] = _mm256_blendv_epi8(t.f.v[i], entry.v[i], hit);
  }
  const CachedX4 minusT = negated(t);
  const __m256i flip = _mm256_set1_epi32(static_cast<int>(ct::mask(digit.negative)));
  for (int i = 0; i < 5; ++i) t.f.v[i] = _mm256_blendv_epi8(t.f.v[i], minusT.f.v[i], flip);
  return t;
}

// The fixed-base policy on the four lanes. Constant time.
struct FixedBaseOps {
  using Radix = recoding::Radix32;
  using Point = ExtendedX4;
  C25519_AVX2 static Point identity() noexcept { return identityX4(); }
  C25519_AVX2 static Point addRowEntry(const Point& h, std::size_t row,
                                       recoding::SplitDigit digit) noexcept {
    return added(h, select(row, digit));
  }
  C25519_AVX2 static Point timesRadix(const Point& h) noexcept {
    return doubled(doubled(doubled(doubled(doubled(h)))));
  }
  C25519_AVX2 static ExtendedPoint toPoint(const Point& h) noexcept { return avx2::toPoint(h); }
};

// Constant time.
C25519_AVX2 ExtendedPoint mulBaseX4(const Bytes32& s) noexcept {
  return fixedbase::mulBase<FixedBaseOps>(s);
}

}  // namespace

// Plain functions, so that their declarations and definitions agree; the
// AVX2 code sits behind them. Constant time.
ExtendedPoint mulBase(const Bytes32& s) noexcept { return mulBaseX4(s); }

// Two fixed-base multiplications, for now one after the other.
std::array<ExtendedPoint, 2> mulBasePair(const Bytes32& k, const Bytes32& r) noexcept {
  return {mulBaseX4(k), mulBaseX4(r)};
}

}  // namespace c25519::edwards::avx2
