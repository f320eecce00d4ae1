// What signing leaves in dead stack memory, on every profile this processor
// runs. The signing runs on a stack of our own (ucontext), painted with a
// pattern beforehand, so the region that the call used is known exactly and
// can be read back afterwards from the test's own stack without disturbing
// it:
//   * the deepest byte the signing itself wrote must lie within the region
//     that signMessage clears after it (a deeper arithmetic backend makes
//     this fail instead of leaking), and after signMessage the deepest bytes
//     written must be that cleared region, whole but for a few bytes at its
//     ends that other calls write;
//   * after signMessage, nothing of a secret is anywhere in the used region,
//     at any byte offset: 8-byte pieces of the clamped key c, the scalar k,
//     the nonce r, h*k (mod l and the whole 512-bit product), the nonce
//     digest, the SHA-512 chaining values, working variables and schedule
//     words of the nonce hash, the signed digits of k and r (radix 16 and
//     32), the coordinates of [k]B and [r]B in each backend's form (5 x 51
//     limbs, which the IFMA lanes use too, 4 x 64 limbs, the AVX2 lanes of
//     radix 2^25.5) and the values of the shared inversion;
//   * negative controls: the same scan after the signing without the
//     clearing finds those of the signing's values that its frames leave
//     (which ones depends on the build: the test prints them), and finds
//     every kind of value where the product's own code leaves it on the
//     painted stack, so the scan can see what it looks for.
// The secrets come from the slow big-integer model of the scheme (which also
// has to give the very signature that was made), the SHA-512 states from the
// portable compression one block at a time, and the coordinates from each
// profile's fixed-base pair, checked against the model's points. The depths
// it prints are those of docs/constant-time.md.
#include <gtest/gtest.h>
#include <ucontext.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "cpu/info.hpp"
#include "dispatch/profiles.hpp"
#include "edwards25519/recoding.hpp"
#include "field25519/field.hpp"
#include "model/ed25519_model.hpp"
#include "scalar25519/scalar.hpp"
#include "scheme/sign.hpp"
#include "sha512/compress.hpp"
#include "sha512/sha512.hpp"

#if defined(__x86_64__)
#include "x86_64/avx2/layout.hpp"
#endif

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
using model::BigInt;
namespace m = model::ed25519;

constexpr std::size_t stackSize = 256 * 1024;
constexpr std::uint8_t paint = 0xa5;

struct Inputs {
  Bytes32 secretKey;
  std::vector<std::uint8_t> message;
  std::optional<Bytes64> randomData;
};

// SHA-512's initial chaining value (FIPS 180-4).
constexpr sha512::State sha512Start = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

// --- one job on a painted stack of its own ----------------------------------

// What runs on the painted stack.
enum class Mode {
  Scrubbed,    // signMessage on the profile
  Chosen,      // signMessage on the choice, as the addon calls it
  Unscrubbed,  // the signing without the clearing after it
  ClearOnly,   // the clearing alone, called where signMessage would be
  Choice,      // the backend choice that the first signature makes
  Fixture,     // the product's own values, left in the job's frame
};

struct StackRun {
  std::vector<std::uint8_t> stack;  // its contents after the call
  Signature signature;
  std::size_t used;  // bytes from the top of the stack down to the deepest one written
};

// makecontext entries take no pointer argument, so the job is handed over
// here.
struct Job {
  Mode mode;
  const dispatch::Profile* profile;
  const Inputs* inputs;
  Signature signature;
  // For the fixture: c and h, and the nonce hash's input, padded.
  Bytes32 c, h;
  std::vector<std::uint8_t> nonceBlocks;
  std::size_t nonceLength;
};
Job* currentJob = nullptr;
ucontext_t testContext;
ucontext_t signContext;

