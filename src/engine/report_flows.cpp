#include "engine/report_flows.hpp"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/report_final.hpp"
#include "engine/report_rows.hpp"
#include "engine/rules.hpp"

namespace engine::reports {

namespace {

using core::GroupId;
using core::LedgerId;
using core::group::Group;
using core::group::Nature;
using core::ledger::Ledger;
using core::voucher::Status;
using core::voucher::Voucher;
using core::voucher::VoucherType;

const std::vector<std::string> kColumns{"Particulars", "Amount"};

// What the cash flow needs to know of a ledger of the input.
struct LedgerInfo {
  bool cash_bank = false;
  std::string caption = "Other";  // the primary group above it
  std::optional<GroupId> group;   // that group's id, none for "Other"
};

// The primary group above `group`: follow the parents up to a group without
// one; a parent missing from the list ends the walk at the last group found.
// A cycle of parents has no primary group and gives null.
const Group* primary_above(const InputIndex& ix, GroupId group) {
  const Group* current = ix.group(group);
  for (std::size_t steps = 0; current != nullptr && steps < ix.input().groups.size(); ++steps) {
    if (!current->parent) return current;
    const Group* parent = ix.group(*current->parent);
    if (parent == nullptr) return current;
    current = parent;
  }
  return nullptr;
}

std::unordered_map<LedgerId, LedgerInfo> ledger_infos(const Input& in) {
  // What a ledger needs to know depends on its group only: each group's is
  // found once.
  const InputIndex ix(in);
  std::unordered_map<GroupId, LedgerInfo> by_group;
  std::unordered_map<LedgerId, LedgerInfo> infos;
  infos.reserve(in.ledgers.size());
  for (const Ledger& l : in.ledgers) {
    if (infos.contains(l.id)) continue;  // the first ledger of an id wins, as in every look-up
    auto [it, fresh] = by_group.try_emplace(l.input.group);
    if (fresh) {
      LedgerInfo& info = it->second;
      info.cash_bank = engine::rules::classify(l.input.group, in.groups) == engine::rules::LedgerClass::CashBank;
      if (const Group* g = primary_above(ix, l.input.group)) {
        info.caption = g->name;
        info.group = g->id;
      }
    }
    infos.emplace(l.id, it->second);
  }
  return infos;
}

// Whether each voucher type moves accounts, the first of the list with an id
// winning.
using TypeParts = std::unordered_map<core::VoucherTypeId, bool>;
TypeParts type_parts(std::span<const VoucherType> types) {
  TypeParts out;
  for (const VoucherType& t : types) out.emplace(t.id, touches_accounts(t.base));
  return out;
}

bool takes_part(const Voucher& v, const TypeParts& types) {
  if (v.draft.status != Status::Posted) return false;
  auto it = types.find(v.draft.voucher_type);
  return it == types.end() || it->second;  // a type that is not in the list does not keep a voucher out
}

// n / d rounded half away from zero; d > 0.
__int128 divide_rounded(__int128 n, __int128 d) {
  __int128 q = n / d;
  const __int128 r = n % d;
  const __int128 twice = r < 0 ? -2 * r : 2 * r;
  if (twice >= d) q += n < 0 ? -1 : 1;
  return q;
}

enum class Direction { Outflow, Inflow };  // the table's order: outflow first

struct Line {
  int64_t amount = 0;
  std::optional<GroupId> group;
};

using Table = std::map<std::pair<Direction, std::string>, Line>;

void add_voucher(const Voucher& v, const std::unordered_map<LedgerId, LedgerInfo>& infos, Table& table) {
  const LedgerInfo unknown{};  // a ledger that is not in the input: not cash, "Other"
  auto info_of = [&](LedgerId id) -> const LedgerInfo* {
    auto it = infos.find(id);
    return it == infos.end() ? nullptr : &it->second;
  };

  int64_t cash = 0;
  for (const auto& e : v.draft.entries) {
    const LedgerInfo* info = info_of(e.ledger);
    if (info != nullptr && info->cash_bank) cash += exact_paise(e.amount);
  }
  if (cash == 0) return;

  // The entries on the other side of the cash movement.
  struct Counter {
    int64_t amount;
    const LedgerInfo* info;
  };
  std::vector<Counter> counters;
  __int128 sum = 0;
  for (const auto& e : v.draft.entries) {
    const LedgerInfo* info = info_of(e.ledger);
    if (info != nullptr && info->cash_bank) continue;
    const int64_t amount = exact_paise(e.amount);
    const bool other_side = cash > 0 ? amount < 0 : amount >= 0;
    if (!other_side) continue;
    counters.push_back({amount, info != nullptr ? info : &unknown});
    sum += amount < 0 ? -static_cast<__int128>(amount) : static_cast<__int128>(amount);
  }
  if (counters.empty()) return;

  int64_t given = 0;
  for (std::size_t i = 0; i < counters.size(); ++i) {
    int64_t share;
    if (i + 1 == counters.size()) {
      share = cash - given;
    } else {
      const int64_t a = counters[i].amount;
      const __int128 abs_a = a < 0 ? -static_cast<__int128>(a) : static_cast<__int128>(a);
      share = sum == 0 ? 0 : static_cast<int64_t>(divide_rounded(abs_a * cash, sum));
      given += share;
    }
    const LedgerInfo& info = *counters[i].info;
    auto [it, fresh] = table.try_emplace({share > 0 ? Direction::Inflow : Direction::Outflow, info.caption});
    if (fresh) it->second.group = info.group;
    it->second.amount += share;
  }
}

Row flow_row(std::string label, int64_t amount, std::optional<Drill> drill) {
  return Row{1, std::move(label), {amount_cell(amount)}, std::move(drill), RowKind::Normal};
}

std::optional<Drill> group_drill(const std::optional<GroupId>& g) {
  if (!g) return std::nullopt;
  return Drill::group(*g);
}

}  // namespace

ReportModel cash_flow(const Input& in, std::span<const Voucher> vouchers, std::span<const VoucherType> voucher_types) {
  const auto infos = ledger_infos(in);
  const TypeParts parts = type_parts(voucher_types);
  Table table;
  for (const Voucher& v : vouchers)
    if (takes_part(v, parts)) add_voucher(v, infos, table);

  ReportModel m{"Cash Flow", in.subtitle(), kColumns, {}};
  m.rows.push_back(heading("Inflow", 1));
  int64_t inflow = 0;
  for (const auto& [key, line] : table) {
    if (key.first != Direction::Inflow) continue;
    m.rows.push_back(flow_row(key.second, line.amount, group_drill(line.group)));
    inflow += line.amount;
  }
  m.rows.push_back(total_row("Total inflow", inflow));

  m.rows.push_back(heading("Outflow", 1));
  int64_t outflow = 0;
  for (const auto& [key, line] : table) {
    if (key.first != Direction::Outflow) continue;
    m.rows.push_back(flow_row(key.second, -line.amount, group_drill(line.group)));
    outflow += -line.amount;
  }
  m.rows.push_back(total_row("Total outflow", outflow));

  if (inflow < outflow) m.rows.push_back(total_row("Net outflow", outflow - inflow));
  else m.rows.push_back(total_row("Net inflow", inflow - outflow));
  return m;
}

ReportModel funds_flow(const Input& in) {
  // Rows with their amounts in paise, in the order in which they are made.
  struct Item {
    std::string label;
    int64_t amount;
    Drill drill;
  };
  std::vector<Item> sources;
  std::vector<Item> applications;

  const InputIndex ix(in);
  for (const Group& g : in.groups) {
    if (g.parent || (g.nature != Nature::Asset && g.nature != Nature::Liability)) continue;
    const Figures f = ix.group_figures(g.id);
    const int64_t change = f.debit - f.credit;
    if (change == 0) continue;
    const bool asset = g.nature == Nature::Asset;
    const bool decrease = (change < 0 && asset) || (change > 0 && !asset);
    Item item{(decrease ? "Decrease in " : "Increase in ") + g.name, change < 0 ? -change : change, Drill::group(g.id)};
    // A net credit (less of an asset, more of a liability) is a source.
    (change < 0 ? sources : applications).push_back(std::move(item));
  }

  const int64_t stock_change = in.stock.at_end - in.stock.at_start;
  if (stock_change < 0) sources.push_back({"Decrease in Closing Stock", -stock_change, Drill::stock_summary()});
  else if (stock_change > 0)
    applications.push_back({"Increase in Closing Stock", stock_change, Drill::stock_summary()});

  const int64_t net = net_profit(ix);
  if (net > 0) sources.push_back({"Net Profit", net, Drill::profit_loss()});
  else if (net < 0) applications.push_back({"Net Loss", -net, Drill::profit_loss()});

  ReportModel m{"Funds Flow", in.subtitle(), kColumns, {}};
  auto section = [&m](std::string caption, std::vector<Item>& items) {
    m.rows.push_back(heading(std::move(caption), 1));
    int64_t total = 0;
    for (Item& item : items) {
      total += item.amount;
      m.rows.push_back(flow_row(std::move(item.label), item.amount, item.drill));
    }
    m.rows.push_back(total_row("Total", total));
  };
  section("Sources of funds", sources);
  section("Application of funds", applications);
  return m;
}

}  // namespace engine::reports
