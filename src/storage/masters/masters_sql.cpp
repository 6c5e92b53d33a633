/*
 * Reads master records from the database into core types and checks new definitions against what
 * is stored. Groups and voucher types are built from separate columns; the company, ledgers, units
 * and stock items are decoded from a JSON text in their row, and a text that does not decode
 * becomes an error naming table and id. The loaders of ledgers and stock items fetch their rows on
 * the connection first and decode them in slices afterwards. The check functions write nothing and
 * return the first failure, so a caller can run them before its own write in the same transaction.
 */
#include "storage/masters/masters_sql.hpp"

#include <algorithm>

#include "core/expected.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "core/voucher_compact.hpp"
#include "storage/masters/audit_log.hpp"
#include "storage/sql/decode_slices.hpp"

namespace storage {

using core::CostCentreId;
using core::GroupId;
using core::LedgerId;
using core::StockItemId;
using core::UnitId;
using core::cost::CostCentreInput;
using core::group::Group;
using core::group::Nature;
using core::inventory::StockItem;
using core::inventory::StockItemInput;
using core::inventory::Unit;
using core::inventory::UnitInput;
using core::ledger::Ledger;
using core::ledger::LedgerInput;
using core::voucher::BaseKind;
using core::voucher::Numbering;
using core::voucher::VoucherType;

namespace {

// Reads by position, in the order of kGroupColumns; a column added or moved there needs the same
// change here. A nature that names no variant stops the read with an error carrying the group's
// id.
BooksResult<Group> read_group(const sql::Stmt& s) {
  Group g;
  g.id = GroupId{s.int64(0)};
  g.name = s.text(1);
  if (auto p = s.int64_or_null(2)) g.parent = GroupId{*p};
  QV_TRY(nature, variant_in<Nature>("groups", g.id.value(), s.text(3)));
  g.nature = nature;
  g.affects_gross_profit = s.int64(4) != 0;
  g.subledger = s.int64(5) != 0;
  g.seeded = s.int64(6) != 0;
  return g;
}

// "SELECT {columns} FROM groups {where} ORDER BY id".
std::string group_query(std::string_view where) {
  // The clause is pasted into the SQL, so it should be fixed text with placeholders, such as
  // "WHERE id = ?1" in get_group, with the values bound separately.
  return "SELECT " + std::string(kGroupColumns) + " FROM groups " + std::string(where) + " ORDER BY id";
}

// A stored ledger definition; its opening must be whole paise, as every
// writer stores it.
BooksResult<LedgerInput> decode_ledger(int64_t id, std::string_view data) {
  // The compact text the store writes is read without the JSON layer; any
  // other form through it.
  std::optional<LedgerInput> fast = core::voucher::read_compact_ledger(data);
  // The quick reader gives nothing for a text it does not recognise; that is not yet an error,
  // because the JSON reader then decides whether the row is corrupt.
  QV_TRY(input, fast ? BooksResult<LedgerInput>(std::move(*fast)) : decode_in<LedgerInput>("ledgers", id, data));
  // The amount is converted just to see whether it fits; the result is dropped and the input keeps
  // its own form.
  if (auto p = core::money::to_paise(input.opening); !p)
    return std::unexpected(corrupt_in("ledgers", id, "opening: " + p.error().text()));
  return input;
}

// A centre's category and parent.
struct Placement {
  int64_t category = 0;
  std::optional<int64_t> parent;
};

// The ledgers of their stored rows, in the rows' order, decoded on a few
// threads when there are many.
BooksResult<std::vector<Ledger>> decoded_ledgers(const std::vector<StoredRow>& rows) {
  return decode_slices<Ledger>(
      rows.size(),
      [&](std::size_t i) -> BooksResult<Ledger> {
        // May run on several threads at once, so it touches its own row i and never the
        // connection.
        QV_TRY(input, decode_ledger(rows[i].id, rows[i].data));
        return Ledger{LedgerId{rows[i].id}, std::move(input)};
      },
      512);
}

}  // namespace

// ---- decoding checked rows ----------------------------------------------------

BooksResult<std::vector<StoredRow>> stored_rows(Conn& c, std::string_view sql) {
  // The texts are copied out of the statement, so the rows stay usable after the query has ended
  // and can be decoded elsewhere.
  return query_all<StoredRow>(c, sql, [](const sql::Stmt& s) -> BooksResult<StoredRow> {
    return StoredRow{s.int64(0), s.text(1)};
  });
}

BooksError corrupt_in(std::string_view table, int64_t id, std::string_view reason) {
  // Builds a reason such as "ledgers id 7: opening: ..." and leaves the leading "corrupt row: " to
  // corrupt_row.
  return corrupt_row(core::json::Error{std::string(table) + " id " + std::to_string(id) + ": " + std::string(reason)});
}

BooksError already_exists(std::string_view trimmed) {
  return BooksError::conflict(core::text::quoted(trimmed) + " already exists");
}

// ---- the company -------------------------------------------------------------

BooksResult<core::company::Company> company(Conn& c) {
  QV_TRY(data, query_one<std::string>(c, "SELECT data FROM company WHERE id = 1", read_text));
  if (!data) return std::unexpected(BooksError::storage("query returned no rows"));
  return decode_in<core::company::Company>("company", 1, *data);
}

// ---- groups and ledgers ------------------------------------------------------

BooksResult<std::vector<Group>> load_groups(Conn& c) { return query_all<Group>(c, group_query(""), read_group); }

BooksResult<Group> get_group(Conn& c, GroupId id) {
  QV_TRY(g, query_one<Group>(c, group_query("WHERE id = ?1"), read_group, id));
  if (!g) return std::unexpected(BooksError::not_found("group", id));
  return std::move(*g);
}

BooksResult<LedgerInput> get_ledger(Conn& c, LedgerId id) {
  QV_TRY(data, query_one<std::string>(c, "SELECT data FROM ledgers WHERE id = ?1", read_text, id));
  if (!data) return std::unexpected(BooksError::not_found("ledger", id));
  return decode_ledger(id.value(), *data);
}

BooksResult<std::vector<Ledger>> load_ledgers(Conn& c) {
  // The order comes from the query; decoding keeps it, so nothing is sorted afterwards.
  QV_TRY(rows, stored_rows(c, "SELECT id, data FROM ledgers ORDER BY name"));
  return decoded_ledgers(rows);
}

BooksResult<std::vector<Ledger>> load_ledgers_of(Conn& c, std::vector<LedgerId> ids) {
  // Ascending ids without repeats are needed by both ways of reading: they give the result its
  // order, hold each ledger to one row, and let the range walk move forward through ids just once.
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<StoredRow> rows;
  rows.reserve(ids.size());
  // A few are sought one by one; more are read along the table between the
  // first and the last, which reads each page once.
  constexpr std::size_t kSought = 64;
  // An empty list also goes this way and yields an empty result; the other branch calls front()
  // and back(), which need at least one id.
  if (ids.size() <= kSought) {
    for (const LedgerId id : ids) {
      QV_TRY(data, query_one<std::string>(c, "SELECT data FROM ledgers WHERE id = ?1", read_text, id));
      // An id without a row is skipped, not reported, so the result can be shorter than the
      // request.
      if (data) rows.push_back(StoredRow{id.value(), std::move(*data)});
    }
  } else {
    std::size_t next = 0;
    QV_CHECK(query_each(
        c, "SELECT id, data FROM ledgers WHERE id BETWEEN ?1 AND ?2 ORDER BY id",
        [&](const sql::Stmt& s) -> BooksResult<void> {
          // Rows and ids both ascend, so they are merged. With ids 3, 7, 9 and the row 5, next
          // moves past 3 and stops at 7, which does not match, so the row is passed over; the row
          // 7 then matches and is kept.
          const int64_t id = s.int64(0);
          while (next < ids.size() && ids[next].value() < id) ++next;
          // The text is copied for wanted rows alone; the others in the range cost just their id.
          if (next < ids.size() && ids[next].value() == id) rows.push_back(StoredRow{id, s.text(1)});
          return {};
        },
        ids.front(), ids.back()));
  }
  return decoded_ledgers(rows);
}

// Groups and ledgers share one name space, so both tables are asked. The exception needs table and
// id together: for ledger 7 the second query leaves out that ledger, while a group 7 with the same
// name still counts as taken.
BooksResult<bool> name_taken(Conn& c, std::string_view name, std::optional<NameOwner> except) {
  const std::string_view table = except ? table_name(except->table) : std::string_view{};
  const int64_t id = except ? except->id : 0;
  QV_TRY(taken, query_int(c,
                          "SELECT EXISTS (SELECT 1 FROM groups WHERE name = ?1 AND NOT (?2 = 'groups' AND id = ?3))\n"
                          "  OR EXISTS (SELECT 1 FROM ledgers WHERE name = ?1 AND NOT (?2 = 'ledgers' AND id = ?3))",
                          core::text::trim(name), table, id));
  return taken != 0;
}

// ---- voucher types -----------------------------------------------------------

BooksResult<std::vector<VoucherType>> load_types(Conn& c) {
  return query_all<VoucherType>(c, "SELECT id, name, base, numbering, seeded FROM voucher_types ORDER BY id",
                                [](const sql::Stmt& s) -> BooksResult<VoucherType> {
                                  VoucherType t;
                                  t.id = core::VoucherTypeId{s.int64(0)};
                                  t.name = s.text(1);
                                  // The base kind is stored as a bare variant name but the
                                  // numbering as a JSON text, hence two different decoders; either
                                  // failure names the row.
                                  QV_TRY(base, variant_in<BaseKind>("voucher_types", t.id.value(), s.text(2)));
                                  t.base = base;
                                  QV_TRY(numbering, decode_in<Numbering>("voucher_types", t.id.value(), s.text(3)));
                                  t.numbering = std::move(numbering);
                                  t.seeded = s.int64(4) != 0;
                                  return t;
                                });
}

// ---- units and the inventory trees -------------------------------------------

BooksResult<std::vector<Unit>> load_units(Conn& c) {
  // The list follows the symbol column, not the id, and one unit that does not decode fails the
  // whole load.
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
  // A table name cannot be a bound parameter, so it is joined into the statement from the name
  // that table_name gives.
  return query_all<RawNode>(c, "SELECT id, name, parent_id FROM " + std::string(table_name(tree)) + " ORDER BY id",
                            [](const sql::Stmt& s) -> BooksResult<RawNode> {
                              return RawNode{s.int64(0), s.text(1), s.int64_or_null(2)};
                            });
}

// Checks first and writes last: tree kind, name, duplicate, parent, then the node and its audit
// row. It opens no transaction itself, so a failure after the insert is undone by the caller's
// rollback.
BooksResult<int64_t> create_raw_node(Conn& c, Table tree, std::string_view name, std::optional<int64_t> parent,
                                     std::string_view by) {
  // Rejects other tables before any statement is built, because the statements below rely on the
  // columns name and parent_id.
  if (tree != Table::StockGroups && tree != Table::StockCategories && tree != Table::Godowns)
    return std::unexpected(BooksError::storage(std::string(table_name(tree)) + " is not a tree of the inventory"));
  const std::string table(table_name(tree));
  const std::string_view trimmed = core::text::trim(name);
  // Tested after trimming, so a name made of blanks counts as missing.
  if (trimmed.empty()) return std::unexpected(BooksError(core::ValidationError::required("name")));
  QV_TRY(taken, query_int(c, "SELECT EXISTS (SELECT 1 FROM " + table + " WHERE name = ?1)", trimmed));
  if (taken) return std::unexpected(already_exists(trimmed));
  if (parent) {
    // The parent must already have a row in the same table, so a new node cannot become its own
    // ancestor.
    QV_TRY(found, exists(c, tree, *parent));
    // The kind is the table's name: a text of the fixed table list, which lives as long as the process.
    if (!found) return std::unexpected(BooksError::not_found(table_name(tree), *parent));
  }
  QV_CHECK(exec(c, "INSERT INTO " + table + " (name, parent_id) VALUES (?1, ?2)", trimmed, parent));
  // Must be read before the audit call: that inserts a row of its own, after which the last row id
  // would be the audit row's.
  const int64_t id = c.last_insert_rowid();
  QV_CHECK(audit(c, by, table, id, "create", std::nullopt, json(trimmed)));
  return id;
}

}  // namespace detail