// The values of the signing as the product's own code makes them, kept in
// this frame on the painted stack: the nonce digest and r, the digits, the
// profile's points in the forms of the backends (the AVX2 lanes and the
// canonical bytes, which are the 4 x 64 limbs), the values of the shared
// inversion and the nonce hash's chaining value after its last block. Only
// the fixture control runs it.
[[gnu::noinline]] void leaveValuesInFrame(const Job& job) {
  namespace rc = edwards::recoding;
  using field::FieldElement;
  const auto encoded = [](const edwards::ExtendedPoint& p) {
    return std::array<Bytes32, 4>{field::toBytes(p.X), field::toBytes(p.Y), field::toBytes(p.Z),
                                  field::toBytes(p.T)};
  };
  struct Kept {
    Bytes32 c;
    scalar::Scalar k, h, hk, r;
    sha512::Digest digest;
    std::array<std::int8_t, 64> k16, r16;
    std::array<std::int8_t, 52> k32, r32;
    std::array<edwards::ExtendedPoint, 2> points;
    std::array<Bytes32, 4> kBytes, rBytes;
#if defined(__x86_64__)
    edwards::avx2::PackedWords kLanes, rLanes;
#endif
    std::array<FieldElement, 4> inversion;
    std::array<Bytes32, 4> inversionBytes;
    sha512::State state;
  } kept;
  kept.c = job.c;
  kept.k = scalar::reduce(std::span<const std::uint8_t, 32>(job.c));
  kept.h.bytes = job.h;
  kept.hk = scalar::mul(kept.h, kept.k);
  kept.digest = sha512::hash(std::span(job.nonceBlocks).first(job.nonceLength));
  kept.r = scalar::reduce(std::span<const std::uint8_t, 64>(kept.digest));
  kept.k16 = rc::Radix16::digits(kept.k.bytes);
  kept.r16 = rc::Radix16::digits(kept.r.bytes);
  kept.k32 = rc::Radix32::digits(kept.k.bytes);
  kept.r32 = rc::Radix32::digits(kept.r.bytes);
  const auto& [kB, rB] = kept.points = job.profile->mulBasePair(kept.k.bytes, kept.r.bytes);
  kept.kBytes = encoded(kB);
  kept.rBytes = encoded(rB);
#if defined(__x86_64__)
  kept.kLanes = edwards::avx2::packWords(kB.X, kB.Y, kB.Z, kB.T);
  kept.rLanes = edwards::avx2::packWords(rB.X, rB.Y, rB.Z, rB.T);
#endif
  const FieldElement zz = field::mul(kB.Z, rB.Z);
  const FieldElement zzInverse = field::invert(zz);
  kept.inversion = {zz, zzInverse, field::mul(zzInverse, rB.Z), field::mul(zzInverse, kB.Z)};
  for (std::size_t i = 0; i < 4; ++i) kept.inversionBytes[i] = field::toBytes(kept.inversion[i]);
  kept.state = sha512Start;
  sha512::portable::compress(kept.state, job.nonceBlocks.data(), job.nonceBlocks.size() / 128);
  asm volatile("" : : "r"(&kept) : "memory");
}

void runJob() {
  Job& job = *currentJob;
  const std::span<const std::uint8_t, 32> key(job.inputs->secretKey);
  std::optional<std::span<const std::uint8_t, 64>> random;
  if (job.inputs->randomData) random.emplace(*job.inputs->randomData);
  switch (job.mode) {
    case Mode::Scrubbed:
      job.signature = signMessage(*job.profile, key, job.inputs->message, random);
      break;
    case Mode::Chosen: job.signature = signMessage(key, job.inputs->message, random); break;
    case Mode::Unscrubbed:
      job.signature = detail::signMessageUnscrubbed(*job.profile, key, job.inputs->message, random);
      break;
    case Mode::ClearOnly: detail::scrubStackBelowCaller(); break;
    case Mode::Choice:
      static_cast<void>(dispatch::choose(dispatch::profiles(), cpu::info()));
      break;
    case Mode::Fixture: leaveValuesInFrame(job); break;
  }
}

