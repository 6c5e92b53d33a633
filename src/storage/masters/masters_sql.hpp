#pragma once
// The store-internal readers and checks of the master records: the company,
// the groups and ledgers with their shared name space, the voucher types, the
// units, the three inventory trees, the stock items and the cost centres.
// They run on a connection the caller already holds, inside the caller's
// transaction, and every statement goes through the connection's statement
// cache. The store's own operations use them, and so do voucher posting
// (journal/), the loading of reports, stock, the return invoices and the kept
// master lists (reads/), and the stamp of the GSTR-1 parts (derived/, which
// reads the groups by `kGroupColumns`).
//
//   QV_TRY(company, storage::company(c));
//   QV_TRY(group, get_group(c, input.group));                       // NotFound "group 7 not found"
//   QV_TRY(taken, name_taken(c, input.name, NameOwner{Table::Ledgers, id.value()}));
//   QV_TRY(godowns, load_tree<core::GodownId>(c, Table::Godowns));
//
// What they decode from the file is checked: a stored JSON text that does not
// read, a nature or base kind that names no variant, or a ledger opening that
// is not whole paise gives `Storage` "corrupt row: {table} id {id}: {reason}",
// never a crash and never a partial list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/company.hpp"
#include "core/cost.hpp"
#include "core/expected.hpp"
#include "core/group.hpp"
#include "core/ids.hpp"
#include "core/inventory.hpp"
#include "core/json.hpp"
#include "core/ledger.hpp"
#include "core/voucher_type.hpp"
#include "storage/sql/errors.hpp"
#include "storage/sql/query.hpp"

