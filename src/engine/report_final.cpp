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

uint8_t deeper(uint8_t depth) { return depth == UINT8_MAX ? depth : static_cast<uint8_t>(depth + 1); }

// The ids of the group's whole subtree, the group included. Each group is
// taken once, so parents that form a cycle end the walk.
std::unordered_set<GroupId> subtree(const Input& in, GroupId root) {
  std::unordered_multimap<GroupId, GroupId> children;
  children.reserve(in.groups.size());
  for (const Group& g : in.groups)
    if (g.parent) children.emplace(*g.parent, g.id);

  std::unordered_set<GroupId> ids{root};
  std::vector<GroupId> pending{root};
  while (!pending.empty()) {
    const GroupId g = pending.back();
    pending.pop_back();
    auto [first, last] = children.equal_range(g);
    for (auto it = first; it != last; ++it)
      if (ids.insert(it->second).second) pending.push_back(it->second);
  }
  return ids;
}

// True when the ledger's group is in the input with the nature Income or Expense.
bool in_pl_group(const Input& in, const Ledger& l) {
  const Group* g = in.find_group(l.input.group);
  return g != nullptr && is_pl_nature(g->nature);
}

Row group_row(const Group& g, uint8_t depth, int64_t amount) {
  return Row{depth, g.name, {amount_cell(amount)}, Drill::group(g.id), RowKind::Group};
}

Row ledger_row(const Ledger& l, uint8_t depth, int64_t amount) {
  return Row{depth, l.input.name, {amount_cell(amount)}, Drill::ledger(l.id), RowKind::Normal};
}

// The detail rows below `group`: each sub-group whose amount (times `sign`)
// is not zero, followed by its own details, then each ledger whose amount is
// not zero. `seen` keeps every group to one visit in a damaged tree.
void details(const Input& in, GroupId group, int sign, uint8_t depth, std::vector<Row>& rows,
             std::unordered_set<GroupId>& seen, const std::function<int64_t(GroupId)>& group_amount,
             const std::function<int64_t(const Ledger&)>& ledger_amount) {
  for (const Group* child : in.children_of(group)) {
    if (!seen.insert(child->id).second) continue;
    const int64_t amount = group_amount(child->id) * sign;
    if (amount == 0) continue;
    rows.push_back(group_row(*child, depth, amount));
    details(in, child->id, sign, deeper(depth), rows, seen, group_amount, ledger_amount);
  }
  for (const Ledger* l : in.ledgers_in(group)) {
    const int64_t amount = ledger_amount(*l) * sign;
    if (amount != 0) rows.push_back(ledger_row(*l, depth, amount));
  }
}

int64_t bs_group_amount(const Input& in, GroupId g) { return in.group_figures(g).closing(); }

int64_t bs_ledger_amount(const Input& in, const Ledger& l) { return in.figures(l).closing(); }

}  // namespace

int64_t pl_amount(const Input& in, const Ledger& ledger) {
  const Figures f = in.figures(ledger);
  int64_t amount = f.debit - f.credit;
  // The opening balance of an income or expense ledger belongs to the period
  // that starts with the books.
  if (in.from <= in.company.books_from) amount += exact_paise(ledger.input.opening);
  return amount;
}

int64_t pl_group_amount(const Input& in, GroupId group) {
  const auto ids = subtree(in, group);
  int64_t sum = 0;
  for (const Ledger& l : in.ledgers)
    if (ids.contains(l.input.group)) sum += pl_amount(in, l);
  return sum;
}

void pl_details(const Input& in, GroupId group, int sign, uint8_t depth, std::vector<Row>& rows) {
  std::unordered_set<GroupId> seen{group};
  details(
      in, group, sign, depth, rows, seen, [&](GroupId g) { return pl_group_amount(in, g); },
      [&](const Ledger& l) { return pl_amount(in, l); });
}

void bs_details(const Input& in, GroupId group, int sign, uint8_t depth, std::vector<Row>& rows) {
  std::unordered_set<GroupId> seen{group};
  details(
      in, group, sign, depth, rows, seen, [&](GroupId g) { return bs_group_amount(in, g); },
      [&](const Ledger& l) { return bs_ledger_amount(in, l); });
}

