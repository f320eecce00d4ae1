// A Node-API addon for the JavaScript register test (test/js/registers.test.js)
// only: built with the C++ tests into build/test-addon/, never shipped. It
// gives JavaScript the vector registers as they are when it is called, and,
// for the test's negative control, the signing without its last step, the
// clearing of the vector registers, from the same scheme library as the
// package's addon.
//
//   readVectorRegisters()  { file: 'xmm' | 'ymm' | 'zmm' | 'v', count,
//                            width, vectors, opmasks }: register i in bytes
//                            i*width to (i+1)*width of the Buffer `vectors`;
//                            `opmasks` the eight 64-bit opmask registers
//                            where AVX-512 runs (bits that the processor
//                            lacks read as zero), else null
//   signUncleared(secretKey, message, randomData?)
//                          the signature of signMessage, made as it makes
//                          it but for the clearing of the vector registers
#include <node_api.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "cpp/vector_dump.hpp"
#include "dispatch/profiles.hpp"
#include "scheme/sign.hpp"

namespace {

using c25519::test::RegisterFile;
using c25519::test::VectorDump;

const char* fileName(RegisterFile file) {
  switch (file) {
    case RegisterFile::xmm: return "xmm";
    case RegisterFile::ymm: return "ymm";
    case RegisterFile::zmm:
    case RegisterFile::zmmBw: return "zmm";
    case RegisterFile::neon: return "v";
  }
  return "?";
}

napi_value fail(napi_env env, const char* message) {
  napi_throw_type_error(env, nullptr, message);
  return nullptr;
}

napi_value readVectorRegisters(napi_env env, napi_callback_info) {
  // First, before any call that may use a vector register.
  const RegisterFile file = c25519::test::registerFile();
  VectorDump dump;
  c25519_test_call_and_dump(nullptr, nullptr, &dump, nullptr, static_cast<int>(file));

  const std::size_t count = c25519::test::vectorCount(file);
  const std::size_t width = c25519::test::vectorBytes(file);
  napi_value result, value, vectors, opmasks;
  void* bytes = nullptr;
  if (napi_create_object(env, &result) != napi_ok ||
      napi_create_buffer(env, count * width, &bytes, &vectors) != napi_ok)
    return fail(env, "readVectorRegisters: out of memory");
  for (std::size_t i = 0; i < count; ++i)
    std::memcpy(static_cast<std::uint8_t*>(bytes) + i * width, dump.v[i].data(), width);
  napi_set_named_property(env, result, "vectors", vectors);
  if (c25519::test::hasOpmasks(file)) {
    if (file == RegisterFile::zmm) {
      for (auto& k : dump.k) k &= 0xffff;
    }
    void* maskBytes = nullptr;
    napi_create_buffer_copy(env, sizeof dump.k, dump.k.data(), &maskBytes, &opmasks);
  } else {
    napi_get_null(env, &opmasks);
  }
  napi_set_named_property(env, result, "opmasks", opmasks);
  napi_create_string_utf8(env, fileName(file), NAPI_AUTO_LENGTH, &value);
  napi_set_named_property(env, result, "file", value);
  napi_create_uint32(env, static_cast<std::uint32_t>(count), &value);
  napi_set_named_property(env, result, "count", value);
  napi_create_uint32(env, static_cast<std::uint32_t>(width), &value);
  napi_set_named_property(env, result, "width", value);
  return result;
}

// The bytes of a Uint8Array argument, or none.
std::optional<std::span<const std::uint8_t>> bytesOf(napi_env env, napi_value value) {
  bool isTypedArray = false;
  if (napi_is_typedarray(env, value, &isTypedArray) != napi_ok || !isTypedArray)
    return std::nullopt;
  napi_typedarray_type type;
  std::size_t length = 0;
  void* data = nullptr;
  if (napi_get_typedarray_info(env, value, &type, &length, &data, nullptr, nullptr) != napi_ok ||
      type != napi_uint8_array)
    return std::nullopt;
  return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), length);
}

napi_value signUncleared(napi_env env, napi_callback_info info) {
  std::size_t argc = 3;
  napi_value argv[3];
  if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok || argc < 2)
    return fail(env, "signUncleared(secretKey, message, randomData?)");
  const auto key = bytesOf(env, argv[0]);
  const auto message = bytesOf(env, argv[1]);
  if (!key || key->size() != 32 || !message)
    return fail(env, "signUncleared: a 32-byte key and a message, as Uint8Arrays");
  std::optional<std::span<const std::uint8_t, 64>> random;
  napi_valuetype type = napi_undefined;
  if (argc == 3) napi_typeof(env, argv[2], &type);
  if (type != napi_undefined && type != napi_null) {
    const auto bytes = bytesOf(env, argv[2]);
    if (!bytes || bytes->size() != 64) return fail(env, "signUncleared: 64 bytes of random data");
    random.emplace(bytes->data(), 64);
  }
  // signMessage but for its last step.
  const c25519::scheme::Signature signature = c25519::scheme::detail::signMessageUnscrubbed(
      c25519::dispatch::chosen(), std::span<const std::uint8_t, 32>(key->data(), 32), *message,
      random);
  c25519::scheme::detail::scrubStackBelowCaller();
  napi_value result;
  void* copy = nullptr;
  if (napi_create_buffer_copy(env, signature.size(), signature.data(), &copy, &result) != napi_ok)
    return fail(env, "signUncleared: out of memory");
  return result;
}

}  // namespace

NAPI_MODULE_INIT() {
  napi_value function;
  napi_create_function(env, "readVectorRegisters", NAPI_AUTO_LENGTH, readVectorRegisters, nullptr,
                       &function);
  napi_set_named_property(env, exports, "readVectorRegisters", function);
  napi_create_function(env, "signUncleared", NAPI_AUTO_LENGTH, signUncleared, nullptr, &function);
  napi_set_named_property(env, exports, "signUncleared", function);
  return exports;
}
