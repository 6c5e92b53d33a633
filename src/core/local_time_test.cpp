/*
 * Checks the display text of time stamps under several time zones. Each test sets TZ through the
 * fixture before converting, and the fixture restores the earlier value afterwards, because the
 * environment is shared by the whole process.
 */
#include "core/local_time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace core {
namespace {

// Sets TZ for one test and puts back what was there.
class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because a later setenv may invalidate the pointer from getenv. Left
    // empty when TZ was not set, so that TearDown unsets it again.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  static void zone(const char* tz) {
    setenv("TZ", tz, 1);
    // localtime_r need not reread TZ by itself, so the change is applied here.
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(LocalTime, ConvertsUtcToTheLocalZone) {
  zone("UTC0");
  EXPECT_EQ(local_time("2026-04-05T08:33:10.123Z"), "5-Apr-2026 08:33");
  // POSIX TZ signs are reversed: -5:30 means five and a half hours ahead of UTC, and EST5 below is
  // five hours behind.
  zone("IST-5:30");
  EXPECT_EQ(local_time("2026-04-05T08:33:10.123Z"), "5-Apr-2026 14:03");
  EXPECT_EQ(local_time("2026-04-05T20:00:00Z"), "6-Apr-2026 01:30");  // crosses midnight
  zone("EST5");
  EXPECT_EQ(local_time("2026-01-01T03:00:00Z"), "31-Dec-2025 22:00");  // crosses the year
}

TEST_F(LocalTime, HonoursOffsetsAndFractions) {
  zone("UTC0");
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"2026-04-05T14:03:10+05:30", "5-Apr-2026 08:33"},      {"2026-04-05T00:15:00-02:00", "5-Apr-2026 02:15"},
      {"2026-04-05T08:33:10+00:00", "5-Apr-2026 08:33"},      {"2026-04-05T08:33:10-00:00", "5-Apr-2026 08:33"},
      {"2026-04-05T08:33:10.123456789Z", "5-Apr-2026 08:33"}, {"2026-04-05T08:33:10.5+01:00", "5-Apr-2026 07:33"},
      {"2026-04-05t08:33:10z", "5-Apr-2026 08:33"},           {"2024-02-29T23:59:59Z", "29-Feb-2024 23:59"},
      {"2016-12-31T23:59:60Z", "31-Dec-2016 23:59"},  // leap second
  };
  for (const auto& c : cases) EXPECT_EQ(local_time(c.in), c.out) << c.in;
}

TEST_F(LocalTime, FollowsDaylightSavingAtThatInstant) {
  // A POSIX rule, so the test needs no time-zone database.
  zone("GMT0BST,M3.5.0/1,M10.5.0");
  // Summer time runs from the last Sunday of March to the last Sunday of October, so only the July
  // stamp moves an hour ahead.
  EXPECT_EQ(local_time("2026-01-15T12:00:00Z"), "15-Jan-2026 12:00");
  EXPECT_EQ(local_time("2026-07-15T12:00:00Z"), "15-Jul-2026 13:00");
}

TEST_F(LocalTime, LeavesAnythingElseUnchanged) {
  zone("IST-5:30");
  // Each text breaks one parsing rule, such as a missing zone, hour 24, 30 February or an offset
  // without its colon.
  for (const char* s :
       {"", "not a time", "2026-04-05", "2026-04-05T08:33Z", "2026-04-05T08:33:10", "2026-04-05T08:33:10.Z",
        "2026-04-05T24:00:00Z", "2026-04-05T08:60:00Z", "2026-02-30T08:00:00Z", "2026-04-05T08:33:10+0530",
        "2026-04-05T08:33:10+24:00", "2026-04-05T08:33:10Z ", " 2026-04-05T08:33:10Z", "2026-04-05X08:33:10Z",
        "2026-04-05T08:33:10+05:3", "5-Apr-2026 14:03"}) {
    EXPECT_EQ(local_time(s), s) << s;
  }
}

}  // namespace
}  // namespace core
