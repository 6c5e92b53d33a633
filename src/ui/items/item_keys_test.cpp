// Item vouchers entered by keys: a GST sales invoice through the workspace,
// reopened from the voucher register and exported as e-invoice and e-way
// bill; a Stock Journal and a Physical Stock voucher; cancelling, bill-wise
// allocation and what an alteration keeps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeySequence>
#include <QLabel>

#include <fstream>
#include <map>
#include <sstream>

#include "core/json.hpp"
#include "ui/alloc/alloc_form.hpp"
#include "ui/forms/master_form.hpp"
#include "ui/items/ewaybill.hpp"
#include "ui/items/items_fixture_test.hpp"
#include "ui/report/report_view.hpp"
#include "ui/toolkit/actions.hpp"
#include "ui/voucher/voucher_entry.hpp"
#include "ui/workspace/frame.hpp"
#include "ui/workspace/workspace.hpp"

namespace ui::items::test {
namespace {

using ui::workspace::ScreenKind;
using ui::workspace::Workspace;

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ItemKeys : public ItemsFixture {
 protected:
  void press(QWidget& w, int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    ui::test::press(w, k, m);
    ui::test::settle();
  }
  void enter(QWidget& w, std::string_view text) {
    ui::test::type(w, text);
    press(w, Qt::Key_Return);
  }
  // A new Sales screen for `party` with one line: a Widget, 1 at 100.
  ItemEntry* one_widget_sale(std::string_view party) {
    auto* s = open(BaseKind::Sales);
    set(Cursor{Area::Party}, party);
    set(Cursor{Area::Line, kItem, 0}, "Widget");
    set(Cursor{Area::Line, kQty, 0}, "1");
    set(Cursor{Area::Line, kRate, 0}, "100");
    return s;
  }
  ItemEntry* top_items(Workspace& ws) {
    if (ws.stack().empty() || ws.stack().back().kind != ScreenKind::Items) return nullptr;
    return qobject_cast<ItemEntry*>(ws.stack().back().view.data());
  }
};

TEST_F(ItemKeys, GstSalesInvoiceByKeysReopenedFromTheRegisterAndExported) {
  Workspace ws(dir.path(), "asha", std::nullopt, std::nullopt);
  ASSERT_TRUE(ws.open_company(store, store, dir.path() / "acme.ledger"));
  ui::test::show(ws);
  ws.open_items(BaseKind::Sales, day(5));
  ItemEntry* s = top_items(ws);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->title(), "Sales Voucher Creation");
  press(ws, Qt::Key_Return);  // date
  press(ws, Qt::Key_Return);  // reference
  enter(ws, "bharat");        // party, picked from its list
  press(ws, Qt::Key_Return);  // the default sales ledger
  enter(ws, "widget");
  enter(ws, "2");
  enter(ws, "500");
  press(ws, Qt::Key_Return);  // no discount: a second line opens
  enter(ws, "gadget");
  enter(ws, "5");
  enter(ws, "100");
  press(ws, Qt::Key_Return);
  EXPECT_EQ(s->tax_line(),
            "Taxable 1,500.00 \u00b7 CGST 135.00 \u00b7 SGST 135.00 \u00b7 Invoice value 1,770.00 \u00b7 "
            "Place of supply Maharashtra");
  EXPECT_TRUE(std::filesystem::exists(draft()));
  press(ws, Qt::Key_Return);  // the empty third line ends the lines
  EXPECT_EQ(s->cursor(), Cursor{Area::Narration});
  enter(ws, "two items");  // the last Enter accepts
  EXPECT_EQ(ws.status(), "Sales 1 saved");
  EXPECT_FALSE(std::filesystem::exists(draft()));
  ItemEntry* fresh = top_items(ws);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh, s);
  EXPECT_EQ(fresh->field_text(Area::Date), "5-Apr-2026");
  EXPECT_EQ(fresh->number(), "2");
  press(ws, Qt::Key_Escape);  // nothing typed: it closes at once
  EXPECT_FALSE(top_items(ws));

  const auto v = posted().at(0);
  EXPECT_EQ(v.number, "1");
  EXPECT_EQ(v.draft.narration, "two items");
  ASSERT_EQ(v.draft.inventory.size(), 2u);
  ASSERT_EQ(v.draft.entries.size(), 4u);
  EXPECT_EQ(v.draft.entries[0].amount, D("1770"));

  // The register lists it; Enter opens it on the item screen for alteration.
  auto reg = ws.register_screen();
  ASSERT_TRUE(reg);
  ws.push(std::move(*reg));
  press(ws, Qt::Key_Return);
  ItemEntry* a = top_items(ws);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->title(), "Sales Voucher Alteration");
  EXPECT_EQ(a->field_text(Area::Party), "Bharat Hardware");
  EXPECT_EQ(a->line_text(1, kItem), "Gadget");
  EXPECT_EQ(a->line_text(1, kRate), "100");

  press(ws, Qt::Key_J, Qt::AltModifier);
  const std::string stem = "sales-1-" + std::to_string(v.id.value());
  const auto einvoice = dir.path() / "exports" / ("einvoice-" + stem + ".json");
  ASSERT_TRUE(std::filesystem::exists(einvoice)) << a->error().value_or("");
  EXPECT_EQ(a->notice(), "e-invoice JSON written to " + einvoice.string() + " (upload to the IRP)");
  const std::string text = slurp(einvoice);
  EXPECT_NE(text.back(), '\n');
  auto doc = core::json::parse(text);
  ASSERT_TRUE(doc);
  EXPECT_EQ(core::json::dump_pretty(*doc), text);

  press(ws, Qt::Key_W, Qt::AltModifier);
  ASSERT_TRUE(a->ewaybill_form());
  EXPECT_EQ(a->ewaybill_form()->title(), "E-way Bill");
  press(ws, Qt::Key_Return);  // Road
  enter(ws, "12.5");
  press(ws, Qt::Key_A, Qt::ControlModifier);
  ASSERT_TRUE(a->ewaybill_form());
  EXPECT_EQ(a->ewaybill_form()->message(), "enter whole kilometres");
  enter(ws, "120");  // the form is back on the distance with its text selected: typing replaces it
  enter(ws, "MH12AB1234");
  press(ws, Qt::Key_A, Qt::ControlModifier);
  const auto ewaybill = dir.path() / "exports" / ("ewaybill-" + stem + ".json");
  ASSERT_TRUE(std::filesystem::exists(ewaybill)) << (a->ewaybill_form() ? a->ewaybill_form()->message_line() : "");
  EXPECT_FALSE(a->ewaybill_form());
  EXPECT_EQ(a->notice(), "e-way bill JSON written to " + ewaybill.string() + " (upload to the EWB portal)");
  EXPECT_NE(slurp(ewaybill).find("MH12AB1234"), std::string::npos);

  // Printing and the history go to the workspace.
  ::setenv("QUORVANTIS_NO_OPEN", "1", 1);
  press(ws, Qt::Key_P, Qt::AltModifier);
  EXPECT_TRUE(ws.status().starts_with("Printed to ")) << ws.status();
  press(ws, Qt::Key_Y, Qt::AltModifier);
  EXPECT_EQ(ws.stack().back().kind, ScreenKind::Report);
}

