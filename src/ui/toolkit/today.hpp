#pragma once
// The calendar the screens start from: today's date on the machine's local
// calendar, and the period a report opens with. Both sit below every screen
// (the entry screens, the report view and the workspace that opens them).
//
//   const core::Date today = ui::local_today();
//   const auto period = ui::default_period_of(company, today);

#include "core/company.hpp"
#include "core/date.hpp"
#include "engine/report_request.hpp"

namespace ui {

// Today's date on the machine's local calendar.
core::Date local_today();

// The period reports open with: from the later of the start of the financial
// year containing d and the books-from date, to d, where d is the later of
// `today` and the books-from date.
engine::reports::Period default_period_of(const core::company::Company& company, core::Date today);

}  // namespace ui
