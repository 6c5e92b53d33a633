// The verification of the daily ledger balances against the journal, and of
// the tables kept for speed against what they are derived from.

#include "storage/reads/verify.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#include "core/expected.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "storage/derived/derived.hpp"
#include "storage/journal/posting_sql.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/posting/notes.hpp"
#include "storage/reads/gstr1_check.hpp"
#include "storage/reads/stock_values.hpp"

namespace storage {

namespace {

using engine::balances::Day;
using engine::balances::Key;
using DayTable = engine::balances::Table;

}  // namespace

BooksResult<DayTable> recompute_daily(Conn& c) {
  QV_TRY(journal, current_journal(c));
  QV_TRY(ids, query_all<int64_t>(c, "SELECT id FROM ledgers", read_int));
  const std::set<int64_t> ledgers(ids.begin(), ids.end());
  for (const auto& [v, base] : journal) {
    if (!counts_in_books(v.draft.status, base)) continue;
    for (std::size_t i = 0; i < v.draft.entries.size(); ++i) {
      const int64_t ledger = v.draft.entries[i].ledger.value();
      if (!ledgers.contains(ledger))
        return std::unexpected(corrupt_row(core::json::Error{
            "voucher " + std::to_string(v.id.value()) + " revision " + std::to_string(v.rev) + ": line " +
            std::to_string(i + 1) + ": ledger " + std::to_string(ledger) + " does not exist"}));
    }
  }
  auto deltas = engine::balances::daily_deltas(journal);
  if (!deltas) return std::unexpected(BooksError(deltas.error()));
  return std::move(*deltas);
}

namespace {

// The stored table as it reads. A row whose date does not read as a date (a
// hand-edited file) belongs to no ledger-day: it is kept apart as a mismatch
// of its own ledger, its stored totals against nothing recomputed, so that the
// check reports it and a rebuild removes it. Its date is the one its numbers
// give when they are a real year, month and day written without leading
// zeros ("2026-4-9"), else 1-Jan-1970.
struct StoredTable {
  DayTable days;
  std::vector<engine::balances::Mismatch> unreadable;
};

core::Date stray_date(std::string_view text) {
  int y = 0;
  unsigned m = 0, d = 0;
  char tail = 0;
  const std::string s(text);
  if (std::sscanf(s.c_str(), "%d-%u-%u%c", &y, &m, &d, &tail) == 3)
    if (auto date = core::Date::from_ymd(y, m, d)) return *date;
  return core::Date::from_days(0);
}

BooksResult<StoredTable> stored_days(Conn& c) {
  StoredTable out;
  auto read = [&](const sql::Stmt& s) -> BooksResult<bool> {
    const core::LedgerId ledger{s.int64(0)};
    const std::string date = s.text(1);
    const Day day{s.int64(2), s.int64(3)};
    if (auto d = core::Date::parse_iso(date)) out.days.emplace(Key{ledger, *d}, day);
    else out.unreadable.push_back(engine::balances::Mismatch{ledger, stray_date(date), day, Day{}});
    return true;
  };
  QV_CHECK(query_all<bool>(c, "SELECT ledger_id, date, debit, credit FROM ledger_daily", read));
  return out;
}

}  // namespace

namespace {

void order(std::vector<engine::balances::Mismatch>& mismatches) {
  std::stable_sort(mismatches.begin(), mismatches.end(), [](const auto& a, const auto& b) {
    return std::pair(a.ledger, a.date) < std::pair(b.ledger, b.date);
  });
}

}  // namespace

BooksResult<std::vector<engine::balances::Mismatch>> ledger_mismatches(Conn& c) {
  QV_TRY(recomputed, recompute_daily(c));
  QV_TRY(stored, stored_days(c));
  auto mismatches = engine::balances::compare(stored.days, recomputed);
  mismatches.insert(mismatches.end(), stored.unreadable.begin(), stored.unreadable.end());
  // The tables kept for speed must agree too.
  QV_TRY(derived, derived_mismatches(c));
  mismatches.insert(mismatches.end(), derived.begin(), derived.end());
  QV_TRY(stock, stock_value_mismatches(c));
  mismatches.insert(mismatches.end(), stock.begin(), stock.end());
  order(mismatches);
  return mismatches;
}

BooksResult<std::vector<engine::balances::Mismatch>> verify_in(Conn& c) {
  QV_TRY(mismatches, ledger_mismatches(c));
  QV_TRY(gstr1, gstr1_part_mismatches(c));
  mismatches.insert(mismatches.end(), gstr1.begin(), gstr1.end());
  order(mismatches);
  return mismatches;
}

}  // namespace storage
