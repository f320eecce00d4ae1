#include "dispatch/profiles.hpp"

#include <cstddef>

#include "edwards25519/portable.hpp"

#if defined(__x86_64__)
#include "x86_64/avx2/entries.hpp"
#include "x86_64/fe64/entries.hpp"
#include "x86_64/ifma/entries.hpp"
#endif

namespace c25519::dispatch {
namespace {

// The two halves a profile is made of.
struct Multiplications {
  decltype(Profile::mulBase) mulBase;
  decltype(Profile::mulBasePair) mulBasePair;
  decltype(Profile::doubleMulVartime) doubleMulVartime;
  decltype(Profile::quadMulVartime) quadMulVartime;
};
struct Serial {
  decltype(Profile::encode) encode;
  decltype(Profile::encodeBoth) encodeBoth;
  decltype(Profile::encodeVartime) encodeVartime;
  decltype(Profile::decode) decode;
  decltype(Profile::fromMontgomery) fromMontgomery;
  decltype(Profile::fromMontgomeryAndDecode) fromMontgomeryAndDecode;
};

constexpr Profile row(std::string_view name, cpu::Needs needs, Multiplications m,
                      Serial s) noexcept {
  Profile p{};
  p.name = name;
  p.needs = needs;
  p.mulBase = m.mulBase;
  p.mulBasePair = m.mulBasePair;
  p.doubleMulVartime = m.doubleMulVartime;
  p.quadMulVartime = m.quadMulVartime;
  p.encode = s.encode;
  p.encodeBoth = s.encodeBoth;
  p.encodeVartime = s.encodeVartime;
  p.decode = s.decode;
  p.fromMontgomery = s.fromMontgomery;
  p.fromMontgomeryAndDecode = s.fromMontgomeryAndDecode;
  return p;
}

namespace portable = edwards::portable;
constexpr Multiplications portableMultiplications{
    portable::mulBase, portable::mulBasePair, portable::doubleMulVartime, portable::quadMulVartime};
constexpr Serial portableSerial{portable::encode,         portable::encodeBoth,
                                portable::encodeVartime,  portable::decode,
                                portable::fromMontgomery, portable::fromMontgomeryAndDecode};

#if defined(__x86_64__)
namespace avx2 = edwards::avx2;
namespace fe64 = edwards::fe64;
constexpr Multiplications avx2Multiplications{avx2::mulBase, avx2::mulBasePair,
                                              avx2::doubleMulVartime, avx2::quadMulVartime};
constexpr Multiplications fe64Multiplications{fe64::mulBase, fe64::mulBasePair,
                                              fe64::doubleMulVartime, fe64::quadMulVartime};
namespace ifma = edwards::ifma;
constexpr Multiplications ifmaMultiplications{ifma::mulBase, ifma::mulBasePair,
                                              ifma::doubleMulVartime, ifma::quadMulVartime};
constexpr Serial fe64Serial{fe64::encode, fe64::encodeBoth,     fe64::encodeVartime,
                            fe64::decode, fe64::fromMontgomery, fe64::fromMontgomeryAndDecode};
#endif

// In order of preference, the portable profile last. The four lanes lead
// the serial multiplications wherever the vector units are full width, and
// the 4 x 64-bit field leads the 5 x 51-bit one in the serial code
// (docs/performance.md has the figures). A new backend is one more row.
// The IFMA lanes (docs/ifma.md) come first wherever they run.
constexpr std::array table = {
#if defined(__x86_64__)
    row("ifma+fe64", {.bmi2Adx = true, .avx512Ifma = true}, ifmaMultiplications, fe64Serial),
    row("avx2+fe64", {.avx2 = true, .bmi2Adx = true}, avx2Multiplications, fe64Serial),
    row("avx2+fe51", {.avx2 = true}, avx2Multiplications, portableSerial),
    row("fe64", {.bmi2Adx = true}, fe64Multiplications, fe64Serial),
#endif
    row("portable", {}, portableMultiplications, portableSerial),
};

bool sameBytes(const Bytes32& a, const Bytes32& b) noexcept { return a == b; }

}  // namespace

std::span<const Profile> profiles() noexcept { return table; }

const Profile& portableProfile() noexcept { return table.back(); }

std::span<const Profile* const> supportedProfiles() noexcept {
  struct Supported {
    std::array<const Profile*, table.size()> rows{};
    std::size_t count = 0;
  };
  static const Supported list = [] {
    Supported out;
    for (const Profile& p : table)
      if (p.supported()) out.rows[out.count++] = &p;
    return out;
  }();
  return {list.rows.data(), list.count};
}

const Profile* findProfile(std::string_view name) noexcept {
  for (const Profile& p : table)
    if (p.name == name) return &p;
  return nullptr;
}

const Profile& preferred(std::span<const Profile> rows, const cpu::Info& c) noexcept {
  for (const Profile& p : rows)
    if (cpu::worthChoosing(c, p.needs)) return p;
  return portableProfile();
}

// A fixed-base and a multi-scalar answer, through every encoding. The
// multi-scalar one is the double-scalar multiplication: the four-scalar one
// is the same loop with two more terms, and its two tables of point
// multiples would take the first call of a signing, which runs this check,
// about 3 KiB deeper than the stack region that signing clears.
bool passesKnownAnswers(const Profile& profile) noexcept {
  const Profile& reference = portableProfile();
  // Scalars of 253 bits with every digit position in use; k also stands for
  // the secrets of mulBase.
  Bytes32 k{}, a{}, b{};
  for (std::size_t i = 0; i < 32; ++i) {
    k[i] = static_cast<std::uint8_t>(0x9b * i + 0x35);
    a[i] = static_cast<std::uint8_t>(0x47 * i + 0xc1);
    b[i] = static_cast<std::uint8_t>(0xd3 * i + 0x0e);
  }
  k[31] &= 0x1f;
  a[31] &= 0x1f;
  b[31] &= 0x1f;
  const ExtendedPoint p = reference.mulBase(k);
  const ExtendedPoint q = reference.mulBase(a);

  const auto [kB, aB] = profile.mulBasePair(k, a);
  const auto both = profile.encodeBoth(kB, aB);
  return sameBytes(profile.encode(profile.mulBase(k)), reference.encode(p)) &&
         sameBytes(both[0], reference.encode(p)) && sameBytes(both[1], reference.encode(q)) &&
         sameBytes(profile.encodeVartime(profile.doubleMulVartime(a, p, b)),
                   reference.encodeVartime(reference.doubleMulVartime(a, p, b)));
}

const Profile& choose(std::span<const Profile> rows, const cpu::Info& c) noexcept {
  for (const Profile& p : rows) {
    if (!cpu::worthChoosing(c, p.needs)) continue;
    if (&p == &portableProfile() || passesKnownAnswers(p)) return p;
  }
  return portableProfile();
}

#if defined(C25519_FIXED_PROFILE)
namespace {
// A benchmark build (CMake's C25519_PROFILE): the named profile where this
// processor runs it, else the usual choice.
const Profile& fixedOrChosen() noexcept {
  const Profile* fixed = findProfile(C25519_FIXED_PROFILE);
  return fixed && fixed->supported() ? *fixed : choose(profiles(), cpu::info());
}
}  // namespace
#endif

const Profile& chosen() noexcept {
#if defined(C25519_FIXED_PROFILE)
  static const Profile& profile = fixedOrChosen();
#else
  static const Profile& profile = choose(profiles(), cpu::info());
#endif
  return profile;
}

}  // namespace c25519::dispatch
