// What signing leaves in the vector registers. An assembly routine
// (vector_dump.hpp) sets every vector register of this processor to a
// pattern, calls the signing through a pointer and stores the registers
// right after it returns. A run is judged against a second run with another
// key and the same message and random data:
//   * a word (8 bytes of a register) that differs between the two runs
//     depends on the key, and is a finding unless it is a piece of the
//     public results of its run (signature, public key, R);
//   * an 8-byte limb of a secret of the run (the clamped key, k, r, h*k, the
//     nonce's digest, the signed radix-16 and radix-32 digits of k and r as
//     the fixed-base loops take them) anywhere in a register, at any byte
//     offset, is a finding, and so is a difference in an opmask register.
// After signMessage there must be no finding, and every register must be
// zero but those the calling convention makes callee-saved, which must hold
// the pattern again (the low 128 bits of xmm6-15 on Windows x64, the low 64
// bits of v8-15 on AArch64). Negative controls: the signing without the
// clearing (signMessageUnscrubbed and the stack scrub), and each profile's
// fixed-base pair and encodings (the whole signing runs only on the
// dispatcher's choice), must give findings, on every profile this processor
// runs (in unoptimised builds on the vector profiles only); the same
// entries followed by the clearing must not.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cpp/vector_dump.hpp"
#include "cpu/vector_registers.hpp"
#include "dispatch/profiles.hpp"
#include "model/ed25519_model.hpp"
#include "scheme/sign.hpp"
#include "sha512/sha512.hpp"

namespace c25519::scheme {
namespace {

using Bytes32 = std::array<std::uint8_t, 32>;
using Bytes64 = std::array<std::uint8_t, 64>;
using test::RegisterFile;
using test::VectorDump;

const RegisterFile file = test::registerFile();

// A byte for each byte of each register, none zero and no two registers
// alike; the opmask registers likewise.
VectorDump pattern() {
  VectorDump p{};
  for (std::size_t i = 0; i < p.v.size(); ++i) {
    for (std::size_t b = 0; b < p.v[i].size(); ++b)
      p.v[i][b] = static_cast<std::uint8_t>(0x80 | ((i * 67 + b * 13) & 0x7f));
  }
  for (std::size_t i = 0; i < p.k.size(); ++i) p.k[i] = 0x8181818181818181u * (i + 1) | 1;
  return p;
}
const VectorDump fill = pattern();

std::string registerName(std::size_t i) {
  const char* prefix = file == RegisterFile::neon  ? "v"
                       : file == RegisterFile::xmm ? "xmm"
                       : file == RegisterFile::ymm ? "ymm"
                                                   : "zmm";
  return std::string(prefix) + std::to_string(i);
}

// The bytes of register i that the processor has.
std::span<const std::uint8_t> bytesOf(const VectorDump& d, std::size_t i) {
  return std::span<const std::uint8_t>(d.v[i]).first(test::vectorBytes(file));
}

// The bytes of register i that the calling convention makes callee-saved.
std::size_t calleeSavedBytes(std::size_t i) {
#if defined(_WIN64)
  return i >= 6 && i <= 15 ? 16 : 0;
#elif defined(__aarch64__)
  return i >= 8 && i <= 15 ? 8 : 0;
#else
  static_cast<void>(i);
  return 0;
#endif
}

// Registers that differ from what a cleared set must hold: zero, and the
// pattern where callee-saved.
std::vector<std::string> notCleared(const VectorDump& d) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < test::vectorCount(file); ++i) {
    const auto bytes = bytesOf(d, i);
    for (std::size_t b = 0; b < bytes.size(); ++b) {
      if (bytes[b] != (b < calleeSavedBytes(i) ? fill.v[i][b] : 0)) {
        out.push_back(registerName(i));
        break;
      }
    }
  }
  if (test::hasOpmasks(file)) {
    for (std::size_t i = 0; i < d.k.size(); ++i)
      if (d.k[i] != 0) out.push_back(std::string("k") + std::to_string(i));
  }
  return out;
}

struct Inputs {
  Bytes32 secretKey;
  std::vector<std::uint8_t> message;
  std::optional<Bytes64> randomData;

