#include "engine/report_outstanding.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "engine/report_rows.hpp"

namespace engine::reports {

namespace {

const std::vector<std::string> kColumns = {"Party / Bill", "Bill date", "Due on", "Overdue days", "Pending"};
constexpr std::array<const char*, 4> kBands = {"0\u201330", "31\u201360", "61\u201390", "Over 90"};

// The ageing band of a bill that has been due for `days` days (negative when
// not yet due).
std::size_t band_of(int64_t days) {
  if (days <= 30) return 0;
  if (days <= 60) return 1;
  if (days <= 90) return 2;
  return 3;
}

// One row of a party: a bill as loaded, or the opening balance or the amount
// on account of a bill-wise party. `amount` is on the statement's side.
struct Item {
  std::string name;
  core::Date date;
  std::optional<core::Date> due;
  int64_t amount = 0;
};

struct Party {
  core::LedgerId ledger;
  std::string name;
  std::vector<Item> items;
};

// Which statement a bill-wise party belongs to, by the seeded group it lies
// under.
enum class Side : uint8_t { Debtors, Creditors, Other };

// The seeded group named exactly `name`, or null.
const core::group::Group* seeded_group(const Input& in, std::string_view name) {
  for (const core::group::Group& g : in.groups)
    if (g.seeded && g.name == name) return &g;
  return nullptr;
}

// The side of every group: that of the nearest of its ancestors (itself
// included) that is the seeded Sundry Debtors or Sundry Creditors. Each
// walk stops after as many steps as there are groups, so a damaged tree with
// a cycle of parents ends.
std::unordered_map<core::GroupId, Side> sides_of(const Input& in, const core::group::Group* debtors,
                                                 const core::group::Group* creditors) {
  std::unordered_map<core::GroupId, const core::group::Group*> by_id;
  by_id.reserve(in.groups.size());
  for (const core::group::Group& g : in.groups) by_id.emplace(g.id, &g);
  std::unordered_map<core::GroupId, Side> sides;
  sides.reserve(in.groups.size());
  for (const core::group::Group& g : in.groups) {
    Side side = Side::Other;
    const core::group::Group* at = &g;
    for (std::size_t steps = 0; at != nullptr && steps <= in.groups.size(); ++steps) {
      if (at == debtors) side = Side::Debtors;
      if (at == creditors) side = Side::Creditors;
      if (side != Side::Other || !at->parent) break;
      auto it = by_id.find(*at->parent);
      at = it == by_id.end() ? nullptr : it->second;
    }
    sides.emplace(g.id, side);
  }
  return sides;
}

// The position in the list of the first ledger with each id: a table indexed
// by id when the ids are dense, as a company's are (one look-up without
// hashing for every bill), else a hash map.
class LedgerSlots {
 public:
  explicit LedgerSlots(std::span<const core::ledger::Ledger> ledgers) {
    int64_t top = 0;
    bool dense = true;
    for (const core::ledger::Ledger& l : ledgers) {
      if (l.id.value() < 0) dense = false;
      top = std::max(top, l.id.value());
    }
    dense = dense && top <= static_cast<int64_t>(4 * ledgers.size() + 64);
    if (dense) {
      table_.assign(static_cast<std::size_t>(top) + 1, kNone);
      for (std::size_t k = 0; k < ledgers.size(); ++k) {
        std::size_t& slot = table_[static_cast<std::size_t>(ledgers[k].id.value())];
        if (slot == kNone) slot = k;
      }
    } else {
      sparse_.reserve(ledgers.size());
      for (std::size_t k = 0; k < ledgers.size(); ++k) sparse_.emplace(ledgers[k].id, k);
    }
  }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // The position, or kNone for an id of no ledger of the list.
  std::size_t of(core::LedgerId id) const {
    if (!table_.empty() || sparse_.empty()) {
      const int64_t v = id.value();
      return v >= 0 && static_cast<uint64_t>(v) < table_.size() ? table_[static_cast<std::size_t>(v)] : kNone;
    }
    auto it = sparse_.find(id);
    return it == sparse_.end() ? kNone : it->second;
  }

