// Constant-time check, built for either of two methods (test/ct/marks.hpp):
// Valgrind's memcheck, run on the ordinary build, or clang's MemorySanitizer,
// built into every object of its own build (C25519_CT_MSAN).
//
// Secret inputs (secret keys, random data, secret scalars, secret hash input)
// are marked undefined (memcheck) or uninitialised (MSan). Either method then
// reports every conditional branch and every memory address that depends on
// them, exactly as it would for uninitialised memory. Only what is public by
// design (a finished signature, a public key A) is marked defined again, and
// only after the secret computation that produced it, before anything
// branches on it.
//
// Run it under `valgrind --error-exitcode=1`, or as the MSan binary: a report
// means a secret-dependent branch or index, and the exit status is then
// non-zero.
//
//   ct_check                     checks the signing path and its layers, on
//                                each backend profile this processor runs
//   ct_check --control=branch    runs a deliberately leaky function with a
//   ct_check --control=index     secret-dependent branch / table index; the
//                                wrapper script requires the method to flag it
//   ct_check --control=KIND --profile=NAME
//                                the same leak on an encoding that the
//                                profile computed from a secret scalar: the
//                                secret must reach it through the profile's
//                                code (its assembly included) still marked
//   ct_check --control=unused-index
//                                a secret-indexed load whose value is unused
//   ct_check --control=adcx      a branch on a secret carry (overflow) flag
//   ct_check --control=adox      as it passes through ADCX (ADOX), x86-64 and
//                                memcheck only
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "cpp/support.hpp"
#include "ct/marks.hpp"
#include "ct/profiles.hpp"
#include "dispatch/curve.hpp"
#include "edwards25519/point.hpp"
#include "edwards25519/serial.hpp"
#include "field25519/divsteps.hpp"
#if defined(__x86_64__)
#include "x86_64/fe64/traits.hpp"
#endif
#include "field25519/field.hpp"
#include "scalar25519/scalar.hpp"
#include "scheme/sign.hpp"
#include "scheme/verify.hpp"
#include "sha512/compress.hpp"
#include "sha512/sha512.hpp"
#if defined(__x86_64__)
#include "x86_64/fe64/fe64.hpp"
#include "x86_64/ifma/entries.hpp"
#endif

