#pragma once
// The final accounts: the Profit & Loss A/c of a period and the Balance Sheet
// as at its last day, laid out as report models from the books that the store
// has loaded. Also the profit and loss amounts of single ledgers and groups,
// which the funds flow and the ratio analysis reuse.
//
//   ReportModel pl = profit_loss(in, /*detailed=*/true);
//   ReportModel bs = balance_sheet(in, /*detailed=*/false);
//   int64_t sales = -pl_group_amount(in, sales_group_id);   // credit counts positive
//
// Amounts are signed 64-bit paise, debit positive; cells carry rupees. Pure;
// nothing here fails. A damaged group tree (parents that form a cycle, a
// group listed twice) never hangs a walk: each group is visited at most once.
// The helpers take the statement's index of its input (report_input.hpp),
// built once by the statement; one called with an Input builds its own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/group.hpp"
#include "core/ids.hpp"
#include "core/ledger.hpp"
#include "engine/report_input.hpp"
#include "engine/report_model.hpp"

namespace engine::reports {

// The ledger's debit-positive amount for the profit and loss of the period:
// its debits minus its credits, plus its opening balance when the period
// begins on or before the books-from date.
int64_t pl_amount(const InputIndex& ix, const core::ledger::Ledger& ledger);

// The sum of `pl_amount` over the ledgers of the group's whole subtree.
int64_t pl_group_amount(const InputIndex& ix, core::GroupId group);

// Appends the detail rows below a profit and loss group: each sub-group (id
// order) whose amount times `sign` is not zero, followed by its own details
// one level deeper; then each of the group's ledgers (by name) whose amount
// times `sign` is not zero.
void pl_details(const InputIndex& ix, core::GroupId group, int sign, uint8_t depth, std::vector<Row>& rows);

// A line that heads a profit and loss section before its groups (the opening
// or closing stock).
struct ExtraLine {
  std::string label;
  int64_t amount = 0;
};

// Appends one section of the Profit & Loss A/c: the heading `caption`, the
// extra line when its amount is not zero, and each primary group of `nature`
// and `affects_gross_profit` whose amount is not zero (with its details when
// `detailed`). Income shows credit balances positive. A heading that nothing
// followed is removed again. Returns the section's total (the extra line plus
// every matching group).
int64_t titled(const std::string& caption, const InputIndex& ix, core::group::Nature nature, bool affects_gross_profit,
               bool detailed, const std::optional<ExtraLine>& extra, std::vector<Row>& rows);

// Appends the primary groups of one balance-sheet side (Asset or Liability)
// whose closing balance is not zero, with their details when `detailed`; the
// liability side shows credit balances positive. Returns the side's total.
int64_t bs_side(const InputIndex& ix, core::group::Nature nature, bool detailed, std::vector<Row>& rows);

// The balance-sheet twin of `pl_details`, with closing balances.
void bs_details(const InputIndex& ix, core::GroupId group, int sign, uint8_t depth, std::vector<Row>& rows);

// The trading section down to "Gross Profit" (or "Gross Loss"), then the
// indirect incomes and expenses down to "Net Profit" (or "Net Loss").
ReportModel profit_loss(const Input& in, bool detailed);

// "Liabilities" with the liability groups, the profit accumulated since the
// books began and any difference in opening balances, then "Assets" with the
// asset groups and the closing stock; each side ends in "Total".
ReportModel balance_sheet(const Input& in, bool detailed);

// The net profit of the period (a loss negative): the stock gained over the
// period less `pl_amount` of every ledger whose group is an income or expense
// group of the input. The figure of "Net Profit" in the Profit & Loss A/c of
// a consistent chart, of the funds flow and of the ratio analysis.
int64_t net_profit(const InputIndex& ix);

// The profit accumulated since the books began up to the period's last day:
// the closing stock less the closing balances of the income and expense
// ledgers, the earlier years' profit and loss and the books' opening stock.
// The Balance Sheet's "Profit & Loss A/c".
int64_t accumulated_profit(const InputIndex& ix);

}  // namespace engine::reports