  std::optional<std::span<const std::uint8_t, 64>> random() const {
    if (randomData) return std::span<const std::uint8_t, 64>(*randomData);
    return std::nullopt;
  }
};

// The signed radix-2^w digits s = sum e[i] 2^(w i), each in [-2^(w-1),
// 2^(w-1)), the last one taking the final carry: written here on the bits
// of s, as the fixed-base loops take them (one byte each).
std::vector<std::uint8_t> signedDigits(const Bytes32& s, unsigned w) {
  const std::size_t count = (256 + w - 1) / w;
  std::vector<std::uint8_t> digits(count);
  int carry = 0;
  for (std::size_t i = 0; i < count; ++i) {
    int window = 0;
    for (unsigned j = 0; j < w && w * i + j < 256; ++j) {
      const std::size_t bit = w * i + j;
      window |= ((s[bit / 8] >> (bit % 8)) & 1) << j;
    }
    int digit = window + carry;
    carry = 0;
    if (i + 1 < count && digit >= (1 << (w - 1))) {
      digit -= 1 << w;
      carry = 1;
    }
    digits[i] = static_cast<std::uint8_t>(static_cast<std::int8_t>(digit));
  }
  return digits;
}

// The secrets of one signing, by the big-integer model, and its public
// results.
struct Secrets {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> named;
  std::vector<std::uint8_t> publicBytes;  // signature, public key
  Bytes32 k, r;
  Signature signature;
};

Bytes32 toBytes32(const model::ed25519::Bytes& bytes) {
  Bytes32 out;
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

Secrets secretsOf(const Inputs& in) {
  namespace m = model::ed25519;
  const m::Signing steps = m::signSteps(in.secretKey, in.message, in.random());
  Secrets x;
  x.k = toBytes32(m::toLE32(steps.k));
  x.r = toBytes32(m::toLE32(steps.r));
  sha512::Sha512 nonce;
  if (in.randomData) {
    Bytes32 prefix;
    prefix.fill(0xff);
    prefix[0] = 0xfe;
    nonce.update(prefix);
  }
  nonce.update(steps.clamped).update(in.message);
  if (in.randomData) nonce.update(*in.randomData);
  const sha512::Digest digest = nonce.finish();
  x.named = {
      {"c", steps.clamped},
      {"k", std::vector<std::uint8_t>(x.k.begin(), x.k.end())},
      {"r", std::vector<std::uint8_t>(x.r.begin(), x.r.end())},
      {"h*k", m::toLE32(m::modL(steps.h * steps.k))},
      {"nonce digest", std::vector<std::uint8_t>(digest.begin(), digest.end())},
      {"radix-16 digits of k", signedDigits(x.k, 4)},
      {"radix-16 digits of r", signedDigits(x.r, 4)},
      {"radix-32 digits of k", signedDigits(x.k, 5)},
      {"radix-32 digits of r", signedDigits(x.r, 5)},
  };
  x.publicBytes = steps.signature;
  x.publicBytes.insert(x.publicBytes.end(), steps.publicKey.begin(), steps.publicKey.end());
  std::copy(steps.signature.begin(), steps.signature.end(), x.signature.begin());
  return x;
}

// What one call leaves, with the secrets and public results of its inputs.
struct Dumped {
  VectorDump dump;
  Secrets secrets;
};

bool isPublic(std::span<const std::uint8_t> word, const Secrets& x) {
  return std::search(x.publicBytes.begin(), x.publicBytes.end(), word.begin(), word.end()) !=
         x.publicBytes.end();
}

// The check: a and b ran with different keys on the same message and
// random data.
std::vector<std::string> findings(const Dumped& a, const Dumped& b) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < test::vectorCount(file); ++i) {
    const auto x = bytesOf(a.dump, i), y = bytesOf(b.dump, i);
    for (std::size_t w = 0; w < x.size() / 8; ++w) {
      const auto wx = x.subspan(8 * w, 8), wy = y.subspan(8 * w, 8);
      if (!std::equal(wx.begin(), wx.end(), wy.begin()) &&
          !(isPublic(wx, a.secrets) && isPublic(wy, b.secrets))) {
        out.push_back(registerName(i) + " word " + std::to_string(w) + " depends on the key");
      }
    }
  }
  if (test::hasOpmasks(file)) {
    for (std::size_t i = 0; i < a.dump.k.size(); ++i)
      if (a.dump.k[i] != b.dump.k[i])
        out.push_back(std::string("k") + std::to_string(i) + " depends on the key");
  }
  for (const Dumped* run : {&a, &b}) {
    for (const auto& [name, secret] : run->secrets.named) {
      for (std::size_t limb = 0; limb < secret.size() / 8; ++limb) {
        const auto needle = std::span<const std::uint8_t>(secret).subspan(8 * limb, 8);
        if (std::all_of(needle.begin(), needle.end(), [](std::uint8_t v) { return v == 0; }))
          continue;
        for (std::size_t i = 0; i < test::vectorCount(file); ++i) {
          const auto bytes = bytesOf(run->dump, i);
          if (std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end())
            out.push_back(name + " limb " + std::to_string(limb) + " in " + registerName(i));
        }
      }
    }
  }
  return out;
}