TEST_F(ItemKeys, StockJournalByKeys) {
  auto* s = open(BaseKind::StockJournal);
  key(Qt::Key_Return);
  key(Qt::Key_Return);
  EXPECT_EQ(s->cursor(), (Cursor{Area::Line, kDirection, 0}));  // no party, no ledger
  key(Qt::Key_Return);                                          // "Out", already there
  fill("Widget");
  fill("2");
  fill("10");
  EXPECT_EQ(s->line_text(1, kDirection), "In");
  key(Qt::Key_Return);
  fill("Gadget");
  fill("1");
  fill("20");
  key(Qt::Key_Return);  // the third line's "In"
  key(Qt::Key_Return);  // and its empty item ends the lines
  fill("made gadgets");
  ASSERT_EQ(saved(), "Stock Journal 1 saved") << s->error().value_or("");
  const auto v = posted().at(0);
  ASSERT_EQ(v.draft.inventory.size(), 2u);
  EXPECT_EQ(v.draft.inventory[0].direction, core::inventory::Direction::Out);
  EXPECT_EQ(v.draft.inventory[1].direction, core::inventory::Direction::In);
  EXPECT_TRUE(v.draft.entries.empty());
  EXPECT_FALSE(v.draft.gst);
}

TEST_F(ItemKeys, StockJournalRefusesADirectionOtherThanInOrOut) {
  auto* s = open(BaseKind::StockJournal);
  set(Cursor{Area::Line, kDirection, 0}, "sideways");
  set(Cursor{Area::Line, kItem, 0}, "Widget");
  set(Cursor{Area::Line, kQty, 0}, "1");
  s->accept();
  EXPECT_EQ(s->error(), "line 1: In or Out");
  EXPECT_EQ(s->cursor(), (Cursor{Area::Line, kDirection, 0}));
}

TEST_F(ItemKeys, PhysicalStockByKeys) {
  auto* s = open(BaseKind::PhysicalStock);
  key(Qt::Key_Return);
  fill("count 1");
  fill("Widget");
  fill("7");
  EXPECT_EQ(s->line_count(), 2u);  // the quantity is a physical count's last column
  key(Qt::Key_Return);
  key(Qt::Key_Return);
  ASSERT_EQ(saved(), "Physical Stock 1 saved") << s->error().value_or("");
  const auto v = posted().at(0);
  EXPECT_EQ(v.draft.reference, "count 1");
  ASSERT_EQ(v.draft.inventory.size(), 1u);
  EXPECT_EQ(v.draft.inventory[0].qty, D("7"));
  EXPECT_FALSE(v.draft.party);
}

TEST_F(ItemKeys, AcceptanceMessagesInTheirOrder) {
  auto* s = open(BaseKind::Sales);
  s->accept();
  EXPECT_EQ(s->error(), "enter at least one item");
  s->add_line();
  s->add_line();
  set(Cursor{Area::Line, kItem, 0}, "Widget");
  set(Cursor{Area::Line, kQty, 0}, "1");
  set(Cursor{Area::Line, kItem, 2}, "Widget");
  s->accept();
  EXPECT_EQ(s->error(), "item line 3: enter a quantity");
  EXPECT_EQ(s->cursor(), (Cursor{Area::Line, kQty, 2}));
  set(Cursor{Area::Line, kQty, 2}, "1");
  s->accept();
  EXPECT_EQ(s->error(), "pick the party");
  EXPECT_EQ(s->cursor(), Cursor{Area::Party});
  set(Cursor{Area::Party}, "Bharat Hardware");
  set(Cursor{Area::Ledger}, "Nope");
  s->accept();
  EXPECT_EQ(s->error(), "pick the sales or purchase ledger");
  EXPECT_EQ(s->cursor(), Cursor{Area::Ledger});
}

TEST_F(ItemKeys, AnInvoiceIsCancelledFromTheItemScreen) {
  auto* s = one_widget_sale("Bharat Hardware");
  s->accept();
  ui::test::settle();
  ASSERT_EQ(saved(), "Sales 1 saved");
  events.clear();
  auto* a = open_alter(posted().at(0));
  key(Qt::Key_X, Qt::AltModifier);
  EXPECT_EQ(a->message_line(), std::string(kCancelQuestion));
  key(Qt::Key_N);  // any other key keeps it
  EXPECT_EQ(a->question(), ItemEntry::Question::None);
  key(Qt::Key_X, Qt::AltModifier);
  key(Qt::Key_Y);
  ASSERT_EQ(events.size(), 1u);
  const auto& done = std::get<VoucherEvent::Saved>(events[0].what);
  EXPECT_EQ(done.message, "Sales 1 cancelled");
  EXPECT_TRUE(done.altered);
  EXPECT_EQ(posted().at(0).draft.status, core::voucher::Status::Cancelled);
  auto* again = open_alter(posted().at(0));
  key(Qt::Key_X, Qt::AltModifier);
  EXPECT_EQ(again->error(), "already cancelled");
}

