// The real desktop program under Xvfb, at 1280x800: the item screen with its
// pick lists open (each item cell under its column's caption), Alt+V's
// question on a filled invoice and the accounting screen it leads to (the
// date and reference kept), and the voucher register showing a Delivery
// Note's party and amount. The screenshots land in "xvfb-shots".
#include "xvfb_fixture_test.hpp"

#include "storage/store.hpp"
#include "ui/toolkit/today.hpp"

// Named: the other program tests share this unity unit and its helper names.
namespace item_screen_shots {
namespace {

using namespace qv_xvfb;

// A GST company with two godowns (so the GODOWN column shows), a buyer, two
// items and a Delivery Note of today to a party with a long name.
void make_company(const fs::path& file) {
  auto store = create_gst_company(file, "Acme Traders");
  store->create_ledger(core::ledger::LedgerInput::new_("Sales", group_named(*store, "Sales Accounts")), "asha").value();
  create_gst_ledgers(*store);
  create_gst_buyer(*store, "Bharat Hardware");
  const auto far = store
                       ->create_ledger(core::ledger::LedgerInput::new_("Deccan Engineering Works Private Limited",
                                                                       group_named(*store, "Sundry Debtors")),
                                       "asha")
                       .value();
  store->create_godown({"Annex", std::nullopt}, "asha").value();
  const auto unit = store->create_unit(core::inventory::UnitInput::simple("Nos", 0), "asha").value();
  core::StockItemId widget;
  for (auto [name, hsn] : {std::pair{"Widget", "8471"}, std::pair{"Gadget", "8473"}}) {
    auto item = core::inventory::StockItemInput::new_(name, unit);
    item.hsn = hsn;
    item.gst_rate = core::Decimal(18, 0);
    const auto id = store->create_stock_item(item, "asha").value();
    if (std::string_view(name) == "Widget") widget = id;
  }
  const auto main = store->godowns().value().at(0).id;
  core::voucher::VoucherDraft note;
  for (const auto& t : store->voucher_types().value())
    if (t.name == "Delivery Note") note.voucher_type = t.id;
  note.date = ui::local_today();
  note.party = far;
  note.narration = "sent ahead";
  note.inventory = {
      core::inventory::InventoryLine::new_(widget, main, core::Decimal(4, 0), core::Decimal(250, 0)).value()};
  store->post_voucher(note, "asha").value();
  store->checkpoint().value();
}

TEST_F(DesktopUnderXvfb, ItemScreenPickListsAltVQuestionAndTheRegisterOfANote) {
#ifdef QV_DESKTOP_PROGRAM
  make_company(root_ / "data" / "companies" / "acme.ledger");
  ASSERT_FALSE(start_program().empty()) << "no window titled Quorvantis";
  std::string screen = shot_after_change("items48-0-company-list", "");
  keys("key Return");  // the only company
  screen = shot_after_change("items48-1-home", screen);
  keys("key v");   // Vouchers: the accounting screen
  keys("key F8");  // Sales with stock items goes to the item screen
  screen = shot_after_change("items48-2-item-screen", screen);
  for (const std::string s : {"Return", "type PO-7", "Return", "type bharat", "Return", "Return"})
    keys(s.starts_with("type ") ? "type --delay 15 '" + s.substr(5) + "'" : "key " + s);
  screen = shot_after_change("items48-3-item-pick-list", screen);  // the Stock Items list open
  for (const std::string s : {"type widget", "Return"})
    keys(s.starts_with("type ") ? "type --delay 15 '" + s.substr(5) + "'" : "key " + s);
  screen = shot_after_change("items48-4-godown-pick-list", screen);  // the Godowns list open
  for (const std::string s : {"Return", "type 2", "Return", "type 150", "Return", "Return"})
    keys(s.starts_with("type ") ? "type --delay 15 '" + s.substr(5) + "'" : "key " + s);
  screen = shot_after_change("items48-5-second-line-pick-list", screen);

  keys("key alt+v");
  screen = shot_after_change("items48-6-alt-v-question", screen);
  keys("key y");
  screen = shot_after_change("items48-7-after-alt-v", screen);  // the accounting screen, date and reference kept

  keys("key Escape");  // the carried header counts as typed: the discard question
  keys("key y");
  screen = shot_after_change("items48-8-home", screen);
  keys("key r");  // the voucher register
  shot_after_change("items48-9-register", screen);
#endif
}

}  // namespace
}  // namespace item_screen_shots