// The jobs the routine calls. Each result is built in place (a prvalue
// into its storage), so that nothing runs after the signing's return but
// the job's own return.
struct SignJob {
  const Inputs* inputs;
  Signature signature;
};

void signCleared(void* p) {
  SignJob& job = *static_cast<SignJob*>(p);
  ::new (&job.signature)
      Signature(signMessage(job.inputs->secretKey, job.inputs->message, job.inputs->random()));
}

// signMessage without its last step.
void signUncleared(void* p) {
  SignJob& job = *static_cast<SignJob*>(p);
  ::new (&job.signature) Signature(detail::signMessageUnscrubbed(
      dispatch::chosen(), job.inputs->secretKey, job.inputs->message, job.inputs->random()));
  detail::scrubStackBelowCaller();
}

struct ProfileJob {
  const dispatch::Profile* profile;
  Bytes32 k, r;
  std::array<edwards::Bytes32, 2> encodings;
};

// The profile's part of a signature: [k]B and [r]B, encoded.
void profileUncleared(void* p) {
  ProfileJob& job = *static_cast<ProfileJob*>(p);
  const auto points = job.profile->mulBasePair(job.k, job.r);
  ::new (&job.encodings)
      std::array<edwards::Bytes32, 2>(job.profile->encodeBoth(points[0], points[1]));
}

void profileCleared(void* p) {
  profileUncleared(p);
  cpu::clearVectorRegisters();
}

template <typename Job>
VectorDump dumpAfter(void (*run)(void*), Job& job) {
  VectorDump out{};
  c25519_test_call_and_dump(run, &job, &out, &fill, static_cast<int>(file));
  return out;
}

std::vector<std::uint8_t> messageBytes(std::size_t length, std::uint8_t seed) {
  std::vector<std::uint8_t> out(length);
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(seed + 131 * i);
  return out;
}

// Pairs of inputs with different keys and the same message and random data.
struct Case {
  const char* what;
  Inputs a, b;
};

std::vector<Case> cases() {
  Bytes32 counting, mixed;
  for (std::size_t i = 0; i < 32; ++i) {
    counting[i] = static_cast<std::uint8_t>(i * 7 + 1);
    mixed[i] = static_cast<std::uint8_t>(0x3c ^ (i * 29));
  }
  Bytes64 random;
  for (std::size_t i = 0; i < 64; ++i) random[i] = static_cast<std::uint8_t>(200 - 3 * i);
  const auto pair = [&](const char* what, std::vector<std::uint8_t> message,
                        std::optional<Bytes64> z) {
    return Case{what, {counting, message, z}, {mixed, message, z}};
  };
  return {
      pair("empty message", {}, std::nullopt),
      pair("100-byte message, random data", messageBytes(100, 5), random),
      pair("1000-byte message", messageBytes(1000, 9), std::nullopt),
  };
}

std::string joined(const std::vector<std::string>& items, std::size_t most = 12) {
  std::string out;
  for (std::size_t i = 0; i < items.size() && i < most; ++i) out += (i ? ", " : "") + items[i];
  if (items.size() > most) out += ", ... (" + std::to_string(items.size()) + " in all)";
  return out;
}

