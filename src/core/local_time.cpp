/*
 * Turns a time stamp into a short local display text. A strict parser first reduces the stamp to
 * seconds since the Unix epoch, then localtime_r splits that instant into fields in the process's
 * time zone. If either step fails, the stamp is returned as it came.
 */
#include "core/local_time.hpp"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>

#include "core/date.hpp"

namespace core {

namespace {

// Reads exactly n ASCII digits at s[pos..]; nothing when any is not a digit.
std::optional<int> digits(std::string_view s, std::size_t pos, std::size_t n) {
  // Callers rely on this check: a result proves that s reaches at least pos + n, so they may index
  // the separators before that point.
  if (pos + n > s.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// Seconds since 1970-01-01T00:00:00Z of an RFC 3339 date-time
// ("2026-04-05T08:33:10.123Z", "2026-04-05T14:03:10+05:30"), or nothing.
std::optional<int64_t> parse_rfc3339(std::string_view s) {
  auto year = digits(s, 0, 4);
  auto month = digits(s, 5, 2);
  auto day = digits(s, 8, 2);
  if (!year || !month || !day || s[4] != '-' || s[7] != '-') return std::nullopt;
  if (s.size() < 11 || (s[10] != 'T' && s[10] != 't' && s[10] != ' ')) return std::nullopt;
  auto hour = digits(s, 11, 2);
  auto minute = digits(s, 14, 2);
  auto second = digits(s, 17, 2);
  if (!hour || !minute || !second || s[13] != ':' || s[16] != ':') return std::nullopt;
  // 60 is a leap second; it is counted as the last second of its minute.
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;

  std::chrono::year_month_day ymd{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                                  std::chrono::day{static_cast<unsigned>(*day)}};
  // Refuses days the calendar lacks, such as 30 February.
  if (!ymd.ok()) return std::nullopt;

  // Length of "2026-04-05T08:33:10"; a fraction or the zone comes next.
  std::size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    // A dot needs at least one digit after it. The fraction is skipped, not rounded.
    if (pos == start) return std::nullopt;
  }
  if (pos >= s.size()) return std::nullopt;

  int64_t offset = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    auto oh = digits(s, pos + 1, 2);
    auto om = digits(s, pos + 4, 2);
    if (!oh || !om || s[pos + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    offset = (*oh * 60 + *om) * 60;
    if (s[pos] == '-') offset = -offset;
    pos += 6;
  } else {
    return std::nullopt;
  }
  // Nothing may follow the zone, not even a blank.
  if (pos != s.size()) return std::nullopt;

  int64_t days = std::chrono::sys_days{ymd}.time_since_epoch().count();
  int sec = *second == 60 ? 59 : *second;
  // The offset is subtracted to reach UTC: 14:03:10+05:30 less 19800 seconds is 08:33:10Z.
  return days * 86400 + *hour * 3600 + *minute * 60 + sec - offset;
}

std::string two_digits(int n) {
  std::string out(2, '0');
  out[0] = static_cast<char>('0' + n / 10 % 10);
  out[1] = static_cast<char>('0' + n % 10);
  return out;
}

}  // namespace

std::string local_time(std::string_view stamp) {
  auto secs = parse_rfc3339(stamp);
  if (!secs) return std::string(stamp);
  std::time_t t = static_cast<std::time_t>(*secs);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::string(stamp);
  std::string out = std::to_string(tm.tm_mday);
  out += '-';
  // tm_mon counts from 0 and tm_year from 1900, hence the two additions.
  out += month_abbrev(static_cast<unsigned>(tm.tm_mon + 1));
  out += '-';
  out += std::to_string(tm.tm_year + 1900);
  out += ' ';
  out += two_digits(tm.tm_hour);
  out += ':';
  out += two_digits(tm.tm_min);
  return out;
}

}  // namespace core
