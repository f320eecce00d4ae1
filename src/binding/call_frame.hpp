// The native side of one call of an exported function: fetching the
// arguments, read-only byte views of Uint8Array arguments, results, and the
// throwing of a failure as a JavaScript Error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <node_api.h>

#include "binding/status.hpp"

namespace c25519::binding {

// A value of type T or the CallError that prevented it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) noexcept(std::is_nothrow_move_constructible_v<T>)
      : state_(std::in_place_index<0>, std::move(value)) {}
  Result(CallError error) noexcept : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const noexcept { return state_.index() == 0; }

  // Only when ok().
  T& operator*() noexcept { return *std::get_if<0>(&state_); }
  const T& operator*() const noexcept { return *std::get_if<0>(&state_); }
  T* operator->() noexcept { return std::get_if<0>(&state_); }
  const T* operator->() const noexcept { return std::get_if<0>(&state_); }

  // Only when !ok(). Moves the error out.
  CallError takeError() noexcept { return std::move(*std::get_if<1>(&state_)); }

 private:
  std::variant<T, CallError> state_;
};

// A read-only view of the bytes of one Uint8Array argument, valid during the
// call that made it. `reference` keeps the array alive until releaseByteView.
// `data` already points at the view's first byte and may be null (detached
// buffer, or no storage yet); such a view reads as zero bytes. `shared` is
// set when the bytes may change while the call runs: the view's buffer is
// not an ArrayBuffer (a SharedArrayBuffer, for instance the memory of a
// shared WebAssembly.Memory), or the host could not say.
struct ByteView {
  napi_env env = nullptr;
  napi_ref reference = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  bool shared = false;

  std::span<const std::uint8_t> bytes() const noexcept {
    if (data == nullptr) return {};
    return {data, length};
  }
};

// The first three arguments of a call; missing ones are `undefined`.
using Arguments = std::array<napi_value, 3>;

// An owned block of result bytes from malloc. The Buffer made from it takes it
// over; until then the deleter frees it.
struct FreeBlock {
  void operator()(std::uint8_t* block) const noexcept { std::free(block); }
};
struct ResultBytes {
  std::unique_ptr<std::uint8_t[], FreeBlock> block;
  std::size_t length = 0;
};

// A fresh block holding a copy of `bytes` (not empty). Ends the process when
// memory is exhausted.
ResultBytes copyToResultBytes(std::span<const std::uint8_t> bytes) noexcept;

// The bytes of a view as one fixed state for the rest of the call. An
// unshared view is used in place; the bytes of a shared one are copied once
// into a block of our own, so that an operation that reads them more than
// once reads the same bytes every time, whatever other threads write
// meanwhile. Ends the process when memory for the copy is exhausted.
class SettledBytes {
 public:
  explicit SettledBytes(const ByteView& view) noexcept;

  std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
  bool copied() const noexcept { return copy_ != nullptr; }

 private:
  std::unique_ptr<std::uint8_t[], FreeBlock> copy_;
  std::span<const std::uint8_t> bytes_;
};

Result<Arguments> fetchArguments(napi_env env, napi_callback_info info) noexcept;

// A view of `value`, which must be a Uint8Array; holds one host reference.
Result<ByteView> toByteView(napi_env env, napi_value value) noexcept;

// Whether an optional argument is left out: undefined or null.
Result<bool> isAbsent(napi_env env, napi_value value) noexcept;

// "wrong {label} length: {actual} (expected {expected})", GenericFailure.
CallError lengthError(std::string_view label, std::size_t actual, std::size_t expected) noexcept;

// lengthError when the view (a view without data counts as 0 bytes) does not
// have `expected` bytes.
std::optional<CallError> checkLength(const ByteView& view, std::string_view label,
                                     std::size_t expected) noexcept;

// Gives the view's reference back. A failure is thrown into the environment
// at once; the release goes on regardless.
void releaseByteView(const ByteView& view) noexcept;

// A Buffer that uses the block itself as its storage, or a copy of it when the
// host refuses outside memory.
Result<napi_value> bufferResult(napi_env env, ResultBytes bytes) noexcept;

Result<napi_value> booleanResult(napi_env env, bool flag) noexcept;

// Throws the error as a plain Error with `code` = the status name, unless an
// exception is already pending: that one wins.
void throwCallError(napi_env env, CallError error) noexcept;

// The byte views of one call, at most Capacity of them. Every view made
// through it is released exactly once: by releaseLast, or in reverse order of
// making when the holder goes away, on every path.
template <std::size_t Capacity>
class CallViews {
 public:
  explicit CallViews(napi_env env) noexcept : env_(env) {}
  CallViews(const CallViews&) = delete;
  CallViews& operator=(const CallViews&) = delete;
  ~CallViews() {
    while (count_ > 0) releaseLast();
  }

  // Converts required arguments in the order given. The first failure ends
  // the conversion; the views made so far stay with the holder.
  template <typename... Values>
  Result<std::array<ByteView, sizeof...(Values)>> require(Values... values) noexcept {
    static_assert(sizeof...(Values) > 0);
    std::array<napi_value, sizeof...(Values)> pending{values...};
    std::array<ByteView, sizeof...(Values)> views;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      Result<ByteView> view = add(pending[i]);
      if (!view.ok()) return view.takeError();
      views[i] = *view;
    }
    return views;
  }

  // Converts an optional argument: none when it is undefined or null, else it
  // must be a Uint8Array like a required one.
  Result<std::optional<ByteView>> optional(napi_value value) noexcept {
    Result<bool> absent = isAbsent(env_, value);
    if (!absent.ok()) return absent.takeError();
    if (*absent) return std::optional<ByteView>();
    Result<ByteView> view = add(value);
    if (!view.ok()) return view.takeError();
    return std::optional<ByteView>(*view);
  }

  // Releases the most recently made view that is still held.
  void releaseLast() noexcept {
    if (count_ == 0) return;
    --count_;
    releaseByteView(views_[count_]);
    views_[count_] = ByteView();
  }

 private:
  Result<ByteView> add(napi_value value) noexcept {
    if (count_ == Capacity) std::abort();  // an operation asked for more views than it declared
    Result<ByteView> view = toByteView(env_, value);
    if (view.ok()) views_[count_++] = *view;
    return view;
  }

  napi_env env_;
  std::array<ByteView, Capacity> views_{};
  std::size_t count_ = 0;
};

// The callback body of an exported function. `operation(views, arguments)`
// returns Result<ResultBytes> or Result<bool>. Its views are released before
// the JavaScript result is made; a CallError of any step is thrown and the
// callback returns no value.
template <std::size_t Capacity, typename Operation>
napi_value runCall(napi_env env, napi_callback_info info, Operation&& operation) noexcept {
  Result<napi_value> outcome = [&]() -> Result<napi_value> {
    Result<Arguments> arguments = fetchArguments(env, info);
    if (!arguments.ok()) return arguments.takeError();
    auto value = [&] {
      CallViews<Capacity> views(env);
      return operation(views, *arguments);
    }();
    if (!value.ok()) return value.takeError();
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*value)>, bool>) {
      return booleanResult(env, *value);
    } else {
      return bufferResult(env, std::move(*value));
    }
  }();
  if (outcome.ok()) return *outcome;
  throwCallError(env, outcome.takeError());
  return nullptr;
}

}  // namespace c25519::binding