namespace {

using namespace c25519;
using Bytes32 = std::array<std::uint8_t, 32>;
using Bytes64 = std::array<std::uint8_t, 64>;

using ct_check::carriesSecret;
using ct_check::markPublic;
using ct_check::markSecret;

// Keeps a computed value alive without looking at it.
template <typename T>
void consume(const T& object) {
  asm volatile("" : : "r"(&object) : "memory");
}

int failures = 0;

void fail(const char* what) {
  std::fprintf(stderr, "ct_check: %s\n", what);
  ++failures;
}

using testing_support::SplitMix64;

// The X25519 public key belonging to an Edwards public key A: u = (1 + y)/(1 - y).
// Public data only.
Bytes32 montgomeryU(const Bytes32& edwardsKey) {
  using namespace field;
  Bytes32 yBytes = edwardsKey;
  yBytes[31] &= 0x7f;
  const FieldElement y = fromBytes(yBytes);
  return toBytes(mul(add(one, y), invert(sub(one, y))));
}

// --- the signing path -------------------------------------------------------------

constexpr std::size_t messageLengths[] = {0, 1, 47, 48, 79, 96, 111, 112, 127, 128, 200, 1000};

void checkSigning(SplitMix64& rng) {
  for (std::size_t length : messageLengths) {
    for (bool withRandom : {false, true}) {
      const std::vector<std::uint8_t> message = rng.bytes(length);  // public
      Bytes32 key = rng.bytes<32>();
      Bytes64 random = rng.bytes<64>();
      const Bytes32 keyCopy = key;  // defined copies for the cross-check
      const Bytes64 randomCopy = random;

      markSecret(key);
      markSecret(random);
      std::optional<std::span<const std::uint8_t, 64>> randomData;
      if (withRandom) randomData.emplace(random);
      scheme::Signature signature = scheme::signMessage(key, message, randomData);
      if (!carriesSecret(signature))
        fail("signMessage: the signature does not depend on the secret");
      markPublic(signature);  // the finished signature is public

      // Cross-check on public values only: the signature verifies under the
      // X25519 key of the same secret, derived here from A = [k]B.
      Bytes32 clamped = keyCopy;
      clamped[0] &= 0xf8;
      clamped[31] = static_cast<std::uint8_t>((clamped[31] & 0x3f) | 0x40);
      const scalar::Scalar k = scalar::reduce(std::span<const std::uint8_t, 32>(clamped));
      const Bytes32 a = edwards::encode(edwards::mulBase(k.bytes));
      if (!scheme::verifyMessage(montgomeryU(a), message, signature))
        fail("signMessage: the signature made from secret-marked inputs does not verify");
      std::optional<std::span<const std::uint8_t, 64>> randomCopyData;
      if (withRandom) randomCopyData.emplace(randomCopy);
      if (scheme::signMessage(keyCopy, message, randomCopyData) != signature)
        fail("signMessage: result differs between marked and unmarked inputs");
    }
  }
}

// --- the layers one by one ---------------------------------------------------------

void checkScalars(SplitMix64& rng) {
  for (int round = 0; round < 8; ++round) {
    Bytes32 narrow = rng.bytes<32>();
    Bytes64 wide = rng.bytes<64>();
    markSecret(narrow);
    markSecret(wide);
    const scalar::Scalar a = scalar::reduce(std::span<const std::uint8_t, 32>(narrow));
    const scalar::Scalar b = scalar::reduce(std::span<const std::uint8_t, 64>(wide));
    const scalar::Scalar product = scalar::mul(a, b);
    const scalar::Scalar sum = scalar::add(product, b);
    if (!carriesSecret(a) || !carriesSecret(b) || !carriesSecret(product) || !carriesSecret(sum))
      fail("scalar: a result does not depend on the secret");
    consume(sum);
  }
  // The extremes of the reductions: all-ones inputs and l itself.
  Bytes32 ones32;
  Bytes64 ones64;
  ones32.fill(0xff);
  ones64.fill(0xff);
  Bytes32 order = scalar::orderBytes;
  markSecret(ones32);
  markSecret(ones64);
  markSecret(order);
  consume(scalar::reduce(std::span<const std::uint8_t, 32>(ones32)));
  consume(scalar::reduce(std::span<const std::uint8_t, 64>(ones64)));
  consume(scalar::reduce(std::span<const std::uint8_t, 32>(order)));
}

#if C25519_CT_MSAN
// MSan runs the code natively: a profile runs when this processor runs it.
constexpr bool fe64Anyway() { return false; }
#else
// Memcheck translates MULX, ADCX and ADOX itself, so they run under it on
// any host, but its virtual processor (a Haswell) reports no ADX: under
// memcheck the dispatcher never picks 4 x 64, and this check runs it by name.
bool fe64Anyway() { return RUNNING_ON_VALGRIND; }
#endif

#if defined(__x86_64__)
// Whether the 4 x 64-bit field can run here.
bool fe64Runs() { return field::fe64::usable() || fe64Anyway(); }
#endif

// Each profile that runs here on its own, so that those this processor does
// not pick are checked as well.
std::vector<const ct_check::Profile*> profiles() {
  std::vector<const ct_check::Profile*> out = ct_check::profilesToCheck(fe64Anyway());
#if defined(__x86_64__)
  // The IFMA backend's source over the scalar stand-ins of its instructions,
  // with the portable encodings: the build with the instructions needs
  // AVX-512, which memcheck does not run and this processor may lack.
  static const ct_check::Profile ifmaStandin = [] {
    ct_check::Profile p = dispatch::portableProfile();
    p.name = "ifma-standin";
    p.mulBase = edwards::ifma_standin::mulBase;
    p.mulBasePair = edwards::ifma_standin::mulBasePair;
    p.doubleMulVartime = edwards::ifma_standin::doubleMulVartime;
    p.quadMulVartime = edwards::ifma_standin::quadMulVartime;
    return p;
  }();
  out.push_back(&ifmaStandin);
#endif
  return out;
}

void print(std::string_view what) {
  std::printf("%.*s", static_cast<int>(what.size()), what.data());
}

void checkBaseMultiplication(SplitMix64& rng) {
  for (const ct_check::Profile* entry : profiles()) {
    const ct_check::Profile& profile = *entry;
    for (int round = 0; round < 6; ++round) {
      Bytes32 s = rng.bytes<32>();
      Bytes32 t = rng.bytes<32>();
      s[31] &= 0x7f;  // mulBase takes scalars with bit 255 clear
      t[31] &= 0x7f;
      if (round == 0) s.fill(0);   // the neutral element on the way
      if (round == 1) s = {0x7f};  // small scalar: most digits zero
      markSecret(s);
      markSecret(t);
      const edwards::ExtendedPoint p = profile.mulBase(s);
      const edwards::ExtendedPoint q = profile.mulBase(t);
      // The pair of signing, held against the two single multiplications.
      const auto [pairP, pairQ] = profile.mulBasePair(s, t);
      if (!carriesSecret(pairP) || !carriesSecret(pairQ))
        fail("edwards: mulBasePair does not depend on the secret");
      Bytes32 single = edwards::encode(p);
      auto both = edwards::encodeBoth(p, q);
      if (!carriesSecret(p) || !carriesSecret(single) || !carriesSecret(both))
        fail("edwards: a result does not depend on the secret");
      // The profile's own encodings.
      Bytes32 ownSingle = profile.encode(p);
      auto ownBoth = profile.encodeBoth(p, q);
      if (!carriesSecret(ownSingle) || !carriesSecret(ownBoth))
        fail("edwards: a profile's encoding does not depend on the secret");
      markPublic(ownSingle);
      markPublic(ownBoth);
      // The encodings over each field, whichever the entry points use here.
      auto both51 = edwards::serial::encodeBoth(p, q);
      Bytes32 single51 = edwards::serial::encode(p);
      if (!carriesSecret(both51) || !carriesSecret(single51))
        fail("edwards: a 5x51 encoding does not depend on the secret");
      markPublic(both51);
      markPublic(single51);
#if defined(__x86_64__)
      if (fe64Runs()) {
        using field::fe64::Fe64;
        auto both64 =
            edwards::serial::encodeBoth(edwards::convert<Fe64>(p), edwards::convert<Fe64>(q));
        Bytes32 single64 = edwards::serial::encode(edwards::convert<Fe64>(p));
        if (!carriesSecret(both64) || !carriesSecret(single64))
          fail("edwards: a 4x64 encoding does not depend on the secret");
        markPublic(both64);
        markPublic(single64);
        if (both64 != both51 || single64 != single51)
          fail("edwards: 4x64 and 5x51 encodings disagree");
      }
#endif
      // Public keys are public: after marking them defined, anything may look.
      markPublic(single);
      markPublic(both);
      if (single != both[0] || both != both51) fail("edwards: encode and encodeBoth disagree");
      if (ownSingle != single || ownBoth != both) fail("edwards: a profile's encodings disagree");
      auto pairBoth = profile.encodeBoth(pairP, pairQ);
      markPublic(pairBoth);
      if (pairBoth != both) fail("edwards: mulBasePair differs from mulBase");
    }
    std::printf("ct_check: ");
    print(profile.name);
    std::printf(": mulBase, mulBasePair, encode, encodeBoth%s\n",
                &profile == &dispatch::chosen() ? " (the dispatcher's choice)" : "");
  }
}

void checkField(SplitMix64& rng) {
  using namespace field;
  for (int round = 0; round < 4; ++round) {
    Bytes32 aBytes = rng.bytes<32>();
    Bytes32 bBytes = rng.bytes<32>();
    markSecret(aBytes);
    markSecret(bBytes);
    FieldElement a = fromBytes(aBytes);
    const FieldElement b = fromBytes(bBytes);
    const FieldElement r = mul(invert(add(a, b)), square(sub(a, b)));
    const FieldElement s = powP58(r);
    FieldElement t = conditionalNegate(s, isNegative(r));
    conditionalSwap(t, a, isZero(b) | equal(a, b));
    const Bytes32 out = toBytes(t);
    if (!carriesSecret(out)) fail("field: a result does not depend on the secret");
    consume(out);
  }
}

// The divstep inversion on its own, over its byte interface, on random and
// on extreme inputs (0, 1, p - 1, p, 2^256 - 1), and against the addition
// chain on public copies.
void checkInversion(SplitMix64& rng) {
  using namespace field;
  std::vector<Bytes32> inputs = {Bytes32{}, Bytes32{1}};
  Bytes32 pMinus1, pItself, ones;
  pMinus1.fill(0xff);
  pMinus1[0] = 0xec;
  pMinus1[31] = 0x7f;
  pItself = pMinus1;
  pItself[0] = 0xed;
  ones.fill(0xff);
  inputs.insert(inputs.end(), {pMinus1, pItself, ones});
  for (int round = 0; round < 4; ++round) inputs.push_back(rng.bytes<32>());
  for (Bytes32 a : inputs) {
    a[31] &= 0x7f;
    const Bytes32 expected = toBytes(invertFermat(fromBytes(a)));
    markSecret(a);
    divsteps::Words words{};  // four little-endian words: the bytes as they lie here
    std::memcpy(words.data(), a.data(), a.size());
    Bytes32 inverse;
    std::memcpy(inverse.data(), divsteps::invert(words).data(), inverse.size());
    if (!carriesSecret(inverse)) fail("field: divstep inversion does not depend on the secret");
    markPublic(inverse);
    if (inverse != expected) fail("field: divstep inversion differs from the addition chain");
  }
  std::printf("ct_check: divstep inversion\n");
}
#if defined(__x86_64__)
// The 4 x 64-bit field. Valgrind 3.19 decodes and executes MULX, ADCX and
// ADOX (its virtual CPUID hides ADX, so usable() is false under it), so the
// assembly runs here whatever this processor has. The results, marked
// defined once finished, are held against the 5 x 51-bit field on the
// unmarked copies, which shows that the instructions were executed exactly.
void checkFe64(SplitMix64& rng) {
  using namespace field;
  namespace f64 = field::fe64;
  if (!fe64Runs()) {
    std::printf("ct_check: fe64 skipped (no BMI2 and ADX)\n");
    return;
  }
  for (int round = 0; round < 6; ++round) {
    f64::Fe64 a, b;
    for (auto& limb : a.v) limb = rng.next();
    for (auto& limb : b.v) limb = rng.next();
    if (round == 0) a.v.fill(~std::uint64_t{0});  // 2^256 - 1: every carry taken
    if (round == 1)
      b = f64::Fe64{
          {0xffffffffffffffed, ~std::uint64_t{0}, ~std::uint64_t{0}, 0x7fffffffffffffff}};  // p
    const f64::Fe64 aCopy = a, bCopy = b;
    markSecret(a);
    markSecret(b);
    f64::Fe64 x = f64::mul(a, b);
    f64::Fe64 y = f64::squareTimes(f64::square(f64::sub(a, b)), 10);
    f64::Fe64 z = f64::add(f64::negate(x), y);
    f64::conditionalSwap(x, y, f64::isNegative(z));
    f64::conditionalAssign(z, x, f64::isZero(y) | f64::equal(a, b));
    const f64::Fe64 w = f64::conditionalNegate(f64::mul(z, f64::d), f64::isNegative(a));
    const FieldElement e = f64::toFieldElement(w);
    std::array<Bytes32, 3> out = {f64::toBytes(f64::fromFieldElement(mul(e, e))), f64::toBytes(x),
                                  f64::toBytes(y)};
    if (!carriesSecret(out)) fail("fe64: a result does not depend on the secret");
    markPublic(out);

    // The same on the 5 x 51-bit field, from the unmarked copies.
    const FieldElement pa = f64::toFieldElement(aCopy), pb = f64::toFieldElement(bCopy);
    FieldElement px = mul(pa, pb);
    FieldElement py = squareTimes(square(sub(pa, pb)), 10);
    FieldElement pz = add(negate(px), py);
    conditionalSwap(px, py, isNegative(pz));
    conditionalAssign(pz, px, isZero(py) | equal(pa, pb));
    const FieldElement pw = conditionalNegate(mul(pz, field::d), isNegative(pa));
    const std::array<Bytes32, 3> expected = {toBytes(square(pw)), toBytes(px), toBytes(py)};
    if (out != expected) fail("fe64: results differ from the 5 x 51-bit field");
  }
  std::printf("ct_check: fe64 field\n");
}
#endif

void checkSha512(SplitMix64& rng) {
  for (std::size_t length : {0, 1, 32, 111, 112, 127, 128, 129, 240, 300}) {
    std::vector<std::uint8_t> data = rng.bytes(length);
    markSecret(data);
    // Piecewise as signing absorbs its inputs, and in one go.
    sha512::Sha512 hash;
    hash.update(std::span(data).first(length / 3)).update(std::span(data).subspan(length / 3));
    const sha512::Digest pieces = hash.finish();
    const sha512::Digest whole = sha512::hash(data);
    if (length > 0 && (!carriesSecret(pieces) || !carriesSecret(whole)))
      fail("sha512: the digest does not depend on the secret");
    consume(pieces);
    consume(whole);
  }
  // Each compression function on its own, from a secret state.
  std::vector<std::uint8_t> blocks = rng.bytes(3 * sha512::blockSize);
  markSecret(blocks);
  sha512::State start{};
  for (auto& word : start) word = rng.next();
  markSecret(start);
  sha512::State portable = start;
  sha512::portable::compress(portable, blocks.data(), 3);
  if (!carriesSecret(portable)) fail("sha512: portable compress does not depend on the secret");
  consume(portable);
  std::printf("ct_check: sha512 portable compress\n");
#if defined(__x86_64__)
  if (sha512::avx2::supported()) {
    sha512::State vector = start;
    sha512::avx2::compress(vector, blocks.data(), 3);
    if (!carriesSecret(vector)) fail("sha512: avx2 compress does not depend on the secret");
    consume(vector);
    std::printf("ct_check: sha512 avx2 compress\n");
  }
  if (sha512::avx512vl::supported()) {
    sha512::State vector = start;
    sha512::avx512vl::compress(vector, blocks.data(), 3);
    if (!carriesSecret(vector)) fail("sha512: avx512vl compress does not depend on the secret");
    consume(vector);
    std::printf("ct_check: sha512 avx512vl compress\n");
  }
#endif
}

// --- negative controls: memcheck must flag these -------------------------------------

[[gnu::noinline]] int countStep(int i) {
  asm volatile("" : : "r"(i) : "memory");
  return i;
}

// A secret-dependent branch, kept a real jump by the call inside it.
[[gnu::noinline]] int leakyBranch(const Bytes32& secret) {
  int count = 0;
  for (int i = 0; i < 32; ++i)
    if (secret[i] & 1) count += countStep(i);
  return count;
}

// A secret-dependent table index.
[[gnu::noinline]] std::uint8_t leakyIndex(const Bytes32& secret) {
  static const auto table = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(i * 7);
    return t;
  }();
  std::uint8_t acc = 0;
  for (std::uint8_t b : secret) acc ^= table[b];
  return acc;
}

