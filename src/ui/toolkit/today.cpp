/*
 * Takes today's date from the system clock and fits a report's opening period to the company's
 * books and financial year.
 */
#include "ui/toolkit/today.hpp"

#include <algorithm>
#include <ctime>

namespace ui {

core::Date local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) != nullptr) {
    // tm_year counts from 1900 and tm_mon from 0, so April 2026 arrives as 126 and 3.
    if (auto d = core::Date::from_ymd(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                      static_cast<unsigned>(local.tm_mday)))
      return *d;
  }
  // No local calendar: the day of the universal clock.
  return core::Date::from_days(static_cast<int64_t>(now / 86400));
}

engine::reports::Period default_period_of(const core::company::Company& company, core::Date today) {
  const core::Date d = std::max(today, company.books_from);
  const core::Date start = company.fy_containing(d);
  const core::Date end = company.fy_start_of_next(start).add_days(-1);
  // books_from may fall inside the year.
  return {std::max(start, company.books_from), std::min(end, d)};
}

}  // namespace ui
