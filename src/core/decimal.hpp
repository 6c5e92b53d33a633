#pragma once
// The exact 96-bit decimal of every amount, rate and quantity in memory.
//
// A value is sign * mantissa / 10^scale with a 96-bit unsigned mantissa and a
// scale from 0 to 28. The scale is kept as the value was made: 1.5 and 1.50 are
// equal values with different scales. Arithmetic is exact and checked: an
// operation whose result does not fit returns nothing instead of wrapping.
// Only when an exact result needs more than 96 bits or more than 28 places does
// a sum, difference or product give up trailing places (rounding half away from
// zero, so dropping zeros keeps it exact); when even its integral part cannot
// fit, it gives nothing.

#include <compare>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace core {

enum class Rounding {
  HalfAwayFromZero,  // 1.005 -> 1.01, -1.005 -> -1.01
  HalfEven,          // 1.005 -> 1.00, 1.015 -> 1.02 (banker's rounding)
  TowardZero,        // truncation
};

class Decimal {
 public:
  using Mantissa = unsigned __int128;  // only the low 96 bits are ever used
  static constexpr uint32_t kMaxScale = 28;
  static constexpr Mantissa kMaxMantissa = (static_cast<Mantissa>(1) << 96) - 1;

  // Zero of scale 0.
  constexpr Decimal() = default;

  // mantissa / 10^scale, e.g. Decimal(12345, 2) is 123.45 and Decimal(-5, 2) is -0.05.
  // scale must be at most 28 (a larger one is clamped to 28: a programming error).
  Decimal(int64_t mantissa, uint32_t scale);

  // The integer n with scale 0.
  static Decimal from_i64(int64_t n);

  // Sign, magnitude and scale; nothing when the magnitude exceeds 96 bits or scale > 28.
  static std::optional<Decimal> from_parts(bool negative, Mantissa magnitude, uint32_t scale);

  // Parses plain notation ("-1234.50", "+7", ".5", "5.") and scientific notation
  // ("1.5e3", "2E-2"). The scale of the result is the number of digits after the
  // point (less the exponent, never below 0). Surrounding white space is refused.
  // Places beyond 28 are accepted only when they are zeros (they are dropped).
  // The error is a short reason such as "invalid decimal" or "decimal out of range".
  static std::expected<Decimal, std::string> parse(std::string_view text);

  bool is_negative() const { return negative_ && mantissa_ != 0; }
  bool is_zero() const { return mantissa_ == 0; }
  uint32_t scale() const { return scale_; }
  Mantissa mantissa() const { return mantissa_; }  // magnitude

  Decimal abs() const;
  Decimal operator-() const;

  // Checked arithmetic; nothing on overflow. The scale of a sum or difference is
  // the larger of the two scales; of a product the sum of the scales; either is
  // reduced (rounding half away from zero) only when needed to fit 96 bits and
  // 28 places. A quotient carries up to 28 significant digits (all of its integral
  // digits when it has more), at most 28 places, rounded half away from zero,
  // trailing zeros removed.
  std::optional<Decimal> checked_add(const Decimal& o) const;
  std::optional<Decimal> checked_sub(const Decimal& o) const;
  std::optional<Decimal> checked_mul(const Decimal& o) const;
  std::optional<Decimal> checked_div(const Decimal& o) const;  // nothing for a zero divisor

  // Rounds to at most dp decimal places; a value with fewer places comes back
  // unchanged, scale included. Never fails (rounding can only shrink the mantissa,
  // except at the 96-bit edge, where the result is rescaled to still fit).
  Decimal round_dp(uint32_t dp, Rounding mode = Rounding::HalfAwayFromZero) const;

  // The integral part (toward zero), scale 0.
  Decimal trunc() const;

  // Same value with trailing fractional zeros removed (1.2300 -> 1.23, 0.00 -> 0).
  Decimal normalize() const;

  // Same value with exactly `scale` places if that is exact and fits; otherwise nothing.
  std::optional<Decimal> with_scale(uint32_t scale) const;

  // The value as a signed 64-bit integer when it is integral and fits; otherwise nothing.
  std::optional<int64_t> to_i64() const;

  // Nearest double (correctly rounded; for ratios and the statutory documents' numbers).
  double to_double() const;

  // Plain notation with every digit of the scale, a leading "-" only when the
  // value is not zero: "1234.50", "-0.05", "0.00", "7".
  std::string to_string() const;

  // Value comparison, ignoring scale.
  friend bool operator==(const Decimal& a, const Decimal& b);
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

  // Writes to_string() (so test failures print the value).
  friend std::ostream& operator<<(std::ostream& os, const Decimal& d);

  // Same value and same scale.
  bool identical(const Decimal& o) const {
    return scale_ == o.scale_ && mantissa_ == o.mantissa_ && is_negative() == o.is_negative();
  }

 private:
  // magnitude <= kMaxMantissa and scale <= kMaxScale; a zero is never negative.
  static Decimal make(bool negative, Mantissa magnitude, uint32_t scale);
  friend struct DecimalGeneral;

  Mantissa mantissa_ = 0;
  uint32_t scale_ = 0;
  bool negative_ = false;
};

// The exact sum and difference of two amounts, rates or quantities of the
// books. They stay far inside the decimal's range (amounts fit 64-bit paise),
// so leaving it is a broken invariant: the program stops with "amount out of
// range".
Decimal exact_add(const Decimal& a, const Decimal& b);
Decimal exact_sub(const Decimal& a, const Decimal& b);

// The general steps of the arithmetic, every operand widened as far as the
// largest needs: what the operations above give for any operand, without
// the fast paths they take first for mantissas below 2^64 (the amounts of
// the books). For the tests that hold the two alike.
struct DecimalGeneral {
  static std::optional<Decimal> add(const Decimal& a, const Decimal& b);
  static std::optional<Decimal> mul(const Decimal& a, const Decimal& b);
  static std::optional<Decimal> div(const Decimal& a, const Decimal& b);
  static Decimal round_dp(const Decimal& d, uint32_t dp, Rounding mode);
  static Decimal normalize(const Decimal& d);
  static std::optional<Decimal> with_scale(const Decimal& d, uint32_t scale);
  static std::strong_ordering compare(const Decimal& a, const Decimal& b);
};

}  // namespace core
