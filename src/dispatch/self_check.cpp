// The self-check of a backend profile at its first selection: each entry
// point on inputs of the kind that signing and verification give it, and
// every entry of the base-point tables, against what the portable code
// gives. docs/design.md has the reasoning behind the numbers of inputs.
//
// The inputs are public: scalars from a fixed generator and the points that
// the portable code makes from them. The answers of the multiplications are
// held against the portable profile's in sums, by the group law: the sum of
// the profile's [s_i]B must be the portable [sum of s_i mod l]B, and with
// P = [t]B and Q = [u]B, [a]P + [b]B = [a t + b]B and [b0]B + [b1][2^128]B
// + [a]P + [r]Q = [b0 + 2^128 b1 + a t + r u]B. So one portable fixed-base
// multiplication checks a whole series, and the series can be long enough
// to see rare faults. The sums are made with the portable addition, which
// reads X, Y, Z and T of each answer: a wrong T, which an encoding would not
// show, counts as well. A wrong answer is a point (or no point at all) that
// differs from the right one by a value the other answers do not cancel;
// the first answers of each series are held one by one as well, since a
// point of small order added to an even number of summed answers would.
//
// Variable time: public data only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "dispatch/profiles.hpp"
#include "edwards25519/point.hpp"
#include "edwards25519/table_entries.hpp"
#include "scalar25519/scalar.hpp"

