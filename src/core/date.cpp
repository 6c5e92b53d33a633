/*
 * Converts calendar dates between year, month and day, text, and the day count that a Date holds.
 * Input goes through from_ymd, which refuses dates that do not exist, and parse_iso checks the
 * shape of its text before calling it. Output goes the other way: the accessors and both text
 * forms work the calendar fields out again from the day count.
 */
#include "core/date.hpp"

#include <array>
#include <cstdio>

namespace core {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// True for an empty view too; parse_iso passes only pieces of fixed, non-zero length.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Checks neither digits nor overflow. The caller has tested the characters and passes at most four
// of them.
int to_int(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

std::string_view month_abbrev(unsigned month) {
  // This test must come first: month 0 would wrap to a huge index in the subtraction.
  if (month < 1 || month > 12) return {};
  return kMonths[month - 1];
}

std::string_view month_name(unsigned month) {
  static constexpr std::string_view kNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                                "July",    "August",   "September", "October", "November", "December"};
  if (month < 1 || month > 12) return {};
  return kNames[month - 1];
}

std::optional<Date> Date::from_ymd(int year, unsigned month, unsigned day) {
  if (year < 1 || year > 9999) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  // ok() tests the month and the day against the length of that month, leap years included, so 29
  // February passes in 2024 and fails in 2026.
  if (!ymd.ok()) return std::nullopt;
  return from_sys_days(std::chrono::sys_days{ymd});
}

Date Date::from_days(int64_t days_since_epoch) {
  Date d;
  d.days_ = days_since_epoch;
  return d;
}

std::expected<Date, std::string> Date::parse_iso(std::string_view text) {
  auto fail = [&] { return std::unexpected("invalid date `" + std::string(text) + "`, expected YYYY-MM-DD"); };
  // The length is tested first, which keeps the reads at 4 and 7 and the substr calls below inside
  // the text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return fail();
  auto y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
  if (!all_digits(y) || !all_digits(m) || !all_digits(d)) return fail();
  auto date = from_ymd(to_int(y), static_cast<unsigned>(to_int(m)), static_cast<unsigned>(to_int(d)));
  // Text of the right shape can still name no real date: 2026-02-30 gets this far and is refused
  // here.
  if (!date) return fail();
  return *date;
}

int Date::year() const { return static_cast<int>(ymd().year()); }
unsigned Date::month() const { return static_cast<unsigned>(ymd().month()); }
unsigned Date::day() const { return static_cast<unsigned>(ymd().day()); }

std::string Date::iso() const {
  auto v = ymd();
  const int year = static_cast<int>(v.year());
  const auto month = static_cast<unsigned>(v.month());
  const auto day = static_cast<unsigned>(v.day());
  // The years of the books, written digit by digit: the store writes a date
  // for every row of a posting, and the formatting routine cost more than
  // the rest of it. Any other year as the format below writes it.
  if (year >= 0 && year <= 9999) {
    const auto y = static_cast<unsigned>(year);
    // For 2026 the four year digits come from 2026 / 1000 = 2, 20 % 10 = 0, 202 % 10 = 2 and 2026
    // % 10 = 6.
    const char text[10] = {static_cast<char>('0' + y / 1000),
                           static_cast<char>('0' + y / 100 % 10),
                           static_cast<char>('0' + y / 10 % 10),
                           static_cast<char>('0' + y % 10),
                           '-',
                           static_cast<char>('0' + month / 10),
                           static_cast<char>('0' + month % 10),
                           '-',
                           static_cast<char>('0' + day / 10),
                           static_cast<char>('0' + day % 10)};
    // The array has no terminating zero, so the length must be passed.
    return std::string(text, sizeof text);
  }
  char buf[32];
  // The width of four counts a minus sign, so year -1 gives -001, while year 10000 takes five
  // digits.
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", year, month, day);
  return buf;
}

std::string Date::display() const {
  auto v = ymd();
  std::string out = std::to_string(static_cast<unsigned>(v.day()));
  out += '-';
  out += month_abbrev(static_cast<unsigned>(v.month()));
  out += '-';
  out += std::to_string(static_cast<int>(v.year()));
  return out;
}

}  // namespace core
