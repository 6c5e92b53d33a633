#pragma once
// The company file's derived objects beyond the schema of the four migration
// steps: kept for speed, created when a file is opened (when missing), and
// never counted in the file's user_version, so a file that has them still
// opens in a build that does not know them, and a file made before them gets
// them at its next opening.
//
// They are kept in step by triggers of the file itself, so every writer keeps
// them, also a build that does not know them. A trigger whose text in the
// file is not this build's (an earlier build made it) is made again at
// opening; the earlier ones keep the same rows, so the tables stay as they are:
//
// - `stock_item_epochs` (item_id, epoch): each stock item whose moves changed
//   gets a new epoch, larger than every epoch before it, whenever a voucher
//   with item lines in its old or its new revision moves to a new revision.
//   The store's stock valuation (stock_values.hpp) replays an item again
//   when its epoch is not the one it valued.
//
// - `ledger_monthly` (ledger_id, month "YYYY-MM", debit, credit, days): the
//   sums of the daily balances per ledger and month, and how many daily rows
//   they hold, kept by triggers on `ledger_daily`. The statements read whole
//   months from it and only the days of a month that a period cuts from the
//   daily rows; posting's range check reads a ledger's totals from it.
//
// - `bill_totals` (name, ledger_id, shown name, first and last date, due
//   date, pending): per ledger and bill name (letter case ignored) the
//   grouped figures of the bill-wise allocations of the current revisions
//   that count in the books, On Account left out; settled bills stay with
//   pending 0. Whenever a voucher moves to a new revision, the bills named in
//   its old or new revision (On Account allocations name none) are grouped
//   again. The outstanding statement
//   reads it, and groups allocations only for the bills still moving after
//   its date.
//
// - `ledger_vouchers` (ledger_id, date, voucher_id, rev, status): a row per
//   ledger and voucher whose current revision has an entry line on the
//   ledger, with that revision's number and status; whenever a voucher moves
//   to a new revision, the rows of the old one are replaced by those of the
//   new. A Ledger Account reads the vouchers of its period from it.
//
// - `stock_voucher_changes` (voucher_id, seq): not derived but a log, for the
//   store's stock valuation: each voucher whose stock moves changed (item
//   lines in its old or its new revision) with the number of its last
//   change; the row of voucher 0 holds the number the log started from, a
//   random one whenever the log is made again (a log whose trigger was
//   missing may lack changes and starts afresh). A valuation that remembers
//   the log's start and its last number reads the moves of only the vouchers
//   changed since.
//
// - `voucher_revisions_date`: an index of the revisions by date, through
//   which the lists of a period read the current revisions of its days (an
//   index, kept by SQLite itself and checked with the file's integrity).
//
// `verify` compares the derived tables with what they are derived from (derived_mismatches)
// and `rebuild_balances` fills them again.
//
//   QV_CHECK(ensure_derived(conn));            // at opening, after the migration
//   QV_TRY(epochs, stock_item_epochs(c));     // inside a transaction

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/ids.hpp"
#include "engine/balances.hpp"
#include "storage/errors.hpp"
#include "storage/query.hpp"

namespace storage {

// Creates the derived tables and triggers that the file lacks and makes again
// each derived trigger whose text differs from this build's, in one
// transaction; changes nothing in a file that has them all as this build
// makes them.
BooksResult<void> ensure_derived(Conn& c);

// The same inside the caller's transaction (the rebuild of the balances
// re-creates what is missing).
BooksResult<void> create_derived(Conn& c);

// Empty the monthly sums, the bill totals or the vouchers on each ledger and
// fill them again from the daily balances, the bill allocations or the entry
// lines, inside the caller's transaction.
BooksResult<void> refill_monthly(Conn& c);
BooksResult<void> refill_bill_totals(Conn& c);
BooksResult<void> refill_ledger_vouchers(Conn& c);
// Empties the stock change log and starts it at a new random number.
BooksResult<void> restart_stock_log(Conn& c);

// Whether the file has the monthly sums, or the bill totals, with every
// index that serves them and every trigger that keeps them (none dropped since the file was opened); a reader
// falls back to the tables they derive from when not.
BooksResult<bool> monthly_kept(Conn& c);
BooksResult<bool> bill_totals_kept(Conn& c);
// Whether it has the vouchers on each ledger with the trigger that keeps them.
BooksResult<bool> ledger_vouchers_kept(Conn& c);

// The stock change log's start and its last number; none when the file lacks
// the log's table, index or trigger (or its start row).
struct StockLog {
  int64_t start = 0;
  int64_t last = 0;
  friend bool operator==(const StockLog&, const StockLog&) = default;
};
BooksResult<std::optional<StockLog>> stock_log(Conn& c);

// The vouchers the log lists as changed after number `seq`, and how many.
BooksResult<std::vector<core::VoucherId>> stock_changes_after(Conn& c, int64_t seq);
BooksResult<int64_t> stock_change_count_after(Conn& c, int64_t seq);

// The derived rows that differ from what they are derived from, as ledger-day
// mismatches: a month of `ledger_monthly` against the sums of its daily rows
// (dated the first of the month), and a bill of `bill_totals` against its
// allocations (dated its first allocation, its pending amount as a debit when
// positive, else a credit; a missing row reads as zero), and a ledger-day of
// `ledger_vouchers` whose rows differ from those of the current revisions
// (how many rows it holds and should hold, as debits). Unordered.
BooksResult<std::vector<engine::balances::Mismatch>> derived_mismatches(Conn& c);

// The epoch of every stock item whose moves ever changed; an item absent from
// the map has never changed (epoch 0). None when the file lacks the table or
// its trigger (dropped since the file was opened): epochs are then not kept,
// and nothing may be trusted to them.
BooksResult<std::optional<std::unordered_map<core::StockItemId, int64_t>>> stock_item_epochs(Conn& c);

}  // namespace storage
