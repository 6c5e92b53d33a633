#pragma once
// The company file's derived objects beyond the schema of the four migration
// steps: kept for speed, created when a file is opened (when missing), and
// never counted in the file's user_version, so a file that has them still
// opens in a build that does not know them, and a file made before them gets
// them at its next opening.
//
// They are kept in step by triggers of the file itself, so every writer keeps
// them, also a build that does not know them:
//
// - `stock_item_epochs` (item_id, epoch): each stock item whose moves changed
//   gets a new epoch, larger than every epoch before it, whenever a voucher
//   with item lines in its old or its new revision moves to a new revision.
//   The store's stock valuation (stock_values.hpp) replays an item again
//   when its epoch is not the one it valued.
//
//   QV_CHECK(ensure_derived(conn));            // at opening, after the migration
//   QV_TRY(epochs, stock_item_epochs(c));     // inside a transaction

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "core/ids.hpp"
#include "storage/errors.hpp"
#include "storage/query.hpp"

namespace storage {

// Creates the derived tables and triggers that the file lacks, in one
// transaction; changes nothing in a file that has them all.
BooksResult<void> ensure_derived(Conn& c);

// The same inside the caller's transaction (the rebuild of the balances
// re-creates what is missing).
BooksResult<void> create_derived(Conn& c);

// The epoch of every stock item whose moves ever changed; an item absent from
// the map has never changed (epoch 0). None when the file lacks the table or
// its trigger (dropped since the file was opened): epochs are then not kept,
// and nothing may be trusted to them.
BooksResult<std::optional<std::unordered_map<core::StockItemId, int64_t>>> stock_item_epochs(Conn& c);

}  // namespace storage
