#pragma once
// The inventory master forms: units, stock groups, stock categories and
// godowns (created only), and stock items (created and altered). Each is a
// field list for a `MasterForm` and a submit callback that builds the store's
// input, calls the books and answers `Saved::Master` or a `SubmitError`.
//
//   auto masters = ui::stock_masters::ItemMasters::load(*books);
//   auto fields = ui::stock_masters::stock_item_fields(*masters, nullptr);
//   ui::OnSubmit submit = ui::stock_masters::save_stock_item(books, "asha", std::nullopt);
//
// The callbacks follow the conventions of ui::masters (trimmed texts, exact
// names, "Yes" for yes, lists fetched afresh on every call, quoted names in
// the confirmations) and may be called any number of times.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.hpp"
#include "core/ids.hpp"
#include "core/inventory.hpp"
#include "engine/books.hpp"
#include "ui/forms/field.hpp"

namespace ui::stock_masters {

using core::inventory::Node;
using core::inventory::StockItem;
using core::inventory::Unit;

// The inventory masters that the stock item form offers, as the books list them.
struct ItemMasters {
  std::vector<Unit> units;
  std::vector<Node<core::StockGroupId>> stock_groups;
  std::vector<Node<core::StockCategoryId>> stock_categories;
  std::vector<Node<core::GodownId>> godowns;

  // Reads the four lists in this order; the first failure is the answer.
  static engine::BooksResult<ItemMasters> load(engine::Books& books);
};

// The decimal number typed under `key` (a static text) with every "," removed:
// none for the empty text, else the number, else "{label} must be a number" on
// the field `key`.
std::expected<std::optional<core::Decimal>, SubmitError> decimal(const Submission& pairs, std::string_view key,
                                                                 std::string_view label);

// ---- trees: stock groups, stock categories, godowns ------------------------------

// "name" and "parent" (labelled `parent_label`, a static text), the parent a
// choice of "Primary" and every node's name.
template <class IdT>
std::vector<Field> tree_fields(const std::vector<Node<IdT>>& nodes, std::string_view parent_label);

extern template std::vector<Field> tree_fields(const std::vector<Node<core::StockGroupId>>&, std::string_view);
extern template std::vector<Field> tree_fields(const std::vector<Node<core::StockCategoryId>>&, std::string_view);
extern template std::vector<Field> tree_fields(const std::vector<Node<core::GodownId>>&, std::string_view);

// Answer "Stock group {} saved", "Stock category {} saved", "Godown {} saved".
OnSubmit save_stock_group(std::shared_ptr<engine::Books> books, std::string user);
OnSubmit save_stock_category(std::shared_ptr<engine::Books> books, std::string user);
OnSubmit save_godown(std::shared_ptr<engine::Books> books, std::string user);

// ---- units -------------------------------------------------------------------------

// The six fields of the unit form; the first and second unit of a compound
// unit are chosen among the simple units of `units`.
std::vector<Field> unit_fields(const std::vector<Unit>& units);

// Answers "Unit {} saved" with the symbol; every refusal of the books shows on "symbol".
OnSubmit save_unit(std::shared_ptr<engine::Books> books, std::string user);

// ---- stock items -------------------------------------------------------------------

// The 14 fields of the stock item form, filled from `altered` (null for a new
// item); of its opening stock only the first entry is shown.
std::vector<Field> stock_item_fields(const ItemMasters& masters, const StockItem* altered);

// Answers "Stock item {} saved" with the name. The opening stock becomes the
// one entry the form shows, or none when no quantity is given.
OnSubmit save_stock_item(std::shared_ptr<engine::Books> books, std::string user, std::optional<StockItem> altered);

}  // namespace ui::stock_masters
