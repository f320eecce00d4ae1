// The control variant of the addon for the tracer (tracer.cpp): the shipped
// module's source, src/lib.cpp, included as it is, with three more exported
// functions. Each one computes, on the chosen backend profile, a value from
// the secret key (the encoding of [s]B for s the key with its top bit
// cleared, by the profile's mulBasePair and encodeBoth, as the signing
// computes its public key), leaks it in one way, then signs like `sign`:
//
//   signBranchControl  a branch on each of 32 bits of it
//   signIndexControl   a table load at an index of each of its 32 bytes
//   signDivideControl  a division of one of its 64-bit words
//
// The tracer must flag each of them on every profile, which shows that it
// sees these leaks inside the traced signing. Built only by the tracer's
// CMake block (C25519_TRACE); nothing of it is in the shipped addon.

// The shipped module's export table is renamed; this file defines the one
// the registration reads.
#define exportTable shippedExportTable
#include "lib.cpp"
#undef exportTable

#include <cstring>

#include "dispatch/curve.hpp"

namespace c25519::trace_control {
namespace {

using edwards::Bytes32;

// The secret-derived value that the controls leak, computed by the chosen
// profile's code.
Bytes32 profileSecret(const std::uint8_t* key) noexcept {
  Bytes32 s;
  std::memcpy(s.data(), key, s.size());
  s[31] &= 0x7f;
  const auto [p, q] = edwards::mulBasePair(s, s);
  return edwards::encodeBoth(p, q)[0];
}

[[gnu::noinline]] int countStep(int i) noexcept {
  asm volatile("" : : "r"(i) : "memory");
  return i;
}

// A branch on the low bit of each byte, kept a real jump by the call in it.
[[gnu::noinline]] int leakyBranch(const Bytes32& secret) noexcept {
  int count = 0;
  for (int i = 0; i < 32; ++i)
    if (secret[i] & 1) count += countStep(i);
  return count;
}

// A table load at each byte.
[[gnu::noinline]] std::uint8_t leakyIndex(const Bytes32& secret) noexcept {
  static constinit const auto table = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(i * 7);
    return t;
  }();
  std::uint8_t acc = 0;
  for (std::uint8_t b : secret) acc = static_cast<std::uint8_t>(acc ^ table[b]);
  return acc;
}

// One DIV of a 64-bit word by a constant held in a register (written as
// assembly: the compiler would turn a division by a constant into a
// multiplication).
[[gnu::noinline]] std::uint64_t leakyDivide(const Bytes32& secret) noexcept {
  std::uint64_t word;
  std::memcpy(&word, secret.data(), sizeof word);
  std::uint64_t quotient, remainder;
  asm volatile("divq %[divisor]"
               : "=a"(quotient), "=d"(remainder)
               : "a"(word), "d"(std::uint64_t{0}), [divisor] "r"(std::uint64_t{0xfffffffbu})
               : "cc");
  return quotient ^ remainder;
}

template <typename Leak>
napi_value leakThenSign(napi_env env, napi_callback_info info, Leak leak) noexcept {
  std::size_t count = 1;
  napi_value key = nullptr;
  void* data = nullptr;
  std::size_t length = 0;
  if (napi_get_cb_info(env, info, &count, &key, nullptr, nullptr) == napi_ok &&
      napi_get_typedarray_info(env, key, nullptr, &length, &data, nullptr, nullptr) == napi_ok &&
      length == 32) {
    const auto result = leak(profileSecret(static_cast<const std::uint8_t*>(data)));
    asm volatile("" : : "r"(result) : "memory");
  }
  return signCall(env, info);
}

napi_value branchCall(napi_env env, napi_callback_info info) noexcept {
  return leakThenSign(env, info, leakyBranch);
}
napi_value indexCall(napi_env env, napi_callback_info info) noexcept {
  return leakThenSign(env, info, leakyIndex);
}
napi_value divideCall(napi_env env, napi_callback_info info) noexcept {
  return leakThenSign(env, info, leakyDivide);
}

constexpr char branchName[] = "signBranchControl";
constexpr char indexName[] = "signIndexControl";
constexpr char divideName[] = "signDivideControl";

constexpr std::array<binding::ExportEntry, 5> controlRows = {{
    {signName, &binding::createFunction<signName, signCall>},
    {verifyName, &binding::createFunction<verifyName, verifyCall>},
    {branchName, &binding::createFunction<branchName, branchCall>},
    {indexName, &binding::createFunction<indexName, indexCall>},
    {divideName, &binding::createFunction<divideName, divideCall>},
}};

}  // namespace
}  // namespace c25519::trace_control

// The table the registration reads (its declaration was renamed above).
namespace c25519::binding {
extern const std::span<const ExportEntry> exportTable;
constinit const std::span<const ExportEntry> exportTable{trace_control::controlRows};
}  // namespace c25519::binding