 private:
  std::vector<std::size_t> table_;
  std::unordered_map<core::LedgerId, std::size_t> sparse_;
};

std::vector<Cell> amount_only(int64_t paise) {
  return {Cell::empty(), Cell::empty(), Cell::empty(), amount_cell(paise)};
}

}  // namespace

ReportModel outstanding(const Input& books, bool receivable, std::span<const BillRow> bills) {
  const core::Date as_of = books.to;
  ReportModel m{receivable ? "Outstanding Receivables" : "Outstanding Payables",
                books.company.name + " \u00b7 as at " + as_of.display(),
                kColumns,
                {}};
  // Amounts are shown on the statement's side: debit for receivables.
  const int64_t sign = receivable ? 1 : -1;

  const LedgerSlots slots(books.ledgers);
  const auto* debtors = seeded_group(books, "Sundry Debtors");
  const auto* creditors = seeded_group(books, "Sundry Creditors");
  const auto sides = sides_of(books, debtors, creditors);
  // Per ledger of the list (its first with an id): whether it is bill-wise,
  // what the bills named "Opening Balance" settle of its opening balance, the
  // sum of its bills, and its place among the parties.
  struct PerLedger {
    bool bill_wise = false;
    int64_t opening_settled = 0;
    int64_t in_bills = 0;
    std::size_t party = LedgerSlots::kNone;
  };
  std::vector<PerLedger> per(books.ledgers.size());
  for (std::size_t k = 0; k < books.ledgers.size(); ++k) per[k].bill_wise = books.ledgers[k].input.bill_wise;

  // Group the bills by ledger, keeping the order of first appearance and the
  // bills' own order. A bill-wise party keeps all its bills; any other ledger
  // only those of the wanted side.
  std::vector<Party> parties;
  std::unordered_map<core::LedgerId, std::size_t> unlisted;  // the parties of ids of no ledger
  const auto party_of = [&](core::LedgerId id, std::size_t slot) -> Party& {
    std::size_t* at = nullptr;
    if (slot != LedgerSlots::kNone) {
      at = &per[slot].party;
    } else {
      auto [it, added] = unlisted.try_emplace(id, LedgerSlots::kNone);
      at = &it->second;
    }
    if (*at == LedgerSlots::kNone) {
      *at = parties.size();
      parties.push_back(Party{
          id, slot == LedgerSlots::kNone ? "#" + std::to_string(id.value()) : books.ledgers[slot].input.name, {}});
    }
    return parties[*at];
  };
  // Which bill-wise ledgers belong to the other statement, known before the
  // bills are grouped: the parties of their ids are left out, so their bills
  // are not gathered at all.
  const InputIndex ix(books);
  const auto here_of = [&](const core::ledger::Ledger& l) {
    const int64_t balance = ix.figures(l).closing();
    auto side = sides.find(l.input.group);
    const Side s = side == sides.end() ? Side::Other : side->second;
    return s == Side::Debtors ? receivable : s == Side::Creditors ? !receivable : (balance < 0) != receivable;
  };
  std::unordered_set<core::LedgerId> other_side;
  for (const core::ledger::Ledger& l : books.ledgers)
    if (l.input.bill_wise && !here_of(l)) other_side.insert(l.id);
  std::vector<bool> slot_elsewhere(books.ledgers.size(), false);
  for (std::size_t k = 0; k < books.ledgers.size(); ++k) slot_elsewhere[k] = other_side.contains(books.ledgers[k].id);

  for (const BillRow& bill : bills) {
    const std::size_t slot = slots.of(bill.ledger);
    if (slot != LedgerSlots::kNone ? slot_elsewhere[slot] : other_side.contains(bill.ledger)) continue;
    const int64_t paise = exact_paise(bill.pending);
    if (slot != LedgerSlots::kNone && per[slot].bill_wise) {
      per[slot].in_bills += paise;
      if (core::text::eq_ignore_ascii_case(bill.name, engine::kOpeningBill)) {
        per[slot].opening_settled += paise;
        continue;
      }
      party_of(bill.ledger, slot).items.push_back(Item{bill.name, bill.date, bill.due, sign * paise});
    } else if (bill.pending.is_negative() != receivable) {
      party_of(bill.ledger, slot).items.push_back(Item{bill.name, bill.date, bill.due, paise < 0 ? -paise : paise});
    }
  }

  // Each bill-wise party: its opening balance as one row before its bills,
  // what lies in no bill as one row after them; then it stays in the
  // statement of its side and leaves the other.
  for (const core::ledger::Ledger& l : books.ledgers) {
    if (!l.input.bill_wise || other_side.contains(l.id)) continue;
    const std::size_t slot = slots.of(l.id);
    const PerLedger& mine = per[slot];
    const int64_t balance = ix.figures(l).closing();
    const int64_t opening = exact_paise(l.input.opening) + mine.opening_settled;
    const int64_t on_account = balance - exact_paise(l.input.opening) - mine.in_bills;
    if (opening == 0 && on_account == 0 && mine.party == LedgerSlots::kNone) continue;
    Party& party = party_of(l.id, slot);
    if (opening != 0)
      party.items.insert(party.items.begin(), Item{std::string(engine::kOpeningBill), books.company.books_from,
                                                   std::nullopt, sign * opening});
    if (on_account != 0)
      party.items.push_back(Item{std::string(kOnAccountRow), as_of, std::nullopt, sign * on_account});
  }
  std::erase_if(parties, [&](const Party& p) { return other_side.contains(p.ledger); });
  std::ranges::stable_sort(parties, {}, &Party::name);

  int64_t grand = 0;
  std::array<int64_t, 4> bands{};
  std::size_t row_count = 0;
  for (const Party& party : parties) row_count += 1 + party.items.size();
  m.rows.reserve(row_count + 8 + kBands.size());
  for (const Party& party : parties) {
    // The party's row goes before its bills, its total known after them.
    const std::size_t at = m.rows.size();
    m.rows.push_back(Row{0, party.name, {}, Drill::ledger(party.ledger), RowKind::Group});
    int64_t total = 0;
    for (const Item& item : party.items) {
      core::Date due = item.due.value_or(item.date);
      int64_t days = due.days_until(as_of);
      m.rows.push_back(Row{1,
                           item.name,
                           {Cell::of_text(item.date.display()), Cell::of_text(due.display()),
                            Cell::of_text(std::to_string(std::max<int64_t>(days, 0))), amount_cell(item.amount)},
                           Drill::ledger(party.ledger),
                           RowKind::Normal});
      total += item.amount;
      bands[band_of(days)] += item.amount;
    }
    m.rows[at].cells = amount_only(total);
    grand += total;
  }

  m.rows.push_back(Row{0, "Grand Total", amount_only(grand), std::nullopt, RowKind::Total});
  // The ledgers' side of the statement: a total that differs from the group's
  // closing balance (a party that is not bill-wise, a bill-wise ledger
  // elsewhere) is said, never left for the reader to find.
  if (const auto* group = receivable ? debtors : creditors) {
    const int64_t closing = sign * ix.group_figures(group->id).closing();
    if (closing != grand) {
      m.rows.push_back(
          Row{0, "Closing balance of " + group->name, amount_only(closing), std::nullopt, RowKind::Normal});
      m.rows.push_back(Row{0, "Difference", amount_only(closing - grand), std::nullopt, RowKind::Normal});
    }
  }
  m.rows.push_back(heading("Ageing (days overdue)", 4));
  for (std::size_t k = 0; k < kBands.size(); ++k)
    m.rows.push_back(Row{1, kBands[k], amount_only(bands[k]), std::nullopt, RowKind::Normal});
  return m;
}

}  // namespace engine::reports
