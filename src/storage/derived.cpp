#include "storage/derived.hpp"

#include <string_view>

namespace storage {

namespace {

// The new epoch is one more than the largest epoch of any item, so it differs
// from every epoch that an item ever had.
constexpr std::string_view kDerived = R"sql(
CREATE TABLE IF NOT EXISTS stock_item_epochs (
  item_id INTEGER PRIMARY KEY,
  epoch INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS stock_item_epochs_advance AFTER UPDATE OF current_rev ON vouchers
BEGIN
  INSERT OR REPLACE INTO stock_item_epochs (item_id, epoch)
    SELECT DISTINCT l.item_id, (SELECT COALESCE(MAX(epoch), 0) + 1 FROM stock_item_epochs)
    FROM inventory_lines l WHERE l.voucher_id = NEW.id AND l.rev IN (OLD.current_rev, NEW.current_rev);
END;
)sql";

}  // namespace

BooksResult<void> create_derived(Conn& c) {
  QV_TRY(had_trigger, query_int(c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name = "
                                   "'stock_item_epochs_advance'"));
  QV_CHECK(db(c.exec(kDerived)));
  // Moves may have changed while the trigger was missing: every item gets a
  // new epoch, so no valuation made before is trusted again.
  if (had_trigger == 0)
    QV_CHECK(exec(c,
                  "INSERT OR REPLACE INTO stock_item_epochs (item_id, epoch)\n"
                  "  SELECT id, (SELECT COALESCE(MAX(epoch), 0) + 1 FROM stock_item_epochs) FROM stock_items"));
  return {};
}

BooksResult<void> ensure_derived(Conn& c) {
  QV_CHECK(db(c.exec("BEGIN DEFERRED")));
  auto r = create_derived(c);
  if (r) r = db(c.exec("COMMIT"));
  if (!r && !c.autocommit()) (void)c.exec("ROLLBACK");
  return r;
}

BooksResult<std::optional<std::unordered_map<core::StockItemId, int64_t>>> stock_item_epochs(Conn& c) {
  using Epochs = std::unordered_map<core::StockItemId, int64_t>;
  QV_TRY(kept, query_int(c,
                         "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name = 'stock_item_epochs') "
                         "OR (type = 'trigger' AND name = 'stock_item_epochs_advance' AND tbl_name = 'vouchers')"));
  if (kept != 2) return std::optional<Epochs>{};
  struct Row {
    core::StockItemId item;
    int64_t epoch;
  };
  QV_TRY(rows, query_all<Row>(c, "SELECT item_id, epoch FROM stock_item_epochs", [](const sql::Stmt& s) -> BooksResult<Row> {
    return Row{core::StockItemId{s.int64(0)}, s.int64(1)};
  }));
  Epochs out;
  out.reserve(rows.size());
  for (const Row& r : rows) out.emplace(r.item, r.epoch);
  return std::optional<Epochs>{std::move(out)};
}

}  // namespace storage
