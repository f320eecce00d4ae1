// Signing against the reference model's own signer, and the model's verifier
// on the result under the X25519 public key (Montgomery ladder) of the same
// secret key. Both backends of the fixed-base multiplication are held against
// the model's [k]B, [r]B and [s]B for an unreduced s.
//
// Input: flags (1 byte), secret key (32), random data (64), message (the
// rest); missing bytes read as zero. Bit 0 of flags: random data present.
// Bits 1-3 and 6-7 of flags alter key bits that clamping removes.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "edwards25519/backends.hpp"
#include "edwards25519/point.hpp"
#include "fuzz_support.hpp"
#include "model/ed25519_model.hpp"
#include "scheme/sign.hpp"
#include "scheme/verify.hpp"

namespace {

using namespace c25519;
namespace m = model::ed25519;
using fuzzing::Report;
using model::BigInt;

// Each backend of the fixed-base multiplication against the model's [n]B.
void compareBaseMul(const BigInt& n, const fuzzing::Bytes& want, Report& report, const char* what) {
  edwards::Bytes32 scalar{};
  const fuzzing::Bytes bytes = n.toBytesLE(32);
  std::copy(bytes.begin(), bytes.end(), scalar.begin());
  const bool portableOk = fuzzing::same(edwards::encode(edwards::portable::mulBase(scalar)), want);
  const bool avx2Ok = !edwards::avx2::supported() ||
                      fuzzing::same(edwards::encode(edwards::avx2::mulBase(scalar)), want);
  if (portableOk && avx2Ok) return;
  report.add("scalar", scalar);
  report.add(portableOk ? "avx2 backend wrong for" : "portable backend wrong for", want);
  report.fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
  const m::Signing want = m::signSteps(secret, message, randomData);
  if (!fuzzing::same(got, want.signature)) {
    report.add("model signature", want.signature);
    report.add("model k", want.k);
    report.add("model A", want.publicKey);
    report.add("model r", want.r);
    report.add("model h", want.h);
    report.add("model s", want.s);
    report.fail("signMessage differs from the model");
  }
  compareBaseMul(want.k, want.publicKey, report, "mulBase: [k]B");
  compareBaseMul(want.r, want.commitment, report, "mulBase: [r]B");
  // mulBase takes any scalar with bit 255 clear, not only reduced ones.
  auto wide = secret;
  wide[31] &= 0x7f;
  const BigInt wideScalar = fuzzing::toModel(wide);
  compareBaseMul(wideScalar, m::encode(m::affine(m::baseMul(wideScalar))), report,
                 "mulBase: [s]B for s below 2^255");

  report.expect(scheme::signMessage(secret, message, randomData) == got, "signMessage: not deterministic");
  auto altered = secret;
  altered[0] ^= static_cast<std::uint8_t>((flags >> 1) & 7);
  altered[31] ^= static_cast<std::uint8_t>(flags & 0xc0);
  report.expect(scheme::signMessage(altered, message, randomData) == got,
                "signMessage: bits removed by clamping changed the signature");
  report.expect((got[63] & 0x60) == 0, "signMessage: bit 5 or 6 of byte 63 set");

  const fuzzing::Bytes publicKeyBytes = m::publicKey(secret);
  std::array<std::uint8_t, 32> publicKey;
  std::copy(publicKeyBytes.begin(), publicKeyBytes.end(), publicKey.begin());
  report.add("X25519 public key", publicKey);
  report.expect(m::verify(publicKey, message, got), "the model does not verify the signature");
  report.expect(scheme::verifyMessage(publicKey, message, got), "verifyMessage rejects the signature");
  return 0;
}
