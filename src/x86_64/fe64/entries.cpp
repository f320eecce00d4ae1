// The serial curve code instantiated for the 4 x 64-bit field. Only this
// file includes the field's inline assembly into curve code (see
// CMakeLists.txt for why).
#include "x86_64/fe64/entries.hpp"

#include "edwards25519/fixed_base.hpp"
#include "edwards25519/multi_scalar.hpp"
#include "edwards25519/serial.hpp"
#include "x86_64/fe64/tables_fe64.hpp"

namespace c25519::edwards::fe64 {

using field::fe64::Fe64;

// Constant time.
ExtendedPoint mulBase(const Bytes32& s) noexcept {
  return fixedbase::mulBase<serial::FixedBaseOps<Fe64, tables::radix16>>(s);
}

// The two fixed-base multiplications in one loop. Constant time.
std::array<ExtendedPoint, 2> mulBasePair(const Bytes32& k, const Bytes32& r) noexcept {
  return fixedbase::mulBasePair<serial::FixedBasePairOps<Fe64, tables::radix16>>(k, r);
}

// Variable time.
ExtendedPoint doubleMulVartime(const Bytes32& a, const ExtendedPoint& p,
                               const Bytes32& b) noexcept {
  // The base-point table goes in as an ordinary argument here, while the fixed-base loops above
  // take theirs as a template argument.
  return multiscalar::doubleMulVartime<serial::MultiScalarOps<Fe64>>(a, p, b,
                                                                     tables::baseMultiples);
}

// Variable time.
ExtendedPoint quadMulVartime(const QuadScalars& s, const ExtendedPoint& p,
                             const ExtendedPoint& q) noexcept {
  return multiscalar::quadMulVartime<serial::MultiScalarOps<Fe64>>(s, p, q, tables::baseMultiples,
                                                                   tables::baseMultiplesHigh);
}

// Constant time.
Bytes32 encode(const ExtendedPoint& p) noexcept { return serial::encode(convert<Fe64>(p)); }

// Constant time.
std::array<Bytes32, 2> encodeBoth(const ExtendedPoint& p, const ExtendedPoint& q) noexcept {
  // Only the inputs need converting to four limbs: the results are bytes, which are the same for
  // either field form.
  return serial::encodeBoth(convert<Fe64>(p), convert<Fe64>(q));
}

// Variable time.
Bytes32 encodeVartime(const ExtendedPoint& p) noexcept {
  return serial::encodeVartime(convert<Fe64>(p));
}

// Variable time.
std::optional<ExtendedPoint> decode(const Bytes32& s) noexcept {
  const auto p = serial::decode<Fe64>(s);
  // An empty result is passed on before the conversion, since there is no point to dereference.
  if (!p) return std::nullopt;
  return convert<FieldElement>(*p);
}

// Variable time.
std::optional<EncodedPoint<FieldElement>> fromMontgomery(const Bytes32& u, bool signBit) noexcept {
  const auto image = serial::fromMontgomery<Fe64>(u, signBit);
  if (!image) return std::nullopt;
  // The encoding is already bytes and is handed over unchanged; only the point's coordinates
  // return to 5 x 51 limbs.
  return EncodedPoint<FieldElement>{image->encoding, convert<FieldElement>(image->point)};
}

// Variable time.
KeyAndCommitment<FieldElement> fromMontgomeryAndDecode(const Bytes32& u, bool signBit,
                                                       const Bytes32& r) noexcept {
  const auto both = serial::fromMontgomeryAndDecode<Fe64>(u, signBit, r);
  KeyAndCommitment<FieldElement> out;
  // Key and commitment are tested separately, so a failure of one leaves the other's result in
  // place.
  if (both.key)
    out.key =
        EncodedPoint<FieldElement>{both.key->encoding, convert<FieldElement>(both.key->point)};
  if (both.commitment) out.commitment = convert<FieldElement>(*both.commitment);
  return out;
}

namespace {

// An element of the table as 5 x 51 limbs, none unless it is below p.
std::optional<FieldElement> canonicalElement(const Fe64& a) noexcept {
  // An Fe64 may hold any value below 2^256, so a limb-by-limb comparison with the reduced value
  // detects an unreduced one. For example, p itself reduces to 0, differs from its own limbs and
  // is refused.
  if (field::fe64::canonical(a) != a.v) return std::nullopt;
  // The value is below p here, so bit 255 is clear, toFieldElement folds nothing back in, and each
  // limb comes out below 2^51.
  return field::fe64::toFieldElement(a);
}

std::optional<AffineNielsPoint> canonical(const AffineNiels<Fe64>& a) noexcept {
  // The sum y + x goes first and the difference second; swapping them would describe the negated
  // point.
  return affineNielsEntry(canonicalElement(a.yPlusX), canonicalElement(a.yMinusX),
                          canonicalElement(a.xy2d));
}

}  // namespace

// Variable time.
std::optional<AffineNielsPoint> tableEntry(BaseTable table, std::size_t index) noexcept {
  switch (table) {
    case BaseTable::fixedBase:
      // The index counts entries row by row: with 8 to a row, 19 would mean row 2, entry 3. The
      // remainder bounds the entry, but only this check bounds the row.
      if (index >= fixedBaseShape.rows * fixedBaseShape.perRow) break;
      return canonical(
          tables::radix16[index / fixedBaseShape.perRow][index % fixedBaseShape.perRow]);
    case BaseTable::multiples:
      if (index >= tables::baseMultiples.size()) break;
      return canonical(tables::baseMultiples[index]);
    case BaseTable::multiplesHigh:
      if (index >= tables::baseMultiplesHigh.size()) break;
      return canonical(tables::baseMultiplesHigh[index]);
  }
  // Reached by an index past the end of the chosen table, or by a table value outside the three
  // cases.
  return std::nullopt;
}

}  // namespace c25519::edwards::fe64
