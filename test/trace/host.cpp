// A small stand-in for Node.js that loads an addon the way Node does and
// calls one of its exported functions, for the single-stepping tracer
// (tracer.cpp). It provides the Node-API functions the addon imports, over
// values of its own, and marks the moments the tracer needs with an int3
// whose eax says which one it is (markers.hpp).
//
//   trace_host ADDON FUNCTION
//
// reads from standard input a message (a 4-byte little-endian length, then
// the bytes), a 32-byte secret key and 64 bytes of random data. It loads
// ADDON with every symbol bound at once (RTLD_NOW: the dynamic linker's lazy
// binding would otherwise run inside the first traced call), registers the
// module, and calls FUNCTION once with a fixed key as the warm-up: the first
// call makes the backend choice and runs its self-check, which holds
// no secret and is not traced. Then it makes the two traced calls, each
// between a start and an end marker: FUNCTION(key, message, random) and
// FUNCTION(key, message). It writes the two 64-byte results to standard
// output.
//
// The functions the traced calls reach are written for it: no allocation, no
// call into the C library, a fixed pool of values reset before each call, so
// that everything between the markers is the addon's own work on the same
// addresses in every run.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <node_api.h>

#include "trace/markers.hpp"

struct napi_value__ {
  enum class Kind { undefined, null, boolean, object, function, typedArray, arrayBuffer, string };
  Kind kind = Kind::undefined;
  bool flag = false;
  // function
  napi_callback callback = nullptr;
  void* callbackData = nullptr;
  // typedArray (bytes of its arrayBuffer), arrayBuffer, string
  std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
  napi_value buffer = nullptr;
  napi_finalize finalize = nullptr;
  void* finalizeHint = nullptr;
  // object: a few named properties
  static constexpr int maxProperties = 8;
  const char* names[maxProperties] = {};
  napi_value values[maxProperties] = {};
  int propertyCount = 0;
};

struct napi_ref__ {
  napi_value value = nullptr;
  std::uint32_t count = 0;
  bool live = false;
};

struct napi_env__ {
  napi_value pendingException = nullptr;
};

struct napi_callback_info__ {
  napi_value arguments[3] = {};
  std::size_t count = 0;
  napi_value receiver = nullptr;
  void* data = nullptr;
};

