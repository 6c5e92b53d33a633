#pragma once
// The company file's derived objects beyond the schema of the four migration
// steps: kept for speed, created when a file is opened (when missing), and
// never counted in the file's user_version, so a file that has them still
// opens in a build that does not know them, and a file made before them gets
// them at its next opening.
//
// They are kept in step by triggers of the file itself, so every writer keeps
// them, also a build that does not know them. A trigger whose text in the
// file is not this build's (another build made it) is made again at opening,
// and the rows it keeps are made again too: this build cannot vouch for what
// another build's trigger wrote:
//
// - `stock_item_epochs` (item_id, epoch): each stock item whose moves changed
//   gets a new epoch, larger than every epoch before it, whenever a voucher
//   with item lines in its old or its new revision moves to a new revision.
//   The store's stock valuation (stock_values.hpp) replays an item again
//   when its epoch is not the one it valued. An index on the epoch
//   (`stock_item_epochs_epoch`) gives the trigger the largest one at once.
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
// - `ledger_vouchers` (ledger_id, date, voucher_id, rev, status, type_id,
//   number, lines): a row per ledger and voucher whose current revision has
//   an entry line on the ledger, with that revision's number and status, the
//   voucher's type, its number as shown and its entry lines
//   ("ledger:paise,..."); whenever a voucher moves to a new revision, the
//   rows of the old one are replaced by those of the new. A Ledger Account
//   reads the vouchers of its period from it without reading the journal. A
//   row of a build that kept only the first five columns has the others
//   empty; they are filled when the file is opened.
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
// - `stock_value_items` (item_id, epoch, books_from, data, days) and
//   `stock_value_days` (item_id, date, epoch, value): the closing stock
//   values of each item as the store's stock valuation (stock_values.hpp)
//   replayed them, so that a statement after opening does not replay every
//   move of every item again. Per item the epoch of `stock_item_epochs` it
//   was valued at, the books-from date and the item's stored definition
//   (`stock_items.data`) it was valued with and how many day rows it has; per
//   item and day with moves the value of all its stock at the end of that day
//   (the opening stock's row dated '', before every day), stamped with the
//   same epoch. Not kept by triggers: the store writes an item's rows when it
//   values the item, and they count only while the item's epoch, the
//   books-from date and the definition are those they were written with and
//   every day row is there with that epoch; so rows written before any
//   writer, also a build that does not know them, changed the item's moves or
//   its definition are valued again.
//
// - `gstr1_parts`: the GSTR-1 report's rows of each month (or part of one)
//   with the stamp of the masters they were built from, taken away by a
//   trigger when a sale or credit note dated in them moves, and
//   `gstr1_masters`, the count of changes to those masters that the stamp
//   is made of, raised by triggers on the masters (gstr1_parts.hpp).
// - `voucher_rows`: a row per voucher with what the Day Book and the voucher
//   register show of its current revision (voucher_rows.hpp), so that the
//   lists of a period do not read the voucher bodies.
//
// - `note_numbers` (voucher_id, rev, base, number, party_id, status) and
//   `tracked_lines` (voucher_id, rev, line, number, party_id): a row per revision of a
//   Delivery or Receipt Note that is not cancelled, with its kind, number,
//   party and status, and a row per tracked item line of a Posted revision,
//   with the note number it carries and the party the invoice names, both
//   written by triggers when the
//   revision is sealed (revisions never change, so neither do their rows).
//   Joined with the vouchers' current revisions they are the notes and the
//   tracked lines as they stand, found by note number (and a party's notes by
//   party) through their indexes; the checks that keep invoice lines on
//   their notes read them (posting/notes.cpp).
//
// - `voucher_revisions_date`: an index of the revisions by date, through
//   which the lists of a period read the current revisions of its days (an
//   index, kept by SQLite itself and checked with the file's integrity).
//
// - `voucher_revisions_stock`: an index of the revisions with whether each
//   moves stock and its date, from which the stock moves take them without
//   reading the revisions' rows (an index, as the one above).
//
// `verify` compares the derived tables with what they are derived from
// (derived_mismatches; the stock values through stock_value_mismatches of
// stock_values.hpp, the GSTR-1 parts through gstr1_part_mismatches of
// gstr1_parts.hpp) and `rebuild_balances` fills them again.
//
//   QV_CHECK(ensure_derived(conn, progress));  // at opening, after the migration
//   QV_TRY(epochs, stock_item_epochs(c));     // inside a transaction

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/expected.hpp"
#include "core/ids.hpp"
#include "core/voucher.hpp"
#include "engine/balances.hpp"
#include "storage/derived/journal_rows.hpp"
#include "storage/sql/errors.hpp"
#include "storage/sql/query.hpp"

