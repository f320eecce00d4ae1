// The few pieces of the C++ runtime that the addon's code calls, for the
// addon linked without libstdc++ and libgcc_s (CMake's C25519_NO_RUNTIME,
// the form of the prebuilds): operator new and delete over malloc and free,
// the functions by which libstdc++'s headers report a failure (which end the
// process, as the code is built without exceptions), and the guards of
// function-local statics. With these the addon needs only Node-API and C
// functions that glibc and musl both export, unversioned, so one binary
// loads under either C library.

#include <bits/functexcept.h>
#include <cxxabi.h>
#include <sched.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

[[noreturn]] void fail(const char* what) noexcept {
  std::fprintf(stderr, "curve25519-signatures: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

void* allocate(std::size_t size) noexcept {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) fail("out of memory");
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

// What libstdc++'s containers and strings call on a failure they would
// throw for: a length beyond max_size(), an index out of range, an
// allocation too large.
namespace std {
void __throw_bad_alloc() { fail("out of memory"); }
void __throw_bad_array_new_length() { fail("bad array new length"); }
void __throw_length_error(const char* what) { fail(what); }
void __throw_logic_error(const char* what) { fail(what); }
void __throw_out_of_range(const char* what) { fail(what); }
void __throw_out_of_range_fmt(const char* what, ...) { fail(what); }
void __throw_invalid_argument(const char* what) { fail(what); }
}  // namespace std

// The guard of a function-local static (the Itanium C++ ABI's, 64 bits):
// the compiler's inline code reads its first byte, with acquire order, and
// calls __cxa_guard_acquire while it is zero. The second byte marks an
// initialisation in progress: the thread that sets it runs the initialiser,
// and any other thread (worker threads run the addon at the same time)
// waits, yielding, until the first byte is set. A static whose initialiser
// reached itself again would wait forever; none of ours does.
namespace __cxxabiv1 {
namespace {
std::atomic_ref<unsigned char> done(__guard* guard) noexcept {
  return std::atomic_ref<unsigned char>(reinterpret_cast<unsigned char*>(guard)[0]);
}
std::atomic_ref<unsigned char> busy(__guard* guard) noexcept {
  return std::atomic_ref<unsigned char>(reinterpret_cast<unsigned char*>(guard)[1]);
}
}  // namespace

extern "C" int __cxa_guard_acquire(__guard* guard) {
  for (;;) {
    if (done(guard).load(std::memory_order_acquire) != 0) return 0;
    unsigned char idle = 0;
    if (busy(guard).compare_exchange_strong(idle, 1, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
      // Another thread may have finished between the load and the exchange.
      if (done(guard).load(std::memory_order_acquire) == 0) return 1;
      busy(guard).store(0, std::memory_order_release);
      return 0;
    }
    sched_yield();
  }
}

extern "C" void __cxa_guard_release(__guard* guard) {
  done(guard).store(1, std::memory_order_release);
  busy(guard).store(0, std::memory_order_release);
}

// Called when an initialiser throws; ours cannot (no exceptions), but the
// ABI has it: the static stays uninitialised and the next caller tries.
extern "C" void __cxa_guard_abort(__guard* guard) {
  busy(guard).store(0, std::memory_order_release);
}
}  // namespace __cxxabiv1
