// The module's two exported functions, `sign` and `verify`, and their rows of
// the export table.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "binding/call_frame.hpp"
#include "binding/registration.hpp"
#include "common/wipe.hpp"
#include "scheme/sign.hpp"
#include "scheme/verify.hpp"

namespace c25519 {
namespace {

using binding::CallViews;
using binding::Result;
using binding::ResultBytes;

constexpr std::size_t secretKeyLength = 32;
constexpr std::size_t randomDataLength = 64;
constexpr std::size_t publicKeyLength = 32;
constexpr std::size_t signatureLength = 64;

// sign(secretKey, message, randomData?) -> 64-byte Buffer
Result<ResultBytes> signOperation(CallViews<3>& views,
                                  const binding::Arguments& arguments) noexcept {
  auto required = views.require(arguments[0], arguments[1]);
  if (!required.ok()) return required.takeError();
  auto randomData = views.optional(arguments[2]);
  if (!randomData.ok()) return randomData.takeError();
  const auto& [secretKey, message] = *required;

  if (auto error = binding::checkLength(secretKey, "secret key", secretKeyLength)) {
    return std::move(*error);
  }
  if (*randomData) {
    if (auto error = binding::checkLength(**randomData, "random data", randomDataLength)) {
      return std::move(*error);
    }
  }

  std::array<std::uint8_t, randomDataLength> random{};
  std::optional<std::span<const std::uint8_t, randomDataLength>> randomBytes;
  if (*randomData) {
    std::copy_n((*randomData)->bytes().data(), randomDataLength, random.begin());
    views.releaseLast();
    randomBytes.emplace(random);
  }
  // The message is read twice, for the nonce and for the challenge: in
  // memory that another thread may change meanwhile, two readings could give
  // two signatures with one nonce, which reveal the key. Such a message is
  // signed from a copy taken once. The key and the random data are read once
  // already.
  const binding::SettledBytes settledMessage(message);
  const scheme::Signature signature = scheme::signMessage(
      secretKey.bytes().first<secretKeyLength>(), settledMessage.bytes(), randomBytes);
  wipe(random);
  return binding::copyToResultBytes(signature);
}

// verify(publicKey, message, signature) -> boolean
Result<bool> verifyOperation(CallViews<3>& views, const binding::Arguments& arguments) noexcept {
  auto converted = views.require(arguments[0], arguments[1], arguments[2]);
  if (!converted.ok()) return converted.takeError();
  const auto& [publicKey, message, signature] = *converted;

  if (auto error = binding::checkLength(publicKey, "public key", publicKeyLength)) {
    return std::move(*error);
  }
  if (auto error = binding::checkLength(signature, "signature", signatureLength)) {
    return std::move(*error);
  }
  return scheme::verifyMessage(publicKey.bytes().first<publicKeyLength>(), message.bytes(),
                               signature.bytes().first<signatureLength>());
}

napi_value signCall(napi_env env, napi_callback_info info) noexcept {
  return binding::runCall<3>(env, info, signOperation);
}

napi_value verifyCall(napi_env env, napi_callback_info info) noexcept {
  return binding::runCall<3>(env, info, verifyOperation);
}

constexpr char signName[] = "sign";
constexpr char verifyName[] = "verify";

constexpr std::array<binding::ExportEntry, 2> exportRows = {{
    {signName, &binding::createFunction<signName, signCall>},
    {verifyName, &binding::createFunction<verifyName, verifyCall>},
}};

}  // namespace

// Constant-initialised: nothing runs at library load.
constinit const std::span<const binding::ExportEntry> binding::exportTable{exportRows};

}  // namespace c25519
