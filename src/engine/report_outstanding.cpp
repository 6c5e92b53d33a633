#include "engine/report_outstanding.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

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

struct Party {
  core::LedgerId ledger;
  std::string name;
  std::vector<const BillRow*> bills;
};

std::string party_name(const NameIndex& names, core::LedgerId id) {
  if (const auto* l = names.ledger(id)) return l->input.name;
  return "#" + std::to_string(id.value());
}

std::vector<Cell> amount_only(int64_t paise) {
  return {Cell::empty(), Cell::empty(), Cell::empty(), amount_cell(paise)};
}

}  // namespace

ReportModel outstanding(const core::company::Company& company, bool receivable, core::Date as_of,
                        std::span<const BillRow> bills, const NameLists& lists) {
  const NameIndex names(lists);
  ReportModel m{receivable ? "Outstanding Receivables" : "Outstanding Payables",
                company.name + " \u00b7 as at " + as_of.display(),
                kColumns,
                {}};

  // Select the bills of the wanted side and group them by ledger, keeping the
  // order of first appearance and the bills' own order.
  std::vector<Party> parties;
  std::unordered_map<core::LedgerId, std::size_t> index;
  for (const BillRow& bill : bills) {
    if (bill.pending.is_negative() == receivable) continue;
    auto [it, added] = index.try_emplace(bill.ledger, parties.size());
    if (added) parties.push_back(Party{bill.ledger, party_name(names, bill.ledger), {}});
    parties[it->second].bills.push_back(&bill);
  }
  std::ranges::stable_sort(parties, {}, &Party::name);

  int64_t grand = 0;
  std::array<int64_t, 4> bands{};
  for (const Party& party : parties) {
    std::size_t at = m.rows.size();
    int64_t total = 0;
    for (const BillRow* bill : party.bills) {
      int64_t paise = exact_paise(bill->pending);
      int64_t amount = paise < 0 ? -paise : paise;
      core::Date due = bill->due.value_or(bill->date);
      int64_t days = due.days_until(as_of);
      m.rows.push_back(Row{1,
                           bill->name,
                           {Cell::of_text(bill->date.display()), Cell::of_text(due.display()),
                            Cell::of_text(std::to_string(std::max<int64_t>(days, 0))), amount_cell(amount)},
                           Drill::ledger(party.ledger),
                           RowKind::Normal});
      total += amount;
      bands[band_of(days)] += amount;
    }
    m.rows.insert(m.rows.begin() + static_cast<std::ptrdiff_t>(at),
                  Row{0, party.name, amount_only(total), Drill::ledger(party.ledger), RowKind::Group});
    grand += total;
  }

  m.rows.push_back(Row{0, "Grand Total", amount_only(grand), std::nullopt, RowKind::Total});
  m.rows.push_back(heading("Ageing (days overdue)", 4));
  for (std::size_t k = 0; k < kBands.size(); ++k)
    m.rows.push_back(Row{1, kBands[k], amount_only(bands[k]), std::nullopt, RowKind::Normal});
  return m;
}

}  // namespace engine::reports
