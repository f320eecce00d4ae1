// Field backend for x86-64 processors with BMI2 and ADX: integers modulo
// p = 2^255 - 19 in four 64-bit limbs (radix 2^64).
//
// An Fe64 holds v[0] + v[1] 2^64 + v[2] 2^128 + v[3] 2^192, any value below
// 2^256, and stands for that value mod p ("weakly reduced": it may exceed p).
// Every function takes and returns such values; only toBytes (and what is
// built on it) reduces to the canonical value below p.
//
// Reduction: 2^256 = 2 * 2^255 = 2 * 19 = 38 (mod p), so a 512-bit product
// lo + 2^256 hi is folded to lo + 38 hi, and what is then left from bit 255
// up re-enters at the bottom times 19; in add and sub a carry (borrow) out
// of bit 256 counts as +38 (-38).
//
// mul, square and squareTimes are inline assembly: MULX (product without
// touching the flags) with two independent carry chains, ADCX on CF and ADOX
// on OF. add, sub and negate are inline assembly as well, so that no compiler
// can turn their carry handling into branches. The code may run only where
// CPUID reports BMI2 and ADX (usable() below); the callers choose.
//
// Every function in this file runs in constant time: no branch and no memory
// address depends on the values (the loop count of squareTimes is public).
// Each asm statement hands its inputs' shadow to its outputs under
// MemorySanitizer (common/asm_shadow.hpp), which cannot see into it.
#pragma once

#if !defined(__x86_64__)
#error "x86_64/fe64/fe64.hpp is for x86-64 builds only"
#endif

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/asm_shadow.hpp"
#include "cpu/info.hpp"
#include "field25519/field.hpp"

