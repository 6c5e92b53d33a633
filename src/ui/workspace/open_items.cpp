// Opening the item invoice and inventory voucher screen for a new voucher or
// an alteration, and what the workspace does with each event the screen sends.
#include <QPointer>

#include "storage/file/vault.hpp"
#include "ui/items/item_entry.hpp"
#include "ui/workspace/workspace.hpp"

namespace ui::workspace {

namespace {

using items::ItemEntry;

// The workspace's answer to one event of an item screen.
void handle(Workspace& ws, const items::VoucherEvent& event) {
  if (const auto* saved = std::get_if<items::VoucherEvent::Saved>(&event.what)) {
    ws.say(saved->message, false);
    ws.pop();
    if (!saved->altered) ws.open_items(saved->kind, saved->date);
  } else if (std::holds_alternative<items::VoucherEvent::Close>(event.what)) {
    ws.pop();
  } else if (const auto* accounting = std::get_if<items::VoucherEvent::Accounting>(&event.what)) {
    // The accounting screen takes this one's place: nothing below is rebuilt.
    ws.remove_top();
    ws.open_voucher(accounting->kind, std::nullopt, true, accounting->carried);
  } else if (const auto* print = std::get_if<items::VoucherEvent::Print>(&event.what)) {
    ws.print_voucher(print->id);
  } else if (const auto* history = std::get_if<items::VoucherEvent::History>(&event.what)) {
    ws.open_report(engine::reports::ReportRequest{engine::reports::ReportRequest::VoucherHistory{history->id}});
  }
}

Screen items_screen(Workspace& ws, ItemEntry* entry) {
  QObject::connect(entry, &ItemEntry::voucher_event, &ws, [&ws](const items::VoucherEvent& e) { handle(ws, e); });
  return entry_screen(ws, ScreenKind::Items, entry);
}

}  // namespace

void Workspace::open_items(core::voucher::BaseKind kind, std::optional<core::Date> date,
                           const std::optional<voucher::Carried>& carried) {
  if (!books()) return say(std::string(kNoCompany), true);
  auto setup = items::Setup::load(books(), actor(), kind);
  if (!setup) {
    say(setup.error().text(), true);
    if (stack_.empty()) place(Screen{.kind = ScreenKind::Home});
    focus_top();
    return;
  }
  setup->exports = data_dir() / "exports";
  // A Vault-protected company's books are encrypted: its unsaved vouchers are not written out in the clear.
  setup->vault = store() && key_ && storage::vault::is_vault(*key_);
  auto* entry = ItemEntry::create(std::move(*setup), date, items_draft_path());
  if (entry->restored()) say("Restored your unsaved voucher (Esc then Y discards it)", false);
  else if (carried) entry->take_over(*carried);
  push(items_screen(*this, entry));
}

void Workspace::alter_items(core::voucher::Voucher voucher) {
  if (!books()) return say(std::string(kNoCompany), true);
  if (!claim(engine::Lock{engine::Lock::Voucher{voucher.id}})) return;
  // Alter what is stored under the lock, not the (maybe older) copy handed in.
  auto fresh = books()->voucher(voucher.id);
  if (!fresh) {
    release_closed();  // the lock claimed for this screen guards nothing
    return say(fresh.error().text(), true);
  }
  auto setup = items::Setup::load_for(books(), actor(), *fresh);
  if (!setup) {
    release_closed();
    return say(setup.error().text(), true);
  }
  setup->exports = data_dir() / "exports";
  auto* entry = ItemEntry::alter(std::move(*setup), std::move(*fresh));
  push(items_screen(*this, entry));
}

}  // namespace ui::workspace
