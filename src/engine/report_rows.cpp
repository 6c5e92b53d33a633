/*
 * Turns paise figures into the cells and rows of the account statements, and walks a group's tree
 * to append its rows. The walk goes parent first, then sub-groups, then the group's own ledgers,
 * all into one shared row list, so the order of appending is the order on the page. Figures come
 * ready from the index; nothing is summed here.
 */
#include "engine/report_rows.hpp"

#include <unordered_set>
#include <utility>

#include "core/money.hpp"

namespace engine::reports {

core::Decimal rupees(int64_t paise) { return core::money::from_paise(paise); }

Cell amount_cell(int64_t paise) { return Cell::amount(rupees(paise)); }

Cell balance_cell(int64_t paise) { return Cell::balance(rupees(paise)); }

Row heading(std::string text, std::size_t n) {
  return Row{0, std::move(text), std::vector<Cell>(n, Cell::empty()), std::nullopt, RowKind::Heading};
}

Row total_row(std::string text, int64_t paise) {
  return Row{0, std::move(text), {amount_cell(paise)}, std::nullopt, RowKind::Total};
}

std::vector<std::string> tb_columns() { return {"Particulars", "Opening", "Debit", "Credit", "Closing"}; }

std::vector<Cell> tb_cells(const Figures& f) {
  return {balance_cell(f.opening), amount_cell(f.debit), amount_cell(f.credit), balance_cell(f.closing())};
}

namespace {

// Saturates: 254 gives 255 and 255 stays, where a plain cast of 256 would wrap to depth 0.
uint8_t deeper(uint8_t depth) { return depth == UINT8_MAX ? depth : static_cast<uint8_t>(depth + 1); }

// `seen` holds the groups already walked, so that each group is walked at
// most once however its parents are linked.
void emit(const InputIndex& ix, const core::group::Group& g, uint8_t depth, bool detailed, std::vector<Row>& rows,
          std::unordered_set<core::GroupId>& seen) {
  const Figures f = ix.group_figures(g.id);
  // Returns before the children are looked at, so a group with zero figures hides its whole
  // subtree.
  if (f.is_zero()) return;
  rows.push_back(Row{depth, g.name, tb_cells(f), Drill::group(g.id), RowKind::Group});
  if (!detailed) return;
  for (const core::group::Group* child : ix.children_of(g.id))
    if (seen.insert(child->id).second) emit(ix, *child, deeper(depth), true, rows, seen);
  for (const core::ledger::Ledger* l : ix.ledgers_in(g.id)) {
    const Figures lf = ix.figures(*l);
    if (lf.is_zero()) continue;
    rows.push_back(Row{deeper(depth), l->input.name, tb_cells(lf), Drill::ledger(l->id), RowKind::Normal});
  }
}

}  // namespace

void emit_group(const InputIndex& ix, const core::group::Group& g, uint8_t depth, bool detailed,
                std::vector<Row>& rows) {
  // Starts with `g` itself, so a cycle leading back to the starting group does not list it a
  // second time.
  std::unordered_set<core::GroupId> seen{g.id};
  emit(ix, g, depth, detailed, rows, seen);
}

bool touches_accounts(core::voucher::BaseKind k) {
  using core::voucher::BaseKind;
  switch (k) {
    case BaseKind::Contra:
    case BaseKind::Payment:
    case BaseKind::Receipt:
    case BaseKind::Journal:
    case BaseKind::Sales:
    case BaseKind::Purchase:
    case BaseKind::CreditNote:
    case BaseKind::DebitNote:
      return true;
    // A base kind not named above counts as leaving ledgers alone, so a new one that posts to them
    // must be added to the list.
    default:
      return false;
  }
}

}  // namespace engine::reports
