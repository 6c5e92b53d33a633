/*
 * Builds the profit and loss account and the balance sheet as flat lists of rows from one input.
 * Balances are held as debits less credits, and each section picks a sign that turns its usual
 * side positive for display. The section builders walk the root groups, append a row for each
 * non-zero amount and return the section's total, which the two report functions combine. With
 * detail on, one shared recursion adds indented rows below a group; these rows never enter a
 * total. Rows are only appended, so sections must be built in the order they are read.
 */
#include "engine/report_final.hpp"

#include <cstdlib>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/report_rows.hpp"

namespace engine::reports {

namespace {

using core::GroupId;
using core::group::Group;
using core::group::Nature;
using core::ledger::Ledger;

bool is_pl_nature(Nature n) { return n == Nature::Income || n == Nature::Expense; }

// Stops at 255, since 255 + 1 cast back to uint8_t would wrap to 0 and put the deepest rows at the
// outermost level.
uint8_t deeper(uint8_t depth) { return depth == UINT8_MAX ? depth : static_cast<uint8_t>(depth + 1); }

// True when the ledger's group is in the input with the nature Income or Expense.
bool in_pl_group(const InputIndex& ix, const Ledger& l) {
  const Group* g = ix.group(l.input.group);
  return g != nullptr && is_pl_nature(g->nature);
}

// The amount is shown as given, so the caller must already have applied the section's sign.
Row group_row(const Group& g, uint8_t depth, int64_t amount) {
  return Row{depth, g.name, {amount_cell(amount)}, Drill::group(g.id), RowKind::Group};
}

Row ledger_row(const Ledger& l, uint8_t depth, int64_t amount) {
  return Row{depth, l.input.name, {amount_cell(amount)}, Drill::ledger(l.id), RowKind::Normal};
}

// The detail rows below `group`: each sub-group whose amount (times `sign`)
// is not zero, followed by its own details, then each ledger whose amount is
// not zero. `seen` keeps every group to one visit in a damaged tree.
void details(const InputIndex& ix, GroupId group, int sign, uint8_t depth, std::vector<Row>& rows,
             std::unordered_set<GroupId>& seen, const std::function<int64_t(GroupId)>& group_amount,
             const std::function<int64_t(const Ledger&)>& ledger_amount) {
  for (const Group* child : ix.children_of(group)) {
    // Marked before the amount is looked at, and shared by the whole recursion, so a parent loop
    // ends instead of recursing forever.
    if (!seen.insert(child->id).second) continue;
    const int64_t amount = group_amount(child->id) * sign;
    // A zero sub-group hides everything below it, even ledgers that cancel out: with 300 and -300
    // inside, neither is listed.
    if (amount == 0) continue;
    rows.push_back(group_row(*child, depth, amount));
    details(ix, child->id, sign, deeper(depth), rows, seen, group_amount, ledger_amount);
  }
  for (const Ledger* l : ix.ledgers_in(group)) {
    const int64_t amount = ledger_amount(*l) * sign;
    if (amount != 0) rows.push_back(ledger_row(*l, depth, amount));
  }
}

// Debit positive, so a credit balance comes back negative until the caller applies its sign.
int64_t bs_group_amount(const InputIndex& ix, GroupId g) { return ix.group_figures(g).closing(); }

int64_t bs_ledger_amount(const InputIndex& ix, const Ledger& l) { return ix.figures(l).closing(); }

}  // namespace

// Debit positive: debits of 50 and credits of 1000 give -950, and a credit opening of 200 makes
// that -1150 when the period starts with the books. Income sections then show 1150.
int64_t pl_amount(const InputIndex& ix, const Ledger& ledger) {
  const Input& in = ix.input();
  const Figures f = ix.figures(ledger);
  int64_t amount = f.debit - f.credit;
  // The opening balance of an income or expense ledger belongs to the period
  // that starts with the books.
  if (in.from <= in.company.books_from) amount += exact_paise(ledger.input.opening);
  return amount;
}

int64_t pl_group_amount(const InputIndex& ix, GroupId group) {
  // The subtree's debits less its credits, with its opening balances as
  // pl_amount adds them.
  const Input& in = ix.input();
  const Figures f = ix.group_figures(group);
  int64_t sum = f.debit - f.credit;
  if (in.from <= in.company.books_from) sum += ix.group_opening(group);
  return sum;
}

void pl_details(const InputIndex& ix, GroupId group, int sign, uint8_t depth, std::vector<Row>& rows) {
  // Seeded with the starting group, whose row the caller has already added, so a loop back to it
  // does not list it again.
  std::unordered_set<GroupId> seen{group};
  details(
      ix, group, sign, depth, rows, seen, [&](GroupId g) { return pl_group_amount(ix, g); },
      [&](const Ledger& l) { return pl_amount(ix, l); });
}

void bs_details(const InputIndex& ix, GroupId group, int sign, uint8_t depth, std::vector<Row>& rows) {
  std::unordered_set<GroupId> seen{group};
  details(
      ix, group, sign, depth, rows, seen, [&](GroupId g) { return bs_group_amount(ix, g); },
      [&](const Ledger& l) { return bs_ledger_amount(ix, l); });
}

// Appends one section and returns its signed total. The nature and the gross profit flag together
// choose which root groups belong to it.
int64_t titled(const std::string& caption, const InputIndex& ix, Nature nature, bool affects_gross_profit,
               bool detailed, const std::optional<ExtraLine>& extra, std::vector<Row>& rows) {
  const Input& in = ix.input();
  rows.push_back(heading(caption, 1));
  const std::size_t after_heading = rows.size();
  int64_t total = 0;

  if (extra) {
    if (extra->amount != 0)
      rows.push_back(Row{1, extra->label, {amount_cell(extra->amount)}, Drill::stock_summary(), RowKind::Group});
    // Outside the zero test and independent of the sign below, so the extra amount must arrive
    // already positive for its section.
    total += extra->amount;
  }

  // Credit balances of income show positive.
  const int sign = nature == Nature::Income ? -1 : 1;
  for (const Group& g : in.groups) {
    // Only roots are taken, because a root's amount covers its subtree and adding sub-groups too
    // would count them twice.
    if (g.parent || g.nature != nature || g.affects_gross_profit != affects_gross_profit) continue;
    const int64_t amount = pl_group_amount(ix, g.id) * sign;
    if (amount != 0) {
      rows.push_back(group_row(g, 1, amount));
      if (detailed) pl_details(ix, g.id, sign, 2, rows);
    }
    total += amount;
  }

  // Nothing followed the heading, so it is still the last row and can be dropped. Every amount was
  // zero in that case, so the total is 0 as well.
  if (rows.size() == after_heading) rows.pop_back();
  return total;
}

ReportModel profit_loss(const Input& in, bool detailed) {
  ReportModel m{"Profit & Loss A/c", in.subtitle(), {"Particulars", "Amount"}, {}};
  const InputIndex ix(in);
  const int64_t trading = titled("Trading Account", ix, Nature::Income, true, detailed,
                                 ExtraLine{"Closing Stock", in.stock.at_end}, m.rows);
  const int64_t direct = titled("Less: Direct expenses", ix, Nature::Expense, true, detailed,
                                ExtraLine{"Opening Stock", in.stock.at_start}, m.rows);
  // Closing stock counts with the income and opening stock with the expenses. Sales of 1000,
  // purchases of 600, opening stock of 100 and closing stock of 200 give 1200 - 700 = 500.
  const int64_t gross = trading - direct;
  m.rows.push_back(gross >= 0 ? total_row("Gross Profit", gross) : total_row("Gross Loss", -gross));

  const int64_t incomes = titled("Add: Indirect incomes", ix, Nature::Income, false, detailed, std::nullopt, m.rows);
  const int64_t expenses =
      titled("Less: Indirect expenses", ix, Nature::Expense, false, detailed, std::nullopt, m.rows);
  const int64_t net = gross + incomes - expenses;
  // The label carries the direction, so a loss is negated and shown as a positive figure.
  m.rows.push_back(net >= 0 ? total_row("Net Profit", net) : total_row("Net Loss", -net));
  return m;
}

// A balance on the unusual side shows negative and lowers the total: a liability group with a
// debit closing of 40 appears as -40.
int64_t bs_side(const InputIndex& ix, Nature nature, bool detailed, std::vector<Row>& rows) {
  const Input& in = ix.input();
  // Credit balances of liabilities show positive.
  const int sign = nature == Nature::Liability ? -1 : 1;
  int64_t total = 0;
  for (const Group& g : in.groups) {
    if (g.parent || g.nature != nature) continue;
    const int64_t closing = bs_group_amount(ix, g.id);
    const int64_t amount = closing * sign;
    if (closing != 0) {
      rows.push_back(group_row(g, 1, amount));
      if (detailed) bs_details(ix, g.id, sign, 2, rows);
    }
    total += amount;
  }
  return total;
}

// Reaches the profit from the ledgers directly, without building rows. Income is negative in the
// debit-positive sum, so subtracting the sum adds it: with sales of 1000, purchases of 600 and
// stock going from 100 to 200, it gives 200 - 100 + 400 = 500.
int64_t net_profit(const InputIndex& ix) {
  const Input& in = ix.input();
  int64_t pl = 0;
  for (const Ledger& l : in.ledgers)
    if (in_pl_group(ix, l)) pl += pl_amount(ix, l);
  return in.stock.at_end - in.stock.at_start - pl;
}

// Works from closing balances and the books' opening stock, where net_profit uses the period's
// amounts and its starting stock. The carry is added with the same sign as the ledger balances, so
// a positive one lowers the profit.
int64_t accumulated_profit(const InputIndex& ix) {
  const Input& in = ix.input();
  int64_t closing = 0;
  for (const Ledger& l : in.ledgers)
    if (in_pl_group(ix, l)) closing += ix.figures(l).closing();
  return in.stock.at_end - (closing + in.pl_carry() + in.stock.book_opening);
}

ReportModel balance_sheet(const Input& in, bool detailed) {
  ReportModel m{"Balance Sheet", in.company.name + " \u00b7 as at " + in.to.display(), {"Particulars", "Amount"}, {}};

  const InputIndex ix(in);
  m.rows.push_back(heading("Liabilities", 1));
  int64_t liabilities = bs_side(ix, Nature::Liability, detailed, m.rows);

  const int64_t profit = accumulated_profit(ix);
  // A loss stays on this side as a negative row and reduces the liabilities.
  if (profit != 0) {
    m.rows.push_back(Row{1, "Profit & Loss A/c", {amount_cell(profit)}, Drill::profit_loss(), RowKind::Group});
    liabilities += profit;
  }

  // What the opening balances, with the opening stock as a debit, fail to net to.
  int64_t difference = in.stock.book_opening;
  // Openings are debit positive: 500 and -600 with opening stock of 100 net to 0 and add no row,
  // while 500 and -550 leave 50. The opening stock added here offsets the same figure subtracted
  // in accumulated_profit, so it cancels out of the liabilities total.
  for (const Ledger& l : in.ledgers) difference += exact_paise(l.input.opening);
  if (difference != 0) {
    m.rows.push_back(
        Row{1, "Difference in opening balances", {amount_cell(difference)}, std::nullopt, RowKind::Normal});
    liabilities += difference;
  }
  m.rows.push_back(total_row("Total", liabilities));

  m.rows.push_back(heading("Assets", 1));
  int64_t assets = bs_side(ix, Nature::Asset, detailed, m.rows);
  // Closing stock is added here as an asset and also raises the accumulated profit, so it lifts
  // both totals equally.
  if (in.stock.at_end != 0) {
    m.rows.push_back(Row{1, "Closing Stock", {amount_cell(in.stock.at_end)}, Drill::stock_summary(), RowKind::Group});
    assets += in.stock.at_end;
  }
  // Summed separately from the liabilities; nothing here forces the two totals to agree.
  m.rows.push_back(total_row("Total", assets));
  return m;
}

}  // namespace engine::reports
