/*
 * Checks Date at its edges: which dates exist, what ISO text is accepted, how both text forms
 * look, and how day arithmetic crosses months and years. Many expectations go through iso(), so a
 * fault there would show up in several tests at once.
 */
#include "core/date.hpp"

#include <gtest/gtest.h>

namespace core {
namespace {

TEST(Date, FromYmdRefusesDatesThatDoNotExist) {
  struct Case {
    int y;
    unsigned m, d;
    bool ok;
  };
  // The century years show the leap rule: 1900 is divisible by 100 but not by 400 and has no 29
  // February, while 2000 has one. The last row holds the first and last accepted years and their
  // neighbours outside the range.
  const Case cases[] = {
      {2026, 4, 5, true},   {2024, 2, 29, true},  {2026, 2, 29, false}, {1900, 2, 29, false}, {2000, 2, 29, true},
      {2026, 13, 1, false}, {2026, 0, 1, false},  {2026, 4, 0, false},  {2026, 4, 31, false}, {2026, 12, 31, true},
      {1, 1, 1, true},      {9999, 12, 31, true}, {0, 1, 1, false},     {10000, 1, 1, false}, {-5, 1, 1, false},
  };
  for (const auto& c : cases) {
    auto d = Date::from_ymd(c.y, c.m, c.d);
    EXPECT_EQ(d.has_value(), c.ok) << c.y << "-" << c.m << "-" << c.d;
    // Only accepted dates are read back, to show that the day count returns the same three fields.
    if (d) {
      EXPECT_EQ(d->year(), c.y);
      EXPECT_EQ(d->month(), c.m);
      EXPECT_EQ(d->day(), c.d);
    }
  }
}

TEST(Date, DefaultIsTheEpoch) {
  EXPECT_EQ(Date().iso(), "1970-01-01");
  EXPECT_EQ(Date().days(), 0);
  EXPECT_EQ(Date::from_ymd(1970, 1, 2)->days(), 1);
}

TEST(Date, ParseIsoIsStrict) {
  auto d = Date::parse_iso("2026-04-05");
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, *Date::from_ymd(2026, 4, 5));
  EXPECT_EQ(d->iso(), "2026-04-05");

  // Some entries have the wrong length or separators, some have ten characters with a non-digit
  // among them, such as +026-04-05, and some are well formed but name no accepted date, such as
  // 2026-02-30 and year 0000.
  for (const char* bad :
       {"", "2026-4-5", "2026-04-5", "26-04-05", "2026/04/05", "2026-04-05 ", " 2026-04-05", "2026-04-05T00:00",
        "2026-02-30", "2026-00-10", "0000-01-01", "+026-04-05", "2026-0a-05", "20260405", "2026--4-05"}) {
    auto r = Date::parse_iso(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "invalid date `" + std::string(bad) + "`, expected YYYY-MM-DD");
  }
}

TEST(Date, IsoPadsEveryField) {
  EXPECT_EQ(Date::from_ymd(5, 1, 9)->iso(), "0005-01-09");
  EXPECT_EQ(Date::from_ymd(9999, 12, 31)->iso(), "9999-12-31");
  EXPECT_EQ(Date::parse_iso("0005-01-09")->iso(), "0005-01-09");
  // Days beyond the years 0 to 9999 (reached by adding days) keep their
  // plain form.
  EXPECT_EQ(Date::from_ymd(9999, 12, 31)->add_days(1).iso(), "10000-01-01");
  // Adding days is not held to the years 1 to 9999 that from_ymd accepts.
  EXPECT_EQ(Date::from_ymd(1, 1, 1)->add_days(-1).iso(), "0000-12-31");
  // Year 0 is a leap year of 366 days, so 367 days before 0001-01-01 is the last day of year -1.
  EXPECT_EQ(Date::from_ymd(1, 1, 1)->add_days(-367).iso(), "-001-12-31");
}

TEST(Date, DisplayUsesEnglishMonthsAndNoPadding) {
  EXPECT_EQ(Date::from_ymd(2026, 4, 5)->display(), "5-Apr-2026");
  EXPECT_EQ(Date::from_ymd(2026, 12, 31)->display(), "31-Dec-2026");
  EXPECT_EQ(Date::from_ymd(2027, 1, 1)->display(), "1-Jan-2027");
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Runs through the twelve months so that a misplaced entry in the table would be noticed.
  for (unsigned m = 1; m <= 12; ++m) {
    EXPECT_EQ(month_abbrev(m), months[m - 1]);
    EXPECT_EQ(Date::from_ymd(2025, m, 10)->display(), std::string("10-") + months[m - 1] + "-2025");
  }
  EXPECT_EQ(month_abbrev(0), "");
  EXPECT_EQ(month_abbrev(13), "");
}

TEST(Date, AddDaysCrossesMonthsYearsAndLeapDays) {
  auto d = *Date::from_ymd(2024, 2, 28);
  // 2024 has a 29 February, so 1 March is two days after the 28th.
  EXPECT_EQ(d.add_days(1).iso(), "2024-02-29");
  EXPECT_EQ(d.add_days(2).iso(), "2024-03-01");
  EXPECT_EQ(Date::from_ymd(2026, 12, 31)->add_days(1).iso(), "2027-01-01");
  EXPECT_EQ(Date::from_ymd(2026, 3, 1)->add_days(-1).iso(), "2026-02-28");
  EXPECT_EQ(Date::from_ymd(1970, 1, 1)->add_days(-1).iso(), "1969-12-31");
  EXPECT_EQ(d.add_days(0), d);
  // No 29 February lies between these dates, hence 365; swapping them only changes the sign.
  EXPECT_EQ(Date::from_ymd(2026, 4, 1)->days_until(*Date::from_ymd(2027, 4, 1)), 365);
  EXPECT_EQ(Date::from_ymd(2027, 4, 1)->days_until(*Date::from_ymd(2026, 4, 1)), -365);
}

TEST(Date, OrdersChronologically) {
  auto a = *Date::from_ymd(2025, 12, 31);
  auto b = *Date::from_ymd(2026, 1, 1);
  EXPECT_LT(a, b);
  EXPECT_GT(b, a);
  // The trip through the chrono day type must lose nothing.
  EXPECT_EQ(Date::from_sys_days(b.sys_days()), b);
}

}  // namespace
}  // namespace core
