#pragma once
// The bill-wise outstanding statement: the open bills of every party as at a
// date, receivables (debit balances) or payables (credit balances), grouped by
// party, with the days each bill is overdue, a grand total and an ageing
// analysis in four bands.
//
//   std::vector<BillRow> bills = ...;   // loaded by the books store, by bill date
//   Input books = ...;                  // groups, ledgers and movements up to the as-at date (`to`)
//   ReportModel m = outstanding(books, /*receivable=*/true, bills);
//
// A bill-wise party ties to its ledger: besides its open bills it has a row
// "Opening Balance" (its opening balance, dated the books-from date, less what
// was settled against a bill of that name) and a row "On Account" (what of its
// balance lies in no bill: amounts received or paid on account), so that its
// rows, of both signs, add up to its balance as at the date. Such a party is
// shown whole in one statement: receivables when it is under Sundry Debtors,
// payables under Sundry Creditors, elsewhere by the sign of its balance.
// Bills of any other ledger are shown by their own sign.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/company.hpp"
#include "core/date.hpp"
#include "core/decimal.hpp"
#include "core/ids.hpp"
#include "engine/open_bill.hpp"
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

// The row of a bill-wise party's amounts on account.
inline constexpr std::string_view kOnAccountRow = "On Account";

// "Outstanding Receivables" (bills whose pending is not negative) or
// "Outstanding Payables" (bills whose pending is negative) as at `books.to`:
// each party (by name; "#{id}" when the ledger is not in `books.ledgers`) with
// its bills in list order, then "Grand Total", "Ageing (days overdue)" and the
// bands "0–30", "31–60", "61–90" and "Over 90". Amounts are shown on the
// statement's side (a receivable debit positive, a payable credit positive),
// so a bill-wise party's credit on account lessens its receivables. When the
// company has the seeded group Sundry Debtors (Creditors) and its closing
// balance differs from the grand total, two rows after the grand total say so:
// "Closing balance of Sundry Debtors" and "Difference" (closing less total).
// A pending amount that is not whole paise breaks the store's invariant and
// stops the program with "stored amounts are exact paise".
ReportModel outstanding(const Input& books, bool receivable, std::span<const BillRow> bills);

}  // namespace engine::reports
