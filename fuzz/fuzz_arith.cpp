// Field arithmetic modulo p (the 5 x 51 and 4 x 64 fields, and the IFMA
// lanes over their stand-ins and, where the processor runs them, their
// instructions) and scalar arithmetic modulo l on arbitrary
// inputs, against GMP on every input and the big-integer model on a sample;
// SHA-512 against libsodium and its two compression functions against each
// other.
//
// Input: flags (1 byte), a (32), b (32), w (64), blocks (the rest); missing
// bytes read as zero. The rest is hashed in two pieces split where flags
// says; its whole 128-byte blocks also go through both compression
// functions from the state w.
// a and b go into the field with bit 255 ignored (values from p up stay
// unreduced, as fromBytes leaves them) and, in full, into scalar::reduce.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "field25519/fe51.hpp"
#include "field25519/field.hpp"
#include "fuzz_support.hpp"
#if C25519_FUZZ_FE64
#include "fe64_ops.hpp"
#endif
#if C25519_FUZZ_IFMA
#include "ifma_ops.hpp"
#endif
#include "model/ed25519_model.hpp"
#include "scalar25519/scalar.hpp"
#include "sha512/compress.hpp"
#include "sha512/sha512.hpp"

namespace {

using namespace c25519;
using fuzzing::Report;
using Bytes32 = std::array<std::uint8_t, 32>;
using Bytes64 = std::array<std::uint8_t, 64>;

// --- the two judges, under one interface -------------------------------------------

// The integer operations that the expected values are written in, forwarded
// to the oracle (GMP) or to the model (BigInt), which use the same names.
#define C25519_FUZZ_MATH(Name, ns, IntType)                                      \
  struct Name {                                                                  \
    using Int = IntType;                                                         \
    static Int fromLE(std::span<const std::uint8_t> b) { return ns::fromLE(b); } \
    static Int num(std::uint64_t v) { return Int(v); }                           \
    static const Int& p() { return ns::p(); }                                    \
    static const Int& l() { return ns::l(); }                                    \
    static Int modP(const Int& a) { return ns::modP(a); }                        \
    static Int modL(const Int& a) { return ns::modL(a); }                        \
    static Int addP(const Int& a, const Int& b) { return ns::addP(a, b); }       \
    static Int subP(const Int& a, const Int& b) { return ns::subP(a, b); }       \
    static Int negP(const Int& a) { return ns::negP(a); }                        \
    static Int mulP(const Int& a, const Int& b) { return ns::mulP(a, b); }       \
    static Int powP(const Int& a, const Int& e) { return ns::powP(a, e); }       \
    static Int invP(const Int& a) { return ns::invP(a); }                        \
    static std::string hex(const Int& a) { return hexOf(a); }                    \
  };

std::string hexOf(const oracle::Int& a) { return oracle::toHex(a); }
std::string hexOf(const model::BigInt& a) { return a.toHex(); }

C25519_FUZZ_MATH(OracleMath, oracle, oracle::Int)
C25519_FUZZ_MATH(ModelMath, model::ed25519, model::BigInt)

// A list of named values as the product computed them.
struct Results {
  std::vector<const char*> names;
  std::vector<Bytes32> values;
  void add(const char* name, const Bytes32& value) {
    names.push_back(name);
    values.push_back(value);
  }
};

// The product's values against the oracle's, and on a sample the model's
// against the oracle's (so both judges agree with the product).
void judge(const Results& got, const std::vector<oracle::Int>& oracleWant,
           const std::vector<model::BigInt>* modelWant, Report& report,
           const std::string& backend = "") {
  for (std::size_t i = 0; i < got.values.size(); ++i) {
    const std::string what = backend.empty() ? got.names[i] : backend + ": " + got.names[i];
    const oracle::Int value = oracle::fromLE(got.values[i]);
    if (value != oracleWant[i]) {
      report.add("got", value);
      report.add("oracle", oracleWant[i]);
      report.fail(what.c_str());
    }
    if (modelWant && hexOf((*modelWant)[i]) != oracle::toHex(oracleWant[i])) {
      report.add("model", (*modelWant)[i]);
      report.add("oracle", oracleWant[i]);
      report.fail((what + ": the model and the oracle disagree").c_str());
    }
  }
}

// --- field --------------------------------------------------------------------------

// One field backend's operations under the names of fe51.hpp. A second
// backend with the same names joins the fuzzer with one more
// C25519_FUZZ_FIELD line and a call in LLVMFuzzerTestOneInput.
#define C25519_FUZZ_FIELD(Name, ns)                                         \
  struct Name {                                                             \
    static constexpr const char* name = #Name;                              \
    static auto fromBytes(const Bytes32& s) { return ns::fromBytes(s); }    \
    static Bytes32 toBytes(const auto& a) { return ns::toBytes(a); }        \
    static auto carry(const auto& a) { return ns::carry(a); }               \
    static auto add(const auto& a, const auto& b) { return ns::add(a, b); } \
    static auto sub(const auto& a, const auto& b) { return ns::sub(a, b); } \
    static auto negate(const auto& a) { return ns::negate(a); }             \
    static auto mul(const auto& a, const auto& b) { return ns::mul(a, b); } \
    static auto square(const auto& a) { return ns::square(a); }             \
  };

C25519_FUZZ_FIELD(Fe51, field::fe51)
#if C25519_FUZZ_FE64
C25519_FUZZ_FIELD(Fe64, fuzzing::fe64ops)
#endif
#if C25519_FUZZ_IFMA
C25519_FUZZ_FIELD(IfmaStandin, fuzzing::ifmaops_standin)
C25519_FUZZ_FIELD(Ifma, fuzzing::ifmaops)
#endif

// The expected values of fieldResults, in its order.
template <class M>
std::vector<typename M::Int> fieldWants(const Bytes32& aBytes, const Bytes32& bBytes) {
  using I = typename M::Int;
  auto low255 = [](Bytes32 s) {
    s[31] &= 0x7f;
    return M::modP(M::fromLE(s));
  };
  const I a = low255(aBytes), b = low255(bBytes);
  const I sum = M::addP(a, b), diff = M::subP(a, b), sum2 = M::addP(sum, sum);
  return {a,
          sum,
          diff,
          M::negP(a),
          M::mulP(a, b),
          M::mulP(a, a),
          M::mulP(sum, diff),
          M::mulP(sum2, sum2),
          M::mulP(sum2, sum2),
          M::subP(a, sum2),
          sum2,
          sum2,
          M::mulP(M::mulP(sum, diff), b)};
}

// A backend's operations, alone and chained within the limb bounds that its
// contract allows: sums into mul, square, sub and carry, differences into mul.
template <class F>
Results fieldResults(const Bytes32& aBytes, const Bytes32& bBytes) {
  const auto fa = F::fromBytes(aBytes), fb = F::fromBytes(bBytes);
  const auto sum = F::add(fa, fb), diff = F::sub(fa, fb), sum2 = F::add(sum, sum);
  Results r;
  r.add("field fromBytes/toBytes", F::toBytes(fa));
  r.add("field add", F::toBytes(sum));
  r.add("field sub", F::toBytes(diff));
  r.add("field negate", F::toBytes(F::negate(fa)));
  r.add("field mul", F::toBytes(F::mul(fa, fb)));
  r.add("field square", F::toBytes(F::square(fa)));
  r.add("field mul of add and sub", F::toBytes(F::mul(sum, diff)));
  r.add("field square of sums", F::toBytes(F::square(sum2)));
  r.add("field mul of sums", F::toBytes(F::mul(sum2, sum2)));
  r.add("field sub of a sum", F::toBytes(F::sub(fa, sum2)));
  r.add("field carry", F::toBytes(F::carry(sum2)));
  r.add("field toBytes of sums", F::toBytes(F::fromBytes(F::toBytes(sum2))));
  r.add("field mul of a product", F::toBytes(F::mul(F::mul(sum, diff), fb)));
  return r;
}

template <class F>
void checkFieldBackend(const Bytes32& a, const Bytes32& b, bool withModel, Report& report) {
  const auto modelWant = withModel ? fieldWants<ModelMath>(a, b) : std::vector<model::BigInt>{};
  judge(fieldResults<F>(a, b), fieldWants<OracleMath>(a, b), withModel ? &modelWant : nullptr,
        report, F::name);
}

// The functions that field.hpp builds on the backend.
template <class M>
std::vector<typename M::Int> fieldLayerWants(const Bytes32& aBytes, const Bytes32& bBytes, int n,
                                             bool flag) {
  using I = typename M::Int;
  auto low255 = [](Bytes32 s) {
    s[31] &= 0x7f;
    return M::modP(M::fromLE(s));
  };
  const I a = low255(aBytes), b = low255(bBytes);
  const I inverse = M::invP(a);
  return {inverse,
          inverse,
          M::powP(a, (M::p() - M::num(5)) >> 3),
          M::powP(a, M::num(1) << n),
          flag ? M::negP(a) : a,
          flag ? b : a,
          flag ? a : b,
          flag ? b : a};
}

Results fieldLayerResults(const Bytes32& aBytes, const Bytes32& bBytes, int n, std::uint64_t flag) {
  using field::FieldElement;
  const FieldElement fa = field::fromBytes(aBytes), fb = field::fromBytes(bBytes);
  Results r;
  r.add("field invert", field::toBytes(field::invert(fa)));
  r.add("field invertVartime", field::toBytes(field::invertVartime(fa)));
  r.add("field powP58", field::toBytes(field::powP58(fa)));
  r.add("field squareTimes", field::toBytes(field::squareTimes(fa, n)));
  r.add("field conditionalNegate", field::toBytes(field::conditionalNegate(fa, flag)));
  FieldElement x = fa, y = fb;
  field::conditionalSwap(x, y, flag);
  r.add("field conditionalSwap (first)", field::toBytes(x));
  r.add("field conditionalSwap (second)", field::toBytes(y));
  FieldElement z = fa;
  field::conditionalAssign(z, fb, flag);
  r.add("field conditionalAssign", field::toBytes(z));
  return r;
}

void checkFieldLayer(const Bytes32& aBytes, const Bytes32& bBytes, std::uint8_t flags,
                     bool withModel, Report& report) {
  const int n = 1 + flags % 8;
  const bool flag = (flags >> 3) & 1;
  const auto modelWant = withModel ? fieldLayerWants<ModelMath>(aBytes, bBytes, n, flag)
                                   : std::vector<model::BigInt>{};
  judge(fieldLayerResults(aBytes, bBytes, n, flag),
        fieldLayerWants<OracleMath>(aBytes, bBytes, n, flag), withModel ? &modelWant : nullptr,
        report);

  auto low255 = [](Bytes32 s) {
    s[31] &= 0x7f;
    return oracle::modP(oracle::fromLE(s));
  };
  const oracle::Int a = low255(aBytes), b = low255(bBytes);
  const field::FieldElement fa = field::fromBytes(aBytes), fb = field::fromBytes(bBytes);
  report.expect(field::isZero(fa) == (sgn(a) == 0 ? 1u : 0u), "field isZero");
  report.expect(field::isZero(field::sub(fa, fb)) == (a == b ? 1u : 0u),
                "field isZero of a difference");
  report.expect(field::equal(fa, fb) == (a == b ? 1u : 0u), "field equal");
  report.expect(field::isNegative(fa) == (mpz_odd_p(a.get_mpz_t()) ? 1u : 0u), "field isNegative");
}

// --- scalars ------------------------------------------------------------------------

template <class M>
std::vector<typename M::Int> scalarWants(const Bytes32& aBytes, const Bytes32& bBytes,
                                         const Bytes64& wide) {
  const auto a = M::modL(M::fromLE(aBytes)), b = M::modL(M::fromLE(bBytes)),
             w = M::modL(M::fromLE(wide));
  return {a, b, w, M::modL(a * b), M::modL(w * w), M::modL(a + b), M::modL(w + a)};
}

void checkScalars(const Bytes32& aBytes, const Bytes32& bBytes, const Bytes64& wide, bool withModel,
                  Report& report) {
  const scalar::Scalar sa = scalar::reduce(std::span<const std::uint8_t, 32>(aBytes));
  const scalar::Scalar sb = scalar::reduce(std::span<const std::uint8_t, 32>(bBytes));
  const scalar::Scalar sw = scalar::reduce(std::span<const std::uint8_t, 64>(wide));
  Results r;
  r.add("scalar reduce (32 bytes)", sa.bytes);
  r.add("scalar reduce (32 bytes)", sb.bytes);
  r.add("scalar reduce (64 bytes)", sw.bytes);
  r.add("scalar mul", scalar::mul(sa, sb).bytes);
  r.add("scalar mul (square)", scalar::mul(sw, sw).bytes);
  r.add("scalar add", scalar::add(sa, sb).bytes);
  r.add("scalar add", scalar::add(sw, sa).bytes);
  const auto modelWant =
      withModel ? scalarWants<ModelMath>(aBytes, bBytes, wide) : std::vector<model::BigInt>{};
  judge(r, scalarWants<OracleMath>(aBytes, bBytes, wide), withModel ? &modelWant : nullptr, report);
  report.expect(scalar::isCanonical(std::span<const std::uint8_t, 32>(aBytes)) ==
                    (oracle::fromLE(aBytes) < oracle::l()),
                "scalar isCanonical");
}

// --- SHA-512 ------------------------------------------------------------------------

// Streaming in two pieces against libsodium's one-shot digest, and the two
// compression functions on the same blocks from the same state.
void checkSha512(const Bytes64& stateBytes, std::uint8_t flags, const fuzzing::Bytes& rest,
                 Report& report) {
  const std::size_t split = rest.empty() ? 0 : (flags * 37u) % (rest.size() + 1);
  const std::span<const std::uint8_t> all(rest);
  const auto got = sha512::Sha512().update(all.first(split)).update(all.subspan(split)).finish();
  const auto want = oracle::sha512({all});
  report.expect(std::equal(got.begin(), got.end(), want.begin()),
                "sha512: digest differs from libsodium");

  if (!sha512::avx2::supported() || rest.size() < sha512::blockSize) return;
  sha512::State portable{};
  for (std::size_t i = 0; i < 64; ++i)
    portable[i / 8] |= std::uint64_t{stateBytes[i]} << (8 * (i % 8));
  sha512::State vector = portable;
  const std::size_t count = rest.size() / sha512::blockSize;
  sha512::portable::compress(portable, rest.data(), count);
  sha512::avx2::compress(vector, rest.data(), count);
  report.expect(portable == vector, "sha512 compress: portable and avx2 differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool withModel = fuzzing::modelJudges(data, size, 64);  // the slow model: a sample
  fuzzing::Input input(data, size);
  const std::uint8_t flags = input.byte();
  const auto a = input.array<32>();
  const auto b = input.array<32>();
  const auto wide = input.array<64>();

  Report report;
  report.add("a", a);
  report.add("b", b);
  report.add("w", wide);
  checkFieldBackend<Fe51>(a, b, withModel, report);
#if C25519_FUZZ_FE64
  if (fuzzing::fe64ops::usable()) checkFieldBackend<Fe64>(a, b, withModel, report);
#endif
#if C25519_FUZZ_IFMA
  checkFieldBackend<IfmaStandin>(a, b, withModel, report);
  if (fuzzing::ifmaops::usable()) checkFieldBackend<Ifma>(a, b, withModel, report);
#endif
  checkFieldLayer(a, b, flags, withModel, report);
  checkScalars(a, b, wide, withModel, report);
  checkSha512(wide, flags, input.rest(), report);
  return 0;
}
