// Verification against the reference model: the key map (both sign bits),
// the outcome of checkSignature, the answer of verifyMessage, and the point
// decoding on its own.
//
// Input: mode (1 byte), key (32), signature (64), message (the rest); missing
// bytes read as zero. The mode decides how the fields are used:
//   0  as they are: key, signature and message straight from the fuzzer;
//   1  key is a secret key: the signature is made by signMessage and then
//      altered as the first signature byte says (or left valid);
//   2  key is one of the special Montgomery u values (small order, twist,
//      u = -1, values from p up), optionally with a signature that
//      satisfies the equation under a small-order key;
//   3  S is l plus a small signed offset; the double multiplication also
//      runs on its own with such scalars.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "edwards25519/backends.hpp"
#include "edwards25519/point.hpp"
#include "edwards25519/scalar_mul.hpp"
#include "fuzz_support.hpp"
#include "model/ed25519_model.hpp"
#include "scalar25519/scalar.hpp"
#include "scheme/check.hpp"
#include "scheme/sign.hpp"
#include "scheme/verify.hpp"
#include "sha512/sha512.hpp"

namespace {

using namespace c25519;
using model::BigInt;
namespace m = model::ed25519;
using fuzzing::Bytes;
using fuzzing::Report;
using fuzzing::toModel;
using Key = std::array<std::uint8_t, 32>;
using Sig = std::array<std::uint8_t, 64>;

// --- model-side helpers ---------------------------------------------------------

// The eight points of order dividing 8: [i]T for a point T of order 8, found
// as [l]Q for the first decodable Q whose [l]Q has order 8.
const std::vector<m::Point>& torsion() {
  static const std::vector<m::Point> points = [] {
    for (std::uint64_t y = 2;; ++y) {
      const auto q = m::fromY(BigInt(y), false);
      if (!q) continue;
      const m::Point t = m::scalarMul(m::l(), *q);
      if (m::scalarMul(BigInt(4), t) == m::neutral()) continue;
      std::vector<m::Point> out{m::neutral()};
      for (int i = 1; i < 8; ++i) out.push_back(m::add(out.back(), t));
      return out;
    }
  }();
  return points;
}

// u = (1 + y)/(1 - y) for a point with y != 1.
BigInt montgomeryU(const m::Point& q) {
  return m::mulP(m::addP(BigInt(1), q.y), m::invP(m::subP(BigInt(1), q.y)));
}

// Montgomery u values with something to say about the key map.
const std::vector<BigInt>& specialU() {
  static const std::vector<BigInt> values = [] {
    std::vector<BigInt> out = {BigInt(0), BigInt(1), BigInt(9), BigInt(2), BigInt(3), BigInt(5),
                               BigInt(12), BigInt(14), m::p() - BigInt(1), m::p() - BigInt(2)};
    for (const m::Point& t : torsion())
      if (t.y != BigInt(1)) out.push_back(montgomeryU(t));
    return out;
  }();
  return values;
}

Key toKey(const Bytes& bytes) {
  Key out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// --- input shaping ------------------------------------------------------------------

// Mode 1. Returns whether the result must verify.
bool makeSigned(Key& key, Sig& sig, Bytes& message) {
  const Key secret = key;
  const Sig control = sig;
  key = toKey(m::publicKey(secret));
  std::optional<std::span<const std::uint8_t, 64>> randomData;
  if (control[0] & 0x80) randomData.emplace(control);
  sig = scheme::signMessage(secret, message, randomData);

  switch (control[0] % 8) {
    case 0:
      return true;
    case 1: {  // one bit of the signature
      const unsigned bit = (control[1] | control[2] << 8) % 512;
      sig[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      return false;
    }
    case 2:  // the message
      if (message.empty()) {
        message.push_back(control[1]);
      } else {
        message[control[2] % message.size()] ^= static_cast<std::uint8_t>(1u << (control[1] % 8));
      }
      return false;
    case 3: {  // S + l: the same point, out of range
      const std::uint8_t signBit = sig[63] & 0x80;
      std::array<std::uint8_t, 32> s;
      std::copy(sig.begin() + 32, sig.end(), s.begin());
      s[31] &= 0x7f;
      const Bytes shifted = (toModel(s) + m::l()).toBytesLE(32);
      std::copy(shifted.begin(), shifted.end(), sig.begin() + 32);
      sig[63] |= signBit;
      return false;
    }
    case 4: {  // R + T for a small-order T != neutral
      const auto r = m::decode(std::span<const std::uint8_t, 32>(sig.data(), 32));
      if (!r) return false;  // compare() will report the broken R
      const Bytes moved = m::encode(m::add(*r, torsion()[1 + control[1] % 7]));
      std::copy(moved.begin(), moved.end(), sig.begin());
      return false;
    }
    case 5:  // bit 255 of the key is ignored
      key[31] |= 0x80;
      return true;
    case 6:  // the sign bit of A
      sig[63] ^= 0x80;
      return false;
    default: {  // the key of another secret (the same one if only clamped bits differ)
      Key other = secret;
      for (int i = 0; i < 32; ++i) other[i] ^= control[1 + i];
      key = toKey(m::publicKey(other));
      return false;
    }
  }
}

// Mode 2. Returns whether the result must verify.
bool makeSpecial(Key& key, Sig& sig, const Bytes& message) {
  const std::uint8_t selector = key[0], variant = key[1];
  BigInt u = specialU()[selector % specialU().size()];
  if ((variant & 1) && u + m::p() < (BigInt(1) << 255)) u = u + m::p();
  key = toKey(u.toBytesLE(32));
  if (variant & 2) key[31] |= 0x80;
  if ((variant & 4) == 0) return false;

  // Make [S]B - [k]A = R hold for a key of order dividing 8: then [k]A
  // depends on k mod 8 only, so guess j = k mod 8, set R = [S]B - [j]A and
  // keep the first (S, j) for which the hash agrees. Uses the product's
  // arithmetic to search; the model judges the result independently.
  const bool signBit = (sig[63] & 0x80) != 0;
  const auto mapped = scheme::mapToEdwards(key, signBit);
  if (!mapped) return false;
  const auto modelPoint = m::mapToEdwards(key, signBit);
  if (!modelPoint || !(m::scalarMul(BigInt(8), modelPoint->point) == m::neutral())) return false;
  const edwards::ExtendedPoint minusA = edwards::negate(mapped->point);
  for (std::uint8_t attempt = 0; attempt < 32; ++attempt) {
    Sig seed = sig;
    seed[0] ^= attempt;
    const auto digest = sha512::hash(seed);
    const scalar::Scalar s = scalar::reduce(std::span<const std::uint8_t, 64>(digest));
    for (std::uint8_t j = 0; j < 8; ++j) {
      const edwards::Bytes32 jBytes = {j};
      const edwards::Bytes32 r = edwards::encode(edwards::doubleMulVartime(jBytes, minusA, s.bytes));
      const auto k = sha512::Sha512().update(r).update(mapped->encoding).update(message).finish();
      if (scalar::reduce(std::span<const std::uint8_t, 64>(k)).bytes[0] % 8 != j) continue;
      std::copy(r.begin(), r.end(), sig.begin());
      std::copy(s.bytes.begin(), s.bytes.end(), sig.begin() + 32);
      if (signBit) sig[63] |= 0x80;
      return true;
    }
  }
  return false;
}

// Mode 3.
void makeNearOrder(Sig& sig) {
  const std::uint8_t signBit = sig[63] & 0x80;
  const int offset = static_cast<std::int8_t>(sig[32]);
  const BigInt s = offset >= 0 ? m::l() + BigInt(offset) : m::l() - BigInt(-offset);
  const Bytes bytes = s.toBytesLE(32);
  std::copy(bytes.begin(), bytes.end(), sig.begin() + 32);
  sig[63] |= signBit;
}

// Mode 3 also runs the double multiplication on scalars that the check never
// passes: a from the R bytes and b = S, both below 2^253 but not below l.
void compareDoubleMul(const Key& key, const Sig& sig) {
  const bool signBit = (sig[63] & 0x80) != 0;
  const auto codeKey = scheme::mapToEdwards(key, signBit);
  const auto modelKey = m::mapToEdwards(key, signBit);
  if (!codeKey || !modelKey) return;  // compare() reports a disagreement
  edwards::Bytes32 a, b;
  std::copy(sig.begin(), sig.begin() + 32, a.begin());
  std::copy(sig.begin() + 32, sig.end(), b.begin());
  a[31] &= 0x1f;
  b[31] &= 0x1f;
  const Bytes expected =
      m::encode(m::affine(m::add(m::scalarMul(toModel(a), m::projective(modelKey->point)), m::baseMul(toModel(b)))));
  Report report;
  report.add("a", a);
  report.add("b", b);
  report.add("P", modelKey->encoding);
  report.expect(fuzzing::same(edwards::encode(edwards::portable::doubleMulVartime(a, codeKey->point, b)), expected),
                "portable doubleMulVartime: [a]P + [b]B");
  if (edwards::avx2::supported())
    report.expect(fuzzing::same(edwards::encode(edwards::avx2::doubleMulVartime(a, codeKey->point, b)), expected),
                  "avx2 doubleMulVartime: [a]P + [b]B");
}

// --- comparison -----------------------------------------------------------------------

m::Outcome toModelOutcome(scheme::CheckOutcome outcome) {
  switch (outcome) {
    case scheme::CheckOutcome::Accepted: return m::Outcome::Accepted;
    case scheme::CheckOutcome::ScalarOutOfRange: return m::Outcome::ScalarOutOfRange;
    case scheme::CheckOutcome::EquationNotSatisfied: break;
  }
  return m::Outcome::EquationNotSatisfied;
}

// The product's point, which may be projective, against the model's affine one.
void expectSamePoint(const edwards::ExtendedPoint& got, const m::Point& want, Report& report,
                     const char* what) {
  using namespace field;
  const FieldElement zInv = invert(got.Z);
  const BigInt x = toModel(mul(got.X, zInv)), y = toModel(mul(got.Y, zInv));
  if (x != want.x || y != want.y) {
    report.add("got x", x);
    report.add("got y", y);
    report.add("want x", want.x);
    report.add("want y", want.y);
    report.fail(what);
  }
  report.expect(toModel(mul(got.X, got.Y)) == toModel(mul(got.T, got.Z)), "point: T != XY/Z");
}

void compareDecode(const Key& encoding, Report& report) {
  const auto got = edwards::decode(encoding);
  const auto want = m::decode(encoding);
  report.expect(got.has_value() == want.has_value(), "edwards::decode: accepts differently");
  if (!got) return;
  expectSamePoint(*got, *want, report, "edwards::decode: point");
  report.expect(fuzzing::same(edwards::encode(*got), m::encode(*want)), "edwards::encode of a decoded point");
}

void compare(const Key& key, const Bytes& message, const Sig& sig, bool mustVerify) {
  Report report;
  report.add("key", key);
  report.add("signature", sig);
  report.add("message", message);

  const bool signBit = (sig[63] & 0x80) != 0;
  std::optional<m::MappedKey> modelKey;
  std::optional<scheme::EdwardsPublicKey> codeKey;
  for (const bool b : {signBit, !signBit}) {
    auto got = scheme::mapToEdwards(key, b);
    auto want = m::mapToEdwards(key, b);
    report.expect(got.has_value() == want.has_value(), "mapToEdwards: maps differently");
    if (got) {
      report.expect(fuzzing::same(got->encoding, want->encoding), "mapToEdwards: encoding");
      expectSamePoint(got->point, want->point, report, "mapToEdwards: point");
      report.expect(fuzzing::same(edwards::encode(got->point), want->encoding),
                    "mapToEdwards: point and encoding disagree");
    }
    if (b == signBit) {
      modelKey = std::move(want);
      codeKey = std::move(got);
    }
  }

  Sig unsignedSig = sig;
  unsignedSig[63] &= 0x7f;
  bool modelVerifies = false;
  if (modelKey) {
    const m::Checked want = m::checkSteps(*modelKey, message, unsignedSig);
    const m::Outcome got = toModelOutcome(scheme::checkSignature(*codeKey, message, unsignedSig));
    if (got != want.outcome && want.equation) report.add("model [S]B - [k]A", m::encode(*want.equation));
    report.expect(got == want.outcome, "checkSignature: outcome");
    modelVerifies = want.outcome == m::Outcome::Accepted;

    Sig flagged = unsignedSig;
    flagged[63] |= 0x80;
    report.expect(scheme::checkSignature(*codeKey, message, flagged) ==
                      scheme::CheckOutcome::ScalarOutOfRange,
                  "checkSignature: S with bit 255 set is in range");

    // Each backend of the double multiplication on the check's own scalars.
    if (want.equation) {
      const Bytes kBytes = want.k.toBytesLE(32);
      edwards::Bytes32 k, s;
      std::copy(kBytes.begin(), kBytes.end(), k.begin());
      std::copy(unsignedSig.begin() + 32, unsignedSig.end(), s.begin());
      const Bytes expected = m::encode(*want.equation);
      const edwards::ExtendedPoint minusA = edwards::negate(codeKey->point);
      report.expect(fuzzing::same(edwards::encode(edwards::portable::doubleMulVartime(k, minusA, s)), expected),
                    "portable doubleMulVartime: [S]B - [k]A");
      if (edwards::avx2::supported())
        report.expect(fuzzing::same(edwards::encode(edwards::avx2::doubleMulVartime(k, minusA, s)), expected),
                      "avx2 doubleMulVartime: [S]B - [k]A");
    }
  }
  report.expect(scheme::verifyMessage(key, message, sig) == modelVerifies, "verifyMessage: answer");
  if (mustVerify) report.expect(modelVerifies, "a signature that must verify does not (model)");

  compareDecode(key, report);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input input(data, size);
  const std::uint8_t mode = input.byte();
  Key key = input.array<32>();
  Sig sig = input.array<64>();
  Bytes message = input.rest();

  bool mustVerify = false;
  switch (mode % 4) {
    case 1: mustVerify = makeSigned(key, sig, message); break;
    case 2: mustVerify = makeSpecial(key, sig, message); break;
    case 3:
      makeNearOrder(sig);
      compareDoubleMul(key, sig);
      break;
    default: break;
  }
  compare(key, message, sig, mustVerify);
  return 0;
}
