/*
 * Fills, builds and checks the rows of `voucher_rows`. The refill and the comparison take their
 * facts from the one SQL select that the triggers also use, while listed_row works the same facts
 * out in C++ from a voucher in memory. The two ways have to give equal rows, or the comparison
 * reports vouchers that were written by a batch.
 */
#include "storage/derived/voucher_rows.hpp"

#include <string>

#include "core/date.hpp"
#include "core/expected.hpp"
#include "core/money.hpp"

namespace storage {

BooksResult<void> refill_voucher_rows(Conn& c) {
  // The old rows go first because the INSERT OR REPLACE removes only rows of the same date and
  // voucher; a stale row under another date would survive it.
  QV_CHECK(exec(c, "DELETE FROM voucher_rows"));
  QV_CHECK(exec(c, kVoucherRowsWrite));
  return {};
}

BooksResult<ListedRow> listed_row(const core::voucher::Voucher& v) {
  const auto& d = v.draft;
  // The values stand in the order of ListedRow's members. The three first-line facts start empty
  // and stay so for a voucher without entries, as the select's LEFT JOIN gives NULL.
  ListedRow row{d.date.iso(), v.id.value(), v.rev, tag(d.status), d.voucher_type.value(), v.number, std::nullopt,
                std::nullopt, std::nullopt, 0,     d.narration};
  for (const auto& e : d.entries) {
    auto p = core::money::to_paise(e.amount);
    if (!p) return std::unexpected(BooksError(p.error()));
    // Only positive amounts count as debit, as in the select: lines of 10000, 1800 and -11800
    // paise give 11800. A sum beyond 64 bits is returned as an error instead of wrapping.
    if (*p > 0 && __builtin_add_overflow(row.debit, *p, &row.debit))
      return std::unexpected(BooksError(core::money::MoneyError::overflow(e.amount)));
    // The sum above takes in every line; what follows is for the first line only.
    if (row.first_ledger) continue;
    row.first_ledger = e.ledger.value();
    row.first_paise = *p;
    row.first_amount = e.amount.to_string();
  }
  return row;
}

BooksResult<bool> voucher_rows_kept(Conn& c) {
  QV_TRY(n,
         query_int(c, "SELECT COUNT(*) FROM sqlite_master WHERE name IN (" + std::string(kVoucherRowsObjects) + ")"));
  return n == kVoucherRowsCount;
}

// EXCEPT is run both ways and takes two NULLs as equal; UNION then names each voucher once. A
// difference in narration alone is reported too, with equal debits on both sides.
BooksResult<std::vector<engine::balances::Mismatch>> voucher_rows_mismatches(Conn& c) {
  std::vector<engine::balances::Mismatch> out;
  QV_TRY(table, query_int(c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'voucher_rows'"));
  if (table != 1) return out;
  // The rows on either side that the other lacks, by voucher; IS compares NULLs as equal.
  const std::string check =
      "WITH computed (date, voucher_id, rev, status, type_id, number, first_ledger, first_paise, first_amount,\n"
      "  debit, narration) AS (" +
      std::string(kVoucherRowsAll) +
      "),\n"
      "stored AS (SELECT date, voucher_id, rev, status, type_id, number, first_ledger, first_paise, first_amount,\n"
      "  debit, narration FROM voucher_rows),\n"
      "differ AS (SELECT voucher_id FROM (SELECT * FROM stored EXCEPT SELECT * FROM computed)\n"
      "           UNION SELECT voucher_id FROM (SELECT * FROM computed EXCEPT SELECT * FROM stored))\n"
      "SELECT d.voucher_id,\n"
      "  COALESCE((SELECT first_ledger FROM computed WHERE voucher_id = d.voucher_id),\n"
      "           (SELECT MIN(first_ledger) FROM stored WHERE voucher_id = d.voucher_id), 0),\n"
      "  COALESCE((SELECT date FROM computed WHERE voucher_id = d.voucher_id),\n"
      "           (SELECT MIN(date) FROM stored WHERE voucher_id = d.voucher_id)),\n"
      "  (SELECT COALESCE(SUM(debit), 0) FROM stored WHERE voucher_id = d.voucher_id),\n"
      "  (SELECT COALESCE(SUM(debit), 0) FROM computed WHERE voucher_id = d.voucher_id)\n"
      "FROM differ d ORDER BY d.voucher_id";
  QV_CHECK(query_all<bool>(c, check, [&](const sql::Stmt& s) -> BooksResult<bool> {
    // Day 0 stands in when neither side has a date that reads, so the mismatch is still reported.
    core::Date date = core::Date::from_days(0);
    if (const auto text = s.text_or_null(2))
      if (auto read = core::Date::parse_iso(*text)) date = *read;
    out.push_back(engine::balances::Mismatch{core::LedgerId{s.int64(1)}, date, engine::balances::Day{s.int64(3), 0},
                                             engine::balances::Day{s.int64(4), 0}});
    return true;
  }));
  return out;
}

}  // namespace storage
