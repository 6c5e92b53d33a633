// The real desktop program under Xvfb: a sales invoice whose item line refers
// to the Delivery Note that moved its stock (as an imported invoice does) is
// opened from the voucher register, its narration altered by keys and saved.
// The saved revision still refers to the note, so the stock stays where the
// note put it. The screenshots land in "xvfb-shots".
#include "xvfb_fixture_test.hpp"

#include "storage/store.hpp"
#include "ui/toolkit/today.hpp"

// Named: the other program tests share this unity unit and its helper names.
namespace tracked_invoice {
namespace {

using namespace qv_xvfb;

struct Made {
  core::VoucherId invoice;
  core::StockItemId item;
  core::GodownId godown;
  std::string note;  // the Delivery Note's number
};

// A GST company with a buyer, a Delivery Note of three widgets to it, and the
// sales invoice of those widgets referring to the note; both dated today.
Made make_company(const fs::path& file) {
  auto store = create_gst_company(file, "Acme Traders");
  const auto sales =
      store->create_ledger(core::ledger::LedgerInput::new_("Sales", group_named(*store, "Sales Accounts")), "asha")
          .value();
  create_gst_ledgers(*store);
  const auto buyer = create_gst_buyer(*store, "Bharat Hardware");
  const auto unit = store->create_unit(core::inventory::UnitInput::simple("Nos", 0), "asha").value();
  auto input = core::inventory::StockItemInput::new_("Widget", unit);
  input.hsn = "8471";
  input.gst_rate = core::Decimal(18, 0);
  const auto item = store->create_stock_item(input, "asha").value();
  const auto godown = store->godowns().value().at(0).id;
  auto ledger = [&](std::string_view name) {
    for (const auto& l : store->ledgers().value())
      if (l.input.name == name) return l.id;
    return core::LedgerId{};
  };
  auto type = [&](std::string_view name) {
    for (const auto& t : store->voucher_types().value())
      if (t.name == name) return t.id;
    return core::VoucherTypeId{};
  };
  auto line = core::inventory::InventoryLine::new_(item, godown, core::Decimal(3, 0), core::Decimal(500, 0)).value();
  line.gst = core::taxes::LineGst{core::Decimal(18, 0), core::taxes::GstNature::Taxable};

  core::voucher::VoucherDraft note;
  note.voucher_type = type("Delivery Note");
  note.date = ui::local_today();
  note.party = buyer;
  note.narration = "three widgets sent";
  note.inventory = {line};
  const auto sent = store->post_voucher(note, "asha").value();

  core::voucher::VoucherDraft invoice;
  invoice.voucher_type = type("Sales");
  invoice.date = note.date;
  invoice.narration = "as imported";
  auto entry = [](core::LedgerId l, const char* amount) {
    core::voucher::Entry e;
    e.ledger = l;
    e.amount = core::Decimal::parse(amount).value();
    return e;
  };
  invoice.entries = {entry(buyer, "1770"), entry(sales, "-1500"), entry(ledger("CGST"), "-135"),
                     entry(ledger("SGST"), "-135")};
  line.tracking = sent.number;
  invoice.inventory = {line};
  invoice.gst = core::taxes::VoucherGst{*core::tax_id::StateCode::new_(27), false, false};
  const auto posted = store->post_voucher(invoice, "asha").value();
  store->checkpoint().value();
  return Made{posted.id, item, godown, sent.number};
}

TEST_F(DesktopUnderXvfb, AnInvoiceOfADeliveryNoteAlteredByKeysKeepsItsReference) {
#ifdef QV_DESKTOP_PROGRAM
  const fs::path file = root_ / "data" / "companies" / "acme.ledger";
  const Made made = make_company(file);
  int64_t before = 0;
  {
    auto store = storage::Store::open_existing(file, std::nullopt).value();
    before = store->stock_on_hand(made.item, made.godown, ui::local_today()).value();
  }
  ASSERT_EQ(before, -3000) << "the note sent three widgets";

  ASSERT_FALSE(start_program().empty()) << "no window titled Quorvantis";
  std::string screen = shot_after_change("tracked-1-company-list", "");
  keys("key Return");  // the only company
  screen = shot_after_change("tracked-2-home", screen);
  keys("key r");  // the voucher register, newest first: the invoice on top
  screen = shot_after_change("tracked-3-register", screen);
  keys("key Return");  // the invoice, for alteration
  screen = shot_after_change("tracked-4-altering", screen);
  // On to the narration: the date, reference, party and sales ledger, the
  // line's item, quantity, rate and discount, and the empty line that ends
  // the lines.
  keys("key --delay 40 Return Return Return Return Return Return Return Return Return");
  keys("key End");
  keys("type --delay 15 ' and checked'");
  screen = shot_after_change("tracked-5-narration", screen);
  keys("key Return");  // Enter on the narration saves
  screen = shot_after_change("tracked-6-saved", screen);
  quit_with("Escape Escape ctrl+q");

  auto store = storage::Store::open_existing(file, std::nullopt).value();
  const auto altered = store->voucher(made.invoice).value();
  EXPECT_EQ(altered.rev, 2u);
  EXPECT_EQ(altered.draft.narration, "as imported and checked");
  ASSERT_EQ(altered.draft.inventory.size(), 1u);
  EXPECT_EQ(altered.draft.inventory[0].tracking, made.note);
  EXPECT_EQ(store->stock_on_hand(made.item, made.godown, ui::local_today()).value(), before)
      << "the invoice moved the note's stock a second time";
#endif
}

}  // namespace
}  // namespace tracked_invoice