TEST_F(ItemKeys, BillWisePartyOpensTheAllocationFormUnlessBillsAddUp) {
  auto* s = one_widget_sale("Metro Stores");
  s->accept();
  ASSERT_TRUE(s->alloc_form());
  EXPECT_EQ(s->alloc_form()->amount(), D("118"));
  EXPECT_FALSE(s->findChild<QWidget*>("item_date")->isVisibleTo(s));  // only the form shows
  s->switch_kind(BaseKind::Purchase);
  EXPECT_EQ(s->error(), "voucher type can't change here");
  key(Qt::Key_Escape);  // the form's cancel: back to the screen, nothing posted
  EXPECT_FALSE(s->alloc_form());
  EXPECT_TRUE(posted().empty());

  auto* t = one_widget_sale("Metro Stores");
  Snapshot snap = t->snapshot();
  snap.bills = {core::voucher::BillAlloc{core::voucher::BillKind::NewRef, "M/1", D("118.00"), uint16_t{30}}};
  t->restore(snap);
  t->accept();
  EXPECT_FALSE(t->alloc_form());
  ui::test::settle();
  ASSERT_EQ(saved(), "Sales 1 saved") << t->error().value_or("");
  EXPECT_EQ(posted().at(0).draft.entries.at(0).bills.at(0).name, "M/1");
  // An order with the same party never opens the form.
  auto* o = open(BaseKind::SalesOrder);
  set(Cursor{Area::Party}, "Metro Stores");
  set(Cursor{Area::Line, kItem, 0}, "Widget");
  set(Cursor{Area::Line, kQty, 0}, "1");
  o->accept();
  EXPECT_FALSE(o->alloc_form());
}

// A Sales invoice's first bill row for a bill-wise party is its own New Ref,
// named by the number the screen shows, even while the party has an open
// bill: Enter through the form saves it so. An invoice saved under another
// number than the one shown (another was saved meanwhile) names its bill by
// the number it took. A credit note still offers the open bill first.
TEST_F(ItemKeys, AnInvoiceStartsItsOwnBillAndANoteGoesAgainstAnOpenOne) {
  using ui::alloc::Row;
  auto* s = one_widget_sale("Metro Stores");
  ASSERT_EQ(s->number(), std::optional<std::string>("1"));
  s->accept();
  ASSERT_TRUE(s->alloc_form());
  EXPECT_EQ(s->alloc_form()->text(0, Row::kType), "New Ref");
  EXPECT_EQ(s->alloc_form()->text(0, Row::kName), "1");
  // While the bills are allocated the voucher keeps its type: no such key is offered.
  for (auto action : {ui::actions::voucher::kPayment, ui::actions::items::kToggleMode, ui::actions::voucher::kDate})
    EXPECT_FALSE(ui::actions::offered(s->alloc_form()->cell(0, Row::kType), action)) << action;
  EXPECT_TRUE(ui::actions::offered(s->alloc_form()->cell(0, Row::kType), ui::actions::form::kAccept));
  for (int i = 0; i < 4; ++i) key(Qt::Key_Return);  // type, name, due days, amount: done
  ui::test::settle();
  ASSERT_EQ(saved(), "Sales 1 saved") << s->error().value_or("");

  auto* t = one_widget_sale("Metro Stores");
  ASSERT_EQ(t->number(), std::optional<std::string>("2"));
  t->accept();
  ASSERT_TRUE(t->alloc_form());
  EXPECT_EQ(t->alloc_form()->text(0, Row::kType), "New Ref") << "the party's open bill 1 is not the first choice";
  EXPECT_EQ(t->alloc_form()->text(0, Row::kName), "2");
  {
    // Another screen saves Sales 2 first.
    std::unique_ptr<ItemEntry> other(ItemEntry::create(masters(BaseKind::Sales), day(5), std::nullopt));
    ui::test::show(*other);
    cells::set_text(*other->cell(Cursor{Area::Party}), "Bharat Hardware");
    cells::set_text(*other->cell(Cursor{Area::Line, kItem, 0}), "Widget");
    cells::set_text(*other->cell(Cursor{Area::Line, kQty, 0}), "1");
    cells::set_text(*other->cell(Cursor{Area::Line, kRate, 0}), "100");
    other->accept();
    ui::test::settle();
    ASSERT_EQ(posted().size(), 2u) << other->error().value_or("");
  }
  t->activateWindow();
  ui::test::settle();
  t->alloc_form()->focus_current();
  for (int i = 0; i < 4; ++i) key(Qt::Key_Return);
  ui::test::settle();
  ASSERT_EQ(saved(), "Sales 3 saved") << t->error().value_or("");
  std::map<std::string, std::string> bill_of;
  for (const auto& v : posted())
    if (!v.draft.entries.empty() && !v.draft.entries[0].bills.empty())
      bill_of[v.number] = v.draft.entries[0].bills[0].name;
  EXPECT_EQ(bill_of, (std::map<std::string, std::string>{{"1", "1"}, {"3", "3"}}));

  auto* n = open(BaseKind::CreditNote);
  set(Cursor{Area::Party}, "Metro Stores");
  set(Cursor{Area::Line, kItem, 0}, "Widget");
  set(Cursor{Area::Line, kQty, 0}, "1");
  set(Cursor{Area::Line, kRate, 0}, "50");
  n->accept();
  ASSERT_TRUE(n->alloc_form());
  EXPECT_EQ(n->alloc_form()->text(0, Row::kType), "Agst Ref");
  EXPECT_EQ(n->alloc_form()->text(0, Row::kName), "");
}

TEST_F(ItemKeys, AlterationKeepsPlaceOfSupplyAndEntriesItDoesNotEdit) {
  // An inter-state sale to Delhi stored with IGST and a cess ledger the screen never builds.
  auto cess_input = core::ledger::LedgerInput::new_("Cess", group("Duties & Taxes"));
  cess_input.duty = core::taxes::Duty::Cess;
  const auto cess = value(books->create_ledger(cess_input, "asha"));
  auto s = masters(BaseKind::Sales);
  auto id_of = [&](std::string_view n) { return s.ledger_named(n)->id; };
  core::voucher::VoucherDraft d;
  d.voucher_type = s.voucher_type.id;
  d.date = day(6);
  auto line = core::inventory::InventoryLine::new_(s.item_named("Widget")->id, s.godowns.at(0).id, D("1"), D("100"));
  line->gst = core::taxes::LineGst{D("18"), core::taxes::GstNature::Taxable};
  d.inventory = {*line};
  d.entries = {{id_of("Bharat Hardware"), D("119"), {}, {}},
               {id_of("Sales"), D("-100"), {}, {}},
               {id_of("IGST"), D("-18"), {}, {}},
               {cess, D("-1"), {}, {}}};
  d.gst = core::taxes::VoucherGst{*core::tax_id::StateCode::new_(7), false, false};
  const auto stored = value(books->post_voucher(d, "asha"));

  auto* a = open_alter(stored);
  EXPECT_NE(a->tax_line().find("IGST 18.00"), std::string::npos);
  EXPECT_NE(a->tax_line().find("Place of supply Delhi"), std::string::npos);
  set(Cursor{Area::Narration}, "looked at again");
  a->accept();
  ui::test::settle();
  ASSERT_NE(saved(), "none") << a->error().value_or("");
  const auto after = value(books->voucher(stored.id));
  EXPECT_EQ(after.number, stored.number);
  EXPECT_EQ(after.draft.gst->place_of_supply.code(), 7);
  ASSERT_EQ(after.draft.entries.size(), 4u);
  EXPECT_EQ(after.draft.entries[0].amount, D("119"));
  EXPECT_EQ(after.draft.entries[3].ledger, cess);
  EXPECT_EQ(after.draft.narration, "looked at again");
}