StackRun runOnPaintedStack(Mode mode, const dispatch::Profile& profile, const Inputs& inputs,
                           Job job = {}) {
  StackRun run{std::vector<std::uint8_t>(stackSize, paint), {}, 0};
  job.mode = mode;
  job.profile = &profile;
  job.inputs = &inputs;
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

// The deepest bytes of a run: the longest run of zero bytes in its used
// region, and how many written bytes lie below that run.
struct ZeroRun {
  std::size_t length = 0;
  std::size_t below = 0;
};

ZeroRun longestZeroRun(const StackRun& run) {
  const std::size_t bottom = stackSize - run.used;
  ZeroRun best;
  for (std::size_t i = bottom; i < stackSize;) {
    if (run.stack[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < stackSize && run.stack[j] == 0) ++j;
    if (j - i > best.length) best = {j - i, i - bottom};
    i = j;
  }
  return best;
}

// --- what to look for ---------------------------------------------------------

// A 64-bit word at any byte offset of the stack is a hit when it lies in
// [low, high]: exact for bytes of a secret, a few units wide for limbs that
// a backend may hold one carry away from the canonical ones.
struct Needle {
  std::uint64_t low, high;
  std::string family;  // what kind of value
  std::string what;    // which piece of it
};

// Words this close to 0 or to 2^64 also arise from counters, masks and
// small constants: none is used as a needle. Secret values fall there with
// negligible probability.
bool plain(std::uint64_t low, std::uint64_t high) {
  constexpr std::uint64_t margin = std::uint64_t{1} << 20;
  return low < margin || high > ~std::uint64_t{0} - margin;
}

class Needles {
 public:
  void exact(const std::string& family, const std::string& what, std::uint64_t word) {
    range(family, what, word, word);
  }
  void range(const std::string& family, const std::string& what, std::uint64_t low,
             std::uint64_t high) {
    if (low > high || plain(low, high)) return;
    all_.push_back({low, high, family, what});
    families_.insert(family);
  }
  // The 8-byte pieces of a byte string at offsets 0, 8, 16, ...; a last
  // piece that does not fill 8 bytes is taken as the string's last 8 bytes.
  void bytes(const std::string& family, std::span<const std::uint8_t> b) {
    for (std::size_t at = 0; at < b.size(); at += 8) {
      const std::size_t from = std::min(at, b.size() - 8);
      std::uint64_t w;
      std::memcpy(&w, b.data() + from, 8);
      exact(family, "bytes " + std::to_string(from), w);
    }
  }
  void sort() {
    std::sort(all_.begin(), all_.end(),
              [](const Needle& a, const Needle& b) { return a.low < b.low; });
    widest_ = 0;
    for (const Needle& n : all_) widest_ = std::max(widest_, n.high - n.low);
  }
  // The needles that the word hits.
  template <typename F>
  void hits(std::uint64_t word, F found) const {
    auto it = std::upper_bound(all_.begin(), all_.end(), word,
                               [](std::uint64_t w, const Needle& n) { return w < n.low; });
    while (it != all_.begin()) {
      --it;
      if (word - it->low > widest_) break;
      if (word <= it->high) found(*it);
    }
  }
  const std::set<std::string>& families() const { return families_; }

 private:
  std::vector<Needle> all_;
  std::set<std::string> families_;
  std::uint64_t widest_ = 0;
};

// A field element as an integer mod p, from its 5 x 51-bit limbs.
BigInt valueOf(const field::FieldElement& a) {
  BigInt v;
  for (std::size_t i = 5; i-- > 0;) v = (v << 51) + BigInt(a.v[i]);
  return m::modP(v);
}

std::uint64_t bitsOf(const BigInt& v, std::size_t from, std::size_t count) {
  return ((v >> from) % (BigInt(1) << count)).low64();
}

// Limbs of a backend a carry step away from canonical: limb i (w bits) of
// value v lies within `slack` of v's bits, or of those plus 2^w.
constexpr std::uint64_t slack = 20;

// A field element in each backend's form: radix 2^51 (the portable 5 x 51
// limbs and the IFMA lanes), 4 x 64 limbs (the value or the value plus p,
// both below 2^256) and, with avx2, the AVX2 lanes (limbs 2i and 2i + 1 of
// radix 2^25.5 side by side as one 64-bit word).
void fieldElement(Needles& out, const std::string& family, const std::string& what, const BigInt& v,
                  bool avx2) {
  for (std::size_t i = 0; i < 5; ++i) {
    const std::uint64_t limb = bitsOf(v, 51 * i, 51);
    if (limb < slack) continue;  // negligibly rare; it would wrap below
    const std::string piece = what + " limb " + std::to_string(i);
    for (std::uint64_t base : {limb, limb + (std::uint64_t{1} << 51)})
      out.range(family + " in 5 x 51 limbs", piece, base - slack, base + slack);
  }
  for (const BigInt& w : {v, v + m::p()})
    for (std::size_t i = 0; i < 4; ++i)
      out.exact(family + " in 4 x 64 limbs", what + " limb " + std::to_string(i),
                bitsOf(w, 64 * i, 64));
  if (!avx2) return;
  for (std::size_t i = 0; i < 5; ++i) {
    const std::size_t at = 51 * i;  // limb 2i starts at bit 51 i, limb 2i + 1 at 51 i + 26
    const std::uint64_t even = bitsOf(v, at, 26), odd = bitsOf(v, at + 26, 25);
    if (even < slack || odd < slack) continue;
    const std::string piece =
        what + " limbs " + std::to_string(2 * i) + "+" + std::to_string(2 * i + 1);
    for (std::uint64_t e : {even, even + (std::uint64_t{1} << 26)})
      for (std::uint64_t o : {odd, odd + (std::uint64_t{1} << 25)})
        for (std::uint64_t h = o - slack; h <= o + slack; ++h)
          out.range(family + " in AVX2 lanes", piece, (h << 32) | (e - slack),
                    (h << 32) | (e + slack));
  }
}

// Signed radix-2^w digits of s, each in [-2^(w-1), 2^(w-1)), the top one
// taking the last carry, as the fixed-base loops walk them.
std::vector<std::uint8_t> signedDigits(const BigInt& s, std::size_t w) {
  const std::size_t count = (256 + w - 1) / w;
  std::vector<std::uint8_t> out(count);
  int carry = 0;
  for (std::size_t i = 0; i < count; ++i) {
    int digit = static_cast<int>(bitsOf(s, w * i, w)) + carry;
    carry = 0;
    if (i + 1 < count && digit >= (1 << (w - 1))) {
      digit -= 1 << w;
      carry = 1;
    }
    out[i] = static_cast<std::uint8_t>(static_cast<std::int8_t>(digit));
  }
  return out;
}

using Word = std::uint64_t;
Word rotr(Word x, int n) { return (x >> n) | (x << (64 - n)); }

// The nonce hash's input as the signing hashes it, padded to whole blocks,
// with its secret bytes (the key, the random data) marked.
struct NonceInput {
  std::vector<std::uint8_t> blocks;
  std::vector<bool> secret;
  std::size_t length = 0;  // before the padding
};

NonceInput nonceInput(const Inputs& in, const m::Bytes& clamped) {
  NonceInput out;
  const auto append = [&](std::span<const std::uint8_t> part, bool isSecret) {
    out.blocks.insert(out.blocks.end(), part.begin(), part.end());
    out.secret.insert(out.secret.end(), part.size(), isSecret);
  };
  std::array<std::uint8_t, 32> prefix;
  prefix.fill(0xff);
  prefix[0] = 0xfe;  // 2^256 - 2, little-endian
  if (in.randomData) append(prefix, false);
  append(clamped, true);
  append(in.message, false);
  if (in.randomData) append(*in.randomData, true);
  out.length = out.blocks.size();
  const std::uint64_t bits = 8 * out.length;
  std::vector<std::uint8_t> pad{0x80};
  while ((out.blocks.size() + pad.size()) % 128 != 112) pad.push_back(0);
  for (int i = 15; i >= 0; --i)
    pad.push_back(i < 8 ? static_cast<std::uint8_t>(bits >> (8 * i)) : 0);
  append(pad, false);
  return out;
}

// The nonce hash block by block: for each block the schedule words that
// depend on secret bytes, with and without their round constants, the
// working variables after the last round and the chaining value after the
// block. The chaining values come from the portable compression, one block
// per call, and must end in the digest.
void nonceHash(Needles& out, const NonceInput& in, const m::Bytes& digest) {
  sha512::State state = sha512Start;
  for (std::size_t block = 0; block < in.blocks.size() / 128; ++block) {
    const std::uint8_t* b = in.blocks.data() + 128 * block;
    const std::string at = "block " + std::to_string(block);
    std::array<Word, 80> w{};
    std::array<bool, 80> s{};
    for (std::size_t t = 0; t < 16; ++t) {
      for (std::size_t i = 0; i < 8; ++i) {
        w[t] = (w[t] << 8) | b[8 * t + i];
        s[t] = s[t] || in.secret[128 * block + 8 * t + i];
      }
    }
    for (std::size_t t = 16; t < 80; ++t) {
      const Word s0 = rotr(w[t - 15], 1) ^ rotr(w[t - 15], 8) ^ (w[t - 15] >> 7);
      const Word s1 = rotr(w[t - 2], 19) ^ rotr(w[t - 2], 61) ^ (w[t - 2] >> 6);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
      s[t] = s[t - 16] || s[t - 15] || s[t - 7] || s[t - 2];
    }
    for (std::size_t t = 0; t < 80; ++t) {
      if (!s[t]) continue;
      out.exact("nonce hash schedule", at + " W" + std::to_string(t), w[t]);
      out.exact("nonce hash schedule", at + " W+K" + std::to_string(t),
                w[t] + sha512::roundConstants[t]);
    }
    const sha512::State before = state;
    sha512::portable::compress(state, b, 1);
    for (std::size_t i = 0; i < 8; ++i) {
      out.exact("nonce hash state", at + " word " + std::to_string(i), state[i]);
      out.exact("nonce hash working variables", at + " word " + std::to_string(i),
                state[i] - before[i]);
    }
  }
  std::array<std::uint8_t, 64> final;
  for (std::size_t i = 0; i < 64; ++i)
    final[i] = static_cast<std::uint8_t>(state[i / 8] >> (56 - 8 * (i % 8)));
  EXPECT_TRUE(std::equal(final.begin(), final.end(), digest.begin()))
      << "the nonce hash's chaining values do not end in its digest";
}

// A case as the model signs it: the steps, k and r as bytes, and the nonce
// hash's input.
struct Model {
  m::Signing steps;
  Bytes32 k, r;
  NonceInput nonce;
};

Model modelOf(const Inputs& in) {
  std::optional<std::span<const std::uint8_t, 64>> random;
  if (in.randomData) random.emplace(*in.randomData);
  Model out{m::signSteps(in.secretKey, in.message, random), {}, {}, {}};
  const m::Bytes k = m::toLE32(out.steps.k), r = m::toLE32(out.steps.r);
  std::copy(k.begin(), k.end(), out.k.begin());
  std::copy(r.begin(), r.end(), out.r.begin());
  out.nonce = nonceInput(in, out.steps.clamped);
  return out;
}

// Everything secret of one signing on one profile.
Needles secretsOf(const Model& model, const dispatch::Profile& profile) {
  const m::Signing& steps = model.steps;
  Needles n;
  n.bytes("c", steps.clamped);
  n.bytes("k", model.k);
  n.bytes("r", model.r);
  n.bytes("h*k mod l", m::toLE32(m::modL(steps.h * steps.k)));
  n.bytes("h*k", (steps.h * steps.k).toBytesLE(64));

  const auto digest = sha512::hash(std::span(model.nonce.blocks).first(model.nonce.length));
  const m::Bytes digestBytes(digest.begin(), digest.end());
  EXPECT_EQ(m::modL(m::fromLE(digestBytes)), steps.r) << "the nonce input is not the signing's";
  n.bytes("nonce digest", digestBytes);
  nonceHash(n, model.nonce, digestBytes);

  for (std::size_t w : {4, 5}) {
    const std::string radix = " digits, radix " + std::to_string(std::size_t{1} << w);
    n.bytes("k" + radix, signedDigits(steps.k, w));
    n.bytes("r" + radix, signedDigits(steps.r, w));
  }

  // The profile's own [k]B and [r]B, which must be the model's: the
  // coordinates of a projective point depend on how it was computed.
  const auto points = profile.mulBasePair(model.k, model.r);
  const bool avx2 = profile.name.starts_with("avx2");
  const BigInt* scalars[2] = {&steps.k, &steps.r};
  const char* names[2] = {"[k]B", "[r]B"};
  BigInt z[2];
  for (std::size_t i = 0; i < 2; ++i) {
    const edwards::ExtendedPoint& p = points[i];
    const m::Point expected = m::affine(m::baseMul(*scalars[i]));
    const BigInt zInv = m::invP(valueOf(p.Z));
    EXPECT_EQ(m::mulP(valueOf(p.X), zInv), expected.x) << profile.name << " " << names[i];
    EXPECT_EQ(m::mulP(valueOf(p.Y), zInv), expected.y) << profile.name << " " << names[i];
    z[i] = valueOf(p.Z);
    const std::pair<const char*, const field::FieldElement*> coordinates[] = {
        {"X", &p.X}, {"Y", &p.Y}, {"Z", &p.Z}, {"T", &p.T}};
    for (const auto& [name, value] : coordinates)
      fieldElement(n, names[i], name, valueOf(*value), avx2);
  }
  // encodeBoth's one inversion for both points.
  const BigInt both = m::mulP(z[0], z[1]);
  const BigInt bothInverse = m::invP(both);
  fieldElement(n, "the shared inversion", "Zk Zr", both, false);
  fieldElement(n, "the shared inversion", "1/(Zk Zr)", bothInverse, false);
  fieldElement(n, "the shared inversion", "1/Zk", m::mulP(bothInverse, z[1]), false);
  fieldElement(n, "the shared inversion", "1/Zr", m::mulP(bothInverse, z[0]), false);
  n.sort();
  return n;
}

// Every needle hit in the used region: family -> "piece at depth N" lines.
using Found = std::map<std::string, std::vector<std::string>>;

Found scan(const StackRun& run, const Needles& needles) {
  Found found;
  for (std::size_t i = stackSize - run.used; i + 8 <= stackSize; ++i) {
    std::uint64_t word;
    std::memcpy(&word, run.stack.data() + i, 8);
    needles.hits(word, [&](const Needle& n) {
      found[n.family].push_back(n.what + " at depth " + std::to_string(stackSize - i));
    });
  }
  return found;
}

std::string summary(const Found& found) {
  std::string out;
  for (const auto& [family, hits] : found)
    out += "\n    " + family + ": " + std::to_string(hits.size()) + " (" + hits.front() + ")";
  return out.empty() ? " nothing" : out;
}

// --- the cases ----------------------------------------------------------------

std::vector<std::uint8_t> pattern(std::size_t length, std::uint8_t seed) {
  std::vector<std::uint8_t> out(length);
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(seed + 131 * i);
  return out;
}

struct Case {
  const char* what;
  Inputs inputs;
  Model model;
};

// Made once: the model's signing is slow.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = [] {
    Bytes32 counting;
    for (std::size_t i = 0; i < 32; ++i) counting[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // No key of repeated bytes: a limb of all ones or all zeros is also a
    // common mask, and would be found for other reasons.
    Bytes32 mixed;
    for (std::size_t i = 0; i < 32; ++i) mixed[i] = static_cast<std::uint8_t>(0x3c ^ (i * 29));
    Bytes64 random;
    for (std::size_t i = 0; i < 64; ++i) random[i] = static_cast<std::uint8_t>(200 - i);
    std::vector<Case> out = {
        {"empty message", {counting, {}, std::nullopt}, {}},
        {"32-byte message", {mixed, pattern(32, 3), std::nullopt}, {}},
        {"1000-byte message, random data", {counting, pattern(1000, 9), random}, {}},
        {"4 KiB message", {mixed, pattern(4096, 11), std::nullopt}, {}},
    };
    for (Case& c : out) c.model = modelOf(c.inputs);
    return out;
  }();
  return all;
}

// The needles of a case on a profile, made once for all the tests.
const Needles& needlesOf(const Case& c, const dispatch::Profile& profile) {
  static std::map<std::pair<const Case*, const dispatch::Profile*>, Needles> made;
  const auto [at, added] = made.try_emplace({&c, &profile});
  if (added) at->second = secretsOf(c.model, profile);
  return at->second;
}

class SignStack : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef C25519_FAKE_STACKS
    GTEST_SKIP() << "AddressSanitizer moves locals to fake stacks";
#endif
    // Made here, the backend choice that the first signature makes (on
    // constants; TheFirstCallsChoice measures it) stays out of the runs.
    static_cast<void>(dispatch::chosen());
  }
};

