// The daily ledger balances: a ledger's balance on a date, the comparison of
// the stored table with the journal, and its rebuild.

#include "storage/reads/verify.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#include "core/expected.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "storage/derived/derived.hpp"
#include "storage/derived/gstr1_parts.hpp"
#include "storage/derived/voucher_rows.hpp"
#include "storage/journal/posting_sql.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/masters/audit_log.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/posting/notes.hpp"
#include "storage/reads/gstr1_check.hpp"
#include "storage/store.hpp"

namespace storage {

namespace {

using engine::balances::Day;
using engine::balances::Key;
using DayTable = engine::balances::Table;

// The daily movements recomputed from the current revisions of the journal.
// Every ledger that a voucher in the books posts to must exist: a journal
// that names a missing ledger is reported by its row rather than written back.
BooksResult<DayTable> recompute(Conn& c) {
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

BooksResult<std::vector<engine::balances::Mismatch>> verify_in(Conn& c) {
  QV_TRY(recomputed, recompute(c));
  QV_TRY(stored, stored_days(c));
  auto mismatches = engine::balances::compare(stored.days, recomputed);
  mismatches.insert(mismatches.end(), stored.unreadable.begin(), stored.unreadable.end());
  // The tables kept for speed must agree too.
  QV_TRY(derived, derived_mismatches(c));
  mismatches.insert(mismatches.end(), derived.begin(), derived.end());
  QV_TRY(stock, stock_value_mismatches(c));
  mismatches.insert(mismatches.end(), stock.begin(), stock.end());
  QV_TRY(gstr1, gstr1_part_mismatches(c));
  mismatches.insert(mismatches.end(), gstr1.begin(), gstr1.end());
  std::stable_sort(mismatches.begin(), mismatches.end(), [](const auto& a, const auto& b) {
    return std::pair(a.ledger, a.date) < std::pair(b.ledger, b.date);
  });
  return mismatches;
}

BooksResult<core::Decimal> Store::ledger_balance(core::LedgerId id, core::Date as_of) {
  return transaction([&](Conn& c) -> BooksResult<core::Decimal> {
    QV_TRY(opening, query_one<int64_t>(c, "SELECT opening FROM ledgers WHERE id = ?1", read_int, id));
    if (!opening) return std::unexpected(BooksError::not_found("ledger", id));
    QV_TRY(movement, query_int(c,
                               "SELECT COALESCE(SUM(debit - credit), 0) FROM ledger_daily "
                               "WHERE ledger_id = ?1 AND date <= ?2",
                               id, as_of.iso()));
    int64_t total = 0;
    if (__builtin_add_overflow(*opening, movement, &total)) {
      const __int128 wide = static_cast<__int128>(*opening) + movement;
      const bool negative = wide < 0;
      const auto magnitude = static_cast<core::Decimal::Mantissa>(negative ? -wide : wide);
      return std::unexpected(BooksError(core::money::MoneyError::overflow(
          core::Decimal::from_parts(negative, magnitude, 2).value_or(core::Decimal()))));
    }
    return core::money::from_paise(total);
  });
}

BooksResult<std::vector<engine::balances::Mismatch>> Store::verify() {
  return transaction([&](Conn& c) -> BooksResult<std::vector<engine::balances::Mismatch>> {
    QV_TRY(mismatches, verify_in(c));
    // Tracked lines astray are named too; no rebuild mends them (it cannot
    // tell whether the invoice or the note is wrong).
    QV_TRY(links, link_mismatches(c));
    mismatches.insert(mismatches.end(), std::make_move_iterator(links.begin()), std::make_move_iterator(links.end()));
    return mismatches;
  });
}

BooksResult<uint64_t> Store::rebuild_balances(std::string_view by) {
  return transaction([&](Conn& c) -> BooksResult<uint64_t> {
    QV_TRY(mismatches, verify_in(c));
    const uint64_t wrong = mismatches.size();
    QV_TRY(recomputed, recompute(c));
    QV_CHECK(exec(c, "DELETE FROM ledger_daily"));
    for (const auto& [key, day] : recomputed)
      QV_CHECK(exec(c, "INSERT INTO ledger_daily (ledger_id, date, debit, credit) VALUES (?1, ?2, ?3, ?4)", key.first,
                    key.second.iso(), day.debit, day.credit));
    QV_CHECK(audit(c, by, "balances", 0, "rebuild", std::nullopt, json(wrong)));
    // The derived objects that the file lacks are made again, the monthly
    // sums, bill totals, vouchers on each ledger, the lists' voucher rows and
    // the notes by number with the tracked lines
    // filled afresh, the kept GSTR-1 parts emptied, and the stock valuation is
    // replayed and its kept values written again.
    QV_CHECK(create_derived(c));
    QV_CHECK(refill_monthly(c));
    QV_CHECK(refill_bill_totals(c));
    QV_CHECK(refill_ledger_vouchers(c));
    QV_CHECK(refill_voucher_rows(c));
    QV_CHECK(refill_note_links(c));
    // The GSTR-1 parts are built again when next asked for.
    QV_CHECK(clear_gstr1_parts(c));
    QV_TRY(company, storage::company(c));
    QV_TRY(items, load_items(c));
    QV_CHECK(stock_values_.refill(c, items, company.books_from));
    return wrong;
  });
}

}  // namespace storage