int64_t titled(const std::string& caption, const Input& in, Nature nature, bool affects_gross_profit, bool detailed,
               const std::optional<ExtraLine>& extra, std::vector<Row>& rows) {
  rows.push_back(heading(caption, 1));
  const std::size_t after_heading = rows.size();
  int64_t total = 0;

  if (extra) {
    if (extra->amount != 0)
      rows.push_back(Row{1, extra->label, {amount_cell(extra->amount)}, Drill::stock_summary(), RowKind::Group});
    total += extra->amount;
  }

  // Credit balances of income show positive.
  const int sign = nature == Nature::Income ? -1 : 1;
  for (const Group& g : in.groups) {
    if (g.parent || g.nature != nature || g.affects_gross_profit != affects_gross_profit) continue;
    const int64_t amount = pl_group_amount(in, g.id) * sign;
    if (amount != 0) {
      rows.push_back(group_row(g, 1, amount));
      if (detailed) pl_details(in, g.id, sign, 2, rows);
    }
    total += amount;
  }

  if (rows.size() == after_heading) rows.pop_back();
  return total;
}

ReportModel profit_loss(const Input& in, bool detailed) {
  ReportModel m{"Profit & Loss A/c", in.subtitle(), {"Particulars", "Amount"}, {}};
  const int64_t trading = titled("Trading Account", in, Nature::Income, true, detailed,
                                 ExtraLine{"Closing Stock", in.stock.at_end}, m.rows);
  const int64_t direct = titled("Less: Direct expenses", in, Nature::Expense, true, detailed,
                                ExtraLine{"Opening Stock", in.stock.at_start}, m.rows);
  const int64_t gross = trading - direct;
  m.rows.push_back(gross >= 0 ? total_row("Gross Profit", gross) : total_row("Gross Loss", -gross));

  const int64_t incomes = titled("Add: Indirect incomes", in, Nature::Income, false, detailed, std::nullopt, m.rows);
  const int64_t expenses =
      titled("Less: Indirect expenses", in, Nature::Expense, false, detailed, std::nullopt, m.rows);
  const int64_t net = gross + incomes - expenses;
  m.rows.push_back(net >= 0 ? total_row("Net Profit", net) : total_row("Net Loss", -net));
  return m;
}

int64_t bs_side(const Input& in, Nature nature, bool detailed, std::vector<Row>& rows) {
  // Credit balances of liabilities show positive.
  const int sign = nature == Nature::Liability ? -1 : 1;
  int64_t total = 0;
  for (const Group& g : in.groups) {
    if (g.parent || g.nature != nature) continue;
    const int64_t closing = bs_group_amount(in, g.id);
    const int64_t amount = closing * sign;
    if (closing != 0) {
      rows.push_back(group_row(g, 1, amount));
      if (detailed) bs_details(in, g.id, sign, 2, rows);
    }
    total += amount;
  }
  return total;
}

int64_t net_profit(const Input& in) {
  int64_t pl = 0;
  for (const Ledger& l : in.ledgers)
    if (in_pl_group(in, l)) pl += pl_amount(in, l);
  return in.stock.at_end - in.stock.at_start - pl;
}

int64_t accumulated_profit(const Input& in) {
  int64_t closing = 0;
  for (const Ledger& l : in.ledgers)
    if (in_pl_group(in, l)) closing += in.figures(l).closing();
  return in.stock.at_end - (closing + in.pl_carry() + in.stock.book_opening);
}

ReportModel balance_sheet(const Input& in, bool detailed) {
  ReportModel m{"Balance Sheet", in.company.name + " \u00b7 as at " + in.to.display(), {"Particulars", "Amount"}, {}};

  m.rows.push_back(heading("Liabilities", 1));
  int64_t liabilities = bs_side(in, Nature::Liability, detailed, m.rows);

  const int64_t profit = accumulated_profit(in);
  if (profit != 0) {
    m.rows.push_back(Row{1, "Profit & Loss A/c", {amount_cell(profit)}, Drill::profit_loss(), RowKind::Group});
    liabilities += profit;
  }

  // What the opening balances, with the opening stock as a debit, fail to net to.
  int64_t difference = in.stock.book_opening;
  for (const Ledger& l : in.ledgers) difference += exact_paise(l.input.opening);
  if (difference != 0) {
    m.rows.push_back(
        Row{1, "Difference in opening balances", {amount_cell(difference)}, std::nullopt, RowKind::Normal});
    liabilities += difference;
  }
  m.rows.push_back(total_row("Total", liabilities));

  m.rows.push_back(heading("Assets", 1));
  int64_t assets = bs_side(in, Nature::Asset, detailed, m.rows);
  if (in.stock.at_end != 0) {
    m.rows.push_back(Row{1, "Closing Stock", {amount_cell(in.stock.at_end)}, Drill::stock_summary(), RowKind::Group});
    assets += in.stock.at_end;
  }
  m.rows.push_back(total_row("Total", assets));
  return m;
}

}  // namespace engine::reports
