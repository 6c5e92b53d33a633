#pragma once
// Calendar dates on <chrono>: stored and sent as "YYYY-MM-DD", shown as
// "%-d-%b-%Y" (5-Apr-2026) with English month names whatever the locale.

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace core {

class Date {
 public:
  // 1970-01-01.
  constexpr Date() = default;

  // Nothing when the triple is not a real calendar date (2026-02-29, month 13, day 0)
  // or the year lies outside 1..9999.
  static std::optional<Date> from_ymd(int year, unsigned month, unsigned day);
  static Date from_days(int64_t days_since_epoch);
  static Date from_sys_days(std::chrono::sys_days d) { return from_days(d.time_since_epoch().count()); }

  // Strict "YYYY-MM-DD": four-digit year, two-digit month and day, nothing else.
  // The error reads "invalid date `{}`, expected YYYY-MM-DD" with the input.
  static std::expected<Date, std::string> parse_iso(std::string_view text);

  int year() const;
  unsigned month() const;
  unsigned day() const;
  int64_t days() const { return days_; }  // days since 1970-01-01
  std::chrono::sys_days sys_days() const { return std::chrono::sys_days{std::chrono::days{days_}}; }
  std::chrono::year_month_day ymd() const { return std::chrono::year_month_day{sys_days()}; }

  Date add_days(int64_t n) const { return from_days(days_ + n); }
  // Number of days from this date to `later` (negative when `later` is earlier).
  int64_t days_until(Date later) const { return later.days_ - days_; }

  std::string iso() const;      // "2026-04-05"
  std::string display() const;  // "5-Apr-2026"

  friend constexpr auto operator<=>(const Date&, const Date&) = default;

 private:
  int64_t days_ = 0;
};

// "Jan" .. "Dec" for month 1..12 (empty for anything else).
std::string_view month_abbrev(unsigned month);
// "January" .. "December" for month 1..12 (empty for anything else).
std::string_view month_name(unsigned month);

}  // namespace core
