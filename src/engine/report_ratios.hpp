#pragma once
// The Ratio Analysis statement: seven principal balances and results of the
// period in rupees, then nine ratios, every value already written as text.
//
//   ReportModel r = ratios(in);   // "Current ratio" -> "2.00 : 1", a zero denominator -> "—"
//
// The balance-sheet figures come from the seeded groups ("Current Assets",
// "Sundry Debtors" ...), found by exact name and the seeded flag, so a user
// group of the same name never counts; sales, gross and net profit reuse the
// profit and loss amounts. Pure; it never fails.

#include "engine/report_input.hpp"
#include "engine/report_model.hpp"

namespace engine::reports {

ReportModel ratios(const Input& in);

}  // namespace engine::reports