std::string nameOf(const dispatch::Profile& profile, const Case& c) {
  return std::string(profile.name) + ", " + c.what;
}

// The signings that clear after them: signMessage on each profile, and on
// the choice without naming a profile, as the addon calls it.
struct Signer {
  Mode mode;
  const dispatch::Profile* profile;
  std::string name;
};

std::vector<Signer> signers() {
  std::vector<Signer> out;
  for (const dispatch::Profile* p : dispatch::supportedProfiles())
    out.push_back({Mode::Scrubbed, p, std::string(p->name)});
  const dispatch::Profile& chosen = dispatch::chosen();
  out.push_back({Mode::Chosen, &chosen, "the choice (" + std::string(chosen.name) + ")"});
  return out;
}

// Bytes at the ends of the cleared region that other calls may write.
constexpr std::size_t edge = 64;

// The clearing alone, from where the signing would start: a region of
// zeros, less what the caller's next call writes at its top, and below it
// what the clearing's own callee writes (memset's return address, where
// memset is called). `entry` is where the zeros start: the depth of the
// test's frames above a call from the job, which every depth reported
// below leaves out.
struct Clearing {
  ZeroRun zeros;
  std::size_t entry;
};

Clearing clearingAlone() {
  const StackRun run = runOnPaintedStack(Mode::ClearOnly, dispatch::chosen(), Inputs{});
  const ZeroRun zeros = longestZeroRun(run);
  return {zeros, run.used - zeros.below - zeros.length};
}

