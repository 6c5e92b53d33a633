// The inventory masters: units of measure, the trees of stock groups, stock
// categories and godowns, and stock items with their opening stock. Units and
// tree nodes are only listed and created; stock items are also altered, and
// once an item has appeared on an item line its unit is fixed.

#include "core/expected.hpp"
#include "core/text.hpp"
#include "storage/masters/audit_log.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/reads/kept_masters.hpp"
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
  // An error from get_unit is returned as it stands, so the compound test below runs on a unit
  // that was found.
  QV_TRY(unit, get_unit(c, id));
  // Refusing compound units here keeps the nesting one level deep: both parts of a compound unit
  // are simple, so no chain or cycle of units can be built through create_unit.
  if (unit.compound) return std::unexpected(BooksError::conflict("a compound unit is built from simple units"));
  return {};
}

}  // namespace

// ---- units -----------------------------------------------------------------------

BooksResult<std::vector<Store::Unit>> Store::units() {
  // The kept list while the file is unchanged (kept_masters.hpp).
  return transaction([&](Conn& c) -> BooksResult<std::vector<Unit>> {
    // An error from either step is returned unchanged. The caller gets its own copy of the vector
    // through *list, so changing the result leaves the kept list as it was.
    QV_TRY(masters, kept_masters(c));
    QV_TRY(list, masters->units(c));
    return *list;
  });
}

// Creates a unit in a fixed order: validation, the symbol clash, the parts of a compound unit, the
// insert, then the audit row.
BooksResult<UnitId> Store::create_unit(const UnitInput& input, std::string_view by) {
  // Validation needs no connection, so bad input is turned away before a transaction is opened.
  if (auto v = input.validate(); !v) return std::unexpected(BooksError(v.error()));
  return transaction([&](Conn& c) -> BooksResult<UnitId> {
    // The clash check and the symbol column both use the trimmed form, so " kg " is looked up and
    // stored as "kg". The view points into the caller's input, which outlives this transaction.
    const std::string_view symbol = core::text::trim(input.symbol);
    QV_TRY(taken, query_int(c, "SELECT EXISTS (SELECT 1 FROM units WHERE symbol = ?1)", symbol));
    if (taken) return std::unexpected(BooksError::conflict("unit " + core::text::quoted(symbol) + " already exists"));
    // Both parts are checked before the insert, so a missing or compound part is reported with
    // nothing written yet.
    if (input.compound) {
      QV_CHECK(simple_unit(c, input.compound->first));
      QV_CHECK(simple_unit(c, input.compound->second));
    }
    const std::string data = json(input);
    QV_CHECK(exec(c, "INSERT INTO units (symbol, data) VALUES (?1, ?2)", symbol, data));
    // Read straight after the insert, because a later insert on the same connection would replace
    // this value.
    const UnitId id{c.last_insert_rowid()};
    // The audit entry belongs to the same transaction as the insert, and its error is returned, so
    // success isn't reported without it. A new unit has no earlier state, hence nullopt.
    QV_CHECK(audit(c, by, "unit", id.value(), "create", std::nullopt, data));
    return id;
  });
}

// ---- the three trees ---------------------------------------------------------------

BooksResult<std::vector<Store::Node<core::StockGroupId>>> Store::stock_groups() {
  // The three trees share load_tree and create_node. The id type and the Table value are chosen
  // separately, so they must name the same tree wherever a pair is written.
  return transaction([](Conn& c) { return load_tree<core::StockGroupId>(c, Table::StockGroups); });
}

BooksResult<core::StockGroupId> Store::create_stock_group(const TreeInput<core::StockGroupId>& input,
                                                          std::string_view by) {
  // create_node gets the raw input and the user's name; this method adds just the transaction
  // around it.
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
  // Trimming happens once, on a copy, so the checks, the name column, the JSON and the audit row
  // all see the same name: " Bolt " becomes "Bolt" in each.
  in.name = std::string(core::text::trim(input.name));
  return transaction([&](Conn& c) -> BooksResult<StockItemId> {
    // nullopt says there is no item yet; alter_stock_item passes the item's own id in this place.
    QV_CHECK(check_item(c, in, std::nullopt));
    const std::string data = json(in);
    // Name, group and unit have columns of their own beside the JSON. All are written from the
    // same copy, and a change to one form has to reach the other, here and in the UPDATE of
    // alter_stock_item.
    QV_CHECK(exec(c, "INSERT INTO stock_items (name, group_id, unit_id, data) VALUES (?1, ?2, ?3, ?4)", in.name,
                  in.group, in.unit, data));
    const StockItemId id{c.last_insert_rowid()};
    QV_CHECK(audit(c, by, "stock_item", id.value(), "create", std::nullopt, data));
    return id;
  });
}

BooksResult<void> Store::alter_stock_item(StockItemId id, const StockItemInput& input, std::string_view by) {
  // The lease is checked before the transaction and before the input is examined, so a user
  // blocked by another's lease hears of that first, even when the input is also bad.
  QV_CHECK(check_lock(Lock::StockItem{id}, by));
  StockItemInput in = input;
  in.name = std::string(core::text::trim(input.name));
  return transaction([&](Conn& c) -> BooksResult<void> {
    // Read before the UPDATE, as this earlier state serves twice: for the unit comparison and as
    // the "before" of the audit row.
    QV_TRY(before, get_item(c, id));
    QV_CHECK(check_item(c, in, id));
    // The query filters on the item alone, so a line counts whatever the state of its voucher.
    QV_TRY(moved, query_int(c, "SELECT EXISTS (SELECT 1 FROM inventory_lines WHERE item_id = ?1)", id));
    // Just a change of unit is refused. An item in unit 1 with one line may still get a new name
    // or group if the input repeats unit 1; unit 2 gives the conflict.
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
