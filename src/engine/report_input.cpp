#include "engine/report_input.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_set>

#include "core/money.hpp"

namespace engine::reports {

namespace {

using core::group::Group;
using core::group::Nature;
using core::ledger::Ledger;

bool is_pl_nature(Nature n) { return n == Nature::Income || n == Nature::Expense; }

// The first group of the list with each id (the first match wins, as
// everywhere else that looks groups up).
std::unordered_map<core::GroupId, const Group*> group_index(const std::vector<Group>& groups) {
  std::unordered_map<core::GroupId, const Group*> index;
  index.reserve(groups.size());
  for (const Group& g : groups) index.emplace(g.id, &g);
  return index;
}

}  // namespace

int64_t exact_paise(const core::Decimal& amount) {
  auto paise = core::money::to_paise(amount);
  if (!paise) {
    std::fputs("stored amounts are exact paise\n", stderr);
    std::abort();
  }
  return *paise;
}

std::string period_subtitle(const std::string& company_name, core::Date from, core::Date to) {
  return company_name + " \u00b7 " + from.display() + " to " + to.display();
}

const Ledger* NameLists::find_ledger(core::LedgerId id) const {
  auto it = std::ranges::find(ledgers, id, &Ledger::id);
  return it == ledgers.end() ? nullptr : &*it;
}

const core::voucher::VoucherType* NameLists::find_voucher_type(core::VoucherTypeId id) const {
  auto it = std::ranges::find(voucher_types, id, &core::voucher::VoucherType::id);
  return it == voucher_types.end() ? nullptr : &*it;
}

const Group* Input::find_group(core::GroupId id) const {
  auto it = std::ranges::find(groups, id, &Group::id);
  return it == groups.end() ? nullptr : &*it;
}

const Ledger* Input::find_ledger(core::LedgerId id) const {
  auto it = std::ranges::find(ledgers, id, &Ledger::id);
  return it == ledgers.end() ? nullptr : &*it;
}

Movement Input::movement(core::LedgerId id) const {
  auto it = movements.find(id);
  return it == movements.end() ? Movement{} : it->second;
}

namespace {

// The figures of `ledger` whose group, looked up by the caller, is `group`
// (null when it is not in the input).
Figures ledger_figures(const Input& in, const Ledger& ledger, const Group* group) {
  const Movement m = in.movement(ledger.id);
  const int64_t b = exact_paise(ledger.input.opening);
  Figures f;
  if (group != nullptr && is_pl_nature(group->nature)) {
    // Income and expense start each financial year from zero; the opening
    // balance belongs to the first year of the books only.
    const bool first_year = in.company.fy_containing(in.from) <= in.company.books_from;
    f.opening = m.year_to_date + (first_year ? b : 0);
  } else {
    f.opening = b + m.before_year + m.year_to_date;
  }
  f.debit = m.debit;
  f.credit = m.credit;
  return f;
}

}  // namespace

std::optional<core::money::MoneyError> out_of_range(const Input& in) {
  // Every total is a signed sum of some of the figures below, so it lies
  // between minus the sum of the negative ones and the sum of the positive
  // ones; the stock values may enter with either sign.
  using Wide = __int128;
  Wide up = 0, down = 0;
  const auto add = [&](Wide v) { (v < 0 ? down : up) += v < 0 ? -v : v; };
  for (Wide v : {Wide(in.stock.book_opening), Wide(in.stock.at_start), Wide(in.stock.at_end)}) {
    up += v < 0 ? -v : v;
    down += v < 0 ? -v : v;
  }
  for (const Ledger& l : in.ledgers) {
    const Movement m = in.movement(l.id);
    add(exact_paise(l.input.opening));
    add(m.before_year);
    add(m.year_to_date);
    add(m.debit);
    add(-Wide(m.credit));
  }
  const Wide worst = up > down ? up : down;
  if (worst <= std::numeric_limits<int64_t>::max()) return std::nullopt;
  const auto rupees = core::Decimal::from_parts(false, static_cast<core::Decimal::Mantissa>(worst), 2);
  return core::money::MoneyError::overflow(rupees.value_or(core::Decimal()));
}

Figures Input::figures(const Ledger& ledger) const {
  return ledger_figures(*this, ledger, find_group(ledger.input.group));
}

Figures Input::group_figures(core::GroupId id) const {
  // The ids of the subtree, each group taken once, so that a cycle of parents
  // ends the walk after at most as many steps as there are groups.
  std::unordered_multimap<core::GroupId, core::GroupId> children;
  children.reserve(groups.size());
  for (const Group& g : groups)
    if (g.parent) children.emplace(*g.parent, g.id);

  std::unordered_set<core::GroupId> subtree{id};
  std::vector<core::GroupId> pending{id};
  while (!pending.empty()) {
    const core::GroupId g = pending.back();
    pending.pop_back();
    auto [first, last] = children.equal_range(g);
    for (auto it = first; it != last; ++it)
      if (subtree.insert(it->second).second) pending.push_back(it->second);
  }

  const auto index = group_index(groups);
  Figures sum;
  for (const Ledger& l : ledgers) {
    if (!subtree.contains(l.input.group)) continue;
    auto it = index.find(l.input.group);
    sum += ledger_figures(*this, l, it == index.end() ? nullptr : it->second);
  }
  return sum;
}

std::vector<const Ledger*> Input::ledgers_in(core::GroupId id) const {
  std::vector<const Ledger*> out;
  for (const Ledger& l : ledgers)
    if (l.input.group == id) out.push_back(&l);
  // std::string compares its bytes as unsigned char, a prefix first.
  std::ranges::stable_sort(out, {}, [](const Ledger* l) -> const std::string& { return l->input.name; });
  return out;
}

std::vector<const Group*> Input::children_of(core::GroupId id) const {
  std::vector<const Group*> out;
  for (const Group& g : groups)
    if (g.parent == id) out.push_back(&g);
  return out;
}

int64_t Input::pl_carry() const {
  const bool after_first_year = company.fy_containing(from) > company.books_from;
  const auto index = group_index(groups);
  int64_t carry = 0;
  for (const Ledger& l : ledgers) {
    auto it = index.find(l.input.group);
    if (it == index.end() || !is_pl_nature(it->second->nature)) continue;
    carry += movement(l.id).before_year;
    if (after_first_year) carry += exact_paise(l.input.opening);
  }
  return carry;
}

std::string Input::subtitle() const { return period_subtitle(company.name, from, to); }

}  // namespace engine::reports