TEST_F(ItemKeys, WorkspaceSwitchesToTheAccountingScreenAndReportsLoadErrors) {
  Workspace ws(dir.path(), "asha", std::nullopt, std::nullopt);
  ASSERT_TRUE(ws.open_company(store, store, dir.path() / "acme.ledger"));
  ui::test::show(ws);
  ws.open_items(BaseKind::Sales, day(5));
  ASSERT_TRUE(top_items(ws));
  const std::size_t depth = ws.stack().size();
  press(ws, Qt::Key_F4);  // Contra is the accounting screen's
  EXPECT_EQ(ws.stack().size(), depth);
  EXPECT_EQ(ws.stack().back().kind, ScreenKind::Voucher);
  ws.pop();
  // A draft left by an earlier run is restored, and the status line says so.
  const std::unique_ptr<ItemEntry> maker(ItemEntry::create(masters(BaseKind::Purchase), day(7), std::nullopt));
  Snapshot left = maker->snapshot();
  left.fields.at(1) = "left over";
  ASSERT_TRUE(write_draft(draft(), left));
  ws.open_items(BaseKind::Sales, std::nullopt);
  ASSERT_TRUE(top_items(ws));
  EXPECT_EQ(top_items(ws)->field_text(Area::Reference), "left over");
  EXPECT_EQ(ws.status(), "Restored your unsaved voucher (Esc then Y discards it)");
  ws.pop();
  ws.open_items(BaseKind::Memorandum, std::nullopt);
  EXPECT_EQ(ws.status(), "no Memorandum voucher type");
  EXPECT_TRUE(ws.status_is_error());
  EXPECT_FALSE(top_items(ws));
}

// Alt+V on a filled invoice asks; Y opens the accounting screen with the
// date, reference and narration typed and leaves no draft of the lines; F8
// there goes back to the item screen with the party of the first line.
TEST_F(ItemKeys, AltVAsksThenTheAccountingScreenKeepsTheHeaderAndTheWayBackKeepsTheParty) {
  Workspace ws(dir.path(), "asha", std::nullopt, std::nullopt);
  ASSERT_TRUE(ws.open_company(store, store, dir.path() / "acme.ledger"));
  ui::test::show(ws);
  ws.open_items(BaseKind::Sales, day(12));
  ItemEntry* s = top_items(ws);
  ASSERT_TRUE(s);
  press(ws, Qt::Key_Return);  // date
  enter(ws, "INV-77");
  enter(ws, "bharat");
  press(ws, Qt::Key_Return);  // the default sales ledger
  enter(ws, "widget");
  enter(ws, "3");
  enter(ws, "40");
  press(ws, Qt::Key_Return);
  press(ws, Qt::Key_Return);  // the empty second line ends the lines
  ui::test::type(ws, "cash counter");
  ASSERT_TRUE(std::filesystem::exists(draft()));
  press(ws, Qt::Key_V, Qt::AltModifier);
  ASSERT_EQ(top_items(ws), s) << "nothing switched before the answer";
  EXPECT_EQ(s->message_line(),
            "Switch to accounting mode and drop the 1 item line(s)?  Y = switch \u00b7 N / Esc = keep editing");
  press(ws, Qt::Key_Y);
  ui::test::settle();
  ASSERT_EQ(ws.stack().back().kind, ScreenKind::Voucher);
  auto* v = qobject_cast<voucher::VoucherEntry*>(ws.stack().back().view.data());
  ASSERT_TRUE(v);
  EXPECT_EQ(v->voucher_type().base, BaseKind::Sales);
  EXPECT_EQ(cells::text(*v->cell(voucher::Cursor::date())), day(12).display());
  EXPECT_EQ(cells::text(*v->cell(voucher::Cursor::reference())), "INV-77");
  EXPECT_EQ(cells::text(*v->cell(voucher::Cursor::narration())), "cash counter");
  EXPECT_FALSE(std::filesystem::exists(draft())) << "the dropped lines come back nowhere";

  // Back to the item screen with a party on the first line.
  press(ws, Qt::Key_Return);  // date
  press(ws, Qt::Key_Return);  // reference
  press(ws, Qt::Key_Return);  // the first line's side
  ASSERT_EQ(v->cursor(), voucher::Cursor::ledger(0));
  ui::test::type(ws, "Metro Stores");
  press(ws, Qt::Key_V, Qt::AltModifier);
  ui::test::settle();
  ItemEntry* back = top_items(ws);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->field_text(Area::Date), day(12).display());
  EXPECT_EQ(back->field_text(Area::Reference), "INV-77");
  EXPECT_EQ(back->field_text(Area::Narration), "cash counter");
  EXPECT_EQ(back->field_text(Area::Party), "Metro Stores");
  EXPECT_EQ(back->line_text(0, kItem), "");
}