TEST_F(SignStack, SigningStaysWithinTheClearedRegion) {
  const Clearing alone = clearingAlone();
  EXPECT_GE(alone.zeros.length + edge, detail::signStackScrubBytes);
  EXPECT_LE(alone.zeros.below, edge);
  std::printf("the clearing alone: %zu zero bytes from depth %zu, %zu bytes written below them\n",
              alone.zeros.length, alone.entry, alone.zeros.below);
  for (const Signer& signer : signers()) {
    for (const Case& c : cases()) {
      const std::string what = signer.name + ", " + c.what;
      const StackRun body = runOnPaintedStack(Mode::Unscrubbed, *signer.profile, c.inputs);
      const StackRun full = runOnPaintedStack(signer.mode, *signer.profile, c.inputs);
      ASSERT_LT(body.used, stackSize) << what;
      // body.used also counts the test's frames above the signing: an upper
      // bound of its depth.
      EXPECT_LE(body.used, detail::signStackScrubBytes) << what;
      // After signMessage the deepest bytes are the cleared region, whole,
      // as with the clearing alone: nothing that the signing wrote is left
      // within the region, and nothing more than `edge` bytes lies below it.
      const ZeroRun cleared = longestZeroRun(full);
      EXPECT_GE(cleared.length + edge, detail::signStackScrubBytes) << what;
      EXPECT_LE(cleared.below, edge) << what;
      EXPECT_EQ(full.signature, body.signature) << what;
      const std::size_t depth = body.used - alone.entry;
      RecordProperty("stack bytes, " + what, std::to_string(depth));
      std::printf("%s: signing used %zu bytes of stack; cleared %zu\n", what.c_str(), depth,
                  detail::signStackScrubBytes);
    }
  }
}

