// Field arithmetic modulo p and scalar arithmetic modulo l on arbitrary
// inputs, against plain BigInt arithmetic.
//
// Input: flags (1 byte), a (32), b (32), w (64), blocks (the rest); missing
// bytes read as zero. The blocks, whole 128-byte ones only, go through both
// SHA-512 compression functions from the state w.
// a and b go into the field with bit 255 ignored (values from p up stay
// unreduced, as fromBytes leaves them) and, in full, into scalar::reduce.
#include <cstdint>
#include <span>

#include "field25519/field.hpp"
#include "fuzz_support.hpp"
#include "model/ed25519_model.hpp"
#include "scalar25519/scalar.hpp"
#include "sha512/compress.hpp"

namespace {

using namespace c25519;
using model::BigInt;
using namespace model::ed25519;
using fuzzing::Report;
using fuzzing::toModel;

void checkField(const std::array<std::uint8_t, 32>& aBytes, const std::array<std::uint8_t, 32>& bBytes,
                std::uint8_t flags, Report& report) {
  using field::FieldElement;
  auto low255 = [](std::array<std::uint8_t, 32> s) {
    s[31] &= 0x7f;
    return modP(toModel(s));
  };
  const BigInt a = low255(aBytes), b = low255(bBytes);
  const FieldElement fa = field::fromBytes(aBytes), fb = field::fromBytes(bBytes);
  auto expect = [&](const FieldElement& got, const BigInt& want, const char* what) {
    if (toModel(got) != want) {
      report.add("got", toModel(got));
      report.add("want", want);
      report.fail(what);
    }
  };

  expect(fa, a, "field fromBytes/toBytes");
  expect(field::add(fa, fb), addP(a, b), "field add");
  expect(field::sub(fa, fb), subP(a, b), "field sub");
  expect(field::negate(fa), negP(a), "field negate");
  expect(field::mul(fa, fb), mulP(a, b), "field mul");
  expect(field::square(fa), mulP(a, a), "field square");
  expect(field::invert(fa), invP(a), "field invert");
  expect(field::invertVartime(fa), invP(a), "field invertVartime");
  expect(field::powP58(fa), powP(a, (p() - BigInt(5)) >> 3), "field powP58");
  const int n = 1 + flags % 8;
  expect(field::squareTimes(fa, n), powP(a, BigInt(1) << n), "field squareTimes");

  // Sums and differences as operands, within the documented limb bounds:
  // add outputs into mul, square, sub and carry; sub outputs into mul.
  const FieldElement sum = field::add(fa, fb), diff = field::sub(fa, fb);
  const FieldElement sum2 = field::add(sum, sum);
  expect(field::mul(sum, diff), mulP(addP(a, b), subP(a, b)), "field mul of add and sub");
  expect(field::square(sum2), powP(mulP(BigInt(2), addP(a, b)), BigInt(2)), "field square of sums");
  expect(field::mul(sum2, sum2), powP(mulP(BigInt(2), addP(a, b)), BigInt(2)), "field mul of sums");
  expect(field::sub(fa, sum2), subP(a, mulP(BigInt(2), addP(a, b))), "field sub of a sum");
  expect(field::carry(sum2), mulP(BigInt(2), addP(a, b)), "field carry");
  expect(field::fromBytes(field::toBytes(sum2)), mulP(BigInt(2), addP(a, b)), "field toBytes of sums");

  report.expect(field::isZero(fa) == (a.isZero() ? 1u : 0u), "field isZero");
  report.expect(field::isZero(diff) == (a == b ? 1u : 0u), "field isZero of a difference");
  report.expect(field::equal(fa, fb) == (a == b ? 1u : 0u), "field equal");
  report.expect(field::isNegative(fa) == (a.bit(0) ? 1u : 0u), "field isNegative");

  const std::uint64_t flag = (flags >> 3) & 1;
  expect(field::conditionalNegate(fa, flag), flag ? negP(a) : a, "field conditionalNegate");
  FieldElement x = fa, y = fb;
  field::conditionalSwap(x, y, flag);
  expect(x, flag ? b : a, "field conditionalSwap (first)");
  expect(y, flag ? a : b, "field conditionalSwap (second)");
  FieldElement z = fa;
  field::conditionalAssign(z, fb, flag);
  expect(z, flag ? b : a, "field conditionalAssign");
}

void checkScalars(const std::array<std::uint8_t, 32>& aBytes, const std::array<std::uint8_t, 32>& bBytes,
                  const std::array<std::uint8_t, 64>& wide, Report& report) {
  auto expect = [&](const scalar::Scalar& got, const BigInt& want, const char* what) {
    const BigInt value = toModel(got.bytes);
    if (value != want) {
      report.add("got", value);
      report.add("want", want);
      report.fail(what);
    }
  };
  const BigInt a = toModel(aBytes), b = toModel(bBytes), w = toModel(wide);
  const scalar::Scalar sa = scalar::reduce(std::span<const std::uint8_t, 32>(aBytes));
  const scalar::Scalar sb = scalar::reduce(std::span<const std::uint8_t, 32>(bBytes));
  const scalar::Scalar sw = scalar::reduce(std::span<const std::uint8_t, 64>(wide));
  expect(sa, modL(a), "scalar reduce (32 bytes)");
  expect(sb, modL(b), "scalar reduce (32 bytes)");
  expect(sw, modL(w), "scalar reduce (64 bytes)");
  expect(scalar::mul(sa, sb), modL(modL(a) * modL(b)), "scalar mul");
  expect(scalar::mul(sw, sw), modL(modL(w) * modL(w)), "scalar mul (square)");
  expect(scalar::add(sa, sb), modL(modL(a) + modL(b)), "scalar add");
  expect(scalar::add(sw, sa), modL(modL(w) + modL(a)), "scalar add");
  report.expect(scalar::isCanonical(std::span<const std::uint8_t, 32>(aBytes)) == (a < l()),
                "scalar isCanonical");
}

// The two compression functions on the same blocks from the same state.
void checkCompress(const std::array<std::uint8_t, 64>& stateBytes, const fuzzing::Bytes& blocks, Report& report) {
  if (!sha512::avx2::supported() || blocks.size() < sha512::blockSize) return;
  sha512::State portable{};
  for (std::size_t i = 0; i < 64; ++i) portable[i / 8] |= std::uint64_t{stateBytes[i]} << (8 * (i % 8));
  sha512::State vector = portable;
  const std::size_t count = blocks.size() / sha512::blockSize;
  sha512::portable::compress(portable, blocks.data(), count);
  sha512::avx2::compress(vector, blocks.data(), count);
  report.expect(portable == vector, "sha512 compress: portable and avx2 differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input input(data, size);
  const std::uint8_t flags = input.byte();
  const auto a = input.array<32>();
  const auto b = input.array<32>();
  const auto wide = input.array<64>();

  Report report;
  report.add("a", a);
  report.add("b", b);
  report.add("w", wide);
  checkField(a, b, flags, report);
  checkScalars(a, b, wide, report);
  checkCompress(wide, input.rest(), report);
  return 0;
}
