// Signing against the GMP/libsodium oracle's signer on every input and the
// big-integer model's on a sample, and the product's verifier on the result
// under the X25519 public key of the same secret key (libsodium's). Both
// backends of the fixed-base multiplication are held against libsodium's
// [k]B and [r]B (through the signature) and [s]B for an unreduced s.
//
// Input: flags (1 byte), secret key (32), random data (64), message (the
// rest); missing bytes read as zero. Bit 0 of flags: random data present.
// Bits 1-3 and 6-7 of flags alter key bits that clamping removes.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "dispatch/curve.hpp"
#include "dispatch/profiles.hpp"
#include "edwards25519/point.hpp"
#include "fuzz_support.hpp"
#include "model/ed25519_model.hpp"
#include "scheme/sign.hpp"
#include "scheme/verify.hpp"

namespace {

using namespace c25519;
namespace m = model::ed25519;
namespace o = oracle;
using fuzzing::Report;

// The fixed-base multiplication against libsodium's [n]B: that of every
// profile this processor runs, each backend once, the chosen one only where
// `withChosen` asks for it.
void compareBaseMul(const o::Int& n, const o::Bytes32& want, bool withChosen, Report& report,
                    const char* what) {
  static const auto profiles = fuzzing::distinctProfiles(&dispatch::Profile::mulBase);
  const edwards::Bytes32 scalar = o::toLE<32>(n);
  for (const dispatch::Profile* p : profiles) {
    if (!withChosen && p->mulBase == dispatch::chosen().mulBase) continue;
    if (edwards::encode(p->mulBase(scalar)) == want) continue;
    report.add("scalar", scalar);
    report.add(fuzzing::named(*p, "profile wrong for").c_str(), want);
    report.fail(what);
  }
}

// The model's signer, on a sample of the inputs.
void compareModel(const std::array<std::uint8_t, 32>& secret, const fuzzing::Bytes& message,
                  std::optional<std::span<const std::uint8_t, 64>> randomData,
                  const scheme::Signature& got, Report& report) {
  const m::Signing want = m::signSteps(secret, message, randomData);
  if (fuzzing::same(got, want.signature)) return;
  report.add("model signature", want.signature);
  report.add("model k", want.k);
  report.add("model A", want.publicKey);
  report.add("model r", want.r);
  report.add("model h", want.h);
  report.add("model s", want.s);
  report.fail("signMessage differs from the model");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool withModel = fuzzing::modelJudges(data, size, 512);  // the slow model: a sample
  fuzzing::Input input(data, size);
  const std::uint8_t flags = input.byte();
  const auto secret = input.array<32>();
  const auto random = input.array<64>();
  const fuzzing::Bytes message = input.rest();

  std::optional<std::span<const std::uint8_t, 64>> randomData;
  if (flags & 1) randomData.emplace(random);

  Report report;
  report.add("secret key", secret);
  if (randomData) report.add("random data", random);
  report.add("message", message);

  const scheme::Signature got = scheme::signMessage(secret, message, randomData);
  report.add("signature", got);
  const o::Signing want = o::signSteps(secret, message, randomData);
  if (got != want.signature) {
    report.add("oracle signature", want.signature);
    report.add("oracle k", want.k);
    report.add("oracle A", want.publicKey);
    report.add("oracle r", want.r);
    report.add("oracle h", want.h);
    report.add("oracle s", want.s);
    report.fail("signMessage differs from the oracle");
  }
  // signMessage ran the profile that this processor picks on k and r, so
  // the signature's agreement covers that one; the others run here on k,
  // which follows the key bytes (r is a digest, one more random scalar).
  // All run on an unreduced scalar below 2^255.
  compareBaseMul(want.k, want.publicKey, false, report, "mulBase: [k]B");
  auto wide = secret;
  wide[31] &= 0x7f;
  compareBaseMul(o::fromLE(wide), o::baseMul(o::fromLE(wide)), true, report,
                 "mulBase: [s]B for s below 2^255");
  if (withModel) compareModel(secret, message, randomData, got, report);

  // A second signing, with the key bits that clamping removes altered as
  // flags says (or not at all): the same signature.
  auto altered = secret;
  altered[0] ^= static_cast<std::uint8_t>((flags >> 1) & 7);
  altered[31] ^= static_cast<std::uint8_t>(flags & 0xc0);
  report.expect(scheme::signMessage(altered, message, randomData) == got,
                altered == secret ? "signMessage: not deterministic"
                                  : "signMessage: bits removed by clamping changed the signature");
  report.expect((got[63] & 0x60) == 0, "signMessage: bit 5 or 6 of byte 63 set");

  const o::Bytes32 publicKey = o::x25519PublicKey(secret);
  report.add("X25519 public key", publicKey);
  // The oracle's own verifier on a sample: by now the signature is the
  // oracle's, so this holds the two halves of the oracle together.
  if (withModel)
    report.expect(o::verify(publicKey, message, got), "the oracle does not verify the signature");
  report.expect(scheme::verifyMessage(publicKey, message, got),
                "verifyMessage rejects the signature");
  return 0;
}
