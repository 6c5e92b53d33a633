// The daily ledger balances: a ledger's balance on a date, the verification
// of the stored table and of the tables kept for speed, and their rebuild.

#include <string>
#include <vector>

#include "core/expected.hpp"
#include "core/money.hpp"
#include "storage/derived/derived.hpp"
#include "storage/derived/gstr1_parts.hpp"
#include "storage/derived/voucher_rows.hpp"
#include "storage/masters/audit_log.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/posting/notes.hpp"
#include "storage/reads/verify.hpp"
#include "storage/store.hpp"

namespace storage {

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
    QV_TRY(recomputed, recompute_daily(c));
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
