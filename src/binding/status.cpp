/*
 * Turns the host's status number into a Status, and a Status into the text used as an error's
 * code. Both rest on one table indexed by the enumerator's value, so the enum and the table must
 * change together.
 */
#include "binding/status.hpp"

#include <array>

namespace c25519::binding {
namespace {

constexpr std::array<std::string_view, 23> hostStatusNames = {
    "Ok",
    "InvalidArg",
    "ObjectExpected",
    "StringExpected",
    "NameExpected",
    "FunctionExpected",
    "NumberExpected",
    "BooleanExpected",
    "ArrayExpected",
    "GenericFailure",
    "PendingException",
    "Cancelled",
    "EscapeCalledTwice",
    "HandleScopeMismatch",
    "CallbackScopeMismatch",
    "QueueFull",
    "Closing",
    "BigintExpected",
    "DateExpected",
    "ArrayBufferExpected",
    "DetachableArraybufferExpected",
    "WouldDeadlock",
    "NoExternalBuffersAllowed",
};

// Catches a missing or extra name (22 + 1 = 23 entries), but not two names in swapped order.
static_assert(hostStatusNames.size() ==
              static_cast<std::size_t>(Status::NoExternalBuffersAllowed) + 1);
static_assert(static_cast<int>(napi_no_external_buffers_allowed) ==
              static_cast<int>(Status::NoExternalBuffersAllowed));

}  // namespace

Status hostStatus(napi_status status) noexcept {
  // Read as a plain number: a newer host may report codes this build has no
  // enumerator for.
  const auto number = static_cast<long long>(status);
  // Both bounds are checked before the cast, so 22 maps to its enumerator while 23 or -1 gives
  // Unknown.
  if (number < 0 || number >= static_cast<long long>(hostStatusNames.size()))
    return Status::Unknown;
  return static_cast<Status>(number);
}

std::string_view statusName(Status status) noexcept {
  const auto number = static_cast<std::size_t>(status);
  // Unknown is 1024, past the table's end, so it takes the fallback text.
  return number < hostStatusNames.size() ? hostStatusNames[number] : std::string_view("Unknown");
}

}  // namespace c25519::binding
