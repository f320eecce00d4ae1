// The binding layer against a small in-process model of the Node-API host.
// The model behaves like Node where the binding relies on it (primitives get
// no reference, only typed arrays have typed-array facts, a pending exception
// blocks napi_throw and napi_create_external_buffer) and lets a test make any
// host function answer with a chosen status, which a real host cannot be made
// to do from JavaScript.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "binding/call_frame.hpp"
#include "binding/registration.hpp"
#include "binding/status.hpp"

// The body behind the opaque napi_value handle of Node-API, which is a pointer to this struct. One
// struct serves the different kinds, and `kind` says which fields mean something: a TypedArray
// uses elementType, data, length and sharedMemory, a Function uses callback and callbackData, an
// Error uses code and message.
struct napi_value__ {
  enum class Kind {
    Undefined,
    Null,
    Boolean,
    Number,
    String,
    Object,
    TypedArray,
    Function,
    Error,
    Buffer,
    ArrayBuffer,
    SharedArrayBuffer,
  };
  Kind kind = Kind::Undefined;
  std::string tag;  // names the value in the host's log
  std::string text;
  napi_typedarray_type elementType = napi_uint8_array;
  // Not owned. For arrays made by the fixture it points into Binding::storage, and a test may set
  // it to null to play a detached buffer while `length` keeps its old value.
  std::uint8_t* data = nullptr;
  std::size_t length = 0;
  bool sharedMemory = false;  // a typed array over a SharedArrayBuffer
  void* external = nullptr;   // Buffer over outside memory
  // Stored but not run by the model when the Buffer goes away. A test that receives such a Buffer
  // calls it by hand, as the garbage collector would, to give the block back.
  napi_finalize finalize = nullptr;
  std::vector<std::uint8_t> copied;  // Buffer with its own storage
  napi_callback callback = nullptr;
  void* callbackData = nullptr;
  napi_value code = nullptr;
  napi_value message = nullptr;
  std::vector<std::pair<std::string, napi_value>> properties;
};

// A reference as the host keeps it. Deleting sets a flag and leaves the entry in place, so a
// second delete or a late unref can still be noticed and the leaked ones counted.
struct napi_ref__ {
  napi_value value;
  std::uint32_t count;
  bool deleted = false;
};

// The arguments of one call. Binding::call keeps it on its stack, so the handle is valid just
// until the callback returns.
struct napi_callback_info__ {
  std::vector<napi_value> arguments;
  napi_value receiver = nullptr;
};

// The whole state of the modelled host. Values and references live in deques because handles are
// plain addresses of their elements: appending to a deque moves no element, where a growing vector
// would leave old handles dangling. Nothing is erased, so a handle stays valid as long as the
// environment does.
struct napi_env__ {
  std::deque<napi_value__> values;
  std::deque<napi_ref__> references;
  // The single exception slot, null when nothing is pending. napi_throw fills it but does not
  // replace what is there, and napi_get_and_clear_last_exception empties it.
  napi_value pending = nullptr;
  // One entry per host call in call order: the function's name, for many functions followed by a
  // colon and a tag or name, such as "napi_delete_reference:a". Tests read both counts and order
  // from it.
  std::vector<std::string> log;
  // Scripted answers per host function, one per call; napi_ok means "behave
  // normally". Calls beyond the script behave normally.
  std::map<std::string, std::deque<napi_status>> script;
  // These three record what the latest napi_get_cb_info call asked for, so a test can check the
  // request itself and not just its outcome.
  std::size_t requestedArguments = 0;
  bool receiverRequested = false;
  bool dataRequested = false;

  napi_value make(napi_value__::Kind kind, std::string tag = {}) {
    values.emplace_back();
    values.back().kind = kind;
    values.back().tag = std::move(tag);
    return &values.back();
  }
  napi_value undefinedValue() { return make(napi_value__::Kind::Undefined, "undefined"); }

  // Takes the next scripted answer for `function` off its queue. A napi_ok in the script lets one
  // call through: {napi_ok, napi_string_expected} leaves the first call alone and fails the
  // second. A missing or used-up queue also gives napi_ok.
  napi_status scripted(const std::string& function) {
    auto it = script.find(function);
    if (it == script.end() || it->second.empty()) return napi_ok;
    const napi_status status = it->second.front();
    it->second.pop_front();
    return status;
  }

  // Counts by the deleted flag and not by `count`, so a reference that was unreferenced down to 0
  // but not deleted still shows up as a leak.
  std::size_t liveReferences() const {
    std::size_t live = 0;
    for (const auto& reference : references) live += reference.deleted ? 0 : 1;
    return live;
  }
};

