/*
 * Reads the masters an item voucher needs out of the books and answers lookups from what it read.
 * Loading keeps the voucher types of the item kinds, chooses the one to enter, then reads the
 * other masters; altering a voucher runs the same load and then puts the voucher's own type in
 * place. The lookups are linear scans that return pointers into the Setup's vectors, null when
 * nothing matches, so a pointer is good only while its vector stays alive and unchanged.
 */
#include "ui/items/setup.hpp"

#include <utility>

#include "core/expected.hpp"
#include "core/json.hpp"

namespace ui::items {

namespace {

// A seeded type wins wherever it stands, so the scan goes on past an unseeded match and only
// remembers the first: of two Sales types, unseeded then seeded, the second is returned. Null
// means no type has this kind.
const core::voucher::VoucherType* pick_type(const std::vector<core::voucher::VoucherType>& types, BaseKind kind) {
  const core::voucher::VoucherType* first = nullptr;
  for (const auto& t : types) {
    if (t.base != kind) continue;
    if (t.seeded) return &t;
    if (!first) first = &t;
  }
  return first;
}

}  // namespace

std::string no_type_message(BaseKind kind) {
  return "no " + std::string(core::voucher::display_name(kind)) + " voucher type";
}

engine::BooksResult<Setup> Setup::load(std::shared_ptr<engine::Books> books, std::string actor, BaseKind kind) {
  QV_TRY(all_types, books->voucher_types());
  std::vector<core::voucher::VoucherType> types;
  for (auto& t : all_types)
    if (is_item_kind(t.base)) types.push_back(std::move(t));
  // Chosen before the other masters are read, so a kind without a type ends the load early.
  const auto* chosen = pick_type(types, kind);
  if (!chosen) return std::unexpected(engine::BooksError::conflict(no_type_message(kind)));
  // `chosen` points into `types`, which is moved into the result below, so the type is copied out
  // first.
  core::voucher::VoucherType type = *chosen;
  QV_TRY(company, books->company());
  QV_TRY(ledgers, books->ledgers());
  QV_TRY(groups, books->groups());
  QV_TRY(items, books->stock_items());
  QV_TRY(units, books->units());
  QV_TRY(godowns, books->godowns());
  return Setup{.actor = std::move(actor),
               .company = std::move(company),
               .voucher_types = std::move(types),
               .voucher_type = std::move(type),
               .ledgers = std::move(ledgers),
               .groups = std::move(groups),
               .stock_items = std::move(items),
               .units = std::move(units),
               .godowns = std::move(godowns),
               .exports = std::nullopt,
               .vault = false,
               .books = std::move(books)};
}

// The voucher keeps its type even when `pick_type` would give another of that kind. A type outside
// the item kinds ends in the conflict error of `load`, which drops such types.
engine::BooksResult<Setup> Setup::load_for(std::shared_ptr<engine::Books> books, std::string actor,
                                           const core::voucher::Voucher& voucher) {
  QV_TRY(types, books->voucher_types());
  const core::voucher::VoucherType* own = nullptr;
  for (const auto& t : types)
    if (t.id == voucher.draft.voucher_type) own = &t;
  if (!own) return std::unexpected(engine::BooksError::not_found("voucher type", voucher.draft.voucher_type));
  core::voucher::VoucherType type = *own;
  QV_TRY(s, load(std::move(books), std::move(actor), type.base));
  s.voucher_type = std::move(type);
  return s;
}

bool Setup::available(engine::Books& books) {
  auto company = books.company();
  // Checked first, so the stock items are not read when inventory is off.
  if (!company || !company->features.inventory) return false;
  auto items = books.stock_items();
  return items && !items->empty();
}

const core::voucher::VoucherType* Setup::type_for(BaseKind kind) const { return pick_type(voucher_types, kind); }

const core::voucher::VoucherType* Setup::type_by_id(core::VoucherTypeId id) const {
  for (const auto& t : voucher_types)
    if (t.id == id) return &t;
  return nullptr;
}

engine::rules::LedgerClass Setup::class_of(const core::ledger::Ledger& ledger) const {
  return engine::rules::classify(ledger.input.group, groups);
}

const core::ledger::Ledger* Setup::ledger_named(std::string_view name) const {
  for (const auto& l : ledgers)
    if (l.input.name == name) return &l;
  return nullptr;
}

const core::ledger::Ledger* Setup::ledger_by_id(core::LedgerId id) const {
  for (const auto& l : ledgers)
    if (l.id == id) return &l;
  return nullptr;
}

const core::inventory::StockItem* Setup::item_named(std::string_view name) const {
  for (const auto& i : stock_items)
    if (i.input.name == name) return &i;
  return nullptr;
}

const core::inventory::StockItem* Setup::item_by_id(core::StockItemId id) const {
  for (const auto& i : stock_items)
    if (i.id == id) return &i;
  return nullptr;
}

const Godown* Setup::godown_named(std::string_view name) const {
  for (const auto& g : godowns)
    if (g.name == name) return &g;
  return nullptr;
}

const Godown* Setup::godown_by_id(core::GodownId id) const {
  for (const auto& g : godowns)
    if (g.id == id) return &g;
  return nullptr;
}

const core::inventory::Unit* Setup::unit_by_id(core::UnitId id) const {
  for (const auto& u : units)
    if (u.id == id) return &u;
  return nullptr;
}

// A kind off the sales side, Stock Journal included, looks for a Purchase ledger.
std::string Setup::default_ledger(BaseKind kind) const {
  const auto wanted = side_class(kind);
  for (const auto& l : ledgers)
    if (class_of(l) == wanted) return l.input.name;
  return {};
}

}  // namespace ui::items
