// The module's entry from the host: the table of exported functions and the
// registration that places them on each environment's `exports`.
#pragma once

#include <span>
#include <string_view>

#include <node_api.h>

#include "binding/call_frame.hpp"

namespace c25519::binding {

// One exported function: its JavaScript name (NUL-terminated) and the routine
// that makes it in an environment.
struct ExportEntry {
  const char* name;
  Result<napi_value> (*createFunction)(napi_env env) noexcept;
};

// The exported functions in the order they appear on `exports`. Constant;
// defined by the module next to its operations.
extern const std::span<const ExportEntry> exportTable;

// napi_create_function with `name` and `callback` and no data; fails with
// "Failed to register function `{name}`".
Result<napi_value> createNamedFunction(napi_env env, std::string_view name,
                                       napi_callback callback) noexcept;

// The createFunction routine of an ExportEntry.
template <const char* Name, napi_callback Callback>
Result<napi_value> createFunction(napi_env env) noexcept {
  return createNamedFunction(env, Name, Callback);
}

// Places every entry of exportTable on `exports`. A failing entry is thrown
// into the environment and the next one is still placed.
void registerExports(napi_env env, napi_value exports) noexcept;

}  // namespace c25519::binding

// Called by the host once for every environment that loads the module.
extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(
    napi_env env, napi_value exports) noexcept;