namespace c25519::field::fe64 {

struct Fe64 {
  std::array<std::uint64_t, 4> v{};
};

using Bytes32 = std::array<std::uint8_t, 32>;

namespace detail {

using u128 = unsigned __int128;

// The 512-bit value t0..t7 (registers named in the asm operands) folded to
// 256 bits. First t0..t3 + 38 (t4..t7), which is below 39 * 2^256: a top
// word of at most 38. Then everything from bit 255 up, H = 2 top + bit 255
// <= 77, re-enters at the bottom as 19 H (2^255 = 19 mod p) with bit 255
// cleared: the sum stays below 2^255 + 19 * 77, so no carry leaves bit 255
// and no further step is needed.
// Leaves the result in t0..t3; clobbers rdx, lo, hi, t4 and the flags.
// clang-format off
#define C25519_FE64_REDUCE                                          \
  "movl $38, %%edx\n\t"                                             \
  "mulxq %[t4], %[lo], %[hi]\n\t"                                   \
  "xorl %k[t4], %k[t4]\n\t" /* t4 := 0, CF := OF := 0 */            \
  "adcxq %[lo], %[t0]\n\t"                                          \
  "adoxq %[hi], %[t1]\n\t"                                          \
  "mulxq %[t5], %[lo], %[hi]\n\t"                                   \
  "adcxq %[lo], %[t1]\n\t"                                          \
  "adoxq %[hi], %[t2]\n\t"                                          \
  "mulxq %[t6], %[lo], %[hi]\n\t"                                   \
  "adcxq %[lo], %[t2]\n\t"                                          \
  "adoxq %[hi], %[t3]\n\t"                                          \
  "mulxq %[t7], %[lo], %[hi]\n\t"                                   \
  "adcxq %[lo], %[t3]\n\t"                                          \
  "adoxq %[hi], %[t4]\n\t"                                          \
  "adcq $0, %[t4]\n\t" /* top word, at most 38 */                   \
  "movq %[t3], %[hi]\n\t"                                           \
  "shrq $63, %[hi]\n\t"                                             \
  "leaq (%[hi],%[t4],2), %[t4]\n\t"     /* H */                     \
  "btrq $63, %[t3]\n\t"                                             \
  "leaq (%[t4],%[t4],8), %[hi]\n\t"     /* 9 H */                   \
  "leaq (%[t4],%[hi],2), %[t4]\n\t"     /* 19 H */                  \
  "addq %[t4], %[t0]\n\t"                                           \
  "adcq $0, %[t1]\n\t"                                              \
  "adcq $0, %[t2]\n\t"                                              \
  "adcq $0, %[t3]\n\t"

// The square of a0..a3 as the 512-bit t0..t7: the six products a_i a_j
// (i < j) once, doubled, plus the four squares a_i^2. The input limbs sit in
// registers; a0 shares its register with t0 and a3 with t7, each taken over
// once its limb has moved to rdx for its square. Clobbers rdx, lo, hi and
// the flags.
#define C25519_FE64_SQUARE_WIDE                                     \
  "movq %[t0], %%rdx\n\t"               /* a0 */                    \
  "mulxq %[a1], %[t1], %[t2]\n\t"       /* a0 a1 at 2^64 */         \
  "mulxq %[a2], %[lo], %[t3]\n\t"       /* a0 a2 at 2^128 */        \
  "addq %[lo], %[t2]\n\t"                                           \
  "mulxq %[t7], %[lo], %[t4]\n\t"       /* a0 a3 at 2^192 */        \
  "adcq %[lo], %[t3]\n\t"                                           \
  "adcq $0, %[t4]\n\t"                                              \
  "movq %[a1], %%rdx\n\t"                                           \
  "xorl %k[t5], %k[t5]\n\t"                                         \
  "mulxq %[a2], %[lo], %[hi]\n\t"       /* a1 a2 at 2^192 */        \
  "adcxq %[lo], %[t3]\n\t"                                          \
  "adoxq %[hi], %[t4]\n\t"                                          \
  "mulxq %[t7], %[lo], %[hi]\n\t"       /* a1 a3 at 2^256 */        \
  "adcxq %[lo], %[t4]\n\t"                                          \
  "adoxq %[hi], %[t5]\n\t"                                          \
  "adcq $0, %[t5]\n\t"                                              \
  "movq %[a2], %%rdx\n\t"                                           \
  "mulxq %[t7], %[lo], %[t6]\n\t"       /* a2 a3 at 2^320 */        \
  "addq %[lo], %[t5]\n\t"                                           \
  "adcq $0, %[t6]\n\t"                                              \
  /* CF chain doubles t1..t7, OF chain adds the squares. */         \
  "movq %[t0], %%rdx\n\t"                                           \
  "testq %%rdx, %%rdx\n\t"              /* CF := OF := 0 */         \
  "mulxq %%rdx, %[t0], %[hi]\n\t"                                   \
  "adcxq %[t1], %[t1]\n\t"                                          \
  "adoxq %[hi], %[t1]\n\t"                                          \
  "movq %[a1], %%rdx\n\t"                                           \
  "mulxq %%rdx, %[lo], %[hi]\n\t"                                   \
  "adcxq %[t2], %[t2]\n\t"                                          \
  "adoxq %[lo], %[t2]\n\t"                                          \
  "adcxq %[t3], %[t3]\n\t"                                          \
  "adoxq %[hi], %[t3]\n\t"                                          \
  "movq %[a2], %%rdx\n\t"                                           \
  "mulxq %%rdx, %[lo], %[hi]\n\t"                                   \
  "adcxq %[t4], %[t4]\n\t"                                          \
  "adoxq %[lo], %[t4]\n\t"                                          \
  "adcxq %[t5], %[t5]\n\t"                                          \
  "adoxq %[hi], %[t5]\n\t"                                          \
  "movq %[t7], %%rdx\n\t"                                           \
  "movl $0, %k[t7]\n\t"                 /* keeps the flags */       \
  "mulxq %%rdx, %[lo], %[hi]\n\t"                                   \
  "adcxq %[t6], %[t6]\n\t"                                          \
  "adoxq %[lo], %[t6]\n\t"                                          \
  "adcxq %[t7], %[t7]\n\t"                                          \
  "adoxq %[hi], %[t7]\n\t"
// clang-format on

// The inputs that mul, add and sub read through pointers. Optimised builds
// name the limbs as memory operands, which lets the compiler keep other
// values in registers across the assembly; unoptimised builds, which spend
// a register on every such operand, declare a memory clobber instead.
#if defined(__OPTIMIZE__)
#define C25519_FE64_READS(x) , "m"(x)
#define C25519_FE64_CLOBBERS "cc"
#else
#define C25519_FE64_READS(x)
#define C25519_FE64_CLOBBERS "cc", "memory"
#endif

}  // namespace detail

// Whether this processor has BMI2 (MULX) and ADX (ADCX, ADOX), which every
// arithmetic function below needs (cpu/info.hpp asks once).
inline bool usable() noexcept { return cpu::runs(cpu::info(), {.bmi2Adx = true}); }

// --- construction and conversion --------------------------------------------

// The little-endian integer of 32 bytes with bit 255 ignored.
// (x86-64 is little-endian: the bytes are the limbs as they lie in memory.)
constexpr Fe64 fromBytes(const Bytes32& s) noexcept {
  Fe64 r{std::bit_cast<std::array<std::uint64_t, 4>>(s)};
  r.v[3] &= ~(std::uint64_t{1} << 63);
  return r;
}
inline Fe64 fromBytes(std::span<const std::uint8_t, 32> s) noexcept {
  Bytes32 b;
  for (std::size_t i = 0; i < 32; ++i) b[i] = s[i];
  return fromBytes(b);
}

// The canonical value (below p) as four limbs. Constant time.
constexpr std::array<std::uint64_t, 4> canonical(const Fe64& a) noexcept {
  using detail::u128;
  // Fold bit 255: x = low255 + 19 top < 2^255 + 19 < 2p.
  std::array<std::uint64_t, 4> x = a.v;
  const std::uint64_t top = x[3] >> 63;
  x[3] &= ~(std::uint64_t{1} << 63);
  u128 c = u128(x[0]) + 19 * top;
  x[0] = static_cast<std::uint64_t>(c);
  for (std::size_t i = 1; i < 4; ++i) {
    c = u128(x[i]) + static_cast<std::uint64_t>(c >> 64);
    x[i] = static_cast<std::uint64_t>(c);
  }
  // x >= p exactly when x + 19 reaches 2^255; then x - p = (x + 19) - 2^255.
  std::array<std::uint64_t, 4> y{};
  c = u128(x[0]) + 19;
  y[0] = static_cast<std::uint64_t>(c);
  for (std::size_t i = 1; i < 4; ++i) {
    c = u128(x[i]) + static_cast<std::uint64_t>(c >> 64);
    y[i] = static_cast<std::uint64_t>(c);
  }
  const std::uint64_t reduce = ct::mask(y[3] >> 63);  // all ones when x >= p
  y[3] &= ~(std::uint64_t{1} << 63);
  for (std::size_t i = 0; i < 4; ++i) x[i] = ct::select(reduce, y[i], x[i]);
  return x;
}

// The canonical value as 32 little-endian bytes. Constant time.
constexpr Bytes32 toBytes(const Fe64& a) noexcept { return std::bit_cast<Bytes32>(canonical(a)); }

// From the 5 x 51-bit form: its value below 2^256 (fe51::toWords), not
// reduced. Constant time.
constexpr Fe64 fromFieldElement(const FieldElement& a) noexcept { return {fe51::toWords(a)}; }

// To the 5 x 51-bit form, carried (limbs below 2^51 + 19): bit 255 re-enters
// at the bottom as 19. Constant time.
constexpr FieldElement toFieldElement(const Fe64& a) noexcept {
  const auto& w = a.v;
  FieldElement r;
  r.v[0] = (w[0] & fe51::mask51) + 19 * (w[3] >> 63);
  r.v[1] = ((w[0] >> 51) | (w[1] << 13)) & fe51::mask51;
  r.v[2] = ((w[1] >> 38) | (w[2] << 26)) & fe51::mask51;
  r.v[3] = ((w[2] >> 25) | (w[3] << 39)) & fe51::mask51;
  r.v[4] = (w[3] >> 12) & fe51::mask51;
  return r;
}

// --- constants ----------------------------------------------------------------

inline constexpr Fe64 zero{};
inline constexpr Fe64 one{{1, 0, 0, 0}};
// The curve constant d = -121665/121666, 2d and sqrt(-1), converted at
// compile time from the 5 x 51-bit constants and reduced to canonical form.
inline constexpr Fe64 d{canonical(fromFieldElement(field::d))};
inline constexpr Fe64 d2{canonical(fromFieldElement(field::d2))};
inline constexpr Fe64 sqrtM1{canonical(fromFieldElement(field::sqrtM1))};

// --- arithmetic -----------------------------------------------------------------

// The values stay below 2^256 by construction; nothing to propagate.
constexpr Fe64 carry(const Fe64& a) noexcept { return a; }

// a + b: a 257-bit sum whose carry re-enters as 38; the second +38 happens
// only when the first one wrapped, leaving a low word below 38. Constant time.
inline Fe64 add(const Fe64& a, const Fe64& b) noexcept {
  std::uint64_t r0 = a.v[0], r1 = a.v[1], r2 = a.v[2], r3 = a.v[3];
  std::uint64_t t = 0;  // sbb t, t ignores t; a defined t keeps memcheck quiet
  asm_shadow::Union in;
  in.pass(r0).pass(r1).pass(r2).pass(r3).read(b);
  __asm__(
      "addq 0(%[b]), %[r0]\n\t"
      "adcq 8(%[b]), %[r1]\n\t"
      "adcq 16(%[b]), %[r2]\n\t"
      "adcq 24(%[b]), %[r3]\n\t"
      "sbbq %[t], %[t]\n\t"
      "andq $38, %[t]\n\t"
      "addq %[t], %[r0]\n\t"
      "adcq $0, %[r1]\n\t"
      "adcq $0, %[r2]\n\t"
      "adcq $0, %[r3]\n\t"
      "sbbq %[t], %[t]\n\t"
      "andq $38, %[t]\n\t"
      "addq %[t], %[r0]\n\t"
      : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [t] "+&r"(t)
      : [b] "r"(b.v.data())C25519_FE64_READS(b.v)
      : C25519_FE64_CLOBBERS);
  Fe64 r{{r0, r1, r2, r3}};
  in.write(r);
  return r;
}

// a - b: a borrow out of bit 256 means the difference is 2^256 too high,
// which is 38 too high mod p; a second borrow wraps around once more.
// Constant time.
inline Fe64 sub(const Fe64& a, const Fe64& b) noexcept {
  std::uint64_t r0 = a.v[0], r1 = a.v[1], r2 = a.v[2], r3 = a.v[3];
  std::uint64_t t = 0;  // sbb t, t ignores t; a defined t keeps memcheck quiet
  asm_shadow::Union in;
  in.pass(r0).pass(r1).pass(r2).pass(r3).read(b);
  __asm__(
      "subq 0(%[b]), %[r0]\n\t"
      "sbbq 8(%[b]), %[r1]\n\t"
      "sbbq 16(%[b]), %[r2]\n\t"
      "sbbq 24(%[b]), %[r3]\n\t"
      "sbbq %[t], %[t]\n\t"
      "andq $38, %[t]\n\t"
      "subq %[t], %[r0]\n\t"
      "sbbq $0, %[r1]\n\t"
      "sbbq $0, %[r2]\n\t"
      "sbbq $0, %[r3]\n\t"
      "sbbq %[t], %[t]\n\t"
      "andq $38, %[t]\n\t"
      "subq %[t], %[r0]\n\t"
      : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [t] "+&r"(t)
      : [b] "r"(b.v.data())C25519_FE64_READS(b.v)
      : C25519_FE64_CLOBBERS);
  Fe64 r{{r0, r1, r2, r3}};
  in.write(r);
  return r;
}

// -a = 0 - a. Constant time.
inline Fe64 negate(const Fe64& a) noexcept { return sub(zero, a); }

// a b: the 512-bit product row by row (one row per limb of b, the low
// halves of the row's products on the CF chain, the high halves on the OF
// chain), then folded by 38. Constant time.
inline Fe64 mul(const Fe64& a, const Fe64& b) noexcept {
  std::uint64_t t0, t1, t2, t3, t4, t5, t6, t7, lo, hi, dx;
  asm_shadow::Union in;
  in.read(a).read(b);
  __asm__(
      // Row 0: a * b0 into t0..t4 (one chain suffices).
      "movq 0(%[b]), %%rdx\n\t"
      "mulxq 0(%[a]), %[t0], %[t1]\n\t"
      "mulxq 8(%[a]), %[lo], %[t2]\n\t"
      "addq %[lo], %[t1]\n\t"
      "mulxq 16(%[a]), %[lo], %[t3]\n\t"
      "adcq %[lo], %[t2]\n\t"
      "mulxq 24(%[a]), %[lo], %[t4]\n\t"
      "adcq %[lo], %[t3]\n\t"
      "adcq $0, %[t4]\n\t"
      // Row 1: a * b1 into t1..t5.
      "movq 8(%[b]), %%rdx\n\t"
      "xorl %k[t5], %k[t5]\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t1]\n\t"
      "adoxq %[hi], %[t2]\n\t"
      "mulxq 8(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t2]\n\t"
      "adoxq %[hi], %[t3]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t3]\n\t"
      "adoxq %[hi], %[t4]\n\t"
      "mulxq 24(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t4]\n\t"
      "adoxq %[hi], %[t5]\n\t"
      "adcq $0, %[t5]\n\t"
      // Row 2: a * b2 into t2..t6.
      "movq 16(%[b]), %%rdx\n\t"
      "xorl %k[t6], %k[t6]\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t2]\n\t"
      "adoxq %[hi], %[t3]\n\t"
      "mulxq 8(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t3]\n\t"
      "adoxq %[hi], %[t4]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t4]\n\t"
      "adoxq %[hi], %[t5]\n\t"
      "mulxq 24(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t5]\n\t"
      "adoxq %[hi], %[t6]\n\t"
      "adcq $0, %[t6]\n\t"
      // Row 3: a * b3 into t3..t7.
      "movq 24(%[b]), %%rdx\n\t"
      "xorl %k[t7], %k[t7]\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t3]\n\t"
      "adoxq %[hi], %[t4]\n\t"
      "mulxq 8(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t4]\n\t"
      "adoxq %[hi], %[t5]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t5]\n\t"
      "adoxq %[hi], %[t6]\n\t"
      "mulxq 24(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t6]\n\t"
      "adoxq %[hi], %[t7]\n\t"
      "adcq $0, %[t7]\n\t" C25519_FE64_REDUCE
      : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4),
        [t5] "=&r"(t5), [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi), "=&d"(dx)
      : [a] "r"(a.v.data()), [b] "r"(b.v.data())C25519_FE64_READS(a.v) C25519_FE64_READS(b.v)
      : C25519_FE64_CLOBBERS);
  Fe64 r{{t0, t1, t2, t3}};
  in.write(r);
  return r;
}