// The first signature makes the backend choice, whose check runs on
// constants and holds no secret, before the signing starts; its depth is
// reported, not bounded.
TEST_F(SignStack, TheFirstCallsChoice) {
  const StackRun run = runOnPaintedStack(Mode::Choice, dispatch::chosen(), Inputs{});
  ASSERT_LT(run.used, stackSize);
  std::printf("the backend choice used %zu bytes of stack\n", run.used - clearingAlone().entry);
}

TEST_F(SignStack, NothingOfASecretIsLeftAfterSigning) {
  for (const Signer& signer : signers()) {
    const dispatch::Profile* profile = signer.profile;
    for (const Case& c : cases()) {
      const std::string what = signer.name + ", " + c.what;
      const StackRun run = runOnPaintedStack(signer.mode, *profile, c.inputs);
      const m::Bytes& expected = c.model.steps.signature;
      ASSERT_TRUE(std::equal(run.signature.begin(), run.signature.end(), expected.begin()))
          << what << ": the secrets do not belong to this signature";
      const Found found = scan(run, needlesOf(c, *profile));
      EXPECT_TRUE(found.empty()) << what << ":" << summary(found);
    }
  }
}

// What the signing's frames leave when the clearing is skipped, in every
// build of docs/constant-time.md: the coordinates of both points and h*k
// mod l; optimised, k and the whole product h*k as well; unoptimised, where
// every temporary has a slot of its own, the nonce hash's schedule words and
// working variables, which only the compression itself holds. The rest it
// leaves in some builds only or never (the nonce digest and the digits are
// wiped where they are made); the fixture control shows the scan finds them.
std::vector<std::string> leftBySigning() {
  std::vector<std::string> out = {"[k]B in 5 x 51 limbs", "[r]B in 5 x 51 limbs", "h*k mod l"};
#if defined(__OPTIMIZE__)
  out.insert(out.end(), {"k", "h*k"});
#else
  out.insert(out.end(), {"nonce hash schedule", "nonce hash working variables"});
#endif
  return out;
}

