// Status of one step of a call into the module, and the failure of a call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <node_api.h>

namespace c25519::binding {

// The Node-API status codes 0 to 22 in their published order; any other
// number the host reports is Unknown. The enumerator's name is the `code` of
// a thrown error.
enum class Status : std::uint16_t {
  Ok = 0,
  InvalidArg = 1,
  ObjectExpected = 2,
  StringExpected = 3,
  NameExpected = 4,
  FunctionExpected = 5,
  NumberExpected = 6,
  BooleanExpected = 7,
  ArrayExpected = 8,
  GenericFailure = 9,
  PendingException = 10,
  Cancelled = 11,
  EscapeCalledTwice = 12,
  HandleScopeMismatch = 13,
  CallbackScopeMismatch = 14,
  QueueFull = 15,
  Closing = 16,
  BigintExpected = 17,
  DateExpected = 18,
  ArrayBufferExpected = 19,
  DetachableArraybufferExpected = 20,
  WouldDeadlock = 21,
  NoExternalBuffersAllowed = 22,
  Unknown = 1024,
};

// The Status with the host's number, Unknown outside 0..22.
Status hostStatus(napi_status status) noexcept;

// "Ok", "InvalidArg", ..., "NoExternalBuffersAllowed" or "Unknown".
std::string_view statusName(Status status) noexcept;

// Why one call failed. Operations return it; only the call frame throws it.
struct CallError {
  Status status;
  std::string reason;
};

}  // namespace c25519::binding