#if defined(__x86_64__) && !C25519_CT_MSAN
// A secret that reaches a branch only through the carry flag (ADCX) or the
// overflow flag (ADOX): shows that memcheck follows secrets through the two
// carry chains of the fe64 assembly. Valgrind runs these instructions
// whether or not this processor has ADX.
[[gnu::noinline]] int leakyCarryChain(const Bytes32& secret, bool overflowFlag) {
  const std::uint64_t s = secret[0];
  std::uint64_t t, r = 0;
  if (overflowFlag) {
    // 2^63 - 1 + s overflows the signed range for every s > 0: OF = (s != 0).
    __asm__(
        "movabsq $0x7fffffffffffffff, %[t]\n\t"
        "addq %[s], %[t]\n\t"
        "adoxq %[z], %[r]"
        : [t] "=&r"(t), [r] "+r"(r)
        : [s] "r"(s), [z] "r"(std::uint64_t{0})
        : "cc");
  } else {
    // 2^64 - 1 + s carries for every s > 0: CF = (s != 0).
    __asm__(
        "movq $-1, %[t]\n\t"
        "addq %[s], %[t]\n\t"
        "adcxq %[z], %[r]"
        : [t] "=&r"(t), [r] "+r"(r)
        : [s] "r"(s), [z] "r"(std::uint64_t{0})
        : "cc");
  }
  return r != 0 ? countStep(1) : 0;
}
#endif

