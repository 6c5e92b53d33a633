#pragma once
// `voucher::Setup`: what the workspace loads from the books before it opens
// the accounting voucher screen; the screen takes it over whole. `load` is for
// a new voucher of a base kind, `load_for` for altering a posted voucher.
//
//   auto setup = ui::voucher::Setup::load(books, "asha", BaseKind::Payment);
//   if (!setup) return ws.say(setup.error().text(), true);
//   setup->accounting_mode = false;
//   auto* screen = ui::voucher::VoucherEntry::create(std::move(*setup), std::nullopt, draft_path);
//
// The voucher types kept are those of the eight accounting kinds (Contra to
// Debit Note) and Memorandum, in the books' order.

#include <memory>
#include <string>
#include <vector>

#include "core/company.hpp"
#include "core/group.hpp"
#include "core/ledger.hpp"
#include "core/voucher.hpp"
#include "core/voucher_type.hpp"
#include "engine/books.hpp"

namespace ui::voucher {

struct Setup {
  std::string actor;
  std::vector<core::voucher::VoucherType> voucher_types;
  core::voucher::VoucherType voucher_type;
  core::company::Company company;
  std::vector<core::ledger::Ledger> ledgers;
  std::vector<core::group::Group> groups;
  std::shared_ptr<engine::Books> books;
  // The item screen can take vouchers: inventory on and at least one stock item.
  bool items_available = false;
  // Invoice kinds stay on this screen (set by the workspace).
  bool accounting_mode = false;

  // Fails with the Conflict "no {} voucher type" or a books error unchanged.
  static engine::BooksResult<Setup> load(std::shared_ptr<engine::Books> books, std::string actor,
                                         core::voucher::BaseKind kind);
  // Fails with the voucher type's NotFound, or as `load` for its base kind (a
  // Reversing Journal voucher therefore fails with that kind's Conflict).
  static engine::BooksResult<Setup> load_for(std::shared_ptr<engine::Books> books, std::string actor,
                                             const core::voucher::Voucher& voucher);
};

// Whether the company takes item vouchers: inventory on and a stock item; any
// books error counts as no.
bool has_stock_items(engine::Books& books);

}  // namespace ui::voucher