// While a saved voucher is altered the hint bar names Print, History and
// Cancel Voucher, on the item screen and on the accounting one, and the keys
// work; a new voucher names none of them. Alt+F1 "Detailed" is named only on
// a report with a detailed form, Alt+F2 on one of a period, Enter where a row
// opens something.
TEST_F(ItemKeys, HintBarNamesTheKeysThatWorkOnASavedVoucherAndOnAReport) {
  ::setenv("QUORVANTIS_NO_OPEN", "1", 1);  // Alt+P prints without opening the file
  auto* s = one_widget_sale("Bharat Hardware");
  s->accept();
  ui::test::settle();
  ASSERT_EQ(saved(), "Sales 1 saved") << s->error().value_or("");
  core::voucher::VoucherDraft receipt;
  for (const auto& t : value(books->voucher_types()))
    if (t.base == BaseKind::Receipt) receipt.voucher_type = t.id;
  receipt.date = day(6);
  core::LedgerId cash, buyer;
  for (const auto& l : value(books->ledgers())) {
    if (l.input.name == "Cash") cash = l.id;
    if (l.input.name == "Bharat Hardware") buyer = l.id;
  }
  receipt.entries = {{cash, *core::Decimal::parse("500"), {}, {}}, {buyer, *core::Decimal::parse("-500"), {}, {}}};
  value(books->post_voucher(receipt, "asha"));
  screen_.reset();  // the fixture's own window goes: the keys go to the workspace's
  Workspace ws(dir.path(), "asha", std::nullopt, std::nullopt);
  ui::workspace::build_frame(ws, ui::test::router());
  ASSERT_TRUE(ws.open_company(store, store, dir.path() / "acme.ledger"));
  ws.resize(1280, 800);
  ui::test::show(ws);
  auto has = [&](std::string_view label) {
    ui::test::settle();
    for (auto* l : ws.findChildren<QLabel*>("hintLabel"))
      if (!l->parentWidget()->isHidden() && l->text().toStdString() == label) return true;
    return false;
  };
  const char* saved_keys[] = {"Print", "History", "Cancel Voucher"};
  ws.open_items(BaseKind::Sales, day(5));
  ASSERT_TRUE(top_items(ws));
  for (const char* k : saved_keys) EXPECT_FALSE(has(k)) << "new invoice: " << k;
  EXPECT_TRUE(has("Tax Inclusive"));
  EXPECT_TRUE(has("Payment"));
  const std::string line = top_items(ws)->findChild<QLabel*>("item_hint")->text().toStdString();
  for (const char* k : {"Alt+J", "Alt+W", "Alt+P", "Alt+Y", "Alt+X"})
    EXPECT_EQ(line.find(k), std::string::npos) << k << " in " << line;
  EXPECT_NE(line.find("F8/F9 sales/purchase"), std::string::npos) << line;
  press(ws, Qt::Key_Escape);
  ws.open_voucher(BaseKind::Receipt, day(5), true);
  ASSERT_EQ(ws.stack().back().kind, ScreenKind::Voucher);
  for (const char* k : saved_keys) EXPECT_FALSE(has(k)) << "new receipt: " << k;
  EXPECT_FALSE(has("Tax Inclusive")) << "nothing to include on the accounting screen";
  press(ws, Qt::Key_Escape);

  const auto vouchers = posted();
  ASSERT_EQ(vouchers.size(), 2u);
  for (const auto& v : vouchers) {
    const bool invoice = !v.draft.inventory.empty();
    SCOPED_TRACE(invoice ? "the invoice" : "the receipt");
    ws.alter_voucher(v);
    ui::test::settle();
    ASSERT_EQ(ws.stack().back().kind, invoice ? ScreenKind::Items : ScreenKind::Voucher);
    for (const char* k : saved_keys) EXPECT_TRUE(has(k)) << k;
    EXPECT_EQ(has("E-Invoice"), invoice);
    EXPECT_FALSE(has("Item / Accounting")) << "an altered voucher stays on its screen";
    EXPECT_FALSE(has("Payment")) << "an altered voucher keeps its type";
    const auto* line = ws.stack().back().view->findChild<QLabel*>(invoice ? "item_hint" : "voucher_hint");
    ASSERT_NE(line, nullptr);
    EXPECT_NE(line->text().toStdString().find("Alt+P print \u00b7 Alt+Y history \u00b7 Alt+X cancel"),
              std::string::npos)
        << line->text().toStdString();
    for (const char* k : {"F8/F9", "F4\u2013F9", "Alt+F4"})
      EXPECT_EQ(line->text().toStdString().find(k), std::string::npos) << "an altered voucher keeps its type: " << k;
    const std::size_t depth = ws.stack().size();
    press(ws, Qt::Key_Y, Qt::AltModifier);
    ui::test::settle();
    ASSERT_EQ(ws.stack().size(), depth + 1) << ws.status();
    EXPECT_EQ(ws.title(), "Voucher History");
    EXPECT_EQ(ws.stack().back().view->findChild<QLabel*>("reportSubtitle")->text().toStdString(),
              (invoice ? "Sales 1" : "Receipt 1") + std::string(" \u00b7 1 revision(s)"));
    // Its rows are the revisions of the voucher below: Enter opens nothing, and is not named.
    EXPECT_FALSE(has("Drill Down"));
    EXPECT_TRUE(has("Back"));
    press(ws, Qt::Key_Return);
    ASSERT_EQ(ws.stack().size(), depth + 1);
    press(ws, Qt::Key_Escape);
    ASSERT_EQ(ws.stack().size(), depth);
    press(ws, Qt::Key_P, Qt::AltModifier);
    EXPECT_FALSE(ws.status_is_error()) << ws.status();
    press(ws, Qt::Key_Escape);
    ui::test::settle();
  }

  const engine::reports::Period month{day(1), day(30)};
  ws.open_report(engine::reports::ReportRequest{engine::reports::ReportRequest::Gstr1{month}});
  ui::test::settle();
  ASSERT_EQ(ws.stack().back().kind, ScreenKind::Report) << ws.status();
  EXPECT_FALSE(has("Detailed"));
  EXPECT_TRUE(has("Print"));
  EXPECT_EQ(ws.findChild<QLabel*>("reportHint")->text().toStdString(),
            "Esc back \u00b7 Alt+F2 period \u00b7 Alt+E export \u00b7 Alt+P print");
  press(ws, Qt::Key_Escape);
  ws.open_report(engine::reports::ReportRequest{engine::reports::ReportRequest::TrialBalance{month, false}});
  ui::test::settle();
  ASSERT_EQ(ws.stack().back().kind, ScreenKind::Report) << ws.status();
  EXPECT_TRUE(has("Detailed"));
  EXPECT_TRUE(has("Drill Down"));
  EXPECT_TRUE(has("Period"));
  press(ws, Qt::Key_Escape);
  // Data Verification has no period and no row that opens anything.
  ws.open_report(engine::reports::ReportRequest{engine::reports::ReportRequest::DataCheck{}});
  ui::test::settle();
  ASSERT_EQ(ws.stack().back().kind, ScreenKind::Report) << ws.status();
  for (const char* k : {"Detailed", "Drill Down", "Period"}) EXPECT_FALSE(has(k)) << k;
  EXPECT_TRUE(has("Export"));
  EXPECT_EQ(ws.findChild<QLabel*>("reportHint")->text().toStdString(),
            "Esc back \u00b7 Alt+E export \u00b7 Alt+P print");
}