// A secret-indexed load whose value is never used, kept in the machine code
// by the volatile access (a cache line touched at a secret address); the
// register it lands in is overwritten at once by the return value.
[[gnu::noinline]] int leakyUnusedLoad(const Bytes32& secret) {
  static const std::array<std::uint8_t, 256> table{};
  static_cast<void>(*static_cast<const volatile std::uint8_t*>(&table[secret[0]]));
  return 0;
}

// The secret that a control leaks: the marked bytes themselves, or (with a
// profile) the encoding of [s]B that the profile computed from a marked
// scalar s, which is secret only if the marks survived the profile's code.
std::optional<Bytes32> controlSecret(std::string_view profileName, SplitMix64& rng) {
  Bytes32 secret = rng.bytes<32>();
  if (profileName.empty()) {
    markSecret(secret);
    return secret;
  }
  for (const ct_check::Profile* profile : profiles()) {
    if (profileName != profile->name) continue;
    secret[31] &= 0x7f;
    markSecret(secret);
    const auto [p, q] = profile->mulBasePair(secret, secret);
    return profile->encodeBoth(p, q)[0];
  }
  std::fprintf(stderr, "ct_check: profile '%.*s' does not run here\n",
               static_cast<int>(profileName.size()), profileName.data());
  return std::nullopt;
}

