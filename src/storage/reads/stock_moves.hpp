#pragma once
// The stock moves of the company: every stock item's opening stock and the
// item lines of current, posted revisions that move stock, per item in the
// order the stock statements replay them (date, then voucher id, then line;
// opening stock first on its date). The stock reports, `stock_on_hand`, the
// stock values of the accounting statements and the data check read stock
// only through this loader.
//
//   // inside a transaction:
//   QV_TRY(moves, stock_moves(c, company.books_from, std::nullopt));   // every item
//   QV_TRY(one, stock_moves(c, company.books_from, item_id));          // that item only
//
// It runs on a connection the caller holds, inside the caller's transaction,
// and only reads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/date.hpp"
#include "core/expected.hpp"
#include "core/ids.hpp"
#include "core/inventory.hpp"
#include "engine/stock.hpp"
#include "storage/sql/errors.hpp"
#include "storage/sql/query.hpp"
#include "storage/sql/readers.hpp"

namespace storage {

// The moves of every stock item, or of `item` only. Every item considered
// has a list (empty without opening stock or item lines); its opening stock
// lines come first as moves without a voucher dated `books_from`. Item lines
// are read only from current revisions that move stock (`in_stock`) and whose
// movement is not "None".
//
// `Storage` with the database's text for a driver failure, and "corrupt row:
// {}" naming the row for an item that does not decode or a stored row that
// breaks its own rules: "stock_items id {id}: opening: {reason}" for an
// opening quantity or value that does not convert, "inventory_lines voucher
// {id} line {n}: {reason}" for a date that does not read or a quantity that
// is not positive.
BooksResult<engine::stock::MovesByItem> stock_moves(Conn& c, core::Date books_from,
                                                    std::optional<core::StockItemId> item);

// The readers that the moves of every item may be read beside, and when:
// in a file of `many` vouchers or more, on a machine that gives the process
// `processors` processors or more.
inline constexpr std::size_t kManyVouchers = 16384;
struct MoveReaders {
  OpenReader open;
  std::size_t many = kManyVouchers;
  std::size_t processors = kReaderProcessors;
};

// The moves of `stock_moves`, taking the stock items already read (every
// item, in any order): for callers that need the item list themselves. The
// moves of every item, when `readers` are opened, are read on the caller's
// connection and up to three readers beside it, each reading the lines of a
// few slices of the vouchers' ids on a thread of its own: the same moves in
// the same order, and the same error for a line that does not read, as the
// one pass over every line on the caller's connection that reads them
// otherwise.
BooksResult<engine::stock::MovesByItem> stock_moves_of(Conn& c, std::span<const core::inventory::StockItem> items,
                                                       core::Date books_from, std::optional<core::StockItemId> item,
                                                       const MoveReaders& readers = {});

// The replay order of one item's moves: by date, then voucher (opening stock,
// without one, first), then line.
bool replay_order(const engine::stock::Move& a, const engine::stock::Move& b);

// The moves of `item` from the current revisions of the vouchers that the
// stock change log (derived.hpp) lists after number `seq`, in replay order;
// the file must have the log. The errors are those of `stock_moves_of`.
BooksResult<std::vector<engine::stock::Move>> moves_changed_after(Conn& c, core::StockItemId item, int64_t seq);

}  // namespace storage
