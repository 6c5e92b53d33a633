#pragma once
// The stock values of the accounting statements (book opening, stock at the
// start and at the end of a period) without replaying every item's history on
// every report. A `StockValues` keeps, per stock item, the closing value after
// each of its moves as the engine's replay gave it; a report then only finds
// the two moves that bound its period. The figures are those of
// `engine::stock::statement_values` over the same moves, by construction: the
// same replay and the same search.
//
//   QV_TRY(values, store_stock.statement_values(c, items, company.books_from, from, to));
//
// When an item's valuation is stale it is replayed again: a change to the
// moves of the item (the trigger of derived.hpp gives the item a new epoch in
// the same transaction as the new revision, whoever writes the file, also a
// build that does not know this cache), a change to the item's definition
// (costing, opening stock) or to the books-from date. After a change to its
// moves only, the item's kept moves are mended with the moves of the vouchers
// that the stock change log (derived.hpp) lists since they were read, when
// the log is the one they were read with; otherwise all its moves are read
// again. It lives in the store under the connection mutex and is used only
// inside a transaction.
//
// Its closing values are kept in the file too (derived.hpp: the kept stock
// values), so that the first statement after the file is opened does not
// replay every move of every item: an item that is not valued in memory is
// taken from its rows when they are current (its epoch, the books-from date
// and its definition those they were written with), and an item valued by a
// replay has its rows written again in the same transaction unless they are
// current. The rows of many items are read in one pass over the table. A
// statement's figures are those of the replay either way.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "core/date.hpp"
#include "core/expected.hpp"
#include "core/ids.hpp"
#include "core/inventory.hpp"
#include "engine/balances.hpp"
#include "engine/stock.hpp"
#include "storage/derived/derived.hpp"
#include "storage/reads/stock_moves.hpp"
#include "storage/sql/errors.hpp"
#include "storage/sql/query.hpp"

namespace storage {

class StockValues {
 public:
  // The three statement figures over `items` (every stock item) for the
  // period [from, to]; the errors are those of `stock_moves_of`. Here and
  // below, the moves of every item, when they are read, are read beside
  // `readers` as `stock_moves_of` reads them.
  BooksResult<engine::stock::StatementValues> statement_values(Conn& c,
                                                               std::span<const core::inventory::StockItem> items,
                                                               core::Date books_from, core::Date from, core::Date to,
                                                               const MoveReaders& readers = {});

  // The moves of every stock item in `items` (every stock item), or of
  // `item` only, as `stock_moves_of` reads them, from the kept moves (made
  // current first); the errors are those of `stock_moves_of`.
  BooksResult<engine::stock::MovesByItem> moves(Conn& c, std::span<const core::inventory::StockItem> items,
                                                core::Date books_from, std::optional<core::StockItemId> item,
                                                const MoveReaders& readers = {});

  // The moves of `item` alone, as `moves` gives them, made current without
  // reading or valuing any other item.
  BooksResult<std::vector<engine::stock::Move>> moves_of(Conn& c, const core::inventory::StockItem& item,
                                                         core::Date books_from);

  // The same for every item, the kept lists lent rather than copied: they
  // are moved into the result and come back with `give_back`. Until they do,
  // the valuation is not used: the next call forgets it and values again.
  BooksResult<engine::stock::MovesByItem> lend_moves(Conn& c, std::span<const core::inventory::StockItem> items,
                                                     core::Date books_from, const MoveReaders& readers = {});
  void give_back(engine::stock::MovesByItem&& moves);

  // Forgets every valuation in memory (the next report values again).
  void clear() {
    items_.clear();
    lent_ = false;
  }

  // Values every item in `items` afresh from its moves and writes its rows in
  // the file again (emptied first): the rebuild of the balances.
  BooksResult<void> refill(Conn& c, std::span<const core::inventory::StockItem> items, core::Date books_from);

 private:
  // Makes the kept valuation of every item in `items` current, with its
  // moves when `with_moves`; false (and nothing kept) when the file does not
  // keep the items' epochs. `every_item`: `items` is every stock item, and
  // the valuations of items not among them are dropped.
  BooksResult<bool> refresh(Conn& c, std::span<const core::inventory::StockItem> items, core::Date books_from,
                            bool with_moves, const MoveReaders& readers, bool every_item = true);

  struct Valued {
    int64_t epoch = 0;
    core::Date books_from;
    core::inventory::StockItemInput input;
    std::optional<StockLog> log;             // the change log when the moves were read; none: not kept
    bool moves_read = true;                  // false: taken from the file's rows, `days` only
    std::vector<engine::stock::Move> moves;  // the item's moves in replay order
    std::vector<int64_t> closing;            // the closing value after each of them
    std::vector<StockValueDay> days;         // when not moves_read: the kept closing value of each day
  };

  std::map<core::StockItemId, Valued> items_;
  bool lent_ = false;  // the kept moves are out with a report
};

// The kept stock values of the file (derived.hpp) that differ from a replay
// of their item's moves, for the items whose rows are current (rows of an
// item valued at an earlier epoch or with another definition are not wrong,
// only stale, and are valued again at their next use): a day whose row holds
// another value, is missing or is extra, or whose row has another epoch, as a
// ledger-day mismatch of ledger 0 (no ledger) dated that day (the opening
// stock's row: the books-from date), the stored value as `materialized` and
// the replay's as `recomputed` (each a debit when positive, else a credit;
// a missing row reads as zero).
BooksResult<std::vector<engine::balances::Mismatch>> stock_value_mismatches(Conn& c);

}  // namespace storage
