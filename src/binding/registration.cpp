/*
 * Fills the exports object of one environment by walking exportTable: each entry makes its
 * function, which is then set as a named property. A failure at either step is thrown at once and
 * the loop goes on; throwCallError keeps the exception that was pending first.
 */
#include "binding/registration.hpp"

#include <string>

namespace c25519::binding {

Result<napi_value> createNamedFunction(napi_env env, std::string_view name,
                                       napi_callback callback) noexcept {
  napi_value function = nullptr;
  // The length is passed along, so name needs no terminating NUL here.
  const napi_status status =
      napi_create_function(env, name.data(), name.size(), callback, nullptr, &function);
  if (status != napi_ok) {
    std::string reason = "Failed to register function `";
    reason += name;
    reason += "`";
    return CallError{hostStatus(status), std::move(reason)};
  }
  return function;
}

void registerExports(napi_env env, napi_value exports) noexcept {
  for (const ExportEntry& entry : exportTable) {
    Result<napi_value> function = entry.createFunction(env);
    if (!function.ok()) {
      throwCallError(env, function.takeError());
      continue;
    }
    // This call takes no length, so entry.name must be NUL-terminated.
    const napi_status status = napi_set_named_property(env, exports, entry.name, *function);
    if (status != napi_ok) {
      std::string reason = "Failed to register export `";
      reason += entry.name;
      reason += "`";
      throwCallError(env, CallError{hostStatus(status), std::move(reason)});
    }
  }
}

}  // namespace c25519::binding

extern "C" napi_value napi_register_module_v1(napi_env env, napi_value exports) noexcept {
  c25519::binding::registerExports(env, exports);
  return exports;
}
