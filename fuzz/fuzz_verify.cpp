// Verification against the GMP/libsodium oracle on every input and the
// big-integer model on a sample: the key map (both sign bits), the outcome
// of checkSignature (and the full-size computation that its half-size
// equation stands for), the double multiplication of each backend, the point
// decoding on its own, and the answer of verifyMessage (always where it can
// be true or needs no multiplication, else on one input in eight).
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

#include "dispatch/curve.hpp"
#include "dispatch/profiles.hpp"
#include "edwards25519/point.hpp"
#include "fuzz_support.hpp"
#include "model/ed25519_model.hpp"
#include "scalar25519/scalar.hpp"
#include "scheme/check.hpp"
#include "scheme/sign.hpp"
#include "scheme/verify.hpp"
#include "sha512/sha512.hpp"

namespace {

using namespace c25519;
namespace m = model::ed25519;
namespace o = oracle;
using fuzzing::Bytes;
using fuzzing::Report;
using fuzzing::toModel;
using Key = std::array<std::uint8_t, 32>;
using Sig = std::array<std::uint8_t, 64>;

// Each double-scalar backend that this processor runs, once.
const std::vector<const dispatch::Profile*>& doubleMulProfiles() {
  static const auto profiles = fuzzing::distinctProfiles(&dispatch::Profile::doubleMulVartime);
  return profiles;
}

// --- oracle-side helpers ------------------------------------------------------

// u = (1 + y)/(1 - y) for a point with y != 1.
o::Int montgomeryU(const o::Bytes32& encoding) {
  const o::Int y = o::low255(encoding);
  return o::mulP(1 + y, o::invP(1 - y));
}

// Montgomery u values with something to say about the key map: small order,
// the twist, u = -1 and -2, and the u of each point of order dividing 8.
const std::vector<o::Int>& specialU() {
  static const std::vector<o::Int> values = [] {
    std::vector<o::Int> out = {0, 1, 9, 2, 3, 5, 12, 14, o::p() - 1, o::p() - 2};
    for (const o::Bytes32& t : o::torsion())
      if (t != o::identityEncoding()) out.push_back(montgomeryU(t));
    return out;
  }();
  return values;
}

// --- input shaping ------------------------------------------------------------------

// Mode 1. Returns whether the result must verify.
bool makeSigned(Key& key, Sig& sig, Bytes& message) {
  const Key secret = key;
  const Sig control = sig;
  key = o::x25519PublicKey(secret);
  std::optional<std::span<const std::uint8_t, 64>> randomData;
  if (control[0] & 0x80) randomData.emplace(control);
  sig = scheme::signMessage(secret, message, randomData);

  switch (control[0] % 8) {
    case 0: return true;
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
      const Key shifted = o::toLE<32>(o::fromLE(s) + o::l());
      std::copy(shifted.begin(), shifted.end(), sig.begin() + 32);
      sig[63] |= signBit;
      return false;
    }
    case 4: {  // R + T for a small-order T != neutral
      Key r;
      std::copy(sig.begin(), sig.begin() + 32, r.begin());
      if (!o::decode(r)) return false;  // compare() will report the broken R
      const Key moved = o::add(r, o::torsion()[1 + control[1] % 7]);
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
      key = o::x25519PublicKey(other);
      return false;
    }
  }
}

