#pragma once
// The rules for money. In memory an amount is a Decimal of rupees (debit
// positive, credit negative) with the scale it was made with; the books store
// keeps a signed 64-bit count of paise (1 rupee = 100 paise). `to_paise` is the
// one way from the first to the second and never rounds; `from_paise` is the
// way back. Also: rounding to the paisa, Indian digit grouping and the amount
// in words printed on vouchers.

#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <variant>

#include "core/decimal.hpp"
#include "core/json.hpp"

namespace core::money {

// Why an amount cannot become paise. Each variant carries the amount that was
// passed in, unchanged (its own scale included).
class MoneyError {
 public:
  // More than two significant decimal places.
  struct SubPaise {
    Decimal amount;
    friend bool operator==(const SubPaise& a, const SubPaise& b) { return a.amount.identical(b.amount); }
  };
  // The amount in paise does not fit a signed 64-bit integer.
  struct Overflow {
    Decimal amount;
    friend bool operator==(const Overflow& a, const Overflow& b) { return a.amount.identical(b.amount); }
  };
  using Variant = std::variant<SubPaise, Overflow>;

  MoneyError(SubPaise e) : v_(e) {}
  MoneyError(Overflow e) : v_(e) {}

  static MoneyError sub_paise(const Decimal& amount) { return SubPaise{amount}; }
  static MoneyError overflow(const Decimal& amount) { return Overflow{amount}; }

  const Variant& variant() const { return v_; }
  bool is_sub_paise() const { return std::holds_alternative<SubPaise>(v_); }
  bool is_overflow() const { return std::holds_alternative<Overflow>(v_); }
  // The amount of either variant.
  const Decimal& amount() const;

  // "1.001 has more than 2 decimal places" / "92233720368547758.08 is out of range".
  std::string text() const;

  // Same variant and the same amount with the same scale.
  friend bool operator==(const MoneyError&, const MoneyError&) = default;
  friend std::ostream& operator<<(std::ostream& os, const MoneyError& e) { return os << e.text(); }

 private:
  Variant v_;
};

// JSON: {"SubPaise": "1.001"} or {"Overflow": "92233720368547758.08"}. The reader
// refuses a bare variant name, any other variant name and an object with more keys.
json::Json encode(const MoneyError& e);
json::Result<MoneyError> decode(const json::Json& j, json::As<MoneyError>);

// The amount in whole paise. Trailing zero decimals do not count (1.2300 gives
// 123); more than two places remaining is `SubPaise` (no rounding: 10.005 is
// refused); a count outside the signed 64-bit range is `Overflow`.
std::expected<int64_t, MoneyError> to_paise(const Decimal& amount);

// The amount in rupees with scale exactly 2: 150 gives 1.50, -5 gives -0.05, 0 gives 0.00.
Decimal from_paise(int64_t paise);

// Rounded to 2 places, half away from zero (1.005 -> 1.01, -1.005 -> -1.01); an
// amount of fewer places comes back unchanged, scale included.
Decimal round_paise(const Decimal& amount);

// Indian digit grouping with exactly two decimals, after rounding to the paisa:
// 12,34,567.89; -1,234.57; 0.00 (never "-0.00"). No currency sign.
std::string fmt_inr(const Decimal& amount);
// The same of a count of paise, `fmt_inr(from_paise(paise))`, without the
// decimal arithmetic (a long list formats one amount a row).
std::string fmt_inr_paise(int64_t paise);

// The rounded absolute amount in Indian words:
// "Rupees Twelve Lakh Thirty Four Thousand Five Hundred Sixty Seven and Eighty Nine Paise Only".
std::string amount_in_words(const Decimal& amount);

}  // namespace core::money
