// Opening the accounting voucher screen for a new voucher or an alteration,
// and what the workspace does with each event the screen sends.
#include <QPointer>

#include "storage/file/vault.hpp"
#include "ui/toolkit/actions.hpp"
#include "ui/voucher/voucher_entry.hpp"
#include "ui/workspace/commands.hpp"
#include "ui/workspace/workspace.hpp"

namespace ui::workspace {

namespace {

using voucher::VoucherEntry;
namespace events = voucher::VoucherEvents;

// The workspace's answer to one event of an accounting voucher screen.
void handle(Workspace& ws, QPointer<VoucherEntry> screen, const voucher::VoucherEvent& event) {
  if (const auto* saved = event.get<events::Saved>()) {
    ws.say(saved->message, false);
    ws.pop();
    if (!saved->alteration) ws.open_voucher(saved->kind, saved->date, true);
  } else if (event.get<events::Close>()) {
    ws.pop();
  } else if (const auto* create = event.get<events::CreateLedger>()) {
    ws.open_ledger_creation_for(create->name, [screen](const std::string& name) {
      if (screen) screen->ledger_created(name);
    });
  } else if (const auto* items = event.get<events::SwitchToItems>()) {
    // The item screen takes this one's place: nothing below is rebuilt.
    ws.remove_top();
    ws.open_items(items->kind, std::nullopt, items->carried);
  } else if (const auto* print = event.get<events::Print>()) {
    ws.print_voucher(print->id);
  } else if (const auto* history = event.get<events::History>()) {
    ws.open_report(engine::reports::ReportRequest{engine::reports::ReportRequest::VoucherHistory{history->id}});
  }
}

Screen voucher_screen(Workspace& ws, VoucherEntry* entry) {
  QPointer<VoucherEntry> screen(entry);
  QObject::connect(entry, &VoucherEntry::voucher_event, &ws,
                   [&ws, screen](const voucher::VoucherEvent& e) { handle(ws, screen, e); });
  Screen made = entry_screen(ws, ScreenKind::Voucher, entry);
  made.ledger_created = [screen](const std::string& name) {
    if (screen) screen->ledger_created(name);
  };
  return made;
}

}  // namespace

void Workspace::open_voucher(core::voucher::BaseKind kind, std::optional<core::Date> date, bool accounting,
                             const std::optional<voucher::Carried>& carried) {
  if (!books()) return say(std::string(kNoCompany), true);
  auto setup = voucher::Setup::load(books(), actor(), kind);
  if (!setup) return say(setup.error().text(), true);
  setup->accounting_mode = accounting;
  // A Vault-protected company's books are encrypted: its unsaved vouchers are not written out in the clear.
  const bool vault = store() && key_ && storage::vault::is_vault(*key_);
  auto* entry = VoucherEntry::create(std::move(*setup), date, draft_path(), vault);
  if (entry->restored()) say("Restored your unsaved voucher (Esc then Y discards it)", false);
  else if (carried) entry->take_over(*carried);
  push(voucher_screen(*this, entry));
}

void Workspace::alter_voucher(core::voucher::Voucher voucher) {
  if (!books()) return say(std::string(kNoCompany), true);
  if (!voucher.draft.inventory.empty()) return alter_items(std::move(voucher));
  if (!claim(engine::Lock{engine::Lock::Voucher{voucher.id}})) return;
  // The copy handed in may be older than the voucher now in the books (the
  // register was built before the lock): alter what is stored under the lock.
  auto fresh = books()->voucher(voucher.id);
  if (!fresh) {
    release_closed();
    return say(fresh.error().text(), true);
  }
  if (!fresh->draft.inventory.empty()) {
    release_closed();
    return alter_items(std::move(*fresh));
  }
  auto setup = voucher::Setup::load_for(books(), actor(), *fresh);
  if (!setup) {
    release_closed();
    return say(setup.error().text(), true);
  }
  auto* entry = VoucherEntry::alter(std::move(*setup), std::move(*fresh));
  push(voucher_screen(*this, entry));
}

void install_voucher_commands(Workspace& workspace) {
  actions::listen(&workspace, actions::workspace::kVouchers, [&workspace] {
    workspace.open_voucher(core::voucher::BaseKind::Payment, std::nullopt, false);
    return true;
  });
}

}  // namespace ui::workspace