namespace storage {

// How far the conversion of a file's derived objects has come: told on the
// converting thread with a share from 0 (the write transaction has begun)
// to 100 (committed), never falling, each share at most once. It answers
// whether the conversion is to go on: false before 100 stops it, failing
// with `Storage` kConversionStopped, the file left as it was.
using ConversionProgress = std::function<bool(int percent)>;
inline constexpr std::string_view kConversionStopped =
    "the company file was left as it was: bringing it up to date was stopped";

// Brings the file's derived objects to this build's form (a conversion):
// creates the derived tables and triggers that the file lacks and makes
// again each derived trigger whose text differs from this build's (another
// build's), and fills again the rows of each table made now or kept by a
// trigger that was missing or made again, in one write transaction begun
// IMMEDIATE (begin_write: it waits for another program's write, `Storage`
// "the company file is busy (another program is writing it); try again"
// past the busy time-out). Writes nothing, and needs no write lock, in a
// file that has them all as this build makes them. Any failure (also an
// interruption of the connection) rolls everything back: the file stays as
// it was.
BooksResult<void> ensure_derived(Conn& c, const ConversionProgress& progress = {});

// Whether the file has every derived object as this build makes it, so that
// ensure_derived has nothing to do; reads only, outside a transaction.
BooksResult<bool> derived_current(Conn& c);

// What ensure_derived does, inside the caller's transaction (the rebuild of
// the balances re-creates what is missing; a store brings back its triggers
// when another build rewrote them while it had the file open).
BooksResult<void> create_derived(Conn& c, const ConversionProgress& progress = {});

// Empty the monthly sums, the bill totals or the vouchers on each ledger and
// fill them again from the daily balances, the bill allocations or the entry
// lines, inside the caller's transaction.
BooksResult<void> refill_monthly(Conn& c);
BooksResult<void> refill_bill_totals(Conn& c);
BooksResult<void> refill_ledger_vouchers(Conn& c);
// The same for the notes by number and the tracked lines, from the revisions.
BooksResult<void> refill_note_links(Conn& c);
// Whether the file has those two tables with their indexes and triggers.
BooksResult<bool> note_links_kept(Conn& c);
// What a batch of new vouchers gives the derived tables, gathered from the
// vouchers themselves as the batch posts them (derive_new_vouchers).
struct NewVoucherRows {
  std::vector<ListedRow> listed;  // a row of voucher_rows per voucher, in id order
  // Each voucher's entry lines as the vouchers on each ledger keep them
  // ("ledger:paise" joined by commas), in the order of `listed`.
  std::vector<std::string> lines;
  // Each entry line: its ledger, its voucher's date (days since 1970) and
  // its voucher's place in `listed`.
  struct OnLedger {
    int64_t ledger = 0, day = 0;
    std::size_t place = 0;
    auto operator<=>(const OnLedger&) const = default;
  };
  std::vector<OnLedger> on_ledgers;
  // Each voucher with item lines, in id order, and the items of its lines.
  std::vector<std::pair<int64_t, std::vector<int64_t>>> moved;
};
// Adds a voucher of the batch (after those before it) to `rows`.
BooksResult<void> note_new_voucher(NewVoucherRows& rows, const core::voucher::Voucher& v);
// Writes what the triggers on `current_rev` write, for a batch of new
// vouchers (ids `first` to `last`, every one at its first revision) that was
// written without moving `current_rev` (post_vouchers): their rows of the
// vouchers on each ledger and of `voucher_rows`, their bills grouped again,
// a new epoch for their items and a change log number for each with item
// lines, and the GSTR-1 parts their sales and credit notes fall in taken
// away. Inside the caller's transaction, after the batch's last voucher.
// The rows of the vouchers on each ledger and of `voucher_rows`, the epochs
// and the change log numbers come from `rows`; the bill totals and the
// GSTR-1 parts are read from the tables.
BooksResult<void> derive_new_vouchers(Conn& c, core::VoucherId first, core::VoucherId last, const NewVoucherRows& rows);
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

// The closing value of an item's stock at the end of a day with moves (none:
// the opening stock, before every day).
struct StockValueDay {
  std::optional<core::Date> date;
  int64_t value = 0;
  friend bool operator==(const StockValueDay&, const StockValueDay&) = default;
};

// Whether the file has the index of the revisions' stock columns.
BooksResult<bool> revision_stock_kept(Conn& c);

// The basis the kept stock values are stamped with beside their epochs, as
// `books_from`: the books-from date and the form of the valuation (a change
// to how moves are valued makes the values kept before stale).
std::string stock_values_basis(core::Date books_from);

// Whether the file has the two tables of the kept stock values.
BooksResult<bool> stock_values_kept(Conn& c);

// The kept day values, in date order (the opening stock first), of every
// item whose rows are current, or of `item` only: written at the item's epoch
// in `epochs` (0 when absent) with `books_from` and the item's stored
// definition as it is now, every day row there with that epoch. An item whose
// rows are not current is absent (all are when the file lacks the tables); a
// stored date that does not read counts as not current.
BooksResult<std::unordered_map<core::StockItemId, std::vector<StockValueDay>>> current_stock_values(
    Conn& c, const std::unordered_map<core::StockItemId, int64_t>& epochs, core::Date books_from,
    std::optional<core::StockItemId> item);

// Replaces the kept values of `item` with `days` (in date order), valued at
// `epoch` with `books_from` and the item's stored definition as it is now.
BooksResult<void> keep_stock_values(Conn& c, core::StockItemId item, int64_t epoch, core::Date books_from,
                                    std::span<const StockValueDay> days);

// The kept stock values of every item as stored, current or not: per item
// its epoch, books-from text and whether its stored definition is the item's
// as it is now, and its day rows (date text, epoch, value) in date order.
struct StoredStockValues {
  struct Day {
    std::string date;
    int64_t epoch = 0;
    int64_t value = 0;
  };
  int64_t epoch = 0;
  std::string books_from;
  bool same_definition = false;
  int64_t days = 0;
  std::vector<Day> rows;
};
BooksResult<std::unordered_map<core::StockItemId, StoredStockValues>> stored_stock_values(Conn& c);

// Empties the kept stock values (inside the caller's transaction).
BooksResult<void> clear_stock_values(Conn& c);

// The derived rows that differ from what they are derived from, as ledger-day
// mismatches: a month of `ledger_monthly` against the sums of its daily rows
// (dated the first of the month), and a bill of `bill_totals` against its
// allocations (dated its first allocation, its pending amount as a debit when
// positive, else a credit; a missing row reads as zero), a ledger-day of
// `ledger_vouchers` whose rows differ from those of the current revisions
// (how many rows it holds and should hold, as debits), and a voucher whose
// rows of `note_numbers` or `tracked_lines` differ from those its revisions
// give (ledger 0, dated its first revision, how many rows differ on each side
// as debits). Unordered.
BooksResult<std::vector<engine::balances::Mismatch>> derived_mismatches(Conn& c);

// The epoch of every stock item whose moves ever changed; an item absent from
// the map has never changed (epoch 0). None when the file lacks the table or
// its trigger (dropped since the file was opened): epochs are then not kept,
// and nothing may be trusted to them.
BooksResult<std::optional<std::unordered_map<core::StockItemId, int64_t>>> stock_item_epochs(Conn& c);

}  // namespace storage
