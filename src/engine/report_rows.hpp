#pragma once
// The rows that the account statements share: a caption line, a total line,
// the opening/debit/credit/closing columns of the trial balance and the group
// summary, and a group's rows with its sub-groups and ledgers.
//
//   rows.push_back(heading("Particulars", 2));      // caption with two empty cells
//   emit_group(in, group, 0, detailed, rows);       // group row, then its tree
//   rows.push_back(total_row("Total", paise));      // one Amount cell

#include <cstdint>
#include <string>
#include <vector>

#include "core/decimal.hpp"
#include "core/group.hpp"
#include "core/voucher_kind.hpp"
#include "engine/report_input.hpp"
#include "engine/report_model.hpp"

namespace engine::reports {

// Rupees (scale 2) from paise, for a cell.
core::Decimal rupees(int64_t paise);

// Amount and Balance cells of paise, in rupees with two places.
Cell amount_cell(int64_t paise);
Cell balance_cell(int64_t paise);

// Depth 0, `text` as label, `n` Empty cells, no drill, kind Heading.
Row heading(std::string text, std::size_t n);

// Depth 0, `text` as label, one Amount cell of `paise`, no drill, kind Total.
Row total_row(std::string text, int64_t paise);

// "Particulars", "Opening", "Debit", "Credit", "Closing".
std::vector<std::string> tb_columns();

// Balance of the opening, Amount of the debit, Amount of the credit, Balance
// of the closing.
std::vector<Cell> tb_cells(const Figures& f);

// Appends the rows of group `g` at `depth` when its subtree's figures are not
// all zero (otherwise nothing, not even for its sub-groups): the group's row
// (drill Group, kind Group). When `detailed`, then each sub-group in id order,
// one level deeper and detailed, and after them each of its own ledgers with
// figures that are not all zero (by name, drill Ledger, kind Normal). A group
// met twice in one walk (a damaged tree whose parents form a cycle) is not
// walked again; depths beyond 255 stay at 255.
// The index is built once by the statement (an Input given here builds one).
void emit_group(const InputIndex& ix, const core::group::Group& g, uint8_t depth, bool detailed,
                std::vector<Row>& rows);

// Whether vouchers of base kind `k` change ledger balances (and so show in a
// ledger account and in the flow statements): Contra, Payment, Receipt,
// Journal, Sales, Purchase, Credit Note and Debit Note.
bool touches_accounts(core::voucher::BaseKind k);

}  // namespace engine::reports