namespace c25519::dispatch {
namespace {

using edwards::AffineNielsPoint;
using edwards::BaseTable;
using scalar::Scalar;

// The numbers of calls. Each multiplication entry makes at least 2^17
// field products in the check, counted in lanes (a product of four lanes is
// four), on every backend: on the IFMA lanes mulBase makes 544 a call, the
// pair 1,088, [a]P + [b]B about 2,680, the four-scalar product about 3,270;
// on the AVX2 lanes 456, 912, about 2,660 and 1,740; the serial fields
// about 540, 1,080, 2,400 and 1,600. The serial field code of the decoding
// and the key map makes about 2^17 products in all (an exponentiation is
// about 265). docs/design.md has what these numbers give.
constexpr std::size_t mulBaseCalls = 296;
constexpr std::size_t pairCalls = 148;
constexpr std::size_t doubleScalarCalls = 56;
constexpr std::size_t quadScalarCalls = 92;
constexpr std::size_t serialPoints = 160;  // decoded and mapped; with each other, half of them
constexpr std::size_t encodedPoints = 32;
// Points [t]B with t known, made by the portable profile: inputs of the
// first products and of the multi-scalar ones.
constexpr std::size_t referencePoints = 8;

// SplitMix64 from a fixed seed: the inputs are constants.
class Generator {
 public:
  std::uint64_t next() noexcept {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }
  // `count` random bytes, the rest zero.
  Bytes32 bytes(std::size_t count = 32) noexcept {
    Bytes32 out{};
    for (std::size_t i = 0; i < count; i += 8) {
      const std::uint64_t word = next();
      for (std::size_t k = 0; k < 8 && i + k < count; ++k)
        out[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    return out;
  }
  // Uniform below l, as the scalars of signing and of the signature check.
  Scalar belowOrder() noexcept { return scalar::reduce(bytes()); }
  // The scalars of the fixed-base products: below l, or one in eight of 255
  // bits with the low three clear (a clamped key, the largest that mulBase
  // takes).
  Bytes32 fixedBaseScalar(std::size_t i) noexcept {
    if (i % 8 != 7) return belowOrder().bytes;
    Bytes32 s = bytes();
    s[0] &= 0xf8;
    s[31] = static_cast<std::uint8_t>((s[31] & 0x7f) | 0x40);
    return s;
  }

 private:
  std::uint64_t state_ = 0x5e1fc4ec25519;
};

// --- the group law on portable points ------------------------------------------

ExtendedPoint plus(const ExtendedPoint& p, const ExtendedPoint& q) noexcept {
  return edwards::toExtended(p + edwards::toCached(q));
}

// 2^n P, by n doublings.
ExtendedPoint timesTwoToThe(const ExtendedPoint& p, std::size_t n) noexcept {
  if (n == 0) return p;
  edwards::ProjectivePoint r = edwards::toProjective(p);
  for (std::size_t i = 0; i + 1 < n; ++i) r = edwards::toProjective(edwards::doubled(r));
  return edwards::toExtended(edwards::doubled(r));
}

// A profile's point with its limbs carried, whatever they came out as.
ExtendedPoint carried(const ExtendedPoint& p) noexcept {
  return {field::carry(p.X), field::carry(p.Y), field::carry(p.Z), field::carry(p.T)};
}

// Whether the profile's point p is the reference point q: Z not zero, and
// the same x = X/Z, y = Y/Z and x y = T/Z.
bool samePoint(const ExtendedPoint& profilePoint, const ExtendedPoint& q) noexcept {
  const ExtendedPoint p = carried(profilePoint);
  using field::equal;
  using field::mul;
  return !field::isZero(p.Z) && equal(mul(p.X, q.Z), mul(q.X, p.Z)) &&
         equal(mul(p.Y, q.Z), mul(q.Y, p.Z)) && equal(mul(p.T, q.Z), mul(q.T, p.Z));
}

bool samePoint(const std::optional<ExtendedPoint>& p,
               const std::optional<ExtendedPoint>& q) noexcept {
  return p.has_value() == q.has_value() && (!p || samePoint(*p, *q));
}

bool sameImage(const std::optional<edwards::EncodedPoint<FieldElement>>& image,
               const std::optional<edwards::EncodedPoint<FieldElement>>& expected) noexcept {
  return image.has_value() == expected.has_value() &&
         (!image ||
          (image->encoding == expected->encoding && samePoint(image->point, expected->point)));
}

// A series of a profile's answers, each of which must be [s]B for its
// scalar s: the first `anchors` held one by one against the portable
// profile's [s]B, the rest summed and the sum held against [sum of s]B.
// (An answer off by a point of small order in an even number of the summed
// calls would cancel; the anchors see such a fault where it bites them.)
class Series {
 public:
  explicit Series(std::size_t anchors) noexcept : anchors_(anchors) {}
  void add(const ExtendedPoint& answer, const Scalar& s) noexcept {
    if (anchors_ > 0) {
      --anchors_;
      right_ = samePoint(answer, portableProfile().mulBase(s.bytes)) && right_;
      return;
    }
    sum_ = plus(sum_, carried(answer));
    scalar_ = scalar::add(scalar_, s);
  }
  bool isRight() const noexcept {
    return right_ && samePoint(sum_, portableProfile().mulBase(scalar_.bytes));
  }

 private:
  std::size_t anchors_;
  bool right_ = true;
  ExtendedPoint sum_ = edwards::identity();
  Scalar scalar_{};
};

// The multi-scalar calls held one by one.
constexpr std::size_t multiScalarAnchors = 4;

// The portable profile's points [t_i]B for scalars t_i, and the canonical
// encodings of those points.
struct ReferencePoints {
  std::array<Bytes32, referencePoints> scalars;
  std::array<Scalar, referencePoints> reduced, negated;  // t mod l and -t mod l
  std::array<ExtendedPoint, referencePoints> points;
  std::array<Bytes32, referencePoints> encodings;
};

ReferencePoints referencePointsFrom(Generator& in) noexcept {
  const Profile& portable = portableProfile();
  Scalar minusOne;
  minusOne.bytes = scalar::orderBytes;
  minusOne.bytes[0] -= 1;
  ReferencePoints ref;
  for (std::size_t i = 0; i < referencePoints; ++i) {
    ref.scalars[i] = in.fixedBaseScalar(i);
    ref.reduced[i] = scalar::reduce(ref.scalars[i]);
    ref.negated[i] = scalar::mul(ref.reduced[i], minusOne);
    ref.points[i] = portable.mulBase(ref.scalars[i]);
  }
  for (std::size_t i = 0; i < referencePoints; i += 2) {
    const auto both = portable.encodeBoth(ref.points[i], ref.points[i + 1]);
    ref.encodings[i] = both[0];
    ref.encodings[i + 1] = both[1];
  }
  return ref;
}

// --- the multiplications ----------------------------------------------------------

// mulBase and mulBasePair: first on the reference scalars, each answer held
// against its point, then on a series of scalars from the generator, held
// against the portable profile in sums. The answers on the reference
// scalars go on to the encodings (the reference point where an answer is
// wrong, so that a wrong product does not count against them).
struct FixedBaseAnswers {
  std::array<ExtendedPoint, referencePoints> single, pair;
};

FixedBaseAnswers checkFixedBase(const Profile& profile, const ReferencePoints& ref, Generator& in,
                                SelfCheck& result) noexcept {
  const Profile& portable = portableProfile();
  FixedBaseAnswers out{ref.points, ref.points};
  if (profile.mulBase != portable.mulBase) {
    bool right = true;
    for (std::size_t i = 0; i < referencePoints; ++i) {
      const ExtendedPoint product = profile.mulBase(ref.scalars[i]);
      if (samePoint(product, ref.points[i]))
        out.single[i] = product;
      else
        right = false;
    }
    Series series(0);
    for (std::size_t i = referencePoints; i < mulBaseCalls; ++i) {
      const Bytes32 s = in.fixedBaseScalar(i);
      series.add(profile.mulBase(s), scalar::reduce(s));
    }
    if (!right || !series.isRight()) result.fail(Part::mulBase);
  }
  if (profile.mulBasePair != portable.mulBasePair) {
    bool right = true;
    for (std::size_t i = 0; i < referencePoints; i += 2) {
      const auto [k, r] = profile.mulBasePair(ref.scalars[i], ref.scalars[i + 1]);
      if (samePoint(k, ref.points[i]) && samePoint(r, ref.points[i + 1])) {
        out.pair[i] = k;
        out.pair[i + 1] = r;
      } else {
        right = false;
      }
    }
    // The two halves in sums of their own, so that answers swapped between
    // them count.
    Series first(0), second(0);
    for (std::size_t i = referencePoints / 2; i < pairCalls; ++i) {
      const Bytes32 k = in.fixedBaseScalar(2 * i), r = in.fixedBaseScalar(2 * i + 1);
      const auto [kB, rB] = profile.mulBasePair(k, r);
      first.add(kB, scalar::reduce(k));
      second.add(rB, scalar::reduce(r));
    }
    if (!right || !first.isRight() || !second.isRight()) result.fail(Part::mulBasePair);
  }
  return out;
}

// [a]P + [b]B, and the four-scalar product, on the reference points and
// their negatives (verification multiplies -A and -R), with scalars of the
// sizes that verification gives: a and b below l for the first; b0, b1,
// |mu| and delta of 128 bits, delta odd, for the second.
void checkMultiScalar(const Profile& profile, const ReferencePoints& ref, Generator& in,
                      SelfCheck& result) noexcept {
  const Profile& portable = portableProfile();
  if (profile.doubleMulVartime != portable.doubleMulVartime) {
    Series series(multiScalarAnchors);
    for (std::size_t i = 0; i < doubleScalarCalls; ++i) {
      const Scalar a = in.belowOrder(), b = in.belowOrder();
      const std::size_t j = i % referencePoints;
      const bool negative = i % 2 == 1;
      const ExtendedPoint p = negative ? edwards::negate(ref.points[j]) : ref.points[j];
      const Scalar t = negative ? ref.negated[j] : ref.reduced[j];
      series.add(profile.doubleMulVartime(a.bytes, p, b.bytes), scalar::add(scalar::mul(a, t), b));
    }
    if (!series.isRight()) result.fail(Part::doubleMulVartime);
  }
  if (profile.quadMulVartime != portable.quadMulVartime) {
    Scalar twoTo128;
    twoTo128.bytes[16] = 1;
    Series series(multiScalarAnchors);
    for (std::size_t i = 0; i < quadScalarCalls; ++i) {
      edwards::QuadScalars s{in.bytes(16), in.bytes(16), in.bytes(16), in.bytes(16)};
      s.r[0] |= 1;
      const std::size_t j = i % referencePoints,
                        k = (i + 1 + i / referencePoints) % referencePoints;
      const bool negative = i % 4 != 3;
      const ExtendedPoint q = negative ? edwards::negate(ref.points[k]) : ref.points[k];
      const Scalar u = negative ? ref.negated[k] : ref.reduced[k];
      const Scalar x = scalar::add(
          scalar::add(Scalar{s.b0}, scalar::mul(twoTo128, Scalar{s.b1})),
          scalar::add(scalar::mul(Scalar{s.a}, ref.reduced[j]), scalar::mul(Scalar{s.r}, u)));
      series.add(profile.quadMulVartime(s, ref.points[j], q), x);
    }
    if (!series.isRight()) result.fail(Part::quadMulVartime);
  }
}

// --- the serial entries -------------------------------------------------------------

// Points P_k = P_0 + k D for two reference points P_0 and D, with their
// canonical encodings and the Montgomery u = (1 + y)/(1 - y) of each, made
// a block at a time with one inversion (Montgomery's trick) for the block's
// Z and Z - Y.
constexpr std::size_t block = 16;
struct PointBlock {
  std::array<ExtendedPoint, block> points;
  std::array<Bytes32, block> encodings, keys;
};

PointBlock nextBlock(ExtendedPoint& p, const ExtendedPoint& step) noexcept {
  PointBlock out;
  std::array<FieldElement, 2 * block> values, prefix;
  for (std::size_t k = 0; k < block; ++k) {
    out.points[k] = p;
    values[2 * k] = p.Z;
    values[2 * k + 1] = field::sub(p.Z, p.Y);
    p = plus(p, step);
  }
  prefix[0] = values[0];
  for (std::size_t k = 1; k < values.size(); ++k) prefix[k] = field::mul(prefix[k - 1], values[k]);
  FieldElement inverse = field::invertVartime(prefix.back());
  std::array<FieldElement, 2 * block> inverses;
  for (std::size_t k = values.size(); k-- > 1;) {
    inverses[k] = field::mul(inverse, prefix[k - 1]);
    inverse = field::mul(inverse, values[k]);
  }
  inverses[0] = inverse;
  for (std::size_t k = 0; k < block; ++k) {
    const ExtendedPoint& q = out.points[k];
    const FieldElement x = field::mul(q.X, inverses[2 * k]);
    out.encodings[k] = field::toBytes(field::mul(q.Y, inverses[2 * k]));
    out.encodings[k][31] |= static_cast<std::uint8_t>(field::isNegative(x) << 7);
    out.keys[k] = field::toBytes(field::mul(field::add(q.Z, q.Y), inverses[2 * k + 1]));
  }
  return out;
}

// Fixed bytes for the branches of decoding and of the key map, answered by
// the portable profile. As encodings: y = 1 with the sign bit (x = 0,
// accepted), y = p (read as 0), y = p + 1 with bit 255 set (read as 1 with
// the sign bit), y = 2 (no point). As Montgomery u: 0 (the point of order
// 2), p - 1 (no image), p (read as 0), 2 (on the twist).
constexpr Bytes32 minusOne = {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                              0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                              0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
constexpr Bytes32 prime = {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                           0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                           0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
constexpr Bytes32 primePlusOneSigned = {
    0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr Bytes32 oneSigned = {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
constexpr Bytes32 two = {0x02};
constexpr std::array<Bytes32, 4> specialEncodings = {oneSigned, prime, primePlusOneSigned, two};
constexpr std::array<Bytes32, 4> specialKeys = {Bytes32{}, minusOne, prime, two};

// The encodings of the profile's own products on the reference scalars,
// then of the first series points.
void checkEncodings(const Profile& profile, const ReferencePoints& ref,
                    const FixedBaseAnswers& answers, const PointBlock& points,
                    SelfCheck& result) noexcept {
  const Profile& portable = portableProfile();
  const auto check = [&](const ExtendedPoint& p, const ExtendedPoint& q, const Bytes32& ep,
                         const Bytes32& eq) {
    if (profile.encode != portable.encode && profile.encode(p) != ep) result.fail(Part::encode);
    if (profile.encodeVartime != portable.encodeVartime && profile.encodeVartime(q) != eq)
      result.fail(Part::encodeVartime);
    if (profile.encodeBoth != portable.encodeBoth &&
        profile.encodeBoth(p, q) != std::array<Bytes32, 2>{ep, eq})
      result.fail(Part::encodeBoth);
  };
  for (std::size_t i = 0; i < referencePoints; i += 2) {
    check(answers.single[i], answers.single[i + 1], ref.encodings[i], ref.encodings[i + 1]);
    check(answers.pair[i], answers.pair[i + 1], ref.encodings[i], ref.encodings[i + 1]);
  }
  for (std::size_t k = 0; k + 1 < encodedPoints - 2 * referencePoints; k += 2)
    check(points.points[k], points.points[k + 1], points.encodings[k], points.encodings[k + 1]);
}

// Decoding, the key map and both together on one block of points: the
// decoded encoding must be the point; the image of its u, with either sign
// bit, the point or its negative, whichever has an x of that sign, and its
// encoding the point's with that sign bit; bit 255 of u set on every other
// one (it is ignored).
void checkSerialBlock(const Profile& profile, const PointBlock& b, std::size_t first,
                      SelfCheck& result) noexcept {
  const Profile& portable = portableProfile();
  for (std::size_t k = 0; k < block; ++k) {
    if (profile.decode != portable.decode &&
        !samePoint(profile.decode(b.encodings[k]), b.points[k]))
      result.fail(Part::decode);
    const std::size_t index = first + k;
    Bytes32 key = b.keys[k];
    if (index % 2 == 1) key[31] |= 0x80;
    const bool sign = (index / 2) % 2 == 1;
    edwards::EncodedPoint<FieldElement> image{b.encodings[k], b.points[k]};
    if (((b.encodings[k][31] >> 7) != 0) != sign) {
      image.encoding[31] ^= 0x80;
      image.point = edwards::negate(b.points[k]);
    }
    if (profile.fromMontgomery != portable.fromMontgomery &&
        !sameImage(profile.fromMontgomery(key, sign), image))
      result.fail(Part::fromMontgomery);
    if (profile.fromMontgomeryAndDecode != portable.fromMontgomeryAndDecode && k % 2 == 0) {
      const auto both = profile.fromMontgomeryAndDecode(key, sign, b.encodings[k + 1]);
      if (!sameImage(both.key, image) || !samePoint(both.commitment, b.points[k + 1]))
        result.fail(Part::fromMontgomeryAndDecode);
    }
  }
}

// The special bytes, each answer against the portable profile's.
void checkSpecialInputs(const Profile& profile, const PointBlock& b, SelfCheck& result) noexcept {
  const Profile& portable = portableProfile();
  for (std::size_t i = 0; i < specialEncodings.size(); ++i) {
    const Bytes32& s = specialEncodings[i];
    if (profile.decode != portable.decode && !samePoint(profile.decode(s), portable.decode(s)))
      result.fail(Part::decode);
    const Bytes32& key = specialKeys[i];
    const bool sign = i % 2 == 1;
    if (profile.fromMontgomery != portable.fromMontgomery &&
        !sameImage(profile.fromMontgomery(key, sign), portable.fromMontgomery(key, sign)))
      result.fail(Part::fromMontgomery);
  }
  if (profile.fromMontgomeryAndDecode == portable.fromMontgomeryAndDecode) return;
  // A key with no image beside a valid R and the other way round, the point
  // of order 2 beside x = 0, and a twist key beside R = (x, 0).
  const std::array<std::array<Bytes32, 2>, 4> cases = {
      {{minusOne, b.encodings[0]}, {b.keys[1], two}, {Bytes32{}, oneSigned}, {two, prime}}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [key, r] = cases[i];
    const bool sign = i % 2 == 1;
    const auto both = profile.fromMontgomeryAndDecode(key, sign, r);
    const auto expected = portable.fromMontgomeryAndDecode(key, sign, r);
    if (!sameImage(both.key, expected.key) || !samePoint(both.commitment, expected.commitment))
      result.fail(Part::fromMontgomeryAndDecode);
  }
}

void checkSerial(const Profile& profile, const ReferencePoints& ref,
                 const FixedBaseAnswers& answers, SelfCheck& result) noexcept {
  ExtendedPoint p = ref.points[0];
  PointBlock b = nextBlock(p, ref.points[1]);
  checkEncodings(profile, ref, answers, b, result);
  checkSpecialInputs(profile, b, result);
  const Profile& portable = portableProfile();
  if (profile.decode == portable.decode && profile.fromMontgomery == portable.fromMontgomery &&
      profile.fromMontgomeryAndDecode == portable.fromMontgomeryAndDecode)
    return;
  for (std::size_t first = 0; first < serialPoints; first += block) {
    if (first > 0) b = nextBlock(p, ref.points[1]);
    checkSerialBlock(profile, b, first, result);
  }
}

// --- the tables -------------------------------------------------------------------

// Whether a table entry is the affine Niels form (y + x, y - x, 2d x y) of p.
bool entryIs(const std::optional<AffineNielsPoint>& entry, const ExtendedPoint& p) noexcept {
  using field::equal;
  using field::mul;
  return entry && equal(mul(entry->yPlusX, p.Z), field::add(p.Y, p.X)) &&
         equal(mul(entry->yMinusX, p.Z), field::sub(p.Y, p.X)) &&
         equal(mul(entry->xy2d, p.Z), mul(p.T, field::d2));
}

// Whether two canonical entries are the same.
bool sameEntry(const std::optional<AffineNielsPoint>& entry,
               const std::optional<AffineNielsPoint>& expected) noexcept {
  return entry && expected && entry->yPlusX.v == expected->yPlusX.v &&
         entry->yMinusX.v == expected->yMinusX.v && entry->xy2d.v == expected->xy2d.v;
}

// Fixed-base rows that the portable code has no table of (the radix-32 rows
// of the AVX2 lanes), against the points that the portable group law gives,
// as the table generator computes them.
bool rowsFollowTheGroupLaw(const edwards::BaseTables& tables) noexcept {
  const edwards::FixedBaseShape& shape = tables.fixedBase;
  bool same = true;
  ExtendedPoint rowBase = edwards::basePoint();
  for (std::size_t i = 0; i < shape.rows; ++i) {
    ExtendedPoint multiple = rowBase;
    for (std::size_t j = 0; j < shape.perRow; ++j) {
      same = entryIs(tables.entry(BaseTable::fixedBase, shape.perRow * i + j), multiple) && same;
      multiple = plus(multiple, rowBase);
    }
    rowBase = timesTwoToThe(rowBase, shape.rowBits);
  }
  return same;
}

// Every entry of the profile's tables against the portable profile's entry
// for the same point, canonical form against canonical form; rows of
// another shape against the portable group law.
void checkTables(const Profile& profile, SelfCheck& result) noexcept {
  const edwards::BaseTables& tables = profile.tables;
  const edwards::BaseTables& reference = portableProfile().tables;
  if (tables.entry == reference.entry) return;
  const auto sameTable = [&](BaseTable table, std::size_t size) {
    bool same = true;
    for (std::size_t i = 0; i < size; ++i)
      same = sameEntry(tables.entry(table, i), reference.entry(table, i)) && same;
    return same;
  };
  const edwards::FixedBaseShape& shape = tables.fixedBase;
  const edwards::FixedBaseShape& portableShape = reference.fixedBase;
  const bool portableRows = shape.rows == portableShape.rows &&
                            shape.perRow == portableShape.perRow &&
                            shape.rowBits == portableShape.rowBits;
  if (portableRows ? !sameTable(BaseTable::fixedBase, shape.rows * shape.perRow)
                   : !rowsFollowTheGroupLaw(tables))
    result.fail(Part::fixedBaseTable);
  if (!sameTable(BaseTable::multiples, edwards::multiplesEntries))
    result.fail(Part::multiplesTable);
  if (!sameTable(BaseTable::multiplesHigh, edwards::multiplesEntries))
    result.fail(Part::multiplesHighTable);
}

}  // namespace

std::string_view partName(Part part) noexcept {
  constexpr std::array<std::string_view, partCount> names = {"mulBase",
                                                             "mulBasePair",
                                                             "doubleMulVartime",
                                                             "quadMulVartime",
                                                             "encode",
                                                             "encodeBoth",
                                                             "encodeVartime",
                                                             "decode",
                                                             "fromMontgomery",
                                                             "fromMontgomeryAndDecode",
                                                             "fixedBase table",
                                                             "multiples table",
                                                             "multiplesHigh table"};
  return names[static_cast<std::size_t>(part)];
}

SelfCheck selfCheck(const Profile& profile) noexcept {
  SelfCheck result;
  Generator in;
  const ReferencePoints ref = referencePointsFrom(in);
  const FixedBaseAnswers answers = checkFixedBase(profile, ref, in, result);
  checkMultiScalar(profile, ref, in, result);
  checkSerial(profile, ref, answers, result);
  checkTables(profile, result);
  return result;
}

}  // namespace c25519::dispatch