// a^2. Constant time.
inline Fe64 square(const Fe64& a) noexcept {
  std::uint64_t t0 = a.v[0], a1 = a.v[1], a2 = a.v[2], t7 = a.v[3];
  std::uint64_t t1, t2, t3, t4, t5, t6, lo, hi, dx;
  asm_shadow::Union in;
  in.pass(t0).pass(a1).pass(a2).pass(t7);
  __asm__(C25519_FE64_SQUARE_WIDE C25519_FE64_REDUCE
          : [t0] "+&r"(t0), [a1] "+&r"(a1), [a2] "+&r"(a2), [t7] "+&r"(t7), [t1] "=&r"(t1),
            [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5), [t6] "=&r"(t6),
            [lo] "=&r"(lo), [hi] "=&r"(hi), "=&d"(dx)
          :
          : "cc");
  Fe64 r{{t0, t1, t2, t3}};
  in.write(r);
  return r;
}

// a^(2^n), by n squarings in one loop of assembly that keeps the value in
// registers; n <= 0 returns a. Constant time (the loop count n is public).
inline Fe64 squareTimes(const Fe64& a, int n) noexcept {
  if (n <= 0) return a;
  std::uint64_t t0 = a.v[0], a1 = a.v[1], a2 = a.v[2], t7 = a.v[3];
  std::uint64_t t1, t2, t3, t4, t5, t6, lo, hi, dx;
  std::uint64_t count = static_cast<std::uint64_t>(n);
  asm_shadow::Union in;
  in.pass(t0).pass(a1).pass(a2).pass(t7);
  __asm__("1:\n\t" C25519_FE64_SQUARE_WIDE C25519_FE64_REDUCE
          "movq %[t1], %[a1]\n\t"
          "movq %[t2], %[a2]\n\t"
          "movq %[t3], %[t7]\n\t"
          "decq %[n]\n\t"
          "jnz 1b\n\t"
          : [t0] "+&r"(t0), [a1] "+&r"(a1), [a2] "+&r"(a2), [t7] "+&r"(t7), [t1] "=&r"(t1),
            [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5), [t6] "=&r"(t6),
            [lo] "=&r"(lo), [hi] "=&r"(hi), "=&d"(dx), [n] "+&rm"(count)
          :
          : "cc");
  Fe64 r{{t0, a1, a2, t7}};
  in.write(r);
  return r;
}