// The registers named in findings, once each, in order.
std::string registersIn(const std::vector<std::string>& found) {
  std::vector<std::string> names;
  for (const std::string& f : found) {
    const std::string name = f.substr(0, f.find(' '));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return joined(names, 40);
}

class VectorRegisters : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first signature also makes the backend choice; made here, it
    // leaves the runs below to the signing alone.
    static_cast<void>(dispatch::chosen());
  }

  static Dumped signingRun(void (*job)(void*), const Inputs& in) {
    SignJob signJob{&in, {}};
    Dumped run{dumpAfter(job, signJob), secretsOf(in)};
    EXPECT_EQ(signJob.signature, run.secrets.signature)
        << "the secrets do not belong to this signature";
    return run;
  }

  static Dumped profileRun(void (*job)(void*), const dispatch::Profile& profile, const Inputs& in) {
    Secrets secrets = secretsOf(in);
    ProfileJob profileJob{&profile, secrets.k, secrets.r, {}};
    Dumped run{dumpAfter(job, profileJob), secrets};
    // The encodings of A and R: the public key and the signature's first half.
    const auto& publicBytes = run.secrets.publicBytes;
    EXPECT_TRUE(std::equal(profileJob.encodings[0].begin(), profileJob.encodings[0].end(),
                           publicBytes.begin() + 64))
        << profile.name;
    EXPECT_TRUE(std::equal(profileJob.encodings[1].begin(), profileJob.encodings[1].end(),
                           publicBytes.begin()))
        << profile.name;
    return run;
  }
};

TEST_F(VectorRegisters, SigningLeavesNoTraceOfTheKey) {
  for (const Case& c : cases()) {
    const Dumped a = signingRun(signCleared, c.a), b = signingRun(signCleared, c.b);
    EXPECT_EQ(findings(a, b), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(notCleared(a.dump), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(notCleared(b.dump), std::vector<std::string>{}) << c.what;
  }
}

TEST_F(VectorRegisters, WithoutTheClearingTheCheckFindsTheKey) {
  for (const Case& c : cases()) {
    const Dumped a = signingRun(signUncleared, c.a), b = signingRun(signUncleared, c.b);
    const std::vector<std::string> found = findings(a, b);
    EXPECT_FALSE(found.empty()) << c.what << ": the check cannot see what signing leaves";
    std::printf("%s, %s, not cleared: %s\n", std::string(dispatch::chosen().name).c_str(), c.what,
                registersIn(found).c_str());
  }
}

// The callee-saved registers keep the pattern through the signing, the
// clearing included.
TEST_F(VectorRegisters, TheCalleeSavedRegistersComeBack) {
  const Inputs in = cases()[1].a;
  for (void (*job)(void*) : {signCleared, signUncleared}) {
    const Dumped run = signingRun(job, in);
    for (std::size_t i = 0; i < test::vectorCount(file); ++i) {
      const auto bytes = bytesOf(run.dump, i).first(calleeSavedBytes(i));
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), fill.v[i].begin())) << registerName(i);
    }
  }
}

TEST_F(VectorRegisters, EveryProfileLeavesTheKeyAndTheClearingRemovesIt) {
  const Case c = cases()[1];
  for (const dispatch::Profile* profile : dispatch::supportedProfiles()) {
    const Dumped a = profileRun(profileUncleared, *profile, c.a);
    const Dumped b = profileRun(profileUncleared, *profile, c.b);
    const std::vector<std::string> found = findings(a, b);
#if defined(__OPTIMIZE__)
    const bool leaves = true;
#else
    // Unoptimised, the serial profiles keep every value in memory: only the
    // vector ones are sure to leave one in a register.
    const bool leaves = profile->needs.avx2 || profile->needs.avx512Ifma;
#endif
    if (leaves) {
      EXPECT_FALSE(found.empty()) << profile->name << ": the check cannot see it";
    }
    std::printf("%s, not cleared: %s\n", std::string(profile->name).c_str(),
                registersIn(found).c_str());

    const Dumped clearedA = profileRun(profileCleared, *profile, c.a);
    const Dumped clearedB = profileRun(profileCleared, *profile, c.b);
    EXPECT_EQ(findings(clearedA, clearedB), std::vector<std::string>{}) << profile->name;
    EXPECT_EQ(notCleared(clearedA.dump), std::vector<std::string>{}) << profile->name;
  }
}

}  // namespace
}  // namespace c25519::scheme
