// What is left to invoice on a party's Delivery Notes and Receipt Notes, and
// the check that keeps a tracked invoice line within it.

#include <algorithm>

#include "core/voucher_kind.hpp"
#include "storage/masters_sql.hpp"
#include "storage/posting_lookups.hpp"
#include "storage/store.hpp"
#include "storage/voucher_sql.hpp"

namespace storage {

namespace {

// The invoice kind whose tracked lines take from a note kind.
BaseKind invoicing_kind(BaseKind note) { return note == BaseKind::DeliveryNote ? BaseKind::Sales : BaseKind::Purchase; }

}  // namespace

namespace {

// A party's notes of one kind and the tracked lines of its invoices of the
// matching kind, `except` left out.
struct PartyNotes {
  std::vector<Voucher> notes;
  std::vector<engine::Invoiced> invoiced;
};

BooksResult<PartyNotes> party_notes(PostingLookups& look, core::LedgerId party, BaseKind note,
                                    std::optional<core::VoucherId> except) {
  QV_CHECK(look.write_pending());  // the notes and invoices of the batch so far are read too
  Conn& c = look.conn();
  PartyNotes out;
  QV_TRY(notes, posted_of_party(c, note, party));
  out.notes = std::move(notes);
  if (out.notes.empty()) return out;
  std::vector<core::StockItemId> items;
  for (const auto& n : out.notes)
    for (const auto& l : n.draft.inventory)
      if (std::ranges::find(items, l.item) == items.end()) items.push_back(l.item);
  QV_TRY(invoices, posted_tracking(c, invoicing_kind(note), items));
  QV_TRY(groups, look.groups());
  for (const auto& v : invoices) {
    if (except && v.id == *except) continue;
    QV_TRY(of, invoice_party_id(look, v.draft, *groups));
    if (!of || *of != party) continue;
    for (const auto& l : v.draft.inventory)
      if (l.tracking) out.invoiced.push_back(engine::Invoiced{*l.tracking, l.item, l.qty});
  }
  return out;
}

}  // namespace

BooksResult<std::vector<engine::OpenNote>> notes_left_for(PostingLookups& look, core::LedgerId party, BaseKind note,
                                                          std::optional<core::VoucherId> except) {
  QV_TRY(found, party_notes(look, party, note, except));
  return engine::notes_left(found.notes, found.invoiced);
}

BooksResult<void> check_tracked(PostingLookups& look, const VoucherDraft& d, BaseKind base,
                                std::optional<core::VoucherId> except) {
  if (base != BaseKind::Sales && base != BaseKind::Purchase) return {};
  if (d.status != core::voucher::Status::Posted) return {};
  if (std::ranges::none_of(d.inventory, [](const auto& l) { return l.tracking.has_value(); })) return {};
  QV_TRY(groups, look.groups());
  QV_TRY(party, invoice_party_id(look, d, *groups));
  if (!party) return {};
  const BaseKind note = base == BaseKind::Sales ? BaseKind::DeliveryNote : BaseKind::ReceiptNote;
  QV_TRY(found, party_notes(look, *party, note, except));
  const auto over = engine::over_invoiced(found.notes, found.invoiced, d.inventory);
  if (!over) return {};
  return std::unexpected(BooksError::rule("item line " + std::to_string(over->line) + ": only " +
                                          over->left.normalize().to_string() + " left on " +
                                          std::string(core::voucher::display_name(note)) + " " + over->number));
}

BooksResult<std::vector<engine::OpenNote>> Store::notes_to_invoice(core::LedgerId party, BaseKind note,
                                                                   std::optional<core::VoucherId> except) {
  if (note != BaseKind::DeliveryNote && note != BaseKind::ReceiptNote)
    return std::unexpected(BooksError::rule("only Delivery Notes and Receipt Notes are invoiced"));
  return transaction([&](Conn& c) -> BooksResult<std::vector<engine::OpenNote>> {
    QV_CHECK(get_ledger(c, party));
    PostingLookups look(c);
    return notes_left_for(look, party, note, except);
  });
}

}  // namespace storage
