// The daily ledger balances: a ledger's balance on a date, the comparison of
// the stored table with the journal, and its rebuild.

#include <set>

#include "core/money.hpp"
#include "core/text.hpp"
#include "storage/audit_log.hpp"
#include "storage/store.hpp"
#include "storage/voucher_sql.hpp"

namespace storage {

namespace {

using engine::balances::Day;
using engine::balances::Key;
using engine::balances::Table;

// The daily movements recomputed from the current revisions of the journal.
// Every ledger that a voucher in the books posts to must exist: a journal
// that names a missing ledger is reported by its row rather than written back.
BooksResult<Table> recompute(Conn& c) {
  // Only a voucher's current revision counts towards the balances, so an amended voucher
  // contributes its latest figures and not the ones they replaced.
  QV_TRY(journal, current_journal(c));
  // The ledger ids are read once into a set, so that checking each entry needs no query of its
  // own.
  QV_TRY(ids, query_all<int64_t>(c, "SELECT id FROM ledgers", read_int));
  const std::set<int64_t> ledgers(ids.begin(), ids.end());
  for (const auto& [v, base] : journal) {
    // A voucher that does not count in the books is passed over before its ledgers are looked up,
    // so a missing ledger there is not reported.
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

// One row of ledger_daily, split into the key and the movement that the table holds for it.
struct StoredDay {
  Key key;
  Day day;
};

// Reads the whole stored table in the shape that recompute gives, so that the two can be compared.
// One date that does not parse fails the whole read, with the ledger and the text named in the
// error.
BooksResult<Table> stored_days(Conn& c) {
  auto read = [](const sql::Stmt& s) -> BooksResult<StoredDay> {
    const int64_t ledger = s.int64(0);
    const std::string date = s.text(1);
    auto d = core::Date::parse_iso(date);
    if (!d)
      return std::unexpected(corrupt_row(core::json::Error{"ledger_daily ledger " + std::to_string(ledger) + " date " +
                                                           core::text::quoted(date) + ": not a date"}));
    return StoredDay{Key{core::LedgerId{ledger}, *d}, Day{s.int64(2), s.int64(3)}};
  };
  QV_TRY(rows, query_all<StoredDay>(c, "SELECT ledger_id, date, debit, credit FROM ledger_daily", read));
  Table table;
  for (auto& r : rows) table.emplace(r.key, r.day);
  return table;
}

}  // namespace

// Takes the caller's connection instead of opening a transaction, so that rebuild_balances can run
// it inside its own. An error in either table is returned as an error, not as a mismatch.
BooksResult<std::vector<engine::balances::Mismatch>> verify_in(Conn& c) {
  QV_TRY(recomputed, recompute(c));
  QV_TRY(stored, stored_days(c));
  return engine::balances::compare(stored, recomputed);
}

BooksResult<core::Decimal> Store::ledger_balance(core::LedgerId id, core::Date as_of) {
  return transaction([&](Conn& c) -> BooksResult<core::Decimal> {
    QV_TRY(opening, query_one<int64_t>(c, "SELECT opening FROM ledgers WHERE id = ?1", read_int, id));
    if (!opening) return std::unexpected(BooksError::not_found("ledger", id));
    // The day as_of itself is included. ISO dates sort as text in calendar order, so a plain
    // comparison is enough, and COALESCE gives 0 for a ledger with no movement. Debits are
    // positive: an opening of 50000 paise, debits of 20000 and credits of 5000 give 65000, which
    // is 650.00.
    QV_TRY(movement, query_int(c,
                               "SELECT COALESCE(SUM(debit - credit), 0) FROM ledger_daily "
                               "WHERE ledger_id = ?1 AND date <= ?2",
                               id, as_of.iso()));
    int64_t total = 0;
    if (__builtin_add_overflow(*opening, movement, &total)) {
      // The sum is made again in 128 bits, where two 64-bit values cannot overflow, so that the
      // error can carry the true figure. An opening of 9223372036854775807 and a movement of 1 are
      // reported as 92233720368547758.08.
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
  return transaction([&](Conn& c) { return verify_in(c); });
}

BooksResult<uint64_t> Store::rebuild_balances(std::string_view by) {
  return transaction([&](Conn& c) -> BooksResult<uint64_t> {
    // Counted before the table is touched, since afterwards the differences are gone. This count
    // is what the caller gets back.
    QV_TRY(mismatches, verify_in(c));
    const uint64_t wrong = mismatches.size();
    QV_TRY(recomputed, recompute(c));
    // Everything is deleted, not just overwritten, so that a stored day with no movement in the
    // journal goes too. The recomputation comes first: if it fails, the function returns before
    // any row is removed.
    QV_CHECK(exec(c, "DELETE FROM ledger_daily"));
    for (const auto& [key, day] : recomputed)
      QV_CHECK(exec(c, "INSERT INTO ledger_daily (ledger_id, date, debit, credit) VALUES (?1, ?2, ?3, ?4)", key.first,
                    key.second.iso(), day.debit, day.credit));
    // Written even when the count is 0, so each completed rebuild leaves an entry.
    QV_CHECK(audit(c, by, "balances", 0, "rebuild", std::nullopt, json(wrong)));
    return wrong;
  });
}

}  // namespace storage