namespace {

// Values live in a fixed pool. The first ones (the module's exports, its
// functions) stay; the rest is handed out anew for every call.
constexpr std::size_t poolSize = 256;
napi_value__ pool[poolSize];
std::size_t poolUsed = 0;
std::size_t poolKept = 0;

constexpr std::size_t referenceCount = 16;
napi_ref__ references[referenceCount];

// Text of strings and errors, in the pool's order.
char textArena[4096];
std::size_t textUsed = 0;

napi_value newValue(napi_value__::Kind kind) {
  if (poolUsed == poolSize) return nullptr;
  napi_value value = &pool[poolUsed++];
  *value = napi_value__();
  value->kind = kind;
  return value;
}

void resetCallValues() {
  poolUsed = poolKept;
  textUsed = 0;
}

bool equalNames(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

std::size_t textLength(const char* text, std::size_t length) {
  if (length != NAPI_AUTO_LENGTH) return length;
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

// --- the Node-API functions the addon imports ----------------------------------------

extern "C" {

napi_status napi_create_function(napi_env, const char*, std::size_t, napi_callback cb, void* data,
                                 napi_value* result) {
  napi_value value = newValue(napi_value__::Kind::function);
  if (value == nullptr) return napi_generic_failure;
  value->callback = cb;
  value->callbackData = data;
  *result = value;
  return napi_ok;
}

napi_status napi_set_named_property(napi_env, napi_value object, const char* name,
                                    napi_value value) {
  if (object == nullptr || object->kind != napi_value__::Kind::object) return napi_object_expected;
  if (object->propertyCount == napi_value__::maxProperties) return napi_generic_failure;
  object->names[object->propertyCount] = name;  // the addon's constant names
  object->values[object->propertyCount++] = value;
  return napi_ok;
}

napi_status napi_get_cb_info(napi_env, napi_callback_info info, std::size_t* argc, napi_value* argv,
                             napi_value* receiver, void** data) {
  if (argc != nullptr) {
    for (std::size_t i = 0; i < *argc; ++i) {
      argv[i] = i < info->count ? info->arguments[i] : newValue(napi_value__::Kind::undefined);
    }
    *argc = info->count;
  }
  if (receiver != nullptr) *receiver = info->receiver;
  if (data != nullptr) *data = info->data;
  return napi_ok;
}

napi_status napi_create_reference(napi_env, napi_value value, std::uint32_t initial,
                                  napi_ref* result) {
  for (napi_ref__& ref : references) {
    if (ref.live) continue;
    ref = napi_ref__{value, initial, true};
    *result = &ref;
    return napi_ok;
  }
  return napi_generic_failure;
}

napi_status napi_reference_unref(napi_env, napi_ref ref, std::uint32_t* result) {
  if (ref == nullptr || !ref->live || ref->count == 0) return napi_generic_failure;
  --ref->count;
  if (result != nullptr) *result = ref->count;
  return napi_ok;
}

napi_status napi_delete_reference(napi_env, napi_ref ref) {
  if (ref == nullptr || !ref->live) return napi_invalid_arg;
  ref->live = false;
  return napi_ok;
}

napi_status napi_get_typedarray_info(napi_env, napi_value value, napi_typedarray_type* type,
                                     std::size_t* length, void** data, napi_value* arrayBuffer,
                                     std::size_t* byteOffset) {
  if (value == nullptr || value->kind != napi_value__::Kind::typedArray) return napi_invalid_arg;
  if (type != nullptr) *type = napi_uint8_array;
  if (length != nullptr) *length = value->length;
  if (data != nullptr) *data = value->bytes;
  if (arrayBuffer != nullptr) *arrayBuffer = value->buffer;
  if (byteOffset != nullptr) *byteOffset = 0;
  return napi_ok;
}

napi_status napi_is_arraybuffer(napi_env, napi_value value, bool* result) {
  *result = value != nullptr && value->kind == napi_value__::Kind::arrayBuffer;
  return napi_ok;
}

napi_status napi_typeof(napi_env, napi_value value, napi_valuetype* result) {
  if (value == nullptr) return napi_invalid_arg;
  switch (value->kind) {
    case napi_value__::Kind::undefined: *result = napi_undefined; break;
    case napi_value__::Kind::null: *result = napi_null; break;
    case napi_value__::Kind::boolean: *result = napi_boolean; break;
    case napi_value__::Kind::function: *result = napi_function; break;
    case napi_value__::Kind::string: *result = napi_string; break;
    default: *result = napi_object; break;
  }
  return napi_ok;
}

napi_status napi_create_external_buffer(napi_env, std::size_t length, void* data,
                                        napi_finalize finalize, void* hint, napi_value* result) {
  napi_value value = newValue(napi_value__::Kind::typedArray);
  if (value == nullptr) return napi_generic_failure;
  value->bytes = static_cast<std::uint8_t*>(data);
  value->length = length;
  value->finalize = finalize;
  value->finalizeHint = hint;
  *result = value;
  return napi_ok;
}

// Not reached while external buffers are allowed; a copy would need memory
// of the host's own, which this host does not have.
napi_status napi_create_buffer_copy(napi_env, std::size_t, const void*, void**, napi_value*) {
  return napi_generic_failure;
}

napi_status napi_get_boolean(napi_env, bool flag, napi_value* result) {
  napi_value value = newValue(napi_value__::Kind::boolean);
  if (value == nullptr) return napi_generic_failure;
  value->flag = flag;
  *result = value;
  return napi_ok;
}

napi_status napi_create_string_utf8(napi_env, const char* text, std::size_t length,
                                    napi_value* result) {
  length = textLength(text, length);
  napi_value value = newValue(napi_value__::Kind::string);
  if (value == nullptr || textUsed + length + 1 > sizeof textArena) return napi_generic_failure;
  value->bytes = reinterpret_cast<std::uint8_t*>(textArena + textUsed);
  for (std::size_t i = 0; i < length; ++i) textArena[textUsed + i] = text[i];
  textArena[textUsed + length] = 0;
  textUsed += length + 1;
  value->length = length;
  *result = value;
  return napi_ok;
}

// An error is an object whose property "message" holds the message.
napi_status napi_create_error(napi_env, napi_value code, napi_value message, napi_value* result) {
  napi_value value = newValue(napi_value__::Kind::object);
  if (value == nullptr) return napi_generic_failure;
  value->names[0] = "message";
  value->values[0] = message;
  value->names[1] = "code";
  value->values[1] = code;
  value->propertyCount = 2;
  *result = value;
  return napi_ok;
}

napi_status napi_throw(napi_env env, napi_value error) {
  env->pendingException = error;
  return napi_ok;
}

napi_status napi_is_exception_pending(napi_env env, bool* result) {
  *result = env->pendingException != nullptr;
  return napi_ok;
}

napi_status napi_get_and_clear_last_exception(napi_env env, napi_value* result) {
  *result = env->pendingException != nullptr ? env->pendingException
                                             : newValue(napi_value__::Kind::undefined);
  env->pendingException = nullptr;
  return napi_ok;
}

}  // extern "C"

// --- the calls ------------------------------------------------------------------------

namespace {

// The tracer recognises the int3 and reads eax (and rdi) at the stop.
[[gnu::noinline]] void mark(std::uint32_t which, std::uint64_t value = 0) {
  asm volatile("int3" : : "a"(which), "D"(value) : "memory");
}

[[noreturn]] void fail(const char* what, const char* detail = "") {
  std::fprintf(stderr, "trace_host: %s%s\n", what, detail);
  std::exit(2);
}

bool readAll(void* to, std::size_t length) {
  auto* out = static_cast<std::uint8_t*>(to);
  while (length > 0) {
    const ssize_t n = read(0, out, length);
    if (n <= 0) return false;
    out += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// The inputs of every call, at fixed addresses.
constexpr std::size_t maxMessage = 4096;
std::uint8_t secretKey[32];
std::uint8_t randomData[64];
std::uint8_t message[maxMessage];
std::size_t messageLength = 0;

napi_value uint8Array(std::uint8_t* bytes, std::size_t length) {
  napi_value arrayBuffer = newValue(napi_value__::Kind::arrayBuffer);
  napi_value array = newValue(napi_value__::Kind::typedArray);
  arrayBuffer->bytes = array->bytes = bytes;
  arrayBuffer->length = array->length = length;
  array->buffer = arrayBuffer;
  return array;
}

// One call of `function` with (key, message[, random]); its 64-byte result
// goes to `out`. The markers around it bound what the tracer single-steps.
void callOnce(napi_env env, napi_value function, bool withRandom, bool traced,
              std::uint8_t (&out)[64]) {
  resetCallValues();
  napi_callback_info__ info;
  info.arguments[0] = uint8Array(secretKey, sizeof secretKey);
  info.arguments[1] = uint8Array(message, messageLength);
  info.count = 2;
  if (withRandom) info.arguments[info.count++] = uint8Array(randomData, sizeof randomData);
  info.receiver = newValue(napi_value__::Kind::undefined);
  info.data = function->callbackData;
  if (traced) mark(trace::markStart, withRandom);
  const napi_value result = function->callback(env, &info);
  if (traced) mark(trace::markEnd);
  if (env->pendingException != nullptr) {
    const napi_value error = env->pendingException;
    const char* text = error->kind == napi_value__::Kind::object && error->propertyCount > 0
                           ? reinterpret_cast<const char*>(error->values[0]->bytes)
                           : "(not an Error)";
    fail("the call threw: ", text);
  }
  if (result == nullptr || result->kind != napi_value__::Kind::typedArray || result->length != 64)
    fail("the call returned no 64-byte Buffer");
  std::memcpy(out, result->bytes, 64);
  if (result->finalize != nullptr) result->finalize(env, result->bytes, result->finalizeHint);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: trace_host ADDON FUNCTION");
  std::uint8_t lengthBytes[4];
  if (!readAll(lengthBytes, 4)) fail("no message length on standard input");
  messageLength = lengthBytes[0] | lengthBytes[1] << 8 | lengthBytes[2] << 16 |
                  static_cast<std::size_t>(lengthBytes[3]) << 24;
  if (messageLength > maxMessage) fail("message too long");
  if (!readAll(message, messageLength) || !readAll(secretKey, 32) || !readAll(randomData, 64))
    fail("standard input ended early");

  void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) fail("dlopen: ", dlerror());
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0) fail("dlinfo: ", dlerror());
  mark(trace::markLoaded, map->l_addr);

  using Register = napi_value (*)(napi_env, napi_value);
  auto registerModule = reinterpret_cast<Register>(dlsym(handle, "napi_register_module_v1"));
  if (registerModule == nullptr) fail("no napi_register_module_v1 in ", argv[1]);
  napi_env__ env;
  napi_value exports = newValue(napi_value__::Kind::object);
  registerModule(&env, exports);
  if (env.pendingException != nullptr) fail("the registration threw");
  poolKept = poolUsed;
  napi_value function = nullptr;
  for (int i = 0; i < exports->propertyCount; ++i)
    if (equalNames(exports->names[i], argv[2])) function = exports->values[i];
  if (function == nullptr || function->kind != napi_value__::Kind::function)
    fail("the module exports no function ", argv[2]);

  // The warm-up, with a key and random data of its own (the same in every
  // run), then the two traced calls.
  std::uint8_t results[2][64];
  std::uint8_t key[32], random[64];
  std::memcpy(key, secretKey, 32);
  std::memcpy(random, randomData, 64);
  for (std::size_t i = 0; i < 32; ++i) secretKey[i] = static_cast<std::uint8_t>(i * 29 + 7);
  for (std::size_t i = 0; i < 64; ++i) randomData[i] = static_cast<std::uint8_t>(i * 53 + 11);
  callOnce(&env, function, true, false, results[0]);
  std::memcpy(secretKey, key, 32);
  std::memcpy(randomData, random, 64);
  callOnce(&env, function, true, true, results[0]);
  callOnce(&env, function, false, true, results[1]);
  if (write(1, results, sizeof results) != static_cast<ssize_t>(sizeof results))
    fail("cannot write the results");
  return 0;
}