// The key-hint bar lists the keys the focused screen acts on: the item screen
// drops New Ledger (Alt+C does nothing there) and a new voucher's Cancel Voucher; the
// accounting screen lists New Ledger, and its Alt+J and Alt+W say where the
// e-documents are made.
TEST_F(ItemKeys, HintBarListsOnlyHandledKeysAndTheAccountingScreenSaysWhereEDocumentsAre) {
  Workspace ws(dir.path(), "asha", std::nullopt, std::nullopt);
  ui::workspace::build_frame(ws, ui::test::router());
  ASSERT_TRUE(ws.open_company(store, store, dir.path() / "acme.ledger"));
  ws.resize(1280, 800);
  ui::test::show(ws);
  auto hints = [&] {
    ui::test::settle();
    std::vector<std::string> out;
    for (auto* l : ws.findChildren<QLabel*>("hintLabel"))
      if (!l->parentWidget()->isHidden()) out.push_back(l->text().toStdString());
    return out;
  };
  auto has = [](const std::vector<std::string>& all, std::string_view label) {
    return std::ranges::find(all, label) != all.end();
  };
  ws.open_items(BaseKind::Sales, day(5));
  ASSERT_TRUE(top_items(ws));
  auto on_items = hints();
  EXPECT_FALSE(has(on_items, "New Ledger"));
  for (const char* label : {"Accept", "Payment", "Delivery Note", "Item / Accounting"})
    EXPECT_TRUE(has(on_items, label)) << label;
  EXPECT_FALSE(has(on_items, "Date")) << "the cursor is on the date";
  EXPECT_FALSE(has(on_items, "Sales")) << "the screen is a Sales one";
  press(ws, Qt::Key_Return);
  EXPECT_TRUE(has(hints(), "Date")) << "off the date";
  EXPECT_FALSE(has(on_items, "Cancel Voucher")) << "a new voucher has nothing to cancel";
  // Every hint shown has a listener on the way up from the focus that offers it.
  for (const auto& [label, key] : ui::workspace::shown_hints(ui::test::router(), true, QApplication::focusWidget())) {
    bool found = false;
    for (const auto& h : ui::workspace::key_hints())
      if (h.label == label && ui::actions::offered(QApplication::focusWidget(), h.action)) found = true;
    EXPECT_TRUE(found) << label;
  }
  press(ws, Qt::Key_C, Qt::AltModifier);  // nothing happens on the item screen
  EXPECT_EQ(ws.stack().back().kind, ScreenKind::Items);
  press(ws, Qt::Key_X, Qt::AltModifier);  // Cancel Voucher answers here
  EXPECT_EQ(top_items(ws)->error(), "only a saved voucher can be cancelled (Esc discards this one)");

  press(ws, Qt::Key_V, Qt::AltModifier);  // no item lines: no question
  ASSERT_EQ(ws.stack().back().kind, ScreenKind::Voucher);
  auto* v = qobject_cast<voucher::VoucherEntry*>(ws.stack().back().view.data());
  ASSERT_TRUE(v);
  EXPECT_FALSE(has(hints(), "New Ledger")) << "off a ledger cell Alt+C makes none";
  while (v->cursor().field != voucher::Cursor::Field::Ledger && v->cursor().field != voucher::Cursor::Field::Narration)
    press(ws, Qt::Key_Return);
  ASSERT_EQ(v->cursor().field, voucher::Cursor::Field::Ledger);
  EXPECT_TRUE(has(hints(), "New Ledger"));
  for (int k : {Qt::Key_J, Qt::Key_W}) {
    v->go(voucher::Cursor::reference());  // an edit clears the message of the key before
    ui::test::type(ws, "x");
    ASSERT_FALSE(v->message());
    press(ws, k, Qt::AltModifier);
    EXPECT_EQ(v->message(), std::string(voucher::kEDocumentsElsewhere)) << k;
    EXPECT_EQ(ws.stack().back().kind, ScreenKind::Voucher);
  }
}