std::string joined(const std::set<std::string>& families) {
  std::string out;
  for (const std::string& family : families) out += (out.empty() ? "" : "; ") + family;
  return out.empty() ? "nothing" : out;
}

TEST_F(SignStack, WithoutTheClearingTheScanFindsTheSecrets) {
  for (const dispatch::Profile* profile : dispatch::supportedProfiles()) {
    std::set<std::string> seen, all;
    for (const Case& c : cases()) {
      const Needles& needles = needlesOf(c, *profile);
      const StackRun run = runOnPaintedStack(Mode::Unscrubbed, *profile, c.inputs);
      const Found found = scan(run, needles);
      for (const auto& [family, hits] : found) seen.insert(family);
      all.insert(needles.families().begin(), needles.families().end());
      std::printf("%s, not cleared:%s\n", nameOf(*profile, c).c_str(), summary(found).c_str());
    }
    for (const std::string& family : leftBySigning())
      EXPECT_TRUE(seen.contains(family)) << profile->name << ": " << family;
    std::set<std::string> missing;
    std::set_difference(all.begin(), all.end(), seen.begin(), seen.end(),
                        std::inserter(missing, missing.end()));
    std::printf("%s, not cleared: found %s; never found %s\n", std::string(profile->name).c_str(),
                joined(seen).c_str(), joined(missing).c_str());
  }
}

