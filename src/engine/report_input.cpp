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

NameIndex::NameIndex(const NameLists& names) : ledgers_(names.ledgers), types_(names.voucher_types) {}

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
// (null when it is not in the input) and whose opening balance is `b` paise.
Figures ledger_figures(const Input& in, const Ledger& ledger, const Group* group, int64_t b) {
  const Movement m = in.movement(ledger.id);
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
  return ledger_figures(*this, ledger, find_group(ledger.input.group), exact_paise(ledger.input.opening));
}

Figures Input::group_figures(core::GroupId id) const { return InputIndex(*this).group_figures(id); }

std::vector<const Ledger*> Input::ledgers_in(core::GroupId id) const {
  const InputIndex ix(*this);
  const auto in = ix.ledgers_in(id);
  return {in.begin(), in.end()};
}

std::vector<const Group*> Input::children_of(core::GroupId id) const {
  const InputIndex ix(*this);
  const auto children = ix.children_of(id);
  return {children.begin(), children.end()};
}

InputIndex::InputIndex(const Input& in) : in_(&in) {
  groups_ = group_index(in.groups);
  children_.reserve(in.groups.size());
  for (const Group& g : in.groups)
    if (g.parent) children_[*g.parent].push_back(&g);
  for (const Ledger& l : in.ledgers) {
    ledgers_in_[l.input.group].ledgers.push_back(&l);
    auto g = groups_.find(l.input.group);
    Direct& d = direct_[l.input.group];
    const int64_t opening = exact_paise(l.input.opening);
    d.figures += ledger_figures(in, l, g == groups_.end() ? nullptr : g->second, opening);
    d.opening += opening;
  }
}

const Group* InputIndex::group(core::GroupId id) const {
  auto it = groups_.find(id);
  return it == groups_.end() ? nullptr : it->second;
}

Figures InputIndex::figures(const Ledger& ledger) const {
  return ledger_figures(*in_, ledger, group(ledger.input.group), exact_paise(ledger.input.opening));
}

std::vector<core::GroupId> InputIndex::subtree(core::GroupId id) const {
  // Each group taken once, so that a cycle of parents ends the walk after at
  // most as many steps as there are groups.
  std::unordered_set<core::GroupId> seen{id};
  std::vector<core::GroupId> out{id};
  for (std::size_t next = 0; next < out.size(); ++next) {
    auto it = children_.find(out[next]);
    if (it == children_.end()) continue;
    for (const Group* child : it->second)
      if (seen.insert(child->id).second) out.push_back(child->id);
  }
  return out;
}

Figures InputIndex::group_figures(core::GroupId id) const {
  Figures sum;
  for (core::GroupId g : subtree(id))
    if (auto it = direct_.find(g); it != direct_.end()) sum += it->second.figures;
  return sum;
}

int64_t InputIndex::group_opening(core::GroupId id) const {
  int64_t sum = 0;
  for (core::GroupId g : subtree(id))
    if (auto it = direct_.find(g); it != direct_.end()) sum += it->second.opening;
  return sum;
}

std::span<const Ledger* const> InputIndex::ledgers_in(core::GroupId id) const {
  auto it = ledgers_in_.find(id);
  if (it == ledgers_in_.end()) return {};
  Own& own = it->second;
  if (!own.sorted) {
    // std::string compares its bytes as unsigned char, a prefix first; equal
    // names keep their list order.
    std::ranges::stable_sort(own.ledgers, {}, [](const Ledger* l) -> const std::string& { return l->input.name; });
    own.sorted = true;
  }
  return own.ledgers;
}

std::span<const Group* const> InputIndex::children_of(core::GroupId id) const {
  auto it = children_.find(id);
  if (it == children_.end()) return {};
  return it->second;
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
