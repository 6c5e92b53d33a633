/*
 * Turns typed text into dates and signed amounts, and amounts back into text. A date is tried
 * first as year-month-day, then as three pieces read day, month, year; both paths end in
 * core::Date::from_ymd, which decides whether the day exists. An amount is stripped of blanks,
 * commas and its side suffix, checked for plain notation and then given its sign. No state is kept
 * between calls.
 */
#include "ui/forms/entry.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/money.hpp"
#include "core/text.hpp"

namespace ui {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional leading "+", then one or more digits, at most `max`.
std::optional<uint32_t> read_unsigned(std::string_view s, uint64_t max) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Testing after each digit keeps the value small enough that the next multiplication cannot
    // overflow, however long the text; leading zeros cost nothing.
    if (value > max) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// "%Y-%m-%d" with exactly four year digits and one or two digits of month and
// day, nothing before or after. A shorter year such as "1-4-26" is left to the
// day-month-year reading.
std::optional<core::Date> read_iso(std::string_view t) {
  // Scans at most `max` digits and reports where it stopped. For "2026-4-1" the three ends are 4,
  // 6 and 8.
  const auto digits = [&](std::size_t from, std::size_t min, std::size_t max, std::size_t& end) {
    std::size_t i = from;
    while (i < t.size() && i - from < max && is_digit(t[i])) ++i;
    end = i;
    return i - from >= min;
  };
  std::size_t y_end = 0, m_end = 0, d_end = 0;
  if (!digits(0, 4, 4, y_end) || y_end >= t.size() || t[y_end] != '-') return std::nullopt;
  if (!digits(y_end + 1, 1, 2, m_end) || m_end >= t.size() || t[m_end] != '-') return std::nullopt;
  if (!digits(m_end + 1, 1, 2, d_end) || d_end != t.size()) return std::nullopt;
  // The scans above guarantee one to four digits in each piece, so these results are dereferenced
  // without a test.
  const auto year = read_unsigned(t.substr(0, y_end), 9999);
  const auto month = read_unsigned(t.substr(y_end + 1, m_end - y_end - 1), 99);
  const auto day = read_unsigned(t.substr(m_end + 1), 99);
  return core::Date::from_ymd(static_cast<int>(*year), *month, *day);
}

std::optional<unsigned> month_of(std::string_view piece) {
  // A number is returned unchecked, so 13 gets through here and is refused by from_ymd.
  if (const auto n = read_unsigned(piece, std::numeric_limits<uint32_t>::max())) return *n;
  if (piece.size() < 3) return std::nullopt;
  static constexpr std::array<std::string_view, 12> kMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                                            "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::string head = core::text::ascii_lower(piece.substr(0, 3));
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (head == kMonths[i]) return static_cast<unsigned>(i + 1);
  }
  return std::nullopt;
}

bool is_date_separator(char c) { return c == '-' || c == '/' || c == '.' || c == ' '; }

// An optional sign, then digits with at most one decimal point, at least one
// digit: the plain notation only (no exponent, no blanks).
bool is_plain_decimal(std::string_view s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  bool point = false, digit = false;
  for (char c : s) {
    if (is_digit(c)) {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

}  // namespace

std::expected<core::Date, std::string> parse_date(std::string_view text) {
  const std::string_view t = core::text::trim(text);
  const auto error = [&] { return std::unexpected(core::text::quoted(t) + " is not a date (try 1-4-2026)"); };
  if (const auto iso = read_iso(t)) return *iso;

  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Runs one step past the end to flush the last piece. Empty pieces are dropped, so "1 - 4 -
  // 2026" still gives three.
  for (std::size_t i = 0; i <= t.size(); ++i) {
    if (i == t.size() || is_date_separator(t[i])) {
      if (i > start) pieces.push_back(t.substr(start, i - start));
      start = i + 1;
    }
  }
  if (pieces.size() != 3) return error();
  const auto day = read_unsigned(pieces[0], std::numeric_limits<uint32_t>::max());
  const auto month = month_of(pieces[1]);
  const auto year = read_unsigned(pieces[2], static_cast<uint64_t>(std::numeric_limits<int32_t>::max()));
  if (!day || !month || !year) return error();
  // The value decides, not the digit count: 26 becomes 2026, 125 stays 125.
  const int64_t full_year = *year <= 99 ? 2000 + *year : *year;
  if (full_year > 9999) return error();
  if (const auto date = core::Date::from_ymd(static_cast<int>(full_year), *month, *day)) return *date;
  return error();
}

std::expected<core::Decimal, std::string> parse_amount(std::string_view text, bool default_credit) {
  std::string s;
  for (char c : core::text::ascii_lower(core::text::trim(text))) {
    if (c != ' ' && c != ',') s += c;
  }
  bool credit = default_credit;
  // Only one suffix is removed; a second one stays in the text and fails the decimal check.
  if (s.size() >= 2 && (s.ends_with("cr") || s.ends_with("dr"))) {
    credit = s.ends_with("cr");
    s.resize(s.size() - 2);
  }
  if (s.empty()) return core::Decimal{};
  const auto not_an_amount = [&] { return std::unexpected(core::text::quoted(text) + " is not an amount"); };
  // Checked before Decimal::parse so that "1e3" is refused whatever notations that parser accepts.
  if (!is_plain_decimal(s)) return not_an_amount();
  const auto value = core::Decimal::parse(s);
  if (!value) return not_an_amount();
  // The paise value is discarded: the conversion serves only as a check of places and range, and
  // the typed scale survives.
  if (const auto paise = core::money::to_paise(*value); !paise) return std::unexpected(paise.error().text());
  // Credit flips the typed sign, so "-500 Cr" gives 500.
  return credit ? -*value : *value;
}

std::string format_amount(const core::Decimal& amount) {
  if (amount.is_zero()) return {};
  return core::money::fmt_inr(amount.abs()) + (amount.is_negative() ? " Cr" : " Dr");
}

}  // namespace ui
