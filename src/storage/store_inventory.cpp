// The inventory masters: units of measure, the trees of stock groups, stock
// categories and godowns, and stock items with their opening stock. Units and
// tree nodes are only listed and created; stock items are also altered, and
// once an item has appeared on an item line its unit is fixed.

#include "core/expected.hpp"
#include "core/text.hpp"
#include "core/voucher_compact.hpp"
#include "storage/masters/audit_log.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/reads/kept_masters.hpp"
#include "storage/sql/decode_slices.hpp"
#include "storage/store.hpp"

namespace storage {

using core::StockItemId;
using core::UnitId;
using core::inventory::StockItem;
using core::inventory::StockItemInput;
using core::inventory::Unit;
using core::inventory::UnitInput;

namespace {

// A unit that a compound unit is built from: it must exist and be simple.
BooksResult<void> simple_unit(Conn& c, UnitId id) {
  QV_TRY(unit, get_unit(c, id));
  if (unit.compound) return std::unexpected(BooksError::conflict("a compound unit is built from simple units"));
  return {};
}

}  // namespace

// ---- store-internal readers ----------------------------------------------------

BooksResult<std::vector<Unit>> load_units(Conn& c) {
  return query_all<Unit>(c, "SELECT id, data FROM units ORDER BY symbol", [](const sql::Stmt& s) -> BooksResult<Unit> {
    const int64_t id = s.int64(0);
    QV_TRY(input, decode_in<UnitInput>("units", id, s.text(1)));
    return Unit{UnitId{id}, std::move(input)};
  });
}

BooksResult<UnitInput> get_unit(Conn& c, UnitId id) {
  QV_TRY(data, query_one<std::string>(c, "SELECT data FROM units WHERE id = ?1", read_text, id));
  if (!data) return std::unexpected(BooksError::not_found("unit", id));
  return decode_in<UnitInput>("units", id.value(), *data);
}

namespace detail {

BooksResult<std::vector<RawNode>> load_raw_tree(Conn& c, Table tree) {
  return query_all<RawNode>(c, "SELECT id, name, parent_id FROM " + std::string(table_name(tree)) + " ORDER BY id",
                            [](const sql::Stmt& s) -> BooksResult<RawNode> {
                              return RawNode{s.int64(0), s.text(1), s.int64_or_null(2)};
                            });
}

BooksResult<int64_t> create_raw_node(Conn& c, Table tree, std::string_view name, std::optional<int64_t> parent,
                                     std::string_view by) {
  if (tree != Table::StockGroups && tree != Table::StockCategories && tree != Table::Godowns)
    return std::unexpected(BooksError::storage(std::string(table_name(tree)) + " is not a tree of the inventory"));
  const std::string table(table_name(tree));
  const std::string_view trimmed = core::text::trim(name);
  if (trimmed.empty()) return std::unexpected(BooksError(core::ValidationError::required("name")));
  QV_TRY(taken, query_int(c, "SELECT EXISTS (SELECT 1 FROM " + table + " WHERE name = ?1)", trimmed));
  if (taken) return std::unexpected(already_exists(trimmed));
  if (parent) {
    QV_TRY(found, exists(c, tree, *parent));
    // The kind is the table's name: a text of the fixed table list, which lives as long as the process.
    if (!found) return std::unexpected(BooksError::not_found(table_name(tree), *parent));
  }
  QV_CHECK(exec(c, "INSERT INTO " + table + " (name, parent_id) VALUES (?1, ?2)", trimmed, parent));
  const int64_t id = c.last_insert_rowid();
  QV_CHECK(audit(c, by, table, id, "create", std::nullopt, json(trimmed)));
  return id;
}

}  // namespace detail

BooksResult<std::vector<StockItem>> load_items(Conn& c) {
  QV_TRY(rows, stored_rows(c, "SELECT id, data FROM stock_items ORDER BY name"));
  return decode_slices<StockItem>(
      rows.size(),
      [&](std::size_t i) -> BooksResult<StockItem> {
        // The compact text the store writes is read without the JSON layer.
        if (auto fast = core::voucher::read_compact_item(rows[i].data))
          return StockItem{StockItemId{rows[i].id}, std::move(*fast)};
        QV_TRY(input, decode_in<StockItemInput>("stock_items", rows[i].id, rows[i].data));
        return StockItem{StockItemId{rows[i].id}, std::move(input)};
      },
      512);
}

BooksResult<StockItemInput> get_item(Conn& c, StockItemId id) {
  QV_TRY(data, query_one<std::string>(c, "SELECT data FROM stock_items WHERE id = ?1", read_text, id));
  if (!data) return std::unexpected(BooksError::not_found("stock item", id));
  return decode_in<StockItemInput>("stock_items", id.value(), *data);
}

BooksResult<UnitInput> check_item(Conn& c, const StockItemInput& input, std::optional<StockItemId> self) {
  QV_TRY(unit, get_unit(c, input.unit));
  if (auto v = input.validate(unit.decimals); !v) return std::unexpected(BooksError(v.error()));
  const std::string_view name = core::text::trim(input.name);
  QV_TRY(taken, query_int(c, "SELECT EXISTS (SELECT 1 FROM stock_items WHERE name = ?1 AND id IS NOT ?2)", name, self));
  if (taken) return std::unexpected(already_exists(name));
  if (input.group) {
    QV_TRY(found, exists(c, Table::StockGroups, *input.group));
    if (!found) return std::unexpected(BooksError::not_found("stock group", *input.group));
  }
  if (input.category) {
    QV_TRY(found, exists(c, Table::StockCategories, *input.category));
    if (!found) return std::unexpected(BooksError::not_found("stock category", *input.category));
  }
  for (const auto& line : input.opening) {
    QV_TRY(found, exists(c, Table::Godowns, line.godown));
    if (!found) return std::unexpected(BooksError::not_found("godown", line.godown));
  }
  return unit;
}

// ---- units -----------------------------------------------------------------------

BooksResult<std::vector<Store::Unit>> Store::units() {
  // The kept list while the file is unchanged (kept_masters.hpp).
  return transaction([&](Conn& c) -> BooksResult<std::vector<Unit>> {
    QV_TRY(masters, kept_masters(c));
    QV_TRY(list, masters->units(c));
    return *list;
  });
}

BooksResult<UnitId> Store::create_unit(const UnitInput& input, std::string_view by) {
  if (auto v = input.validate(); !v) return std::unexpected(BooksError(v.error()));
  return transaction([&](Conn& c) -> BooksResult<UnitId> {
    const std::string_view symbol = core::text::trim(input.symbol);
    QV_TRY(taken, query_int(c, "SELECT EXISTS (SELECT 1 FROM units WHERE symbol = ?1)", symbol));
    if (taken) return std::unexpected(BooksError::conflict("unit " + core::text::quoted(symbol) + " already exists"));
    if (input.compound) {
      QV_CHECK(simple_unit(c, input.compound->first));
      QV_CHECK(simple_unit(c, input.compound->second));
    }
    const std::string data = json(input);
    QV_CHECK(exec(c, "INSERT INTO units (symbol, data) VALUES (?1, ?2)", symbol, data));
    const UnitId id{c.last_insert_rowid()};
    QV_CHECK(audit(c, by, "unit", id.value(), "create", std::nullopt, data));
    return id;
  });
}

// ---- the three trees ---------------------------------------------------------------

BooksResult<std::vector<Store::Node<core::StockGroupId>>> Store::stock_groups() {
  return transaction([](Conn& c) { return load_tree<core::StockGroupId>(c, Table::StockGroups); });
}

BooksResult<core::StockGroupId> Store::create_stock_group(const TreeInput<core::StockGroupId>& input,
                                                          std::string_view by) {
  return transaction([&](Conn& c) { return create_node(c, Table::StockGroups, input, by); });
}

BooksResult<std::vector<Store::Node<core::StockCategoryId>>> Store::stock_categories() {
  return transaction([](Conn& c) { return load_tree<core::StockCategoryId>(c, Table::StockCategories); });
}

BooksResult<core::StockCategoryId> Store::create_stock_category(const TreeInput<core::StockCategoryId>& input,
                                                                std::string_view by) {
  return transaction([&](Conn& c) { return create_node(c, Table::StockCategories, input, by); });
}

BooksResult<std::vector<Store::Node<core::GodownId>>> Store::godowns() {
  return transaction([](Conn& c) { return load_tree<core::GodownId>(c, Table::Godowns); });
}

BooksResult<core::GodownId> Store::create_godown(const TreeInput<core::GodownId>& input, std::string_view by) {
  return transaction([&](Conn& c) { return create_node(c, Table::Godowns, input, by); });
}

// ---- stock items -------------------------------------------------------------------

BooksResult<std::vector<Store::StockItem>> Store::stock_items() {
  // The kept list while the file is unchanged (kept_masters.hpp).
  return transaction([&](Conn& c) -> BooksResult<std::vector<StockItem>> {
    QV_TRY(masters, kept_masters(c));
    QV_TRY(list, masters->items(c));
    return *list;
  });
}

BooksResult<StockItemId> Store::create_stock_item(const StockItemInput& input, std::string_view by) {
  StockItemInput in = input;
  in.name = std::string(core::text::trim(input.name));
  return transaction([&](Conn& c) -> BooksResult<StockItemId> {
    QV_CHECK(check_item(c, in, std::nullopt));
    const std::string data = json(in);
    QV_CHECK(exec(c, "INSERT INTO stock_items (name, group_id, unit_id, data) VALUES (?1, ?2, ?3, ?4)", in.name,
                  in.group, in.unit, data));
    const StockItemId id{c.last_insert_rowid()};
    QV_CHECK(audit(c, by, "stock_item", id.value(), "create", std::nullopt, data));
    return id;
  });
}

BooksResult<void> Store::alter_stock_item(StockItemId id, const StockItemInput& input, std::string_view by) {
  QV_CHECK(check_lock(Lock::StockItem{id}, by));
  StockItemInput in = input;
  in.name = std::string(core::text::trim(input.name));
  return transaction([&](Conn& c) -> BooksResult<void> {
    QV_TRY(before, get_item(c, id));
    QV_CHECK(check_item(c, in, id));
    QV_TRY(moved, query_int(c, "SELECT EXISTS (SELECT 1 FROM inventory_lines WHERE item_id = ?1)", id));
    if (moved && in.unit != before.unit)
      return std::unexpected(BooksError::conflict("the unit can't change once the item has vouchers"));
    const std::string data = json(in);
    QV_CHECK(exec(c, "UPDATE stock_items SET name = ?1, group_id = ?2, unit_id = ?3, data = ?4 WHERE id = ?5", in.name,
                  in.group, in.unit, data, id));
    QV_CHECK(audit(c, by, "stock_item", id.value(), "alter", json(before), data));
    return {};
  });
}

}  // namespace storage
