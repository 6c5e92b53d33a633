#pragma once
// The bill-wise outstanding statement: the open bills of every party as at a
// date, receivables (debit balances) or payables (credit balances), grouped by
// party, with the days each bill is overdue, a grand total and an ageing
// analysis in four bands.
//
//   std::vector<BillRow> bills = ...;   // loaded by the books store, by bill date
//   ReportModel m = outstanding(company, /*receivable=*/true, as_of, bills, names);

#include <optional>
#include <span>
#include <string>

#include "core/company.hpp"
#include "core/date.hpp"
#include "core/decimal.hpp"
#include "core/ids.hpp"
#include "engine/report_input.hpp"
#include "engine/report_model.hpp"

namespace engine::reports {

// One open bill of one ledger: the bill-wise allocations of one bill name on
// one ledger, dated on or before the as-at date, that do not add up to zero.
struct BillRow {
  core::LedgerId ledger;          // the ledger of the lines carrying the allocations
  std::string name;               // the bill's name
  core::Date date;                // earliest voucher date among its allocations
  std::optional<core::Date> due;  // earliest due date among them; none when none has one
  core::Decimal pending;          // sum of the allocations in rupees, debit positive, whole paise

  friend bool operator==(const BillRow&, const BillRow&) = default;
};

// "Outstanding Receivables" (bills whose pending is not negative) or
// "Outstanding Payables" (bills whose pending is negative) as at `as_of`:
// each party (by name; "#{id}" when the ledger is not in `names.ledgers`) with
// its bills in list order, then "Grand Total", "Ageing (days overdue)" and the
// bands "0–30", "31–60", "61–90" and "Over 90". A pending amount that is not
// whole paise breaks the store's invariant and stops the program with
// "stored amounts are exact paise".
ReportModel outstanding(const core::company::Company& company, bool receivable, core::Date as_of,
                        std::span<const BillRow> bills, const NameLists& names);

}  // namespace engine::reports