namespace {

using Kind = napi_value__::Kind;

// Logs first and then asks the script, so a call that is made to fail still appears in the log. It
// returns from the enclosing function and expects a variable named env there. Whatever stands
// after it in a host function, including argument checks, is skipped when a failure is scripted.
#define HOST_CALL(name, ...)                              \
  env->log.push_back(std::string(#name) + (__VA_ARGS__)); \
  if (napi_status forced = env->scripted(#name); forced != napi_ok) return forced

// Accepts a null handle because the log entry is written before a host function has looked at its
// arguments. A JavaScript null made by the fixture is a real value and logs its own tag instead.
std::string tagOf(napi_value value) { return value ? ":" + value->tag : ":null"; }

}  // namespace

extern "C" {

// The name is copied into both tag and text, so the caller's characters need not outlive the call.
// The length must be the real one, since exactly that many characters are read.
napi_status napi_create_function(napi_env env, const char* utf8name, size_t length,
                                 napi_callback cb, void* data, napi_value* result) {
  HOST_CALL(napi_create_function, ":" + std::string(utf8name, length));
  *result = env->make(Kind::Function, std::string(utf8name, length));
  (*result)->text = std::string(utf8name, length);
  (*result)->callback = cb;
  (*result)->callbackData = data;
  return napi_ok;
}

napi_status napi_set_named_property(napi_env env, napi_value object, const char* utf8name,
                                    napi_value value) {
  HOST_CALL(napi_set_named_property, ":" + std::string(utf8name));
  // Appends without looking for an earlier property of the same name, so the vector shows the
  // order of registration and a name set twice would appear twice.
  object->properties.emplace_back(utf8name, value);
  return napi_ok;
}

// On entry *argc is the room in argv, on return the number of arguments really passed. With room
// for 3 and 4 passed, argv gets the first three and *argc becomes 4; with 2 passed, argv[2] is
// undefined and *argc becomes 2.
napi_status napi_get_cb_info(napi_env env, napi_callback_info cbinfo, size_t* argc,
                             napi_value* argv, napi_value* this_arg, void** data) {
  HOST_CALL(napi_get_cb_info, "");
  env->requestedArguments = *argc;
  env->receiverRequested = this_arg != nullptr;
  env->dataRequested = data != nullptr;
  // Runs over the requested room, so it has to finish before *argc is overwritten with the passed
  // count. Filling the rest with undefined is what makes a left-out argument look the same as an
  // explicit undefined.
  for (std::size_t i = 0; i < *argc; ++i) {
    argv[i] = i < cbinfo->arguments.size() ? cbinfo->arguments[i] : env->undefinedValue();
  }
  *argc = cbinfo->arguments.size();
  if (this_arg) *this_arg = cbinfo->receiver;
  return napi_ok;
}

napi_status napi_typeof(napi_env env, napi_value value, napi_valuetype* result) {
  HOST_CALL(napi_typeof, tagOf(value));
  switch (value->kind) {
    case Kind::Undefined: *result = napi_undefined; break;
    case Kind::Null: *result = napi_null; break;
    case Kind::Boolean: *result = napi_boolean; break;
    case Kind::Number: *result = napi_number; break;
    case Kind::String: *result = napi_string; break;
    case Kind::Function: *result = napi_function; break;
    // Typed arrays, Buffers, array buffers and errors are plain objects to typeof, as in
    // JavaScript.
    default: *result = napi_object; break;
  }
  return napi_ok;
}

// Refuses primitives, so a number passed where bytes are expected fails here. A plain object does
// get a reference and fails one step later in napi_get_typedarray_info, when there is already a
// reference to give back.
napi_status napi_create_reference(napi_env env, napi_value value, uint32_t initial_refcount,
                                  napi_ref* result) {
  HOST_CALL(napi_create_reference, tagOf(value));
  switch (value->kind) {
    case Kind::Undefined:
    case Kind::Null:
    case Kind::Boolean:
    case Kind::Number:
    case Kind::String: return napi_invalid_arg;
    default: break;
  }
  env->references.push_back(napi_ref__{value, initial_refcount});
  *result = &env->references.back();
  return napi_ok;
}

// Hands out data and length as they are stored, even a null pointer with a length above 0. The
// buffer handle is a new value whose kind follows sharedMemory, and that kind is what
// napi_is_arraybuffer answers from.
napi_status napi_get_typedarray_info(napi_env env, napi_value typedarray,
                                     napi_typedarray_type* type, size_t* length, void** data,
                                     napi_value* arraybuffer, size_t* byte_offset) {
  HOST_CALL(napi_get_typedarray_info, tagOf(typedarray));
  if (typedarray->kind != Kind::TypedArray) return napi_invalid_arg;
  *type = typedarray->elementType;
  *length = typedarray->length;
  *data = typedarray->data;
  *arraybuffer = typedarray->sharedMemory ? env->make(Kind::SharedArrayBuffer, "shared-arraybuffer")
                                          : env->make(Kind::ArrayBuffer, "arraybuffer");
  *byte_offset = 0;
  return napi_ok;
}

// Like Node: true for an ArrayBuffer only, not for a SharedArrayBuffer.
napi_status napi_is_arraybuffer(napi_env env, napi_value value, bool* result) {
  HOST_CALL(napi_is_arraybuffer, tagOf(value));
  if (value == nullptr) return napi_invalid_arg;
  *result = value->kind == Kind::ArrayBuffer;
  return napi_ok;
}

// The expectations here are checks on the binding: an unref after the delete, or one more unref
// than there were counts, fails the running test. The count is unsigned, so a decrement from 0
// would wrap to a huge number.
napi_status napi_reference_unref(napi_env env, napi_ref ref, uint32_t* result) {
  HOST_CALL(napi_reference_unref, tagOf(ref->value));
  EXPECT_FALSE(ref->deleted);
  EXPECT_GT(ref->count, 0u);
  --ref->count;
  if (result) *result = ref->count;
  return napi_ok;
}

napi_status napi_delete_reference(napi_env env, napi_ref ref) {
  // A reference counts as given up once deleting it was attempted, even when
  // the host then reports a failure.
  EXPECT_FALSE(ref->deleted);
  ref->deleted = true;
  HOST_CALL(napi_delete_reference, tagOf(ref->value));
  return napi_ok;
}

// Written without HOST_CALL because the check for a pending exception has to come between the log
// entry and the script. A call refused for that reason therefore leaves its scripted answer in the
// queue.
napi_status napi_create_external_buffer(napi_env env, size_t length, void* data,
                                        napi_finalize finalize_cb, void* finalize_hint,
                                        napi_value* result) {
  env->log.push_back("napi_create_external_buffer");
  if (env->pending) return napi_pending_exception;
  // Like Node, a failure after the checks of the arguments has handed the
  // block to the host's finalization already.
  if (napi_status forced = env->scripted("napi_create_external_buffer"); forced != napi_ok) {
    // Of the scripted failures, napi_generic_failure is the one that has already run the
    // finalizer, so the caller no longer owns the block. After another status, such as
    // napi_no_external_buffers_allowed, the block is still the caller's and can be copied from.
    if (forced == napi_generic_failure) finalize_cb(env, data, finalize_hint);
    return forced;
  }
  // The tests later run the finalizer with a null hint, which matches the call just if the binding
  // passed null here too.
  EXPECT_EQ(finalize_hint, nullptr);
  *result = env->make(Kind::Buffer, "buffer");
  (*result)->external = data;
  (*result)->length = length;
  (*result)->finalize = finalize_cb;
  return napi_ok;
}

// The log suffix tells whether the caller asked for a pointer to the new storage. The model does
// not fill that pointer in; the bytes are copied into the value itself, so the source may be freed
// afterwards.
napi_status napi_create_buffer_copy(napi_env env, size_t length, const void* data,
                                    void** result_data, napi_value* result) {
  HOST_CALL(napi_create_buffer_copy, result_data ? ":with-data" : ":no-data");
  *result = env->make(Kind::Buffer, "buffer-copy");
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  (*result)->copied.assign(bytes, bytes + length);
  (*result)->length = length;
  return napi_ok;
}

napi_status napi_get_boolean(napi_env env, bool value, napi_value* result) {
  HOST_CALL(napi_get_boolean, value ? ":true" : ":false");
  *result = env->make(Kind::Boolean, value ? "true" : "false");
  return napi_ok;
}

napi_status napi_is_exception_pending(napi_env env, bool* result) {
  HOST_CALL(napi_is_exception_pending, "");
  *result = env->pending != nullptr;
  return napi_ok;
}

// Gives undefined, and still napi_ok, when nothing is pending. Clearing the slot is what lets the
// same exception be thrown again with napi_throw.
napi_status napi_get_and_clear_last_exception(napi_env env, napi_value* result) {
  HOST_CALL(napi_get_and_clear_last_exception, "");
  *result = env->pending ? env->pending : env->undefinedValue();
  env->pending = nullptr;
  return napi_ok;
}

napi_status napi_create_string_utf8(napi_env env, const char* str, size_t length,
                                    napi_value* result) {
  HOST_CALL(napi_create_string_utf8, ":" + std::string(str, length));
  *result = env->make(Kind::String, std::string(str, length));
  (*result)->text = std::string(str, length);
  return napi_ok;
}

napi_status napi_create_error(napi_env env, napi_value code, napi_value msg, napi_value* result) {
  HOST_CALL(napi_create_error, "");
  *result = env->make(Kind::Error, "error");
  (*result)->code = code;
  (*result)->message = msg;
  return napi_ok;
}

// The first exception stays: a second throw is refused and changes nothing. The tests in which two
// steps fail rest on this rule.
napi_status napi_throw(napi_env env, napi_value error) {
  HOST_CALL(napi_throw, tagOf(error));
  if (env->pending) return napi_pending_exception;
  env->pending = error;
  return napi_ok;
}

}  // extern "C"

namespace c25519::binding {
namespace {

// Operations in the shape of the module's own: two required arguments and an
// optional one, with length rules, giving bytes; and one giving a boolean.
Result<ResultBytes> bytesOperation(CallViews<3>& views, const Arguments& arguments) noexcept {
  // The views belong to `views`, not to this function, so the early returns below need no clean-up
  // of their own. An argument that cannot be viewed is reported from here, before lengths are
  // looked at.
  auto required = views.require(arguments[0], arguments[1]);
  if (!required.ok()) return required.takeError();
  // Asked for before the length of `first` is checked, so a third argument of the wrong type wins
  // over a wrong first length. A 3-byte first with a boolean third reports the failed reference,
  // not the length.
  auto optional = views.optional(arguments[2]);
  if (!optional.ok()) return optional.takeError();
  const auto& [first, second] = *required;
  // Also protects the copy below, whose target holds exactly 4 bytes.
  if (auto error = checkLength(first, "first", 4)) return std::move(*error);
  // The outer value is the result of the conversion, the inner one the view itself. An undefined
  // or null third argument leaves the inner one empty, and its length rule is then skipped.
  if (*optional) {
    if (auto error = checkLength(**optional, "third", 2)) return std::move(*error);
  }
  std::array<std::uint8_t, 4> result;
  std::copy(first.bytes().begin(), first.bytes().end(), result.begin());
  // Replaces the last copied byte with the size of `second`, so the result shows that both
  // arguments arrived. First {1, 2, 3, 4} with a 9-byte second gives {1, 2, 3, 9}. The cast keeps
  // the size modulo 256.
  result[3] = static_cast<std::uint8_t>(second.bytes().size());
  return copyToResultBytes(result);
}

// Here the third argument is required, so leaving it out fails at the reference to undefined,
// unlike in bytesOperation. The answer is true when the first argument has exactly one byte;
// lengths are not otherwise checked.
Result<bool> booleanOperation(CallViews<3>& views, const Arguments& arguments) noexcept {
  auto required = views.require(arguments[0], arguments[1], arguments[2]);
  if (!required.ok()) return required.takeError();
  return (*required)[0].bytes().size() == 1;
}

// An operation wrapped as a host callback. The 3 has to match the CallViews<3> of the operation
// and is also the number of arguments asked of the host.
napi_value bytesCall(napi_env env, napi_callback_info info) noexcept {
  return runCall<3>(env, info, bytesOperation);
}
napi_value booleanCall(napi_env env, napi_callback_info info) noexcept {
  return runCall<3>(env, info, booleanOperation);
}

// Named arrays and not literals in the table below, because a string literal cannot be a template
// argument while the address of a static array can.
constexpr char firstName[] = "sign";
constexpr char secondName[] = "verify";
constexpr std::array<ExportEntry, 2> rows = {{
    {firstName, &createFunction<firstName, bytesCall>},
    {secondName, &createFunction<secondName, booleanCall>},
}};

}  // namespace

// The table that registration walks, here with the two test operations. constinit makes the
// compiler reject an initializer that would need to run at start-up, so the table is complete
// before dynamic initialization begins.
constinit const std::span<const ExportEntry> exportTable{rows};

namespace {

// Gives each test a fresh host, so log, script and pending exception start empty. Within one test
// they carry over, which is why the loops over cases reset the parts they depend on.
class Binding : public ::testing::Test {
 protected:
  napi_env__ host;
  napi_env env = &host;
  // Owns the bytes behind the typed arrays until the test ends, so the data pointers in the host's
  // values stay good after the helper returns.
  std::deque<std::vector<std::uint8_t>> storage;

  napi_value typedArray(std::vector<std::uint8_t> bytes, std::string tag,
                        napi_typedarray_type type = napi_uint8_array) {
    storage.push_back(std::move(bytes));
    napi_value value = env->make(Kind::TypedArray, std::move(tag));
    value->elementType = type;
    // The pointer must come from the stored vector, as the parameter has been moved from by now.
    value->data = storage.back().data();
    value->length = storage.back().size();
    return value;
  }
  // Fills n bytes with 1, 2, 3 and so on, so bytes(4, "a") holds {1, 2, 3, 4} and a shifted or
  // missing byte shows. The values wrap after 255: the 256th byte is 0.
  napi_value bytes(std::size_t n, std::string tag) {
    std::vector<std::uint8_t> content(n);
    for (std::size_t i = 0; i < n; ++i) content[i] = static_cast<std::uint8_t>(i + 1);
    return typedArray(std::move(content), std::move(tag));
  }
  napi_value primitive(Kind kind) { return env->make(kind, "primitive"); }

  // Plays the host calling an exported function. The tests read a null return as failure and then
  // look at the pending exception.
  napi_value call(napi_callback callback, std::vector<napi_value> arguments) {
    napi_callback_info__ info{std::move(arguments), env->make(Kind::Object, "this")};
    return callback(env, &info);
  }

  // The pending exception as (code, message); empty when none is pending.
  std::pair<std::string, std::string> thrown() const {
    // Two empty strings cannot be mistaken for an error of the binding, whose code is a status
    // name. Past this line the pending value must be an Error with code and message set, as
    // throwCallError makes it; a plain object put in `pending` by a test has neither.
    if (!host.pending) return {};
    EXPECT_EQ(host.pending->kind, Kind::Error);
    return {host.pending->code->text, host.pending->message->text};
  }

  // Compares whole entries, tag included, while firstIndex and lastIndex below match just the
  // beginning of an entry.
  std::size_t logged(const std::string& entry) const {
    return static_cast<std::size_t>(std::count(host.log.begin(), host.log.end(), entry));
  }
  std::ptrdiff_t firstIndex(const std::string& prefix) const {
    for (std::size_t i = 0; i < host.log.size(); ++i) {
      // Searching backwards from position 0 can match at the very start or not at all, so this is
      // a test for a prefix.
      if (host.log[i].rfind(prefix, 0) == 0) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  }
  std::ptrdiff_t lastIndex(const std::string& prefix) const {
    // The decrement happens after the comparison, so the body sees size - 1 down to 0 and an
    // unsigned index does not run below 0. An empty log skips the loop.
    for (std::size_t i = host.log.size(); i-- > 0;) {
      if (host.log[i].rfind(prefix, 0) == 0) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  }
};

TEST(StatusTest, HostNumbersMapToTheirNamesAndAnythingElseToUnknown) {
  // The position in this array is the host's number for the status, so the order matters:
  // "GenericFailure" stands at 9 and "PendingException" at 10.
  const std::array<const char*, 23> names = {"Ok",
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
                                             "NoExternalBuffersAllowed"};
  for (int number = 0; number < 23; ++number) {
    const Status status = hostStatus(static_cast<napi_status>(number));
    EXPECT_EQ(static_cast<int>(status), number);
    EXPECT_EQ(statusName(status), names[number]);
  }
  // Numbers the host has no name for (within what a napi_status can hold).
  for (int number : {23, 24, 30, 31}) {
    EXPECT_EQ(hostStatus(static_cast<napi_status>(number)), Status::Unknown) << number;
  }
  // Lies far above the numbers tried in this test, so it cannot be confused with a status that
  // kept the host's number.
  EXPECT_EQ(static_cast<int>(Status::Unknown), 1024);
  EXPECT_EQ(statusName(Status::Unknown), "Unknown");
}

TEST(StatusTest, LengthErrorNamesLabelActualAndExpected) {
  const CallError error = lengthError("secret key", 31, 32);
  EXPECT_EQ(error.status, Status::GenericFailure);
  EXPECT_EQ(error.reason, "wrong secret key length: 31 (expected 32)");
  // The number is 2^64 - 1, the largest 64-bit size. It has to be printed as unsigned; as a signed
  // number it would read -1.
  EXPECT_EQ(lengthError("random data", 18446744073709551615u, 64).reason,
            "wrong random data length: 18446744073709551615 (expected 64)");
}

TEST_F(Binding, ViewPointsAtTheHostsDataAndHoldsOneReference) {
  napi_value array = bytes(5, "a");
  Result<ByteView> view = toByteView(env, array);
  ASSERT_TRUE(view.ok());
  EXPECT_EQ(view->env, env);
  EXPECT_EQ(view->data, array->data);
  EXPECT_EQ(view->bytes().size(), 5u);
  EXPECT_EQ(view->reference->count, 1u);
  releaseByteView(*view);
  EXPECT_EQ(host.liveReferences(), 0u);
  EXPECT_EQ(host.log.back(), "napi_delete_reference:a");
}

TEST_F(Binding, ViewWithoutDataReadsAsEmpty) {
  napi_value array = typedArray({}, "detached");
  array->data = nullptr;
  // The length is set to 7 to show that the null pointer decides: the error further down reports 0
  // bytes, not 7.
  array->length = 7;  // whatever the host says, a view without data has no bytes
  Result<ByteView> view = toByteView(env, array);
  ASSERT_TRUE(view.ok());
  EXPECT_TRUE(view->bytes().empty());
  EXPECT_EQ(checkLength(*view, "key", 32)->reason, "wrong key length: 0 (expected 32)");
  releaseByteView(*view);
}

TEST_F(Binding, ViewKnowsWhetherItsBufferIsShared) {
  struct Case {
    const char* what;
    bool sharedMemory;
    std::deque<napi_status> isArrayBuffer;  // scripted answers of napi_is_arraybuffer
    bool shared;
  };
  const std::vector<Case> cases = {
      {"ArrayBuffer", false, {}, false},
      {"SharedArrayBuffer", true, {}, true},
      // A host that cannot tell: copying is the safe side, and nothing fails.
      {"ArrayBuffer, query fails", false, {napi_generic_failure}, true},
      {"SharedArrayBuffer, query fails", true, {napi_invalid_arg}, true},
  };
  for (const Case& c : cases) {
    // Assigning the whole map drops answers left over from the previous case. An empty queue, as
    // in the first two cases, means the host answers normally.
    host.script = {{"napi_is_arraybuffer", c.isArrayBuffer}};
    napi_value array = bytes(6, "s");
    array->sharedMemory = c.sharedMemory;
    Result<ByteView> view = toByteView(env, array);
    ASSERT_TRUE(view.ok()) << c.what;
    EXPECT_EQ(view->shared, c.shared) << c.what;
    EXPECT_EQ(view->data, array->data) << c.what;
    EXPECT_EQ(view->bytes().size(), 6u) << c.what;
    EXPECT_EQ(host.pending, nullptr) << c.what;
    releaseByteView(*view);
    EXPECT_EQ(host.liveReferences(), 0u);
  }
}

TEST_F(Binding, SettledBytesCopySharedMemoryOnceAndUseOtherMemoryInPlace) {
  struct Case {
    const char* what;
    std::size_t length;
    bool sharedMemory;
    bool detached;
    bool copied;
  };
  const std::vector<Case> cases = {
      {"unshared", 100, false, false, false},     {"shared", 100, true, false, true},
      {"shared, one byte", 1, true, false, true}, {"shared, empty", 0, true, false, false},
      {"shared, no data", 5, true, true, false},
  };
  for (const Case& c : cases) {
    napi_value array = bytes(c.length, "m");
    array->sharedMemory = c.sharedMemory;
    // Done before the view is made, so the view sees null with a length of 5. It then reads as
    // empty, and there is nothing to copy although the memory is shared.
    if (c.detached) array->data = nullptr;
    Result<ByteView> view = toByteView(env, array);
    ASSERT_TRUE(view.ok()) << c.what;
    const std::vector<std::uint8_t> before(view->bytes().begin(), view->bytes().end());
    // Has to be built before the caller's bytes are flipped below, as the copy is a picture of the
    // memory at this moment.
    const SettledBytes settled(*view);
    EXPECT_EQ(settled.copied(), c.copied) << c.what;
    ASSERT_EQ(settled.bytes().size(), before.size()) << c.what;
    EXPECT_TRUE(std::equal(before.begin(), before.end(), settled.bytes().begin())) << c.what;
    if (c.copied) {
      EXPECT_NE(settled.bytes().data(), view->data) << c.what;
      // Another thread writes the caller's memory: the settled bytes stay.
      for (std::size_t i = 0; i < c.length; ++i) array->data[i] ^= 0xff;
      // The flip changed every byte, so settled bytes that still pointed at the caller's memory
      // would differ from `before` at the first one.
      EXPECT_TRUE(std::equal(before.begin(), before.end(), settled.bytes().begin())) << c.what;
    } else if (!before.empty()) {
      EXPECT_EQ(settled.bytes().data(), view->data) << c.what;
    }
    releaseByteView(*view);
  }
  EXPECT_EQ(host.liveReferences(), 0u);
}

TEST_F(Binding, ConversionFailuresCarryTheHostStatusAndLeaveNoReference) {
  struct Case {
    napi_value value;
    std::map<std::string, std::deque<napi_status>> script;
    Status status;
    const char* reason;
  };
  // The cases cover both steps of the conversion. The first three fail while the reference is
  // made, so none exists yet; the last three fail after it, and the reference must be given back
  // before the error is returned.
  const std::vector<Case> cases = {
      {primitive(Kind::Undefined),
       {},
       Status::InvalidArg,
       "Failed to create reference from TypedArray"},
      {primitive(Kind::String),
       {},
       Status::InvalidArg,
       "Failed to create reference from TypedArray"},
      {bytes(1, "x"),
       {{"napi_create_reference", {napi_object_expected}}},
       Status::ObjectExpected,
       "Failed to create reference from TypedArray"},
      {env->make(Kind::Object), {}, Status::InvalidArg, "Get TypedArray info failed"},
      {bytes(1, "x"),
       {{"napi_get_typedarray_info", {napi_arraybuffer_expected}}},
       Status::ArrayBufferExpected,
       "Get TypedArray info failed"},
      {bytes(1, "x"),
       {{"napi_get_typedarray_info", {static_cast<napi_status>(31)}}},
       Status::Unknown,
       "Get TypedArray info failed"},
  };
  for (const Case& c : cases) {
    host.script = c.script;
    Result<ByteView> view = toByteView(env, c.value);
    ASSERT_FALSE(view.ok());
    const CallError error = view.takeError();
    EXPECT_EQ(error.status, c.status) << c.reason;
    EXPECT_EQ(error.reason, c.reason);
    EXPECT_EQ(host.liveReferences(), 0u);
    EXPECT_EQ(host.pending, nullptr);
  }
}

TEST_F(Binding, OtherElementTypesAreNamedInTheReason) {
  // Type 1 is left out because it is Uint8Array itself, the accepted one. The name is joined with
  // "Array" in the reason, so 0 gives "got Int8Array" and 11 gives "got UnknownArray".
  const std::vector<std::pair<int, const char*>> cases = {
      {0, "Int8"},     {2, "Uint8Clamped"}, {3, "Int16"},    {4, "Uint16"},
      {5, "Int32"},    {6, "Uint32"},       {7, "Float32"},  {8, "Float64"},
      {9, "BigInt64"}, {10, "BigUint64"},   {11, "Unknown"}, {15, "Unknown"},
  };
  for (const auto& [type, name] : cases) {
    napi_value array = typedArray({1, 2}, "typed", static_cast<napi_typedarray_type>(type));
    Result<ByteView> view = toByteView(env, array);
    ASSERT_FALSE(view.ok());
    const CallError error = view.takeError();
    EXPECT_EQ(error.status, Status::InvalidArg);
    EXPECT_EQ(error.reason, std::string("Expected Uint8Array, got ") + name + "Array");
    EXPECT_EQ(host.liveReferences(), 0u);
  }
  // Given up like a released view: unref, then delete.
  EXPECT_LT(lastIndex("napi_reference_unref"), lastIndex("napi_delete_reference"));
}

TEST_F(Binding, ReleaseFailuresAreThrownAndTheReleaseGoesOn) {
  struct Case {
    std::map<std::string, std::deque<napi_status>> script;
    const char* code;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {{{"napi_reference_unref", {napi_generic_failure}}},
       "GenericFailure",
       "Failed to unref ArrayBuffer reference in drop"},
      {{{"napi_delete_reference", {napi_closing}}},
       "Closing",
       "Failed to delete ArrayBuffer reference in drop"},
      // Both fail: the first error stays pending.
      {{{"napi_reference_unref", {napi_invalid_arg}}, {"napi_delete_reference", {napi_closing}}},
       "InvalidArg",
       "Failed to unref ArrayBuffer reference in drop"},
  };
  for (const Case& c : cases) {
    Result<ByteView> view = toByteView(env, bytes(3, "r"));
    ASSERT_TRUE(view.ok());
    // Cleared after the view is made and before the script is set, so the conversion runs
    // undisturbed and the log afterwards holds nothing but the release.
    host.log.clear();
    host.pending = nullptr;
    host.script = c.script;
    releaseByteView(*view);
    EXPECT_EQ(thrown(), std::make_pair(std::string(c.code), std::string(c.reason)));
    // The delete is attempted once even when the unref before it failed; stopping at the first
    // error would leak the reference.
    EXPECT_EQ(logged("napi_delete_reference:r"), 1u);
  }
}

TEST_F(Binding, AbsentIsUndefinedOrNullOnly) {
  const std::vector<std::pair<Kind, bool>> cases = {
      {Kind::Undefined, true}, {Kind::Null, true},    {Kind::Boolean, false},
      {Kind::Number, false},   {Kind::String, false}, {Kind::Object, false},
  };
  for (const auto& [kind, absent] : cases) {
    Result<bool> result = isAbsent(env, primitive(kind));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, absent);
  }
  // The argument is undefined, so ignoring the failed query could still give "absent" by luck. The
  // test wants an error instead.
  host.script["napi_typeof"] = {napi_number_expected};
  Result<bool> failed = isAbsent(env, primitive(Kind::Undefined));
  ASSERT_FALSE(failed.ok());
  const CallError error = failed.takeError();
  EXPECT_EQ(error.status, Status::NumberExpected);
  EXPECT_EQ(error.reason, "Failed to convert JavaScript value into an optional value");
}

TEST_F(Binding, ThrownErrorCarriesStatusNameAsCodeAndReasonAsMessage) {
  throwCallError(env, CallError{Status::GenericFailure, "wrong thing"});
  EXPECT_EQ(thrown(), std::make_pair(std::string("GenericFailure"), std::string("wrong thing")));
  EXPECT_EQ(logged("napi_get_and_clear_last_exception"), 0u);
}

TEST_F(Binding, PendingExceptionWins) {
  for (Status status : {Status::PendingException, Status::InvalidArg, Status::Unknown}) {
    napi_value first = env->make(Kind::Object, "first");
    host.pending = first;
    host.log.clear();
    throwCallError(env, CallError{status, "second"});
    EXPECT_EQ(host.pending, first);
    // The new error object is not even created while an exception is pending, so "second" is lost
    // on purpose and the earlier exception reaches the caller.
    EXPECT_EQ(logged("napi_create_error"), 0u);
    // Only an error that is not itself about the pending exception takes it
    // and throws it again.
    EXPECT_EQ(logged("napi_get_and_clear_last_exception"),
              status == Status::PendingException ? 0u : 1u);
    EXPECT_EQ(logged("napi_throw:first"), status == Status::PendingException ? 0u : 1u);
  }
}

TEST_F(Binding, FailingExceptionQueriesEndTheProcess) {
  // The threadsafe style starts the test program anew for the dying statement instead of just
  // forking in the middle of it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  host.script["napi_is_exception_pending"] = {napi_generic_failure};
  EXPECT_DEATH(throwCallError(env, CallError{Status::InvalidArg, "x"}),
               "Check exception status failed");
  // The statement died in a child process, so the answer scripted above is still unused in this
  // one and would disturb the second half.
  host.script.clear();
  // Something must be pending, and the status must not be PendingException, or throwCallError
  // would not reach the call that is scripted to fail next.
  host.pending = env->make(Kind::Object, "first");
  host.script["napi_get_and_clear_last_exception"] = {napi_generic_failure};
  EXPECT_DEATH(throwCallError(env, CallError{Status::InvalidArg, "x"}),
               "Get and clear last exception failed");
}

TEST_F(Binding, BufferResultHandsTheBlockItselfToTheHost) {
  ResultBytes result = copyToResultBytes(std::array<std::uint8_t, 3>{7, 8, 9});
  // Taken before the move below empties `result`. That the host's Buffer holds this same address
  // proves the bytes were handed over and not copied.
  std::uint8_t* block = result.block.get();
  Result<napi_value> buffer = bufferResult(env, std::move(result));
  ASSERT_TRUE(buffer.ok());
  EXPECT_EQ((*buffer)->external, block);
  EXPECT_EQ((*buffer)->length, 3u);
  EXPECT_EQ(block[2], 9);
  ASSERT_NE((*buffer)->finalize, nullptr);
  (*buffer)->finalize(env, block, nullptr);  // the host collects the Buffer
}

TEST_F(Binding, BufferResultCopiesWhenTheHostRefusesOutsideMemory) {
  host.script["napi_create_external_buffer"] = {napi_no_external_buffers_allowed};
  Result<napi_value> buffer =
      bufferResult(env, copyToResultBytes(std::array<std::uint8_t, 3>{7, 8, 9}));
  ASSERT_TRUE(buffer.ok());
  EXPECT_EQ((*buffer)->external, nullptr);
  EXPECT_EQ((*buffer)->copied, (std::vector<std::uint8_t>{7, 8, 9}));
  EXPECT_EQ(logged("napi_create_buffer_copy:no-data"), 1u);
}

TEST_F(Binding, BufferAndBooleanFailuresCarryTheHostStatus) {
  struct Case {
    std::map<std::string, std::deque<napi_status>> script;
    bool boolean;
    Status status;
    const char* reason;
  };
  // In the first case the model has already run the finalizer, so the binding must not free the
  // block a second time. The second case needs two failures in a row: the refusal of outside
  // memory leads to the copy, and the copy then fails.
  const std::vector<Case> cases = {
      {{{"napi_create_external_buffer", {napi_generic_failure}}},
       false,
       Status::GenericFailure,
       "Failed to create napi buffer"},
      {{{"napi_create_external_buffer", {napi_no_external_buffers_allowed}},
        {"napi_create_buffer_copy", {napi_queue_full}}},
       false,
       Status::QueueFull,
       "Failed to create napi buffer"},
      {{{"napi_get_boolean", {napi_boolean_expected}}},
       true,
       Status::BooleanExpected,
       "Failed to convert boolean result into a JavaScript value"},
  };
  for (const Case& c : cases) {
    host.script = c.script;
    Result<napi_value> result =
        c.boolean ? booleanResult(env, true)
                  : bufferResult(env, copyToResultBytes(std::array<std::uint8_t, 1>{1}));
    ASSERT_FALSE(result.ok());
    const CallError error = result.takeError();
    EXPECT_EQ(error.status, c.status);
    EXPECT_EQ(error.reason, c.reason);
  }
}

TEST_F(Binding, CallFetchesThreeArgumentsWithTheReceiverAndNoData) {
  // Four arguments for a callback that takes three: null counts as an absent third argument, and
  // the fourth must not be touched, which the missing reference for "extra" shows.
  napi_value result =
      call(bytesCall, {bytes(4, "a"), bytes(9, "b"), primitive(Kind::Null), bytes(1, "extra")});
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(host.requestedArguments, 3u);
  EXPECT_TRUE(host.receiverRequested);
  EXPECT_FALSE(host.dataRequested);
  EXPECT_EQ(logged("napi_create_reference:extra"), 0u);
  EXPECT_EQ(host.liveReferences(), 0u);
  ASSERT_EQ(result->length, 4u);
  const auto* out = static_cast<const std::uint8_t*>(result->external);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{1, 2, 3, 9}));
  result->finalize(env, result->external, nullptr);
}

TEST_F(Binding, ViewsAreReleasedLastMadeFirstBeforeTheResultIsMade) {
  for (napi_callback callback : {bytesCall, booleanCall}) {
    host.log.clear();
    // The sizes 4 and 2 meet the length rules of bytesOperation, so both callbacks get through to
    // making a result.
    napi_value result = call(callback, {bytes(4, "a"), bytes(2, "b"), bytes(2, "c")});
    ASSERT_NE(result, nullptr);
    EXPECT_LT(firstIndex("napi_delete_reference:c"), firstIndex("napi_delete_reference:b"));
    EXPECT_LT(firstIndex("napi_delete_reference:b"), firstIndex("napi_delete_reference:a"));
    const std::ptrdiff_t made = callback == bytesCall ? firstIndex("napi_create_external_buffer")
                                                      : firstIndex("napi_get_boolean");
    // Releasing first matters because a failed release throws, and with an exception pending the
    // host refuses to make the external Buffer. The order lets the call end in one error and no
    // result.
    EXPECT_LT(lastIndex("napi_delete_reference"), made);
    EXPECT_EQ(host.liveReferences(), 0u);
    // The boolean result has no outside memory and no finalizer, so there is something to give
    // back just for the bytes.
    if (callback == bytesCall) result->finalize(env, result->external, nullptr);
  }
}

TEST_F(Binding, FirstFailureOfACallIsThrownAfterEveryViewIsReleased) {
  struct Case {
    napi_callback callback;
    std::vector<napi_value> arguments;
    std::map<std::string, std::deque<napi_status>> script;
    const char* code;
    const char* reason;
  };
  // Many cases carry more than one fault to show which is reported. In the second, the first
  // argument has 3 bytes instead of 4, yet the number in second place is reported, as views are
  // made before lengths are checked. Where two arguments are given, the host supplies undefined
  // for the third: fine for bytesCall, an error for booleanCall.
  const std::vector<Case> cases = {
      {bytesCall,
       {bytes(4, "a"), bytes(1, "b")},
       {{"napi_get_cb_info", {napi_invalid_arg}}},
       "InvalidArg",
       "Failed to initialize napi function call."},
      {bytesCall,
       {bytes(3, "a"), primitive(Kind::Number), bytes(1, "c")},
       {},
       "InvalidArg",
       "Failed to create reference from TypedArray"},
      {bytesCall,
       {bytes(3, "a"), bytes(1, "b"), primitive(Kind::Boolean)},
       {},
       "InvalidArg",
       "Failed to create reference from TypedArray"},
      {bytesCall,
       {bytes(3, "a"), bytes(1, "b"), bytes(1, "c")},
       {},
       "GenericFailure",
       "wrong first length: 3 (expected 4)"},
      {bytesCall,
       {bytes(4, "a"), bytes(1, "b"), bytes(1, "c")},
       {},
       "GenericFailure",
       "wrong third length: 1 (expected 2)"},
      {bytesCall,
       {bytes(4, "a"), bytes(1, "b"), bytes(1, "c")},
       {{"napi_typeof", {napi_generic_failure}}},
       "GenericFailure",
       "Failed to convert JavaScript value into an optional value"},
      {bytesCall,
       {bytes(4, "a"), bytes(1, "b")},
       {{"napi_create_external_buffer", {napi_generic_failure}}},
       "GenericFailure",
       "Failed to create napi buffer"},
      {booleanCall,
       {bytes(4, "a"), bytes(1, "b")},
       {},
       "InvalidArg",
       "Failed to create reference from TypedArray"},
      {booleanCall,
       {bytes(1, "a"), bytes(1, "b"), bytes(1, "c")},
       {{"napi_get_boolean", {napi_cancelled}}},
       "Cancelled",
       "Failed to convert boolean result into a JavaScript value"},
      // A failing release is thrown first; the call's own error then loses.
      {bytesCall,
       {bytes(3, "a"), bytes(1, "b")},
       {{"napi_reference_unref", {napi_closing}}},
       "Closing",
       "Failed to unref ArrayBuffer reference in drop"},
      // The release error is pending when the Buffer is asked for: it stays.
      {bytesCall,
       {bytes(4, "a"), bytes(1, "b")},
       {{"napi_delete_reference", {napi_closing}}},
       "Closing",
       "Failed to delete ArrayBuffer reference in drop"},
  };
  for (const Case& c : cases) {
    // The previous case left its exception pending; with it in place the next error would be
    // dropped in favour of the old one.
    host.pending = nullptr;
    host.script = c.script;
    EXPECT_EQ(call(c.callback, c.arguments), nullptr) << c.reason;
    EXPECT_EQ(thrown(), std::make_pair(std::string(c.code), std::string(c.reason)));
    // Holds for early and late failures alike, also when the unref or the delete itself fails,
    // since the model counts an attempted delete as done.
    EXPECT_EQ(host.liveReferences(), 0u) << c.reason;
  }
}

TEST_F(Binding, RegistrationPlacesEveryEntryInTableOrder) {
  napi_value exports = env->make(Kind::Object, "exports");
  // Registration returns the object it was given, and the order of the properties below follows
  // the rows of exportTable.
  EXPECT_EQ(napi_register_module_v1(env, exports), exports);
  ASSERT_EQ(exports->properties.size(), 2u);
  EXPECT_EQ(exports->properties[0].first, "sign");
  EXPECT_EQ(exports->properties[0].second->text, "sign");
  EXPECT_EQ(exports->properties[0].second->callback, &bytesCall);
  EXPECT_EQ(exports->properties[1].first, "verify");
  EXPECT_EQ(exports->properties[1].second->text, "verify");
  EXPECT_EQ(exports->properties[1].second->callback, &booleanCall);
  for (const auto& property : exports->properties) {
    // The callbacks carry their operation in their own code, so no data pointer is needed; this
    // agrees with the call test above, where none is asked for.
    EXPECT_EQ(property.second->callbackData, nullptr);
  }
  EXPECT_EQ(host.pending, nullptr);
}

TEST_F(Binding, FailedEntryIsThrownAndTheNextStillPlaced) {
  struct Case {
    std::map<std::string, std::deque<napi_status>> script;
    std::vector<std::string> placed;
    const char* code;
    const char* reason;
  };
  // A script is used up call by call across the two rows. In the last case `sign` fails at
  // napi_create_function, so the first napi_set_named_property is the one for `verify`; it fails
  // too, and nothing is placed.
  const std::vector<Case> cases = {
      {{{"napi_create_function", {napi_generic_failure}}},
       {"verify"},
       "GenericFailure",
       "Failed to register function `sign`"},
      {{{"napi_create_function", {napi_ok, napi_string_expected}}},
       {"sign"},
       "StringExpected",
       "Failed to register function `verify`"},
      {{{"napi_set_named_property", {napi_ok, napi_object_expected}}},
       {"sign"},
       "ObjectExpected",
       "Failed to register export `verify`"},
      // Both fail: the first failure is the one left pending.
      {{{"napi_create_function", {napi_invalid_arg}}, {"napi_set_named_property", {napi_closing}}},
       {},
       "InvalidArg",
       "Failed to register function `sign`"},
  };
  for (const Case& c : cases) {
    host.pending = nullptr;
    host.script = c.script;
    napi_value exports = env->make(Kind::Object, "exports");
    // The exports object comes back even after a failure; the host learns of it from the pending
    // exception and not from the return value.
    EXPECT_EQ(napi_register_module_v1(env, exports), exports);
    std::vector<std::string> placed;
    for (const auto& property : exports->properties) placed.push_back(property.first);
    EXPECT_EQ(placed, c.placed);
    EXPECT_EQ(thrown(), std::make_pair(std::string(c.code), std::string(c.reason)));
  }
}

}  // namespace
}  // namespace c25519::binding