// While a question that takes every key shows, the hint bar lists only the
// keys that answer it (F3 and the rest would answer it too); once answered,
// the screen's keys come back.
TEST_F(ItemKeys, WhileAQuestionShowsTheHintBarListsOnlyItsAnswers) {
  auto* s = one_widget_sale("Bharat Hardware");
  s->accept();
  ui::test::settle();
  ASSERT_EQ(saved(), "Sales 1 saved") << s->error().value_or("");
  screen_.reset();
  Workspace ws(dir.path(), "asha", std::nullopt, std::nullopt);
  ui::workspace::build_frame(ws, ui::test::router());
  ASSERT_TRUE(ws.open_company(store, store, dir.path() / "acme.ledger"));
  ws.resize(1280, 800);
  ui::test::show(ws);
  auto rows = [&] {
    ui::test::settle();
    std::vector<std::string> out;
    for (auto* row : ws.findChildren<QWidget*>("hint"))
      if (!row->isHidden())
        out.push_back(row->findChild<QLabel*>("hintLabel")->text().toStdString() + " " +
                      row->findChild<QLabel*>("hintKey")->text().toStdString());
    return out;
  };
  const std::vector<std::string> discard{"Discard Y", "Keep Editing N", "Keep Editing Esc"};
  struct Case {
    std::string name;
    std::function<void()> open;  // the screen, with something typed
    std::function<void()> ask;   // the keys that ask
    std::vector<std::string> answers;
  };
  const Case cases[] = {
      {"the accounting screen's discard",
       [&] {
         ws.open_voucher(BaseKind::Payment, day(5), true);
         ui::test::type(ws, "x");
       },
       [&] { press(ws, Qt::Key_Escape); }, discard},
      {"the item screen's discard",
       [&] {
         ws.open_items(BaseKind::Sales, day(5));
         press(ws, Qt::Key_Return);  // on to the reference
         ui::test::type(ws, "INV-9");
       },
       [&] { press(ws, Qt::Key_Escape); }, discard},
      {"a master form's discard",
       [&] {
         ws.open_form("Unit Creation", {Field{.key = "name", .label = "Name"}}, nullptr, nullptr);
         ui::test::type(ws, "Box");
       },
       [&] { press(ws, Qt::Key_Escape); }, discard},
      {"the cancel question of a saved invoice",
       [&] { ws.alter_voucher(posted().at(0)); },
       [&] { press(ws, Qt::Key_X, Qt::AltModifier); },
       {"Cancel Voucher Y", "Keep Voucher N", "Keep Voucher Esc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    ui::test::settle();
    const std::size_t depth = ws.stack().size();
    const auto before = rows();
    ASSERT_NE(std::ranges::find(before, "Company F3"), before.end());
    c.ask();
    EXPECT_EQ(rows(), c.answers);
    press(ws, Qt::Key_F3);  // the question takes it: no company list
    EXPECT_EQ(ws.stack().size(), depth);
    EXPECT_NE(ws.stack().back().kind, ScreenKind::Companies);
    if (rows() != before) press(ws, Qt::Key_N);  // still asking (an entry screen took F3 as No)
    EXPECT_EQ(rows(), before);
    c.ask();
    press(ws, Qt::Key_N);
    EXPECT_EQ(ws.stack().size(), depth);
    EXPECT_EQ(rows(), before);
    c.ask();
    press(ws, Qt::Key_Y);
    ui::test::settle();
    if (c.answers == discard) EXPECT_EQ(ws.stack().size(), depth - 1) << "Y discards";
    while (ws.stack().size() > 1) ws.pop();
    ui::test::settle();
  }
  EXPECT_EQ(posted().at(0).draft.status, core::voucher::Status::Cancelled) << "Y cancelled the invoice";
}

// The key of a keystroke's text ("alt-f2", "ctrl-a", "enter") and its
// modifiers, read from the label the hint bar shows for it ("Alt+F2").
std::pair<int, Qt::KeyboardModifiers> qt_key(std::string_view text) {
  const QKeySequence sequence(QString::fromStdString(ui::workspace::key_label(text)));
  EXPECT_EQ(sequence.count(), 1) << text;
  return {sequence[0].key(), sequence[0].keyboardModifiers()};
}

// Every key the hint bar lists acts where it is listed: pressed on a fresh
// copy of the screen, it changes what the window shows (Quit, which ends the
// program, aside).
TEST_F(ItemKeys, EveryKeyTheHintBarListsActs) {
  ::setenv("QUORVANTIS_NO_OPEN", "1", 1);  // printing and exporting open no file
  auto* s = one_widget_sale("Bharat Hardware");
  s->accept();
  ui::test::settle();
  ASSERT_EQ(saved(), "Sales 1 saved") << s->error().value_or("");
  screen_.reset();
  const engine::reports::Period month{day(1), day(30)};
  using Open = std::function<void(Workspace&)>;
  const std::pair<std::string, Open> screens[] = {
      {"the gateway", [](Workspace&) {}},
      {"a new invoice", [&](Workspace& ws) { ws.open_items(BaseKind::Sales, day(5)); }},
      {"a saved invoice", [&](Workspace& ws) { ws.alter_voucher(posted().at(0)); }},
      {"a new receipt", [&](Workspace& ws) { ws.open_voucher(BaseKind::Receipt, day(5), true); }},
      {"a receipt's ledger line",
       [&](Workspace& ws) {
         ws.open_voucher(BaseKind::Receipt, day(5), true);
         for (int i = 0; i < 3; ++i) press(ws, Qt::Key_Return);  // date, reference, side
         ASSERT_EQ(qobject_cast<voucher::VoucherEntry*>(ws.stack().back().view.data())->cursor(),
                   voucher::Cursor::ledger(0));
       }},
      {"an invoice's item line",
       [&](Workspace& ws) {
         ws.open_items(BaseKind::Sales, day(5));
         top_items(ws)->go(Cursor{Area::Line, kItem, 0});
       }},
      {"the voucher register", [&](Workspace& ws) { ws.push(ws.register_screen().value()); }},
      {"the voucher history",
       [&](Workspace& ws) {
         ws.alter_voucher(posted().at(0));
         press(ws, Qt::Key_Y, Qt::AltModifier);
       }},
      {"the trial balance",
       [&](Workspace& ws) {
         ws.open_report(engine::reports::ReportRequest{engine::reports::ReportRequest::TrialBalance{month, false}});
       }},
      {"the day book",
       [&](Workspace& ws) {
         ws.open_report(engine::reports::ReportRequest{engine::reports::ReportRequest::DayBook{month}});
       }},
      {"the company list", [&](Workspace& ws) { press(ws, Qt::Key_F3); }},
      {"the chart of accounts", [&](Workspace& ws) { press(ws, Qt::Key_H, Qt::AltModifier); }},
      {"the ledger form", [&](Workspace& ws) { ws.create_ledger(); }},
      {"a discard question",
       [&](Workspace& ws) {
         ws.create_ledger();
         ui::test::type(ws, "Box");
         press(ws, Qt::Key_Escape);
       }},
  };
  for (const auto& [name, open] : screens) {
    std::vector<std::pair<std::string, std::string>> hints;
    for (std::size_t at = 0;; ++at) {
      std::filesystem::remove_all(dir.path() / "drafts");  // a key before may have left one to restore
      Workspace ws(dir.path(), "asha", std::nullopt, std::nullopt);
      ui::workspace::build_frame(ws, ui::test::router());
      ASSERT_TRUE(ws.open_company(store, store, dir.path() / "acme.ledger"));
      ws.resize(1280, 800);
      ui::test::show(ws);
      open(ws);
      ui::test::settle();
      if (at == 0) {
        hints = ui::workspace::shown_hints(ui::test::router(), true, QApplication::focusWidget());
        EXPECT_FALSE(hints.empty()) << name;
      }
      if (at == hints.size()) break;
      const auto& [label, key] = hints[at];
      if (label == "Quit") continue;
      SCOPED_TRACE(name + ": " + label + " " + key);
      const QImage before = ws.grab().toImage();
      ASSERT_EQ(ws.grab().toImage(), before) << "the window is still before the key";
      const auto [k, mods] = qt_key(key);
      press(ws, k, mods);
      ui::test::settle();
      EXPECT_NE(ws.grab().toImage(), before) << "the key did nothing";
    }
  }
}

// A saved invoice whose party has no GSTIN, pincode or address.
TEST_F(ItemKeys, EDocumentsOfAnInvoiceThatIsNotReady) {
  auto* s = one_widget_sale("Kiran Supplies");
  s->accept();
  ui::test::settle();
  ASSERT_EQ(saved(), "Sales 1 saved") << s->error().value_or("");
  auto* a = open_alter(posted().at(0));
  key(Qt::Key_J, Qt::AltModifier);
  EXPECT_EQ(a->error(),
            "e-invoice not ready: e-invoices are for registered buyers (B2B): the party has no GSTIN; "
            "the party's pincode is missing (ledger); the party's address is missing (ledger)");
  EXPECT_FALSE(std::filesystem::exists(exports()));
  key(Qt::Key_W, Qt::AltModifier);
  ASSERT_TRUE(a->ewaybill_form());
  key(Qt::Key_Escape);  // cancelling the untouched dialog leaves the screen as it was
  EXPECT_FALSE(a->ewaybill_form());
  EXPECT_FALSE(a->notice());
}

TEST_F(ItemKeys, EWayBillByRailSendsNoVehicleAndOverwritesTheFile) {
  auto* s = one_widget_sale("Bharat Hardware");
  s->accept();
  ui::test::settle();
  const auto v = posted().at(0);
  auto submit = ewaybill_submit(books, exports(), v.id, document_stem("Sales", v.number, v.id));
  auto answer = [&](const char* mode, const char* km, const char* vehicle) {
    auto r = submit({{"mode", mode}, {"distance", km}, {"vehicle", vehicle}, {"transporter", ""}});
    if (!r) return std::string(r.error().field.value_or("-")) + ": " + r.error().message;
    return std::get<SavedKind::Message>(*r).text;
  };
  const auto file = exports() / ("ewaybill-sales-1-" + std::to_string(v.id.value()) + ".json");
  EXPECT_EQ(answer("Rail", "+120", "MH12AB1234"),
            "e-way bill JSON written to " + file.string() + " (upload to the EWB portal)");
  EXPECT_EQ(slurp(file).find("MH12AB1234"), std::string::npos);
  EXPECT_EQ(answer("Road", "0", "MH12AB1234"), "-: distance must be between 1 and 4000 km");
  EXPECT_EQ(answer("Road", "-5", "MH12AB1234"), "distance: enter whole kilometres");
  EXPECT_EQ(answer("Road", "120", "MH12AB9999"),
            "e-way bill JSON written to " + file.string() + " (upload to the EWB portal)");
  EXPECT_NE(slurp(file).find("MH12AB9999"), std::string::npos);
}

// Credit Note 1 and Sales 1 share a number: each writes its own e-invoice and
// e-way bill, and exporting Sales 1 again replaces only its own files.
TEST_F(ItemKeys, EDocumentsOfTwoVouchersOfOneNumberNeverOverwriteEachOther) {
  auto* s = one_widget_sale("Bharat Hardware");
  s->accept();
  ui::test::settle();
  ASSERT_EQ(saved(), "Sales 1 saved") << s->error().value_or("");
  auto* n = open(BaseKind::CreditNote);
  set(Cursor{Area::Party}, "Bharat Hardware");
  set(Cursor{Area::Line, kItem, 0}, "Widget");
  set(Cursor{Area::Line, kQty, 0}, "1");
  set(Cursor{Area::Line, kRate, 0}, "80");
  n->accept();
  ui::test::settle();
  ASSERT_EQ(saved(), "Credit Note 1 saved") << n->error().value_or("");
  const auto vouchers = posted();
  ASSERT_EQ(vouchers.size(), 2u);
  std::map<std::string, std::filesystem::path> einvoice, ewaybill;
  auto export_both = [&](const core::voucher::Voucher& v, const char* km) {
    auto* a = open_alter(v);
    key(Qt::Key_J, Qt::AltModifier);
    EXPECT_FALSE(a->error()) << a->error().value_or("");
    key(Qt::Key_W, Qt::AltModifier);
    ASSERT_TRUE(a->ewaybill_form());
    key(Qt::Key_Return);  // Road
    fill(km);
    fill("MH12AB1234");
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(a->ewaybill_form());
    EXPECT_TRUE(a->notice() && a->notice()->starts_with("e-way bill JSON written to ")) << a->notice().value_or("");
  };
  for (const auto& v : vouchers) {
    const std::string kind = v.draft.inventory.at(0).rate == D("100") ? "sales" : "credit-note";
    const std::string stem = kind + "-1-" + std::to_string(v.id.value());
    einvoice[kind] = exports() / ("einvoice-" + stem + ".json");
    ewaybill[kind] = exports() / ("ewaybill-" + stem + ".json");
    export_both(v, "120");
  }
  for (const char* kind : {"sales", "credit-note"}) {
    ASSERT_TRUE(std::filesystem::exists(einvoice[kind])) << kind;
    ASSERT_TRUE(std::filesystem::exists(ewaybill[kind])) << kind;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(exports()), std::filesystem::directory_iterator()), 4);
  const std::string note_einvoice = slurp(einvoice["credit-note"]);
  const std::string note_ewaybill = slurp(ewaybill["credit-note"]);
  EXPECT_NE(slurp(einvoice["sales"]), note_einvoice);

  // Sales 1 again, with another distance: its own e-way bill changes, the note's files stay.
  for (const auto& v : vouchers)
    if (v.draft.inventory.at(0).rate == D("100")) export_both(v, "250");
  EXPECT_NE(slurp(ewaybill["sales"]).find("250"), std::string::npos);
  EXPECT_EQ(slurp(einvoice["credit-note"]), note_einvoice);
  EXPECT_EQ(slurp(ewaybill["credit-note"]), note_ewaybill);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(exports()), std::filesystem::directory_iterator()), 4);
}

}  // namespace
}  // namespace ui::items::test
