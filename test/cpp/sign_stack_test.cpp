// What signing leaves in dead stack memory. The signing runs on a stack of
// our own (ucontext), painted with a pattern beforehand, so the region that
// the call used is known exactly and can be read back afterwards from the
// test's own stack without disturbing it:
//   * the deepest byte the signing itself wrote must lie within the region
//     that signMessage clears after it (a deeper arithmetic backend makes
//     this fail instead of leaking);
//   * after signMessage, no 8-byte limb of a secret (the clamped key c, the
//     scalar k, the nonce r, h*k mod l) is anywhere in the used region, at
//     any byte offset;
//   * negative control: after the signing without the clearing, limbs of
//     h*k are found, and of k as well in optimised builds (unoptimised, the
//     frames that held k are written over by the deeper ones that follow),
//     so the scan can see what it looks for.
// The secrets come from the slow big-integer model of the scheme, which
// also has to give the very signature that was made.
#include <gtest/gtest.h>
#include <ucontext.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dispatch/profiles.hpp"
#include "model/ed25519_model.hpp"
#include "scheme/sign.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define C25519_FAKE_STACKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define C25519_FAKE_STACKS 1
#endif
#endif

namespace c25519::scheme {
namespace {

using Bytes32 = std::array<std::uint8_t, 32>;
using Bytes64 = std::array<std::uint8_t, 64>;

constexpr std::size_t stackSize = 256 * 1024;
constexpr std::uint8_t paint = 0xa5;

enum class Mode { Scrubbed, Unscrubbed };

struct Inputs {
  Bytes32 secretKey;
  std::vector<std::uint8_t> message;
  std::optional<Bytes64> randomData;
};

// One signing on a painted stack of its own.
struct StackRun {
  std::vector<std::uint8_t> stack;  // its contents after the call
  Signature signature;
  std::size_t used;  // bytes from the top of the stack down to the deepest one written
};

// The signing that runs on the separate stack; makecontext entries take no
// pointer argument, so the job is handed over here.
struct Job {
  Mode mode;
  const Inputs* inputs;
  Signature signature;
};
Job* currentJob = nullptr;
ucontext_t testContext;
ucontext_t signContext;

void runJob() {
  Job& job = *currentJob;
  const std::span<const std::uint8_t, 32> key(job.inputs->secretKey);
  std::optional<std::span<const std::uint8_t, 64>> random;
  if (job.inputs->randomData) random.emplace(*job.inputs->randomData);
  job.signature = job.mode == Mode::Scrubbed
                      ? signMessage(key, job.inputs->message, random)
                      : detail::signMessageUnscrubbed(key, job.inputs->message, random);
}

StackRun runOnPaintedStack(Mode mode, const Inputs& inputs) {
  StackRun run{std::vector<std::uint8_t>(stackSize, paint), {}, 0};
  Job job{mode, &inputs, {}};
  currentJob = &job;
  EXPECT_EQ(getcontext(&signContext), 0);
  signContext.uc_stack.ss_sp = run.stack.data();
  signContext.uc_stack.ss_size = run.stack.size();
  signContext.uc_link = &testContext;
  makecontext(&signContext, runJob, 0);
  EXPECT_EQ(swapcontext(&testContext, &signContext), 0);
  currentJob = nullptr;
  run.signature = job.signature;
  const auto deepest = std::find_if(run.stack.begin(), run.stack.end(),
                                    [](std::uint8_t byte) { return byte != paint; });
  run.used = static_cast<std::size_t>(run.stack.end() - deepest);
  return run;
}

// The secrets of one signing, by the big-integer model.
struct Secrets {
  Bytes32 c, k, r, hk;
  model::ed25519::Bytes signature;  // to check the secrets against the signature
};

Bytes32 toBytes32(const model::ed25519::Bytes& bytes) {
  Bytes32 out;
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

Secrets secretsOf(const Inputs& in) {
  namespace m = model::ed25519;
  std::optional<std::span<const std::uint8_t, 64>> random;
  if (in.randomData) random.emplace(*in.randomData);
  const m::Signing steps = m::signSteps(in.secretKey, in.message, random);
  return {toBytes32(steps.clamped), toBytes32(m::toLE32(steps.k)), toBytes32(m::toLE32(steps.r)),
          toBytes32(m::toLE32(m::modL(steps.h * steps.k))), steps.signature};
}

// Every 8-byte limb of each secret that occurs in the stack, at any offset.
std::vector<std::string> limbsFound(const StackRun& run, const Secrets& x) {
  const std::vector<std::pair<const char*, std::span<const std::uint8_t>>> secrets = {
      {"c", x.c},
      {"k", x.k},
      {"r", x.r},
      {"h*k", x.hk},
  };
  std::vector<std::string> found;
  for (const auto& [name, bytes] : secrets) {
    for (std::size_t limb = 0; limb < bytes.size() / 8; ++limb) {
      const auto needle = bytes.subspan(8 * limb, 8);
      const auto hit =
          std::search(run.stack.begin(), run.stack.end(), needle.begin(), needle.end());
      if (hit != run.stack.end()) {
        found.push_back(std::string(name) + " limb " + std::to_string(limb) + " at depth " +
                        std::to_string(run.stack.end() - hit));
      }
    }
  }
  return found;
}

bool anyFound(const std::vector<std::string>& found, const std::string& name) {
  return std::any_of(found.begin(), found.end(),
                     [&](const std::string& entry) { return entry.rfind(name + " limb", 0) == 0; });
}

std::vector<std::uint8_t> pattern(std::size_t length, std::uint8_t seed) {
  std::vector<std::uint8_t> out(length);
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(seed + 131 * i);
  return out;
}

struct Case {
  const char* what;
  Inputs inputs;
};

std::vector<Case> cases() {
  Bytes32 counting;
  for (std::size_t i = 0; i < 32; ++i) counting[i] = static_cast<std::uint8_t>(i * 7 + 1);
  // No key of repeated bytes: a limb of all ones or all zeros is also a
  // common mask, and would be found for other reasons.
  Bytes32 mixed;
  for (std::size_t i = 0; i < 32; ++i) mixed[i] = static_cast<std::uint8_t>(0x3c ^ (i * 29));
  Bytes64 random;
  for (std::size_t i = 0; i < 64; ++i) random[i] = static_cast<std::uint8_t>(200 - i);
  return {
      {"empty message", {counting, {}, std::nullopt}},
      {"32-byte message", {mixed, pattern(32, 3), std::nullopt}},
      {"1000-byte message, random data", {counting, pattern(1000, 9), random}},
      {"4 KiB message", {mixed, pattern(4096, 11), std::nullopt}},
  };
}

class SignStack : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef C25519_FAKE_STACKS
    GTEST_SKIP() << "AddressSanitizer moves locals to fake stacks";
#endif
    // The backend choice is made on first use, inside the first signature,
    // and runs a known-answer check on constants whose frames reach deeper
    // than the signing's (8.4 KiB with g++ -O2 or -Os). It holds nothing
    // secret; made here, it leaves the runs below to measure the signing.
    static_cast<void>(dispatch::chosen());
  }
};

TEST_F(SignStack, SigningStaysWithinTheClearedRegion) {
  for (const Case& c : cases()) {
    const StackRun body = runOnPaintedStack(Mode::Unscrubbed, c.inputs);
    const StackRun full = runOnPaintedStack(Mode::Scrubbed, c.inputs);
    ASSERT_LT(body.used, stackSize) << c.what;
    // body.used also counts the entry frame above signMessage: an upper bound.
    EXPECT_LE(body.used, detail::signStackScrubBytes) << c.what;
    EXPECT_GE(full.used, body.used) << c.what;
    EXPECT_EQ(full.signature, body.signature) << c.what;
    RecordProperty(std::string("stack bytes, ") + c.what, std::to_string(body.used));
    std::printf("%s: signing used %zu bytes of stack; cleared %zu\n", c.what, body.used,
                detail::signStackScrubBytes);
  }
}

TEST_F(SignStack, NoLimbOfASecretIsLeftAfterSigning) {
  for (const Case& c : cases()) {
    const StackRun run = runOnPaintedStack(Mode::Scrubbed, c.inputs);
    const Secrets secrets = secretsOf(c.inputs);
    ASSERT_TRUE(std::equal(run.signature.begin(), run.signature.end(), secrets.signature.begin()))
        << c.what << ": the secrets do not belong to this signature";
    const std::vector<std::string> found = limbsFound(run, secrets);
    EXPECT_TRUE(found.empty()) << c.what << ": " << ::testing::PrintToString(found);
  }
}

TEST_F(SignStack, WithoutTheClearingTheScanFindsTheSecrets) {
  for (const Case& c : cases()) {
    const StackRun run = runOnPaintedStack(Mode::Unscrubbed, c.inputs);
    const Secrets secrets = secretsOf(c.inputs);
    const std::vector<std::string> found = limbsFound(run, secrets);
#if defined(__OPTIMIZE__)
    EXPECT_TRUE(anyFound(found, "k")) << c.what << ": " << ::testing::PrintToString(found);
#endif
    EXPECT_TRUE(anyFound(found, "h*k")) << c.what << ": " << ::testing::PrintToString(found);
    std::printf("%s, not cleared: %s\n", c.what, ::testing::PrintToString(found).c_str());
  }
}

}  // namespace
}  // namespace c25519::scheme
