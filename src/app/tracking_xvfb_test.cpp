// The real desktop program under Xvfb: a sales invoice whose item line refers
// to the Delivery Note that moved its stock (as an imported invoice does) is
// opened from the voucher register, its narration altered by keys and saved.
// The saved revision still refers to the note, so the stock stays where the
// note put it. Then a Delivery Note and the Sales invoice made from it, both
// by keys, the Stock Summary and the printed note. The screenshots land in
// "xvfb-shots".
#include "xvfb_fixture_test.hpp"

#include <iostream>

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
  // On to the narration: the date, reference, party, the note the invoice
  // was made from (the Tracking No. cell shows it) and the sales ledger, the
  // line's item, quantity, rate and discount, and the empty line that ends
  // the lines.
  keys("key --delay 40 Return Return Return Return Return Return Return Return Return Return");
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

// The real program under Xvfb: a Delivery Note of five widgets entered by
// keys, the Sales invoice made from it by keys (its Tracking No. cell names
// the note, which fills the line), the Stock Summary after, and the note
// printed from the voucher register. The stock goes down by five once.
namespace invoice_from_note {
namespace {

using namespace qv_xvfb;

struct Made {
  core::StockItemId item;
  core::GodownId godown;
};

Made make_company(const fs::path& file) {
  auto store = create_gst_company(file, "Acme Traders");
  store->create_ledger(core::ledger::LedgerInput::new_("Sales", group_named(*store, "Sales Accounts")), "asha").value();
  create_gst_ledgers(*store);
  create_gst_buyer(*store, "Bharat Hardware");
  const auto unit = store->create_unit(core::inventory::UnitInput::simple("Nos", 0), "asha").value();
  auto input = core::inventory::StockItemInput::new_("Widget", unit);
  input.hsn = "8471";
  input.gst_rate = core::Decimal(18, 0);
  const auto item = store->create_stock_item(input, "asha").value();
  const auto godown = store->godowns().value().at(0).id;
  store->checkpoint().value();
  return Made{item, godown};
}

TEST_F(DesktopUnderXvfb, ADeliveryNoteThenTheSalesInvoiceMadeFromItByKeys) {
#ifdef QV_DESKTOP_PROGRAM
  const fs::path file = root_ / "data" / "companies" / "acme.ledger";
  const Made made = make_company(file);
  auto steps = [&](const std::vector<std::string>& list) {
    for (const auto& s : list) keys(s.starts_with("type ") ? "type --delay 15 '" + s.substr(5) + "'" : "key " + s);
  };

  ASSERT_FALSE(start_program().empty()) << "no window titled Quorvantis";
  std::string screen = shot_after_change("from-note-1-company-list", "");
  keys("key Return");  // the only company
  screen = shot_after_change("from-note-2-home", screen);
  keys("key v");       // Vouchers
  keys("key F8");      // the item screen, as Sales
  keys("key alt+F8");  // made a Delivery Note
  screen = shot_after_change("from-note-3-delivery-note", screen);
  // Date, reference, the party, the line's widget, five of them at 500, the
  // empty line that ends the lines, the narration, saved.
  steps({"Return", "Return", "type bharat", "Return", "type widget", "Return", "type 5", "Return", "type 500", "Return",
         "Return", "type five widgets sent"});
  screen = shot_after_change("from-note-4-note-filled", screen);
  keys("key Return");  // saved; a fresh Delivery Note screen opens
  screen = shot_after_change("from-note-5-note-saved", screen);

  keys("key F8");  // that fresh screen made a Sales invoice
  steps({"Return", "Return", "type bharat", "Return"});
  screen = shot_after_change("from-note-6-tracking-choices", screen);
  steps({"type 1", "Return"});  // the note: its widgets fill the line
  screen = shot_after_change("from-note-7-filled-from-note", screen);
  // The sales ledger, the line's item, quantity, rate and discount as filled,
  // the empty line that ends the lines, the narration.
  steps({"Return", "Return", "Return", "Return", "Return", "Return", "type invoiced from the note"});
  screen = shot_after_change("from-note-8-invoice-ready", screen);
  keys("key Return");  // saved; a fresh Sales screen opens
  screen = shot_after_change("from-note-9-invoice-saved", screen);
  keys("key Escape");  // untouched: back home
  screen = shot_after_change("from-note-10-home", screen);
  keys("key y");  // the Stock Summary
  screen = shot_after_change("from-note-11-stock-summary", screen);
  keys("key Escape");
  screen = shot_after_change("from-note-12-home", screen);
  keys("key r");  // the voucher register, newest first: the invoice, then the note
  screen = shot_after_change("from-note-13-register", screen);
  keys("key Down");
  keys("key Return");  // the note, for alteration
  screen = shot_after_change("from-note-14-note-opened", screen);
  keys("key alt+p");
  const fs::path exports = root_ / "data" / "exports";
  fs::path pdf;
  ASSERT_TRUE(wait_for(
      [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(exports, ec))
          if (e.path().extension() == ".pdf") pdf = e.path();
        return !pdf.empty();
      },
      std::chrono::seconds(10)))
      << "the note was not printed";
  shot_after_change("from-note-15-printed", screen);
  quit_with("Escape Escape ctrl+q");

  const std::string text = capture("pdftotext -layout '" + pdf.string() + "' - 2>/dev/null");
  EXPECT_NE(text.find("Bharat Hardware"), std::string::npos) << text;
  EXPECT_NE(text.find("Delivery Note"), std::string::npos) << text;
  // The note prints its goods: the widget line with its godown and amount, and their total.
  EXPECT_NE(text.find("Widget"), std::string::npos) << text;
  EXPECT_NE(text.find("2,500.00"), std::string::npos) << text;
  EXPECT_EQ(text.find("Rs. 0.00"), std::string::npos) << text;
  std::cout << "the printed note reads:\n" << text << std::endl;

  auto store = storage::Store::open_existing(file, std::nullopt).value();
  EXPECT_EQ(store->stock_on_hand(made.item, made.godown, ui::local_today()).value(), -5000)
      << "the widgets went out once, with the note";
  // The first voucher of the company is the note, the second the invoice.
  const auto note = store->voucher(core::VoucherId{1}).value();
  const auto invoice = store->voucher(core::VoucherId{2}).value();
  EXPECT_EQ(note.draft.narration, "five widgets sent");
  ASSERT_EQ(invoice.draft.inventory.size(), 1u);
  EXPECT_EQ(invoice.draft.inventory[0].tracking, note.number);
  EXPECT_EQ(invoice.draft.inventory[0].qty, core::Decimal(5, 0));
  EXPECT_EQ(invoice.draft.narration, "invoiced from the note");
#endif
}

}  // namespace
}  // namespace invoice_from_note