namespace storage {

// ---- decoding checked rows ----------------------------------------------------

// `Storage` "corrupt row: {table} id {id}: {reason}".
BooksError corrupt_in(std::string_view table, int64_t id, std::string_view reason);

// `Conflict` "\"{name}\" already exists", for a master whose trimmed name is taken.
BooksError already_exists(std::string_view trimmed);

// A record of type T read from a JSON text stored in row `id` of `table`.
template <class T>
BooksResult<T> decode_in(std::string_view table, int64_t id, std::string_view text) {
  auto v = core::json::read_text<T>(text);
  if (!v) return std::unexpected(corrupt_in(table, id, v.error().message));
  return std::move(*v);
}

// The id and stored text of every row that `sql` selects as (id, data), in
// its order: read whole before they are decoded, on a few threads when
// there are many (decode_slices.hpp).
struct StoredRow {
  int64_t id = 0;
  std::string data;
};
BooksResult<std::vector<StoredRow>> stored_rows(Conn& c, std::string_view sql);

// The variant of a unit enumeration stored by its name in row `id` of `table`.
template <core::json::NamedEnum E>
BooksResult<E> variant_in(std::string_view table, int64_t id, std::string_view name) {
  if (auto e = core::json::enum_from_name<E>(name)) return *e;
  return std::unexpected(
      corrupt_in(table, id, core::json::unknown_variant_message(name, variant_names(core::json::As<E>{}))));
}

// ---- the company -------------------------------------------------------------

// The company record of row 1. A file without one is a driver failure
// (`Storage` "query returned no rows"), not `NotFound`.
BooksResult<core::company::Company> company(Conn& c);

// ---- groups and ledgers ------------------------------------------------------

// The columns a `Group` is read from, in field order.
inline constexpr std::string_view kGroupColumns =
    "id, name, parent_id, nature, affects_gross_profit, subledger, seeded";

// Every group, in id order.
BooksResult<std::vector<core::group::Group>> load_groups(Conn& c);

// One group; `NotFound` ("group", id) when there is none.
BooksResult<core::group::Group> get_group(Conn& c, core::GroupId id);

// The stored definition of one ledger; `NotFound` ("ledger", id) when there is none.
BooksResult<core::ledger::LedgerInput> get_ledger(Conn& c, core::LedgerId id);

// Every ledger, in the case-insensitive order of their names.
BooksResult<std::vector<core::ledger::Ledger>> load_ledgers(Conn& c);

// The ledgers of `ids` that have a row (each once), in id order.
BooksResult<std::vector<core::ledger::Ledger>> load_ledgers_of(Conn& c, std::vector<core::LedgerId> ids);

// The record that `name_taken` leaves out: a group (`Table::Groups`) or a
// ledger (`Table::Ledgers`) by id.
struct NameOwner {
  Table table;
  int64_t id = 0;
};

// Whether the name, trimmed, belongs to any group or ledger other than
// `except` (letter case of ASCII letters ignored).
BooksResult<bool> name_taken(Conn& c, std::string_view name, std::optional<NameOwner> except = std::nullopt);

// ---- voucher types -----------------------------------------------------------

// Every voucher type, in id order.
BooksResult<std::vector<core::voucher::VoucherType>> load_types(Conn& c);

// ---- units and the inventory trees -------------------------------------------

// Every unit, in the case-insensitive order of the trimmed symbols.
BooksResult<std::vector<core::inventory::Unit>> load_units(Conn& c);

// The stored definition of one unit; `NotFound` ("unit", id) when there is none.
BooksResult<core::inventory::UnitInput> get_unit(Conn& c, core::UnitId id);

namespace detail {

struct RawNode {
  int64_t id = 0;
  std::string name;
  std::optional<int64_t> parent;
};

// The rows of a tree table (Table::StockGroups, StockCategories or Godowns) in id order.
BooksResult<std::vector<RawNode>> load_raw_tree(Conn& c, Table tree);

// The shared creation of a tree node; gives the new id.
BooksResult<int64_t> create_raw_node(Conn& c, Table tree, std::string_view name, std::optional<int64_t> parent,
                                     std::string_view by);

}  // namespace detail

// Every node of a tree (Table::StockGroups, StockCategories or Godowns), in id order.
template <class IdT>
BooksResult<std::vector<core::inventory::Node<IdT>>> load_tree(Conn& c, Table tree) {
  QV_TRY(raw, detail::load_raw_tree(c, tree));
  std::vector<core::inventory::Node<IdT>> out;
  out.reserve(raw.size());
  for (auto& r : raw) {
    std::optional<IdT> parent;
    if (r.parent) parent = IdT{*r.parent};
    out.push_back(core::inventory::Node<IdT>{IdT{r.id}, std::move(r.name), parent});
  }
  return out;
}

// Creates a node of a tree inside the caller's transaction: the name is
// required (`Validation` "name"), unique in its tree (`Conflict` "{} already
// exists"), the parent must exist in the same tree (`NotFound` with the table
// name as the kind); writes the node and its audit row, gives the new id.
template <class IdT>
BooksResult<IdT> create_node(Conn& c, Table tree, const core::inventory::TreeInput<IdT>& input, std::string_view by) {
  std::optional<int64_t> parent;
  if (input.parent) parent = input.parent->value();
  QV_TRY(id, detail::create_raw_node(c, tree, input.name, parent, by));
  return IdT{id};
}

// ---- stock items -------------------------------------------------------------

// Every stock item, in the case-insensitive order of their names.
BooksResult<std::vector<core::inventory::StockItem>> load_items(Conn& c);

// The stored definition of one item; `NotFound` ("stock item", id) when there is none.
BooksResult<core::inventory::StockItemInput> get_item(Conn& c, core::StockItemId id);

// The checks of an item definition against the books, in order: its unit
// exists (`NotFound` "unit"), the input is valid for the unit's decimal places
// (`Validation`), the trimmed name is free among the other items (`Conflict`),
// the stock group, stock category and each opening godown exist (`NotFound`
// "stock group", "stock category", "godown"). `self` is the item being
// altered (none when creating). Gives the unit.
BooksResult<core::inventory::UnitInput> check_item(Conn& c, const core::inventory::StockItemInput& input,
                                                   std::optional<core::StockItemId> self);

// ---- cost centres ------------------------------------------------------------

// The checks of a cost centre definition against the books, in order: the
// trimmed name is free among the other centres (`Conflict`), the category
// exists (`NotFound` "cost category"), and every centre up the parent chain
// exists (`NotFound` "cost centre") and is not the centre being altered
// (`Conflict` "a cost centre cannot be placed under itself"); the given
// parent is in the input's category (`Conflict`). `self` is the centre being
// altered (none when creating).
BooksResult<void> check_centre(Conn& c, const core::cost::CostCentreInput& input,
                               std::optional<core::CostCentreId> self);

}  // namespace storage
