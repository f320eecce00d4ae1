#include "binding/call_frame.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace c25519::binding {
namespace {

// Conditions that cannot be reported to JavaScript end the process.
[[noreturn]] void abortWith(const char* diagnostic) noexcept {
  std::fprintf(stderr, "curve25519-signatures: %s\n", diagnostic);
  std::fflush(stderr);
  std::abort();
}

// The element-type name in "Expected Uint8Array, got {name}Array", by the
// host's typed-array type number.
std::string_view elementTypeName(napi_typedarray_type type) noexcept {
  constexpr std::array<std::string_view, 11> names = {
      "Int8",   "Uint8",   "Uint8Clamped", "Int16",    "Uint16",    "Int32",
      "Uint32", "Float32", "Float64",      "BigInt64", "BigUint64",
  };
  const auto number = static_cast<long long>(type);
  if (number < 0 || number >= static_cast<long long>(names.size())) return "Unknown";
  return names[static_cast<std::size_t>(number)];
}

CallError hostError(napi_status status, std::string reason) noexcept {
  return CallError{hostStatus(status), std::move(reason)};
}

void finalizeBlock(napi_env, void* block, void*) noexcept { std::free(block); }

}  // namespace

ResultBytes copyToResultBytes(std::span<const std::uint8_t> bytes) noexcept {
  auto* block = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
  if (block == nullptr) abortWith("out of memory for a result block");
  std::copy(bytes.begin(), bytes.end(), block);
  return ResultBytes{std::unique_ptr<std::uint8_t[], FreeBlock>(block), bytes.size()};
}

SettledBytes::SettledBytes(const ByteView& view) noexcept : bytes_(view.bytes()) {
  if (!view.shared || bytes_.empty()) return;
  auto* block = static_cast<std::uint8_t*>(std::malloc(bytes_.size()));
  if (block == nullptr) abortWith("out of memory for a copy of a shared message");
  // One pass over the caller's memory; from here on only the copy is read.
  std::memcpy(block, bytes_.data(), bytes_.size());
  copy_.reset(block);
  bytes_ = {block, bytes_.size()};
}

Result<Arguments> fetchArguments(napi_env env, napi_callback_info info) noexcept {
  Arguments arguments{};
  std::size_t count = arguments.size();
  napi_value receiver = nullptr;
  const napi_status status =
      napi_get_cb_info(env, info, &count, arguments.data(), &receiver, nullptr);
  if (status != napi_ok) return hostError(status, "Failed to initialize napi function call.");
  return arguments;
}

Result<ByteView> toByteView(napi_env env, napi_value value) noexcept {
  ByteView view;
  view.env = env;
  napi_status status = napi_create_reference(env, value, 1, &view.reference);
  if (status != napi_ok) return hostError(status, "Failed to create reference from TypedArray");

  napi_typedarray_type type = napi_uint8_array;
  void* data = nullptr;
  napi_value arrayBuffer = nullptr;
  std::size_t byteOffset = 0;
  status =
      napi_get_typedarray_info(env, value, &type, &view.length, &data, &arrayBuffer, &byteOffset);
  if (status != napi_ok) {
    releaseByteView(view);
    return hostError(status, "Get TypedArray info failed");
  }
  if (type != napi_uint8_array) {
    releaseByteView(view);
    std::string reason = "Expected Uint8Array, got ";
    reason += elementTypeName(type);
    reason += "Array";
    return CallError{Status::InvalidArg, std::move(reason)};
  }
  // The host's data pointer already includes the byte offset.
  view.data = static_cast<const std::uint8_t*>(data);
  // A SharedArrayBuffer is not an ArrayBuffer to the host. When the host
  // cannot tell, the view counts as shared: that costs a copy, never a
  // changed result.
  bool isArrayBuffer = false;
  if (napi_is_arraybuffer(env, arrayBuffer, &isArrayBuffer) != napi_ok) isArrayBuffer = false;
  view.shared = !isArrayBuffer;
  return view;
}

Result<bool> isAbsent(napi_env env, napi_value value) noexcept {
  napi_valuetype type = napi_undefined;
  const napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) {
    return hostError(status, "Failed to convert JavaScript value into an optional value");
  }
  return type == napi_undefined || type == napi_null;
}

CallError lengthError(std::string_view label, std::size_t actual, std::size_t expected) noexcept {
  std::string reason = "wrong ";
  reason += label;
  reason += " length: ";
  reason += std::to_string(actual);
  reason += " (expected ";
  reason += std::to_string(expected);
  reason += ")";
  return CallError{Status::GenericFailure, std::move(reason)};
}

std::optional<CallError> checkLength(const ByteView& view, std::string_view label,
                                     std::size_t expected) noexcept {
  const std::size_t actual = view.bytes().size();
  if (actual == expected) return std::nullopt;
  return lengthError(label, actual, expected);
}

void releaseByteView(const ByteView& view) noexcept {
  napi_status status = napi_reference_unref(view.env, view.reference, nullptr);
  if (status != napi_ok) {
    throwCallError(view.env, hostError(status, "Failed to unref ArrayBuffer reference in drop"));
  }
  status = napi_delete_reference(view.env, view.reference);
  if (status != napi_ok) {
    throwCallError(view.env, hostError(status, "Failed to delete ArrayBuffer reference in drop"));
  }
}

Result<napi_value> bufferResult(napi_env env, ResultBytes bytes) noexcept {
  napi_value buffer = nullptr;
  napi_status status = napi_create_external_buffer(env, bytes.length, bytes.block.get(),
                                                   finalizeBlock, nullptr, &buffer);
  if (status == napi_ok) {
    bytes.block.release();  // the Buffer's finalizer frees it now
  } else if (status == napi_no_external_buffers_allowed) {
    status = napi_create_buffer_copy(env, bytes.length, bytes.block.get(), nullptr, &buffer);
    bytes.block.reset();
  } else if (status != napi_pending_exception && status != napi_invalid_arg) {
    // The host failed after it had been handed the block (it then frees the
    // block through the finalizer), so it is not ours to free any more. The
    // two statuses above come from the checks the host makes before it
    // touches the block.
    bytes.block.release();
  }
  if (status != napi_ok) return hostError(status, "Failed to create napi buffer");
  return buffer;
}

Result<napi_value> booleanResult(napi_env env, bool flag) noexcept {
  napi_value result = nullptr;
  const napi_status status = napi_get_boolean(env, flag, &result);
  if (status != napi_ok) {
    return hostError(status, "Failed to convert boolean result into a JavaScript value");
  }
  return result;
}

void throwCallError(napi_env env, CallError error) noexcept {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok) {
    abortWith("Check exception status failed");
  }
  if (pending) {
    // The exception that was pending first is the one JavaScript sees; this
    // error is dropped. An error that reports the pending exception itself
    // leaves it as it is; any other one takes it and throws it again.
    if (statusName(error.status) == "PendingException") return;
    napi_value exception = nullptr;
    if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) {
      abortWith("Get and clear last exception failed");
    }
    napi_throw(env, exception);
    return;
  }
  const std::string_view code = statusName(error.status);
  napi_value codeString = nullptr;
  napi_value messageString = nullptr;
  napi_value jsError = nullptr;
  napi_create_string_utf8(env, code.data(), code.size(), &codeString);
  napi_create_string_utf8(env, error.reason.data(), error.reason.size(), &messageString);
  napi_create_error(env, codeString, messageString, &jsError);
  napi_throw(env, jsError);
}

}  // namespace c25519::binding