int runControl(std::string_view which, std::string_view profileName, SplitMix64& rng) {
  std::optional<Bytes32> secret = controlSecret(profileName, rng);
  if (!secret) return 2;
  if (which == "branch") {
    consume(leakyBranch(*secret));
  } else if (which == "index") {
    consume(leakyIndex(*secret));
  } else if (which == "unused-index") {
    consume(leakyUnusedLoad(*secret));
#if defined(__x86_64__) && !C25519_CT_MSAN
  } else if (which == "adcx" || which == "adox") {
    (*secret)[0] |= 1;  // a non-zero secret, so that the flag is set
    markSecret(*secret);
    consume(leakyCarryChain(*secret, which == "adox"));
#endif
  } else {
    std::fprintf(stderr, "ct_check: unknown control '%.*s'\n", static_cast<int>(which.size()),
                 which.data());
    return 2;
  }
  std::printf("ct_check: control '%.*s' ran\n", static_cast<int>(which.size()), which.data());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SplitMix64 rng(0x5eed);
  std::string_view control, profile;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--control=")) {
      control = arg.substr(10);
    } else if (arg.starts_with("--profile=")) {
      profile = arg.substr(10);
    } else if (arg == "--list-profiles") {
      list = true;
    } else {
      std::fprintf(stderr,
                   "usage: ct_check [--list-profiles] "
                   "[--control=branch|index|unused-index|adcx|adox [--profile=NAME]]\n");
      return 2;
    }
  }
  if (list) {  // the profiles this processor runs, one a line, for the script
    for (const ct_check::Profile* p : profiles()) {
      print(p->name);
      std::printf("\n");
    }
    return 0;
  }
  if (!control.empty()) return runControl(control, profile, rng);
  if (!ct_check::marksTakeEffect())
    std::fprintf(stderr, "ct_check: not running under valgrind; the marks have no effect\n");
  std::printf("ct_check: method %s\n", ct_check::methodName);

  checkSigning(rng);
  checkScalars(rng);
  checkBaseMultiplication(rng);
  checkField(rng);
  checkInversion(rng);
#if defined(__x86_64__)
  checkFe64(rng);
#endif
  checkSha512(rng);

  if (failures != 0) {
    std::fprintf(stderr, "ct_check: %d check(s) failed\n", failures);
    return 1;
  }
  std::printf("ct_check: signing and its layers ran on secret-marked data\n");
  return 0;
}