TEST_F(SignStack, TheScanFindsTheProductsOwnValues) {
  // What the product computes only inside its own functions: found, where
  // the build leaves them, by the signing without the clearing.
  const std::set<std::string> inside = {"h*k", "nonce hash schedule",
                                        "nonce hash working variables"};
  for (const dispatch::Profile* profile : dispatch::supportedProfiles()) {
    std::set<std::string> seen, all;
    for (const Case& c : cases()) {
      Job job{};
      std::copy(c.model.steps.clamped.begin(), c.model.steps.clamped.end(), job.c.begin());
      const m::Bytes h = m::toLE32(c.model.steps.h);
      std::copy(h.begin(), h.end(), job.h.begin());
      job.nonceBlocks = c.model.nonce.blocks;
      job.nonceLength = c.model.nonce.length;
      const Needles& needles = needlesOf(c, *profile);
      const StackRun run = runOnPaintedStack(Mode::Fixture, *profile, c.inputs, job);
      const Found found = scan(run, needles);
      for (const auto& [family, hits] : found) seen.insert(family);
      all.insert(needles.families().begin(), needles.families().end());
      std::printf("%s, fixture:%s\n", nameOf(*profile, c).c_str(), summary(found).c_str());
    }
    for (const std::string& family : all) {
      if (inside.contains(family)) continue;
      EXPECT_TRUE(seen.contains(family)) << profile->name << ": " << family;
    }
    std::printf("%s, fixture: found %s\n", std::string(profile->name).c_str(),
                joined(seen).c_str());
  }
}

}  // namespace
}  // namespace c25519::scheme