#undef C25519_FE64_SQUARE_WIDE
#undef C25519_FE64_REDUCE
#undef C25519_FE64_READS
#undef C25519_FE64_CLOBBERS

// --- selection and predicates -----------------------------------------------------

// Over the limbs by common/constant_time.hpp.

// r := flag ? a : r, for flag in {0, 1}. Constant time.
constexpr void conditionalAssign(Fe64& r, const Fe64& a, std::uint64_t flag) noexcept {
  ct::conditionalAssign(r.v, a.v, flag);
}

// Swaps a and b when flag is 1. Constant time.
constexpr void conditionalSwap(Fe64& a, Fe64& b, std::uint64_t flag) noexcept {
  ct::conditionalSwap(a.v, b.v, flag);
}

// Negates a when flag is 1. Constant time.
inline Fe64 conditionalNegate(const Fe64& a, std::uint64_t flag) noexcept {
  return ct::conditionalNegate(a, flag);
}

// The lowest bit of the canonical value ("negative" in the point encoding).
// Constant time.
constexpr std::uint64_t isNegative(const Fe64& a) noexcept { return canonical(a)[0] & 1; }

// 1 when a = 0 mod p, else 0: the canonical limbs are all zero. Constant time.
constexpr std::uint64_t isZero(const Fe64& a) noexcept { return ct::isZero(canonical(a)); }

// 1 when a = b mod p, else 0. Constant time.
inline std::uint64_t equal(const Fe64& a, const Fe64& b) noexcept { return isZero(sub(a, b)); }

}  // namespace c25519::field::fe64
