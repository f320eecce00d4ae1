// A slow, plain arbitrary-precision unsigned integer used as a reference
// model by the tests. It favours obviously correct code over speed:
// schoolbook addition, subtraction and multiplication, bit-by-bit long
// division. Invalid operations (a negative difference, division by zero, a
// value too wide for the requested byte count, bad hex) throw.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace model {

// Values are held as 32-bit limbs, least significant first, and zero is the empty vector.
// Operations that could leave zero limbs at the top end with trim(), and bitLength(), equality and
// ordering rely on that form. Carries, borrows and shifted-out bits pass between limbs in 64-bit
// intermediates. Division builds on the comparison, subtraction and single-bit helpers, and
// powMod() reduces through division after every product. The compound operators change the object
// in place, while the binary ones work on a copy or build a new value.
class BigInt {
 public:
  BigInt() = default;
  explicit BigInt(std::uint64_t value) {
    limbs_ = {static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32)};
    trim();
  }

  // Bytes read as a little-endian integer.
  static BigInt fromBytesLE(std::span<const std::uint8_t> bytes) {
    BigInt out;
    // Rounds up to whole limbs, so 5 bytes take 2 limbs; an empty span gives zero.
    out.limbs_.assign((bytes.size() + 3) / 4, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      out.limbs_[i / 4] |= std::uint32_t{bytes[i]} << (8 * (i % 4));
    out.trim();
    return out;
  }

  // The value as exactly n little-endian bytes; throws if it needs more.
  std::vector<std::uint8_t> toBytesLE(std::size_t n) const {
    // Testing the bit length first means the loop below cannot silently drop high bits. Zero fits
    // even in n = 0.
    if (bitLength() > 8 * n) throw std::length_error("BigInt does not fit in the byte count");
    std::vector<std::uint8_t> out(n, 0);
    // Stops at the last limb; the bytes above it keep the zero fill.
    for (std::size_t i = 0; i < n && i / 4 < limbs_.size(); ++i)
      out[i] = static_cast<std::uint8_t>(limbs_[i / 4] >> (8 * (i % 4)));
    return out;
  }

  // Big-endian hexadecimal text, with an optional "0x" prefix.
  static BigInt fromHex(std::string_view hex) {
    if (hex.starts_with("0x") || hex.starts_with("0X")) hex.remove_prefix(2);
    // Tested after the prefix is removed, so a bare "0x" is rejected too.
    if (hex.empty()) throw std::invalid_argument("empty hex string");
    BigInt out;
    for (char c : hex) {
      const int digit = hexDigit(c);
      if (digit < 0) throw std::invalid_argument("bad hex digit");
      out = (out << 4) + BigInt(static_cast<std::uint64_t>(digit));
    }
    return out;
  }

  // Lowercase big-endian hex without leading zeros ("0" for zero).
  std::string toHex() const {
    static constexpr char digits[] = "0123456789abcdef";
    if (isZero()) return "0";
    std::string out;
    // Rounding up keeps a partial top digit: 9 bits give 3 digits, written from nibble 2 down to
    // 0.
    for (std::size_t nibble = (bitLength() + 3) / 4; nibble-- > 0;) {
      const std::uint32_t limb = limbs_[nibble / 8];
      out += digits[(limb >> (4 * (nibble % 8))) & 15];
    }
    return out;
  }

  bool isZero() const { return limbs_.empty(); }

  std::size_t bitLength() const {
    if (limbs_.empty()) return 0;
    std::size_t bits = 32 * limbs_.size();
    // Ends only because the top limb is nonzero; an untrimmed zero limb would make this loop run
    // forever. For the value 5 it shifts 29 times, leaving 3 bits.
    for (std::uint32_t top = limbs_.back(); (top & 0x80000000u) == 0; top <<= 1) --bits;
    return bits;
  }

  // Positions past the top limb read as 0, so callers need no range test.
  bool bit(std::size_t i) const {
    return i / 32 < limbs_.size() && ((limbs_[i / 32] >> (i % 32)) & 1) != 0;
  }

  void setBit(std::size_t i, bool value = true) {
    if (i / 32 >= limbs_.size()) {
      // Clearing a bit above the top changes nothing, so the vector is not grown.
      if (!value) return;
      limbs_.resize(i / 32 + 1, 0);
    }
    const std::uint32_t mask = std::uint32_t{1} << (i % 32);
    limbs_[i / 32] = value ? (limbs_[i / 32] | mask) : (limbs_[i / 32] & ~mask);
    // Clearing the highest set bit can leave zero limbs at the top.
    trim();
  }

  // The low 64 bits.
  std::uint64_t low64() const {
    std::uint64_t out = 0;
    // Higher limb first, so limb 0 ends in the low half; zero skips the loop and returns 0.
    for (std::size_t i = std::min<std::size_t>(limbs_.size(), 2); i-- > 0;)
      out = (out << 32) | limbs_[i];
    return out;
  }

  // --- arithmetic -----------------------------------------------------------

  BigInt& operator+=(const BigInt& b) {
    // One limb more than the longer operand leaves room for the last carry.
    limbs_.resize(std::max(limbs_.size(), b.limbs_.size()) + 1, 0);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      carry += std::uint64_t{limbs_[i]} + (i < b.limbs_.size() ? b.limbs_[i] : 0);
      limbs_[i] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    trim();
    return *this;
  }

  BigInt& operator-=(const BigInt& b) {
    // Tested before any limb changes, so a throw leaves the object as it was.
    if (*this < b) throw std::domain_error("BigInt subtraction would go below zero");
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::int64_t d = std::int64_t{limbs_[i]} - (i < b.limbs_.size() ? b.limbs_[i] : 0) - borrow;
      borrow = d < 0 ? 1 : 0;
      // Adding 2^32 back after a borrow brings the limb into range. For 2^32 - 1, limb 0 gives d =
      // -1 and stores 0xffffffff, then limb 1 gives 1 - 0 - 1 = 0 and is trimmed.
      limbs_[i] = static_cast<std::uint32_t>(d + (borrow << 32));
    }
    trim();
    return *this;
  }

  friend BigInt operator*(const BigInt& a, const BigInt& b) {
    BigInt out;
    out.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0);
    for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < b.limbs_.size(); ++j) {
        // Cannot overflow: (2^32 - 1)^2 + 2(2^32 - 1) is exactly 2^64 - 1.
        carry += std::uint64_t{a.limbs_[i]} * b.limbs_[j] + out.limbs_[i + j];
        out.limbs_[i + j] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
      }
      // Plain assignment is enough, since no earlier row has reached this limb.
      out.limbs_[i + b.limbs_.size()] = static_cast<std::uint32_t>(carry);
    }
    out.trim();
    return out;
  }

  BigInt& operator<<=(std::size_t shift) {
    if (isZero()) return *this;
    const std::size_t words = shift / 32, bits = shift % 32;
    std::vector<std::uint32_t> out(limbs_.size() + words + 1, 0);
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      const std::uint64_t moved = std::uint64_t{limbs_[i]} << bits;
      out[i + words] |= static_cast<std::uint32_t>(moved);
      // The part pushed out of the limb goes to the next one, which the extra limb in out provides
      // for even at the top. It is 0 when bits is 0.
      out[i + words + 1] |= static_cast<std::uint32_t>(moved >> 32);
    }
    limbs_ = std::move(out);
    trim();
    return *this;
  }

  BigInt& operator>>=(std::size_t shift) {
    const std::size_t words = shift / 32, bits = shift % 32;
    // Everything is shifted out; returning here also keeps the size subtraction below from
    // wrapping.
    if (words >= limbs_.size()) {
      limbs_.clear();
      return *this;
    }
    std::vector<std::uint32_t> out(limbs_.size() - words, 0);
    for (std::size_t i = 0; i < out.size(); ++i) {
      std::uint64_t pair = limbs_[i + words];
      // Joins the next higher limb so that its low bits move down into this one.
      if (i + words + 1 < limbs_.size()) pair |= std::uint64_t{limbs_[i + words + 1]} << 32;
      out[i] = static_cast<std::uint32_t>(pair >> bits);
    }
    limbs_ = std::move(out);
    trim();
    return *this;
  }

  // Quotient and remainder by long division, one bit at a time.
  static std::pair<BigInt, BigInt> divMod(const BigInt& n, const BigInt& d) {
    if (d.isZero()) throw std::domain_error("BigInt division by zero");
    BigInt q, r;
    // The remainder stays below d between steps, so after doubling and appending a bit it is below
    // 2d and one subtraction is enough. For 13 / 3 the bits 1101 give r = 1, 3 (subtract, set q
    // bit 2), 0, 1: quotient 4, remainder 1.
    for (std::size_t i = n.bitLength(); i-- > 0;) {
      r.shiftLeftOneAndAppend(n.bit(i));
      if (r >= d) {
        r -= d;
        q.setBit(i);
      }
    }
    return {q, r};
  }

  friend BigInt operator+(BigInt a, const BigInt& b) { return a += b; }
  friend BigInt operator-(BigInt a, const BigInt& b) { return a -= b; }
  friend BigInt operator/(const BigInt& a, const BigInt& b) { return divMod(a, b).first; }
  friend BigInt operator%(const BigInt& a, const BigInt& b) { return divMod(a, b).second; }
  friend BigInt operator<<(BigInt a, std::size_t shift) { return a <<= shift; }
  friend BigInt operator>>(BigInt a, std::size_t shift) { return a >>= shift; }
  // The product is built apart before it is assigned, so x *= x is fine.
  BigInt& operator*=(const BigInt& b) { return *this = *this * b; }
  BigInt& operator/=(const BigInt& b) { return *this = *this / b; }
  BigInt& operator%=(const BigInt& b) { return *this = *this % b; }

  // base^exp mod m, by square-and-multiply from the top bit down.
  static BigInt powMod(const BigInt& base, const BigInt& exp, const BigInt& m) {
    const BigInt b = base % m;
    // Reduced so that m = 1 gives 0 even when exp is zero and the loop does not run. A zero m has
    // already thrown in the line above.
    BigInt out = BigInt(1) % m;
    for (std::size_t i = exp.bitLength(); i-- > 0;) {
      out = out * out % m;
      if (exp.bit(i)) out = out * b % m;
    }
    return out;
  }

  // --- comparison and printing ----------------------------------------------

  friend bool operator==(const BigInt&, const BigInt&) = default;
  friend std::strong_ordering operator<=>(const BigInt& a, const BigInt& b) {
    // More limbs means a larger value only because neither side has a leading zero limb.
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() <=> b.limbs_.size();
    for (std::size_t i = a.limbs_.size(); i-- > 0;)
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] <=> b.limbs_[i];
    return std::strong_ordering::equal;
  }

  friend std::ostream& operator<<(std::ostream& os, const BigInt& v) {
    return os << "0x" << v.toHex();
  }

 private:
  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // *this = 2 * *this + bit, in place (the inner step of long division).
  void shiftLeftOneAndAppend(bool bit) {
    std::uint32_t carry = bit ? 1 : 0;
    for (auto& limb : limbs_) {
      const std::uint32_t next = limb >> 31;
      limb = (limb << 1) | carry;
      carry = next;
    }
    // No trim is needed: if the top limb shifts to zero, its lost bit is appended here. Zero with
    // a 0 bit stays empty.
    if (carry != 0) limbs_.push_back(carry);
  }

  // Drops leading zero limbs, so that equal values have equal limb vectors.
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }

  std::vector<std::uint32_t> limbs_;  // little-endian, no leading zero limb
};

}  // namespace model