BooksResult<std::vector<StockItem>> load_items(Conn& c) {
  QV_TRY(rows, stored_rows(c, "SELECT id, data FROM stock_items ORDER BY name"));
  // Works as for ledgers: the rows are already in memory, and the function below uses nothing but
  // row i.
  return decode_slices<StockItem>(
      rows.size(),
      [&](std::size_t i) -> BooksResult<StockItem> {
        // The compact text the store writes is read without the JSON layer.
        if (auto fast = core::voucher::read_compact_item(rows[i].data))
          return StockItem{StockItemId{rows[i].id}, std::move(*fast)};
        // Reached when the quick reader does not accept the text; an error here names the item's
        // row.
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
  // The unit is read first because validation needs its decimal places; it is also the return
  // value, which saves the caller a second read.
  QV_TRY(unit, get_unit(c, input.unit));
  if (auto v = input.validate(unit.decimals); !v) return std::unexpected(BooksError(v.error()));
  const std::string_view name = core::text::trim(input.name);
  // IS NOT is used because self may be absent. It is then bound as NULL, and "id IS NOT NULL"
  // holds for all items, so each name counts; with <> the comparison would give NULL and no
  // duplicate would be found. With self 7, item 7 may keep its own name.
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
  // Stops at the first godown without a row; an item without opening lines skips the loop.
  for (const auto& line : input.opening) {
    QV_TRY(found, exists(c, Table::Godowns, line.godown));
    if (!found) return std::unexpected(BooksError::not_found("godown", line.godown));
  }
  return unit;
}

// ---- cost centres ------------------------------------------------------------

BooksResult<void> check_centre(Conn& c, const CostCentreInput& input, std::optional<CostCentreId> self) {
  const std::string_view name = core::text::trim(input.name);
  // As in check_item, an absent self becomes NULL, and IS NOT then leaves no centre out.
  QV_TRY(taken,
         query_int(c, "SELECT EXISTS (SELECT 1 FROM cost_centres WHERE name = ?1 AND id IS NOT ?2)", name, self));
  if (taken) return std::unexpected(already_exists(name));
  QV_TRY(category, query_int(c, "SELECT EXISTS (SELECT 1 FROM cost_categories WHERE id = ?1)", input.category));
  if (!category) return std::unexpected(BooksError::not_found("cost category", input.category));
  // A top-level centre has no chain to walk, so name and category were all there was to check.
  if (!input.parent) return {};

  // Every ancestor is read up to the top. A chain of distinct centres is no
  // longer than the number of centres; a longer walk means the file's parent
  // links form a loop, which is reported instead of walked for ever.
  QV_TRY(total, query_int(c, "SELECT COUNT(*) FROM cost_centres"));
  std::optional<int64_t> at = input.parent->value();
  // With two centres whose parents are each other, say 5 and 6, total is 2: step 0 reads 5, step 1
  // reads 6, and step 2 is back at 5 and stops with the loop error. A sound chain of two ends
  // after step 1, because its top has no parent.
  for (int64_t step = 0; at; ++step) {
    // Tested before the loop limit and before the row is read, so the more specific message wins.
    // Moving centre 4 under 6, whose parent is 4, passes step 0 and is refused at step 1; choosing
    // 4 itself is refused at step 0.
    if (self && *at == self->value())
      return std::unexpected(BooksError::conflict("a cost centre cannot be placed under itself"));
    if (step >= total)
      return std::unexpected(
          BooksError::conflict("the parents of cost centre " + std::to_string(input.parent->value()) + " form a loop"));
    QV_TRY(row, query_one<Placement>(
                    c, "SELECT category_id, parent_id FROM cost_centres WHERE id = ?1",
                    [](const sql::Stmt& s) -> BooksResult<Placement> {
                      return Placement{s.int64(0), s.int64_or_null(1)};
                    },
                    *at));
    // Covers the parent given in the input as well as a stored link to a centre that has no row.
    if (!row) return std::unexpected(BooksError::not_found("cost centre", *at));
    // The category is compared at step 0, for the chosen parent; the centres above it are read for
    // their parent links.
    if (step == 0 && row->category != input.category.value())
      return std::unexpected(BooksError::conflict("parent cost centre must be in the same category"));
    at = row->parent;
  }
  return {};
}

}  // namespace storage
