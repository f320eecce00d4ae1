#include "dispatch/profiles.hpp"

#include <array>
#include <cstddef>

#include "common/wipe.hpp"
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
  edwards::BaseTables tables;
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
  p.tables = m.tables;
  p.encode = s.encode;
  p.encodeBoth = s.encodeBoth;
  p.encodeVartime = s.encodeVartime;
  p.decode = s.decode;
  p.fromMontgomery = s.fromMontgomery;
  p.fromMontgomeryAndDecode = s.fromMontgomeryAndDecode;
  return p;
}

namespace portable = edwards::portable;
constexpr Multiplications portableMultiplications{portable::mulBase,
                                                  portable::mulBasePair,
                                                  portable::doubleMulVartime,
                                                  portable::quadMulVartime,
                                                  {portable::fixedBaseShape, portable::tableEntry}};
constexpr Serial portableSerial{portable::encode,         portable::encodeBoth,
                                portable::encodeVartime,  portable::decode,
                                portable::fromMontgomery, portable::fromMontgomeryAndDecode};

#if defined(__x86_64__)
namespace avx2 = edwards::avx2;
namespace fe64 = edwards::fe64;
constexpr Multiplications avx2Multiplications{avx2::mulBase,
                                              avx2::mulBasePair,
                                              avx2::doubleMulVartime,
                                              avx2::quadMulVartime,
                                              {avx2::fixedBaseShape, avx2::tableEntry}};
constexpr Multiplications fe64Multiplications{fe64::mulBase,
                                              fe64::mulBasePair,
                                              fe64::doubleMulVartime,
                                              fe64::quadMulVartime,
                                              {fe64::fixedBaseShape, fe64::tableEntry}};
// The four-scalar multiplication of this backend is a loop of its own (two
// chains in eight lanes, docs/ifma.md), with its own reads of the tables of
// B and [2^128]B: the self-check runs it and compares those tables as it
// does every other.
namespace ifma = edwards::ifma;
constexpr Multiplications ifmaMultiplications{ifma::mulBase,
                                              ifma::mulBasePair,
                                              ifma::doubleMulVartime,
                                              ifma::quadMulVartime,
                                              {ifma::fixedBaseShape, ifma::tableEntry}};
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

const Profile& choose(std::span<const Profile> rows, const cpu::Info& c) noexcept {
  for (const Profile& p : rows) {
    if (!cpu::worthChoosing(c, p.needs)) continue;
    if (&p == &portableProfile() || selfCheck(p).passed()) return p;
  }
  return portableProfile();
}

namespace {

// A frame of selectionStackClearBytes starts where the frames of the
// selection started, at the caller's stack pointer, and so covers them;
// the stores stay because the empty asm in wipe may read them. Not inlined,
// or its array would become part of the caller's frame.
[[gnu::noinline]] void clearStackBelowCaller() noexcept {
  std::array<std::uint8_t, selectionStackClearBytes> region;
  wipe(region);
}

}  // namespace

// Not inlined, so that choose's frames and the cleared region both start
// below this one.
[[gnu::noinline]] const Profile& chooseAndClear(std::span<const Profile> rows,
                                                const cpu::Info& c) noexcept {
  const Profile& profile = choose(rows, c);
  clearStackBelowCaller();
  return profile;
}

#if defined(C25519_FIXED_PROFILE)
namespace {
// A benchmark build (CMake's C25519_PROFILE): the named profile where this
// processor runs it, else the usual choice.
const Profile& fixedOrChosen() noexcept {
  const Profile* fixed = findProfile(C25519_FIXED_PROFILE);
  return fixed && fixed->supported() ? *fixed : chooseAndClear(profiles(), cpu::info());
}
}  // namespace
#endif

const Profile& chosen() noexcept {
#if defined(C25519_FIXED_PROFILE)
  static const Profile& profile = fixedOrChosen();
#else
  static const Profile& profile = chooseAndClear(profiles(), cpu::info());
#endif
  return profile;
}

}  // namespace c25519::dispatch
