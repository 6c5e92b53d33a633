#pragma once
// What the item entry screen knows of the books: the masters loaded once for
// one screen (`Setup`), and the rules of the ten item kinds that the screen,
// its acceptance and its drawing share (which cells a kind shows, the side of
// a kind, the sign of the party's amount, the default sales or purchase
// ledger).
//
//   auto setup = ui::items::Setup::load(books, "asha", BaseKind::Sales);
//   if (!setup) ws.say(setup.error().text(), true);
//
// Loading calls the books synchronously; nothing here touches a file or a widget.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/company.hpp"
#include "core/group.hpp"
#include "core/inventory.hpp"
#include "core/ledger.hpp"
#include "core/voucher.hpp"
#include "core/voucher_kind.hpp"
#include "core/voucher_type.hpp"
#include "engine/books.hpp"
#include "engine/rules.hpp"

namespace ui::items {

using core::voucher::BaseKind;

// Sales to Physical Stock: the kinds this screen enters.
constexpr bool is_item_kind(BaseKind k) { return k >= BaseKind::Sales && k <= BaseKind::PhysicalStock; }
// Sales, Purchase, Credit Note and Debit Note: the kinds with ledger entries and GST.
constexpr bool is_invoice(BaseKind k) { return k >= BaseKind::Sales && k <= BaseKind::DebitNote; }
// Sales and Credit Note are on the sales side; every other kind on the purchase side.
constexpr bool is_sales_side(BaseKind k) { return k == BaseKind::Sales || k == BaseKind::CreditNote; }
// Stock Journal and Physical Stock name no party.
constexpr bool has_party(BaseKind k) { return k != BaseKind::StockJournal && k != BaseKind::PhysicalStock; }
// +1 when the party is debited (Sales, Debit Note), else -1.
constexpr int party_sign(BaseKind k) { return k == BaseKind::Sales || k == BaseKind::DebitNote ? 1 : -1; }
// The posting class of a side's sales or purchase ledgers.
constexpr engine::rules::LedgerClass side_class(BaseKind k) {
  return is_sales_side(k) ? engine::rules::LedgerClass::Sales : engine::rules::LedgerClass::Purchase;
}

using Godown = core::inventory::Node<core::GodownId>;

struct Setup {
  std::string actor;  // the acting user, passed to every changing books call
  core::company::Company company;
  std::vector<core::voucher::VoucherType> voucher_types;  // those of the ten item kinds, in books order
  core::voucher::VoucherType voucher_type;                // the type the screen enters
  std::vector<core::ledger::Ledger> ledgers;
  std::vector<core::group::Group> groups;  // only to classify ledgers
  std::vector<core::inventory::StockItem> stock_items;
  std::vector<core::inventory::Unit> units;
  std::vector<Godown> godowns;
  std::optional<std::filesystem::path> exports;  // where e-documents go; the workspace sets it
  // The company file is Vault-protected: unsaved vouchers are never written
  // as plain draft files (the workspace sets it).
  bool vault = false;
  std::shared_ptr<engine::Books> books;

  // Masters for a new voucher of `kind`: the seeded type of that kind, else
  // the first of it, else `Conflict` "no {} voucher type".
  static engine::BooksResult<Setup> load(std::shared_ptr<engine::Books> books, std::string actor, BaseKind kind);
  // Masters for altering `voucher`, whose own type the screen keeps.
  static engine::BooksResult<Setup> load_for(std::shared_ptr<engine::Books> books, std::string actor,
                                             const core::voucher::Voucher& voucher);
  // The inventory feature is on and a stock item exists (false on any books error).
  static bool available(engine::Books& books);

  BaseKind kind() const { return voucher_type.base; }
  // The type a kind key switches to: the seeded type of `kind`, else the first of it.
  const core::voucher::VoucherType* type_for(BaseKind kind) const;
  const core::voucher::VoucherType* type_by_id(core::VoucherTypeId id) const;

  engine::rules::LedgerClass class_of(const core::ledger::Ledger& ledger) const;
  // The first ledger, stock item, godown or unit with exactly that name or id.
  const core::ledger::Ledger* ledger_named(std::string_view name) const;
  const core::ledger::Ledger* ledger_by_id(core::LedgerId id) const;
  const core::inventory::StockItem* item_named(std::string_view name) const;
  const core::inventory::StockItem* item_by_id(core::StockItemId id) const;
  const Godown* godown_named(std::string_view name) const;
  const Godown* godown_by_id(core::GodownId id) const;
  const core::inventory::Unit* unit_by_id(core::UnitId id) const;
  // The first ledger of the class of `kind`'s side (empty when there is none).
  std::string default_ledger(BaseKind kind) const;
};

// The text "no {} voucher type" of a kind without a type.
std::string no_type_message(BaseKind kind);

}  // namespace ui::items
