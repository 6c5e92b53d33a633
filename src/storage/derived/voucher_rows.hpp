#pragma once
// `voucher_rows`, a derived table of the company file (derived.hpp): a row
// per voucher with the facts of its current revision that the Day Book and
// the voucher register show, so that a list of a year reads them without
// reading the voucher bodies (most of the file):
//
//   voucher_rows (date, voucher_id, rev, status, type_id, number,
//                 first_ledger, first_paise, first_amount, debit, narration)
//
// keyed by date and voucher id (the lists' order). `number` is the one a
// first revision was given (`vouchers.number`), for a later one its body's
// when that is text; `first_ledger` and `first_paise` are the first entry
// line's, `first_amount` that line's amount as its body stores it (its
// places are the body's alone), `debit` the sum of the revision's debit
// lines in paise and `narration` the body's when it is text. A fact the body
// does not give (a body that is not JSON, or a field of another kind) is
// NULL, and a reader decodes that voucher's body whole instead, as it does
// for a voucher without entry lines (no first line).
//
// Triggers of the file keep it, so every writer does: when a voucher moves
// to a new revision its row is replaced by the new revision's, and a
// revision changed in place (the journal refuses that; only an edit of the
// file by hand does it) gives its voucher's row again, so that a damaged body
// reads as damaged. `verify` compares the rows with the current revisions
// and Rebuild Balances fills the table again.

#include <string_view>
#include <vector>

#include "core/ids.hpp"
#include "core/voucher.hpp"
#include "engine/balances.hpp"
#include "storage/derived/journal_rows.hpp"
#include "storage/sql/errors.hpp"
#include "storage/sql/query.hpp"

namespace storage {

// The table, made when the file lacks it (no rows).
inline constexpr std::string_view kVoucherRowsTable =
    "CREATE TABLE IF NOT EXISTS voucher_rows (\n"
    "  date TEXT NOT NULL,\n"
    "  voucher_id INTEGER NOT NULL,\n"
    "  rev INTEGER NOT NULL,\n"
    "  status TEXT NOT NULL,\n"
    "  type_id INTEGER NOT NULL,\n"
    "  number TEXT,\n"
    "  first_ledger INTEGER,\n"
    "  first_paise INTEGER,\n"
    "  first_amount TEXT,\n"
    "  debit INTEGER NOT NULL,\n"
    "  narration TEXT,\n"
    "  PRIMARY KEY (date, voucher_id)\n"
    ") WITHOUT ROWID";

// The facts of the current revisions as the table holds them (the select
// list of `voucher_rows` in its column order), of the vouchers `v` that the
// statement around it picks.
#define QV_VOUCHER_ROWS_OF                                                                              \
  "SELECT r.date, r.voucher_id, r.rev, r.status, v.type_id,\n"                                          \
  "    CASE WHEN r.rev = 1 THEN v.number WHEN NOT json_valid(r.body) THEN NULL\n"                       \
  "      WHEN json_type(r.body, '$.number') = 'text' THEN r.body ->> '$.number' END,\n"                 \
  "    e.ledger_id, e.amount,\n"                                                                        \
  "    CASE WHEN json_valid(r.body) THEN CASE WHEN json_type(r.body, '$.entries[0].amount') = 'text'\n" \
  "      THEN r.body ->> '$.entries[0].amount' END END,\n"                                              \
  "    (SELECT COALESCE(SUM(d.amount), 0) FROM voucher_entries d\n"                                     \
  "      WHERE d.voucher_id = r.voucher_id AND d.rev = r.rev AND d.amount > 0),\n"                      \
  "    CASE WHEN json_valid(r.body) THEN CASE WHEN json_type(r.body, '$.narration') = 'text'\n"         \
  "      THEN r.body ->> '$.narration' END END\n"                                                       \
  "  FROM vouchers v\n"                                                                                 \
  "  JOIN voucher_revisions r ON r.voucher_id = v.id AND r.rev = v.current_rev\n"                       \
  "  LEFT JOIN voucher_entries e ON e.voucher_id = r.voucher_id AND e.rev = r.rev AND e.line = 1\n"

#define QV_VOUCHER_ROWS_INSERT                                                                             \
  "  INSERT OR REPLACE INTO voucher_rows (date, voucher_id, rev, status, type_id, number, first_ledger,\n" \
  "    first_paise, first_amount, debit, narration)\n"

// A voucher moved to a new revision: the old revision's row goes, the new one's comes.
inline constexpr std::string_view kVoucherRowsTrigger =
    "CREATE TRIGGER voucher_rows_refresh AFTER UPDATE OF current_rev ON vouchers\n"
    "BEGIN\n"
    "  DELETE FROM voucher_rows WHERE voucher_id = OLD.id\n"
    "    AND date = (SELECT date FROM voucher_revisions WHERE voucher_id = OLD.id AND rev = OLD.current_rev);\n" QV_VOUCHER_ROWS_INSERT
    "  " QV_VOUCHER_ROWS_OF
    "  WHERE v.id = NEW.id;\n"
    "END";

// A revision changed in place: its voucher's row is given again.
inline constexpr std::string_view kVoucherRowsMendTrigger =
    "CREATE TRIGGER voucher_rows_mend AFTER UPDATE ON voucher_revisions\n"
    "BEGIN\n"
    "  DELETE FROM voucher_rows WHERE voucher_id = OLD.voucher_id AND date = OLD.date AND rev = OLD.rev;\n" QV_VOUCHER_ROWS_INSERT
    "  " QV_VOUCHER_ROWS_OF
    "  WHERE v.id = NEW.voucher_id;\n"
    "END";

// The select of the facts of every current revision, in the table's columns.
inline constexpr std::string_view kVoucherRowsAll = QV_VOUCHER_ROWS_OF;
// The rows of those facts written, as the triggers write them (a WHERE on
// `v` picks the vouchers).
inline constexpr std::string_view kVoucherRowsWrite = QV_VOUCHER_ROWS_INSERT QV_VOUCHER_ROWS_OF;

#undef QV_VOUCHER_ROWS_INSERT
#undef QV_VOUCHER_ROWS_OF

// The names of the table and its triggers, for the file's schema, and how many.
inline constexpr std::string_view kVoucherRowsObjects = "'voucher_rows', 'voucher_rows_refresh', 'voucher_rows_mend'";
inline constexpr int64_t kVoucherRowsCount = 3;

// Empties the table and fills it again from the current revisions, inside
// the caller's transaction.
BooksResult<void> refill_voucher_rows(Conn& c);

// The row of a new voucher at its first revision, for a batch written
// without moving `current_rev` (derive_new_vouchers of derived.hpp writes
// them): the facts the table's statement reads from the revision and its
// body, taken from the voucher the body is written from. Both forms of the
// body (core/voucher_compact.hpp and the JSON layer's) write an amount as
// its decimal text and the narration as a JSON string, which read back as
// that text.
BooksResult<ListedRow> listed_row(const core::voucher::Voucher& v);

// Whether the file has the table with both its triggers; a reader falls back
// to the revisions when not.
BooksResult<bool> voucher_rows_kept(Conn& c);

// Each voucher whose kept row differs from the one its current revision
// gives (or that has a row of no current revision, or lacks one), as a
// mismatch on its first entry line's ledger (0 without one) and its date,
// with the row's debit total as kept and as the revision gives it (zero for
// a row missing on that side). Nothing when the file lacks the table.
BooksResult<std::vector<engine::balances::Mismatch>> voucher_rows_mismatches(Conn& c);

}  // namespace storage
