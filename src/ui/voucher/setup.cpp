/*
 * Gathers from the books what the accounting voucher screen starts with. `load` reads the voucher
 * types, company, ledgers and groups in turn and stops at the first error, so a caller gets a
 * complete `Setup` or none. `load_for` first looks up the type of the given voucher, then goes
 * through `load` for its base kind and puts that exact type in place.
 */
#include "ui/voucher/setup.hpp"

#include "ui/voucher/lines.hpp"

namespace ui::voucher {

namespace {

// The comparison depends on the order in which `BaseKind` is declared: a kind inserted before
// DebitNote would be kept as well. Memorandum is named separately because it lies outside that
// range.
bool kept_kind(core::voucher::BaseKind k) {
  return k <= core::voucher::BaseKind::DebitNote || k == core::voucher::BaseKind::Memorandum;
}

}  // namespace

bool has_stock_items(engine::Books& books) {
  auto company = books.company();
  if (!company || !company->features.inventory) return false;
  auto items = books.stock_items();
  return items && !items->empty();
}

engine::BooksResult<Setup> Setup::load(std::shared_ptr<engine::Books> books, std::string actor,
                                       core::voucher::BaseKind kind) {
  auto types = books->voucher_types();
  if (!types) return std::unexpected(types.error());
  std::vector<core::voucher::VoucherType> kept;
  for (auto& t : *types)
    if (kept_kind(t.base)) kept.push_back(std::move(t));
  // The choice is made among the kept types, so a kind that `kept_kind` drops ends in the Conflict
  // even when the books have a type for it.
  auto chosen = seeded_type(kept, kind);
  if (!chosen) {
    return std::unexpected(
        engine::BooksError::conflict("no " + std::string(core::voucher::display_name(kind)) + " voucher type"));
  }
  auto company = books->company();
  if (!company) return std::unexpected(company.error());
  auto ledgers = books->ledgers();
  if (!ledgers) return std::unexpected(ledgers.error());
  auto groups = books->groups();
  if (!groups) return std::unexpected(groups.error());
  // Must run before the return, which moves `books` into the result.
  const bool items = has_stock_items(*books);
  return Setup{std::move(actor),
               std::move(kept),
               std::move(*chosen),
               std::move(*company),
               std::move(*ledgers),
               std::move(*groups),
               std::move(books),
               items,
               false};
}

engine::BooksResult<Setup> Setup::load_for(std::shared_ptr<engine::Books> books, std::string actor,
                                           const core::voucher::Voucher& voucher) {
  auto types = books->voucher_types();
  if (!types) return std::unexpected(types.error());
  const core::voucher::VoucherType* own = nullptr;
  for (const auto& t : *types)
    if (t.id == voucher.draft.voucher_type) {
      own = &t;
      break;
    }
  if (!own) return std::unexpected(engine::BooksError::not_found("voucher type", voucher.draft.voucher_type));
  const core::voucher::VoucherType type = *own;
  auto setup = load(std::move(books), std::move(actor), type.base);
  if (!setup) return setup;
  // `load` prefers the seeded type of the kind. A voucher posted under another type of that kind
  // would otherwise open under the wrong one.
  setup->voucher_type = type;
  return setup;
}

}  // namespace ui::voucher
