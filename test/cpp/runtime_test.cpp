// src/runtime/, the C++ runtime of the addon linked without one, linked
// into this test in place of libstdc++'s own: the guards of function-local
// statics under concurrent first use, operator new, and the failure
// reports of libstdc++'s headers, which must end the process with their
// message.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using Guard = __cxxabiv1::__guard;
constexpr int threadCount = 8;

// Guards the test drives by hand: acquire, release and abort, alone and with
// a second thread that must wait while the first holds the guard.
TEST(RuntimeGuard, FollowsTheProtocolOfTheAbi) {
  Guard guard = 0;
  EXPECT_EQ(__cxxabiv1::__cxa_guard_acquire(&guard), 1) << "a fresh guard is the caller's to run";
  __cxxabiv1::__cxa_guard_abort(&guard);
  EXPECT_EQ(*reinterpret_cast<unsigned char*>(&guard), 0)
      << "after an abort nothing is initialised";
  EXPECT_EQ(__cxxabiv1::__cxa_guard_acquire(&guard), 1) << "after an abort the next caller runs";

  std::atomic<bool> secondReturned = false;
  std::atomic<int> secondResult = -1;
  std::thread second([&] {
    secondResult = __cxxabiv1::__cxa_guard_acquire(&guard);
    secondReturned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(secondReturned) << "a second caller waits while the first initialises";
  __cxxabiv1::__cxa_guard_release(&guard);
  second.join();
  EXPECT_EQ(secondResult, 0) << "after the release the waiting caller finds it initialised";
  EXPECT_NE(*reinterpret_cast<unsigned char*>(&guard), 0)
      << "the byte the compiler's inline test reads";
  EXPECT_EQ(__cxxabiv1::__cxa_guard_acquire(&guard), 0);
}

// Function-local statics with slow initialisers, first used by many threads
// at once: each initialiser runs once, and every thread sees its value.
std::array<std::atomic<int>, 16> runs{};

template <int N>
int slowInitialiser() {
  runs[N]++;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return 1000 + N;
}

template <int N>
const int& localStatic() {
  static const int value = slowInitialiser<N>();
  return value;
}

template <std::size_t... N>
std::array<const int*, sizeof...(N)> useAll(std::index_sequence<N...>) {
  return {&localStatic<static_cast<int>(N)>()...};
}

TEST(RuntimeGuard, RunsEachInitialiserOnceUnderConcurrentFirstUse) {
  std::latch start(threadCount);
  std::vector<std::array<const int*, 16>> seen(threadCount);
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      seen[static_cast<std::size_t>(t)] = useAll(std::make_index_sequence<16>());
    });
  }
  for (auto& thread : threads) thread.join();
  for (int n = 0; n < 16; ++n) {
    EXPECT_EQ(runs[static_cast<std::size_t>(n)], 1) << "static " << n;
    for (const auto& addresses : seen) {
      EXPECT_EQ(addresses[static_cast<std::size_t>(n)], seen[0][static_cast<std::size_t>(n)]);
      EXPECT_EQ(*addresses[static_cast<std::size_t>(n)], 1000 + n);
    }
  }
}

TEST(RuntimeAllocation, GivesDistinctBlocksEvenForZeroBytes) {
  void* a = ::operator new(0);
  void* b = ::operator new(0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
  ::operator delete(a);
  ::operator delete(b);
  std::vector<std::string> strings(100, std::string(100, 'x'));
  EXPECT_EQ(strings[99][99], 'x');
}

// What the headers call where they would throw: the process ends, naming the
// failure.
using RuntimeDeathTest = ::testing::Test;
TEST(RuntimeDeathTest, FailureReportsOfTheHeadersEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string text;
  std::vector<int> numbers;
  EXPECT_DEATH(text.reserve(text.max_size() + 1), "curve25519-signatures: basic_string::_M_create");
  EXPECT_DEATH(numbers.reserve(numbers.max_size() + 1), "curve25519-signatures: vector::reserve");
  EXPECT_DEATH(static_cast<void>(text.at(1)), "curve25519-signatures: basic_string::at");
  EXPECT_DEATH(static_cast<void>(numbers.at(1)), "curve25519-signatures: vector::_M_range_check");
  EXPECT_DEATH(std::__throw_bad_alloc(), "curve25519-signatures: out of memory");
}

}  // namespace