// Mode 2. Returns whether the result must verify.
bool makeSpecial(Key& key, Sig& sig, const Bytes& message) {
  const std::uint8_t selector = key[0], variant = key[1];
  o::Int u = specialU()[selector % specialU().size()];
  if ((variant & 1) && u + o::p() < (o::Int(1) << 255)) u += o::p();
  key = o::toLE<32>(u);
  if (variant & 2) key[31] |= 0x80;
  if ((variant & 4) == 0) return false;

  // Make [S]B - [k]A = R hold for a key of order dividing 8: then [k]A
  // depends on k mod 8 only, so guess j = k mod 8, set R = [S]B - [j]A and
  // keep the first (S, j) for which the hash agrees. The search runs on the
  // oracle's group operations (uninstrumented, so cheap); the product and
  // both judges then check the result, each on its own way to [k]A.
  const bool signBit = (sig[63] & 0x80) != 0;
  const auto mapped = o::mapToEdwards(key, signBit);
  if (!mapped || o::mul(8, mapped->encoding) != o::identityEncoding()) return false;
  std::array<Key, 8> minusJA;
  minusJA[0] = o::identityEncoding();
  for (std::size_t j = 1; j < 8; ++j) minusJA[j] = o::sub(minusJA[j - 1], mapped->encoding);
  for (std::uint8_t attempt = 0; attempt < 32; ++attempt) {
    Sig seed = sig;
    seed[0] ^= attempt;
    const o::Int s = o::modL(o::fromLE(o::sha512({seed})));
    const Key sB = o::baseMul(s);
    for (std::uint8_t j = 0; j < 8; ++j) {
      const Key r = o::add(sB, minusJA[j]);
      if (mpz_fdiv_ui(o::hashModL({r, mapped->encoding, message}).get_mpz_t(), 8) != j) continue;
      const Key sBytes = o::toLE<32>(s);
      std::copy(r.begin(), r.end(), sig.begin());
      std::copy(sBytes.begin(), sBytes.end(), sig.begin() + 32);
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
  const Key bytes = o::toLE<32>(o::l() + offset);
  std::copy(bytes.begin(), bytes.end(), sig.begin() + 32);
  sig[63] |= signBit;
}

// Mode 3 also runs the double multiplication on scalars that the check never
// passes: a from the R bytes and b = S, both below 2^253 but not below l.
void compareDoubleMul(const Key& key, const Sig& sig, bool withModel) {
  const bool signBit = (sig[63] & 0x80) != 0;
  const auto codeKey = scheme::mapToEdwards(key, signBit);
  const auto oracleKey = o::mapToEdwards(key, signBit);
  if (!codeKey || !oracleKey) return;  // compare() reports a disagreement
  edwards::Bytes32 a, b;
  std::copy(sig.begin(), sig.begin() + 32, a.begin());
  std::copy(sig.begin() + 32, sig.end(), b.begin());
  a[31] &= 0x1f;
  b[31] &= 0x1f;
  const Key expected = o::doubleMul(o::fromLE(a), oracleKey->encoding, o::fromLE(b));
  Report report;
  report.add("a", a);
  report.add("b", b);
  report.add("P", oracleKey->encoding);
  report.add("oracle [a]P + [b]B", expected);
  for (const dispatch::Profile* p : doubleMulProfiles())
    report.expect(edwards::encode(p->doubleMulVartime(a, codeKey->point, b)) == expected,
                  fuzzing::named(*p, "doubleMulVartime: [a]P + [b]B").c_str());
  if (withModel) {
    const auto modelKey = m::mapToEdwards(key, signBit);
    report.expect(modelKey.has_value(), "mapToEdwards: the model and the oracle disagree");
    const Bytes modelExpected = m::encode(m::affine(
        m::add(m::scalarMul(toModel(a), m::projective(modelKey->point)), m::baseMul(toModel(b)))));
    report.expect(fuzzing::same(expected, modelExpected),
                  "[a]P + [b]B: the model and the oracle disagree");
  }
}

// --- comparison -----------------------------------------------------------------------

o::Outcome toOracleOutcome(scheme::CheckOutcome outcome) {
  switch (outcome) {
    case scheme::CheckOutcome::Accepted: return o::Outcome::Accepted;
    case scheme::CheckOutcome::ScalarOutOfRange: return o::Outcome::ScalarOutOfRange;
    case scheme::CheckOutcome::EquationNotSatisfied: break;
  }
  return o::Outcome::EquationNotSatisfied;
}

o::Outcome fromModelOutcome(m::Outcome outcome) {
  switch (outcome) {
    case m::Outcome::Accepted: return o::Outcome::Accepted;
    case m::Outcome::ScalarOutOfRange: return o::Outcome::ScalarOutOfRange;
    case m::Outcome::EquationNotSatisfied: break;
  }
  return o::Outcome::EquationNotSatisfied;
}

// The product's point, which may be projective, against the oracle's affine
// one: x = X/Z and y = Y/Z computed in GMP from the canonical coordinates.
void expectSamePoint(const edwards::ExtendedPoint& got, const o::Point& want, Report& report,
                     const char* what) {
  const o::Int X = fuzzing::toOracle(field::toBytes(got.X)),
               Y = fuzzing::toOracle(field::toBytes(got.Y));
  const o::Int Z = fuzzing::toOracle(field::toBytes(got.Z)),
               T = fuzzing::toOracle(field::toBytes(got.T));
  const o::Int zInv = o::invP(Z);
  const o::Int x = o::mulP(X, zInv), y = o::mulP(Y, zInv);
  if (sgn(zInv) == 0 || x != want.x || y != want.y) {
    report.add("got x", x);
    report.add("got y", y);
    report.add("want x", want.x);
    report.add("want y", want.y);
    report.fail(what);
  }
  report.expect(o::mulP(X, Y) == o::mulP(T, Z), "point: T != XY/Z");
}

void compareDecode(const Key& encoding, bool withModel, Report& report) {
  const auto got = edwards::decode(encoding);
  const auto want = o::decode(encoding);
  report.expect(got.has_value() == want.has_value(), "edwards::decode: accepts differently");
  if (withModel) {
    const auto modelWant = m::decode(encoding);
    report.expect(modelWant.has_value() == want.has_value(),
                  "decode: the model and the oracle disagree");
    if (modelWant)
      report.expect(fuzzing::same(o::encode(*want), m::encode(*modelWant)),
                    "decode: the model and the oracle disagree on the point");
  }
  if (!got) return;
  expectSamePoint(*got, *want, report, "edwards::decode: point");
  report.expect(edwards::encode(*got) == o::encode(*want), "edwards::encode of a decoded point");
}

// The model on the same key map and check, on a sample of the inputs.
void compareModel(const Key& key, const Bytes& message, const Sig& unsignedSig, bool signBit,
                  const std::optional<o::MappedKey>& oracleKey, o::Outcome oracleOutcome,
                  Report& report) {
  const auto modelKey = m::mapToEdwards(key, signBit);
  report.expect(modelKey.has_value() == oracleKey.has_value(),
                "mapToEdwards: the model and the oracle disagree");
  if (!modelKey) return;
  report.expect(fuzzing::same(oracleKey->encoding, modelKey->encoding),
                "mapToEdwards: the model and the oracle disagree on the encoding");
  const m::Checked want = m::checkSteps(*modelKey, message, unsignedSig);
  if (want.equation) report.add("model [S]B - [k]A", m::encode(*want.equation));
  report.expect(fromModelOutcome(want.outcome) == oracleOutcome,
                "checkSignature: the model and the oracle disagree");
}

void compare(const Key& key, const Bytes& message, const Sig& sig, bool mustVerify, bool withModel,
             bool sampled) {
  Report report;
  report.add("key", key);
  report.add("signature", sig);
  report.add("message", message);

  const bool signBit = (sig[63] & 0x80) != 0;
  std::optional<o::MappedKey> oracleKey;
  std::optional<scheme::EdwardsPublicKey> codeKey;
  for (const bool b : {signBit, !signBit}) {
    auto got = scheme::mapToEdwards(key, b);
    auto want = o::mapToEdwards(key, b);
    report.expect(got.has_value() == want.has_value(), "mapToEdwards: maps differently");
    if (got) {
      report.expect(got->encoding == want->encoding, "mapToEdwards: encoding");
      expectSamePoint(got->point, want->point, report, "mapToEdwards: point");
      report.expect(edwards::encode(got->point) == want->encoding,
                    "mapToEdwards: point and encoding disagree");
    }
    if (b == signBit) {
      oracleKey = std::move(want);
      codeKey = std::move(got);
    }
  }

  Sig unsignedSig = sig;
  unsignedSig[63] &= 0x7f;
  bool oracleVerifies = false;
  o::Outcome oracleOutcome = o::Outcome::EquationNotSatisfied;
  if (oracleKey) {
    const o::Checked want = o::checkSteps(*oracleKey, message, unsignedSig);
    oracleOutcome = want.outcome;
    const o::Outcome got = toOracleOutcome(scheme::checkSignature(*codeKey, message, unsignedSig));
    if (got != want.outcome && want.equation) report.add("oracle [S]B - [k]A", *want.equation);
    report.expect(got == want.outcome, "checkSignature: outcome");
    // The half-size equation against the full-size computation it stands
    // for, wherever the signature holds and on the sample of the others (the
    // oracle judges both roads' answer on every input).
    if (want.outcome != o::Outcome::EquationNotSatisfied || mustVerify || sampled)
      report.expect(
          toOracleOutcome(scheme::checkSignatureFullSize(*codeKey, message, unsignedSig)) == got,
          "checkSignature: half-size and full-size outcomes differ");
    oracleVerifies = want.outcome == o::Outcome::Accepted;

    Sig flagged = unsignedSig;
    flagged[63] |= 0x80;
    report.expect(scheme::checkSignature(*codeKey, message, flagged) ==
                      scheme::CheckOutcome::ScalarOutOfRange,
                  "checkSignature: S with bit 255 set is in range");

    // Each backend of the double multiplication on the check's own scalars.
    if (want.equation) {
      const Key k = o::toLE<32>(want.k);
      edwards::Bytes32 s;
      std::copy(unsignedSig.begin() + 32, unsignedSig.end(), s.begin());
      const edwards::ExtendedPoint minusA = edwards::negate(codeKey->point);
      for (const dispatch::Profile* p : doubleMulProfiles())
        report.expect(edwards::encode(p->doubleMulVartime(k, minusA, s)) == *want.equation,
                      fuzzing::named(*p, "doubleMulVartime: [S]B - [k]A").c_str());
    }
  }
  if (withModel) compareModel(key, message, unsignedSig, signBit, oracleKey, oracleOutcome, report);
  // verifyMessage is mapToEdwards and checkSignature, both judged above on
  // every input. Its own answer is judged wherever it costs no point
  // multiplication (no key, S out of range) or can be true, and on one in
  // eight of the other inputs, which would repeat the multiplication.
  if (!oracleKey || oracleOutcome != o::Outcome::EquationNotSatisfied || mustVerify || sampled)
    report.expect(scheme::verifyMessage(key, message, sig) == oracleVerifies,
                  "verifyMessage: answer");
  if (mustVerify) report.expect(oracleVerifies, "a signature that must verify does not (oracle)");

  compareDecode(key, withModel, report);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool withModel = fuzzing::modelJudges(data, size, 512);  // the slow model: a sample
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
      compareDoubleMul(key, sig, withModel);
      break;
    default: break;
  }
  compare(key, message, sig, mustVerify, withModel, fuzzing::inSample(data, size, 8));
  return 0;
}
