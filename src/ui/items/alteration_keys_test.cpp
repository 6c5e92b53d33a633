// Alterations driven by keys on both entry screens against a real company
// file: a changed party re-derives the place of supply and the tax, an
// unchanged one keeps the stored GST terms; an item invoice that carries an
// entry the screen does not build balances its bill-wise party on what is
// posted; a narration-only alteration of every voucher kind stores every
// entry, allocation and GST term as it was; the lines of an invoice that
// refer to a delivery or receipt note keep their references (and so leave the
// stock where the note put it) through an alteration, each with its own line;
// and texts longer than the text input's default limit come back byte for
// byte.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include "gst/compute.hpp"
#include "ui/forms/master_form.hpp"
#include "ui/forms/masters.hpp"
#include "ui/items/items_fixture_test.hpp"
#include "ui/voucher/lines.hpp"
#include "ui/voucher/voucher_entry.hpp"

namespace ui::items::test::altering {

using core::voucher::BillAlloc;
using core::voucher::BillKind;
using core::voucher::CentreAlloc;
using core::voucher::Entry;
using core::voucher::Voucher;
using core::voucher::VoucherDraft;
namespace vch = ui::voucher;

// An entry as "ledger amount [bills] {centres}", for readable comparisons.
std::string describe(const std::vector<Entry>& entries, const std::vector<core::ledger::Ledger>& ledgers) {
  std::ostringstream out;
  for (const auto& e : entries) {
    std::string name = "#" + std::to_string(e.ledger.value());
    for (const auto& l : ledgers)
      if (l.id == e.ledger) name = l.input.name;
    out << name << " " << e.amount.normalize().to_string();
    for (const auto& b : e.bills)
      out << " [" << int(b.kind) << " " << b.name << " " << b.amount.normalize().to_string() << " "
          << (b.due_days ? std::to_string(*b.due_days) : "-") << "]";
    for (const auto& c : e.centres) out << " {" << c.centre.value() << " " << c.amount.normalize().to_string() << "}";
    out << "; ";
  }
  return out.str();
}

class AlterationKeys : public ItemsFixture {
 public:
  void SetUp() override {
    ItemsFixture::SetUp();
    auto co = value(books->company());
    co.features.cost_centres = true;
    ASSERT_TRUE(books->alter_company(co, "asha"));
    const auto categories = value(books->cost_categories());
    centre = value(books->create_cost_centre(
        core::cost::CostCentreInput{"Head Office", categories.at(0).id, std::nullopt}, "asha"));
    auto deccan = core::ledger::LedgerInput::new_("Deccan Traders", group("Sundry Debtors"));
    deccan.gst_registration = core::ledger::GstRegistration::Regular;
    deccan.gstin = core::tax_id::Gstin::parse(gstin("29AABCD1234E1Z")).value();
    value(books->create_ledger(deccan, "asha"));
    auto orbit = core::ledger::LedgerInput::new_("Orbit Components", group("Sundry Creditors"));
    orbit.gst_registration = core::ledger::GstRegistration::Regular;
    orbit.gstin = core::tax_id::Gstin::parse(gstin("27AACCO5678F1Z")).value();
    orbit.bill_wise = true;
    value(books->create_ledger(orbit, "asha"));
    add_ledger("Round Off", "Indirect Expenses");
    add_ledger("HDFC Bank", "Bank Accounts");
    auto rent = core::ledger::LedgerInput::new_("Rent", group("Indirect Expenses"));
    rent.cost_centres = true;
    value(books->create_ledger(rent, "asha"));
    const auto purchase = ledger("Purchase");
    auto input = purchase.input;
    input.cost_centres = true;
    ASSERT_TRUE(books->alter_ledger(purchase.id, input, "asha"));
    company.emplace(value(books->company()));
  }

  // ---- masters ----
  core::ledger::Ledger ledger(std::string_view name) {
    for (const auto& l : value(books->ledgers()))
      if (l.input.name == name) return l;
    throw std::runtime_error("no ledger " + std::string(name));
  }
  core::LedgerId id(std::string_view name) { return ledger(name).id; }
  core::VoucherTypeId type_of(BaseKind kind) {
    return vch::seeded_type(value(books->voucher_types()), kind).value().id;
  }
  core::inventory::InventoryLine item_line(std::string_view name, const char* qty, const char* rate,
                                           const char* discount = "0") {
    for (const auto& i : value(books->stock_items())) {
      if (i.input.name != name) continue;
      core::inventory::InventoryLine l;
      l.item = i.id;
      l.godown = value(books->godowns()).at(0).id;
      l.qty = D(qty);
      l.rate = D(rate);
      l.discount_pct = D(discount);
      l.amount = core::inventory::line_amount(l.qty, l.rate, l.discount_pct).value();
      l.gst = core::taxes::LineGst{i.input.gst_rate, i.input.gst_nature};
      if (i.input.batches) l.batch = "B1";
      return l;
    }
    throw std::runtime_error("no item " + std::string(name));
  }
  static core::taxes::VoucherGst terms(uint8_t state, bool reverse_charge = false, bool inclusive = false) {
    return core::taxes::VoucherGst{*core::tax_id::StateCode::new_(state), reverse_charge, inclusive};
  }

  // An item invoice as the books would take it from an import: the side
  // ledger (with `centres` when given) and the tax ledgers carry what
  // `invoice_tax` gives, then `extra`; the party balances them all, with one
  // bill of `bill` (none when empty) over its whole amount.
  Voucher post_invoice(BaseKind kind, std::string_view party, std::vector<core::inventory::InventoryLine> lines,
                       core::taxes::VoucherGst gst, std::string_view bill = {}, std::vector<Entry> extra = {},
                       bool centres = false) {
    const auto p = ledger(party);
    const auto tax = gst::compute::invoice_tax(*company, &p.input, kind, gst, lines);
    const bool sales_side = kind == BaseKind::Sales || kind == BaseKind::CreditNote;
    auto times = [&](const core::Decimal& d) {
      return kind == BaseKind::Sales || kind == BaseKind::DebitNote ? -d : d;
    };
    std::vector<Entry> others{{id(sales_side ? "Sales" : "Purchase"), times(tax.total.taxable), {}, {}}};
    if (centres) others[0].centres = {CentreAlloc{centre, others[0].amount}};
    if (tax.charged) {
      for (auto [name, amount] :
           {std::pair{"CGST", tax.total.cgst}, std::pair{"SGST", tax.total.sgst}, std::pair{"IGST", tax.total.igst}})
        if (!amount.is_zero()) others.push_back({id(name), times(amount), {}, {}});
    }
    for (auto& e : extra) others.push_back(std::move(e));
    core::Decimal total;
    for (const auto& e : others) total = total.checked_add(e.amount).value();
    VoucherDraft d;
    d.voucher_type = type_of(kind);
    d.date = day(6);
    d.narration = "as posted";
    d.entries.push_back({p.id, -total, {}, {}});
    if (!bill.empty()) d.entries[0].bills = {BillAlloc{BillKind::NewRef, std::string(bill), -total, uint16_t{30}}};
    for (auto& e : others) d.entries.push_back(std::move(e));
    d.inventory = std::move(lines);
    d.gst = gst;
    return value(books->post_voucher(d, "asha"));
  }
  // A voucher of `kind` with item lines and no entries (orders, notes, stock).
  Voucher post_items(BaseKind kind, std::optional<std::string_view> party,
                     std::vector<core::inventory::InventoryLine> lines) {
    VoucherDraft d;
    d.voucher_type = type_of(kind);
    d.date = day(6);
    d.narration = "as posted";
    if (party) d.party = id(*party);
    d.inventory = std::move(lines);
    return value(books->post_voucher(d, "asha"));
  }
  Voucher post_entries(BaseKind kind, std::vector<Entry> entries) {
    VoucherDraft d;
    d.voucher_type = type_of(kind);
    d.date = day(6);
    d.reference = "ref 9";
    d.narration = "as posted";
    d.entries = std::move(entries);
    return value(books->post_voucher(d, "asha"));
  }
  Voucher stored(const Voucher& v) { return value(books->voucher(v.id)); }
  // 100 Widgets bought at 60 and 200 at 62 (FIFO), then all 300 moved from the
  // main godown to the Back Room with 62 typed on both lines: the books give
  // the lines out at the goods' cost, 18,400.00, at 61.3333 (× 300 is
  // 18,399.99).
  Voucher post_transfer() {
    post_invoice(BaseKind::Purchase, "Kiran Supplies", {item_line("Widget", "100", "60")}, terms(27), {}, {}, true);
    post_invoice(BaseKind::Purchase, "Kiran Supplies", {item_line("Widget", "200", "62")}, terms(27), {}, {}, true);
    auto out = item_line("Widget", "300", "62");
    out.direction = core::inventory::Direction::Out;
    auto in = out;
    in.direction = core::inventory::Direction::In;
    in.godown = value(books->create_godown({"Back Room", std::nullopt}, "asha"));
    return post_items(BaseKind::StockJournal, std::nullopt, {out, in});
  }
  Voucher newest() {
    auto all = posted();
    return *std::ranges::max_element(all, {}, [](const Voucher& v) { return v.id.value(); });
  }

  // ---- the screens ----
  ItemEntry* items_alter(const Voucher& v) {
    vscreen_.reset();
    active_ = open_alter(v);
    return screen_.get();
  }
  ItemEntry* items_new(BaseKind kind) {
    vscreen_.reset();
    active_ = open(kind);
    return screen_.get();
  }
  vch::VoucherEntry* voucher_show(vch::VoucherEntry* s) {
    screen_.reset();
    vscreen_.reset(s);
    QObject::connect(s, &vch::VoucherEntry::voucher_event, s, [this](const vch::VoucherEvent& e) {
      if (const auto* saved = e.get<vch::VoucherEvents::Saved>()) voucher_saved.push_back(saved->message);
    });
    ui::test::show(*s);
    s->focus_current();
    active_ = s;
    return s;
  }
  vch::VoucherEntry* voucher_alter(const Voucher& v) {
    auto setup = vch::Setup::load_for(books, "asha", v);
    if (!setup) throw std::runtime_error(setup.error().text());
    return voucher_show(vch::VoucherEntry::alter(std::move(*setup), v));
  }
  vch::VoucherEntry* voucher_new(BaseKind kind) {
    auto setup = vch::Setup::load(books, "asha", kind);
    if (!setup) throw std::runtime_error(setup.error().text());
    setup->accounting_mode = true;
    return voucher_show(vch::VoucherEntry::create(std::move(*setup), day(5), std::nullopt));
  }
  // What the last save of either screen said, or "none".
  std::string last_saved() const {
    if (vscreen_) return voucher_saved.empty() ? "none" : voucher_saved.back();
    return saved();
  }

  void hit(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    ui::test::press(*active_, k, m);
    ui::test::settle();
  }
  void enter(std::string_view text) {
    ui::test::type(*active_, text);
    hit(Qt::Key_Return);
  }
  // Deletes the text of the cell that has the keyboard by keys and types `text`.
  void retype(std::string_view text) {
    auto* cell = qobject_cast<Cell*>(QApplication::focusWidget());
    ASSERT_TRUE(cell);
    const auto n = cell->text().size();
    hit(Qt::Key_End);
    for (qsizetype i = 0; i < n; ++i) hit(Qt::Key_Backspace);
    ASSERT_EQ(cell->text(), QString());
    ui::test::type(*active_, text);
  }
  // Clicks `cell`, goes to its end and types `text` there.
  void append_at(Cell* cell, std::string_view text) {
    ASSERT_TRUE(cell);
    QTest::mouseClick(cell, Qt::LeftButton);
    ui::test::settle();
    ASSERT_EQ(QApplication::focusWidget(), cell);
    hit(Qt::Key_End);
    ui::test::type(*active_, text);
  }
  void accept_keys() {
    hit(Qt::Key_A, Qt::ControlModifier);
    ui::test::settle();
  }

  std::string entries_of(const Voucher& v) { return describe(v.draft.entries, value(books->ledgers())); }

  // ---- tracked lines ----
  core::GodownId godown(std::string_view name) {
    for (const auto& g : value(books->godowns()))
      if (g.name == name) return g.id;
    throw std::runtime_error("no godown " + std::string(name));
  }
  // An item line of the main location that refers to the note numbered `note` (none: no reference).
  core::inventory::InventoryLine line_of(std::string_view item, const char* qty, const char* rate,
                                         std::optional<std::string> note = std::nullopt) {
    auto l = item_line(item, qty, rate);
    l.godown = godown("Main Location");
    l.tracking = std::move(note);
    return l;
  }
  static std::vector<std::optional<std::string>> references(const Voucher& v) {
    std::vector<std::optional<std::string>> out;
    for (const auto& l : v.draft.inventory) out.push_back(l.tracking);
    return out;
  }
  // The stock on hand of every item in every godown at the month's end, as
  // "Widget@Main Location" to thousandths of its unit.
  std::map<std::string, int64_t> stock() {
    std::map<std::string, int64_t> out;
    for (const auto& i : value(books->stock_items()))
      for (const auto& g : value(books->godowns()))
        out[i.input.name + "@" + g.name] = value(books->stock_on_hand(i.id, g.id, day(30)));
    return out;
  }

  std::optional<core::company::Company> company;
  core::CostCentreId centre;
  std::unique_ptr<vch::VoucherEntry> vscreen_;
  std::vector<std::string> voucher_saved;
  QWidget* active_ = nullptr;
};

// Keys a Sales invoice to Bharat Hardware on the item screen: one Widget at 100.00.
Voucher key_widget_sale(AlterationKeys& t) {
  t.items_new(BaseKind::Sales);
  t.hit(Qt::Key_Return);  // date
  t.hit(Qt::Key_Return);  // reference
  t.enter("bharat");
  t.hit(Qt::Key_Return);  // the default sales ledger
  t.enter("widget");
  t.enter("1");
  t.enter("100");
  t.hit(Qt::Key_Return);  // no discount: a second line
  t.hit(Qt::Key_Return);  // its empty item ends the lines
  t.hit(Qt::Key_Return);  // Enter on the narration saves
  return t.newest();
}

// Keys the same sale on the accounting screen: Bharat Hardware Dr 118, Sales
// Cr 100, CGST Cr 9, SGST Cr 9.
Voucher key_accounting_sale(AlterationKeys& t) {
  t.voucher_new(BaseKind::Sales);
  t.hit(Qt::Key_Return);  // date
  t.hit(Qt::Key_Return);  // reference: line 1, Dr
  t.hit(Qt::Key_Return);
  t.enter("bharat");
  t.retype("118");
  t.hit(Qt::Key_Return);
  t.hit(Qt::Key_Return);  // Cr
  t.enter("sales");       // offered 118.00
  t.retype("100");
  t.hit(Qt::Key_Return);
  t.hit(Qt::Key_Return);  // Cr
  t.enter("cgst");        // offered 18.00
  t.retype("9");
  t.hit(Qt::Key_Return);
  t.hit(Qt::Key_Return);  // Cr
  t.enter("sgst");        // offered 9.00
  t.hit(Qt::Key_Return);  // balanced: the narration
  t.hit(Qt::Key_Return);  // saves
  return t.newest();
}

// Presses Enter on the item screen until the cursor reaches `to`.
void enter_until(AlterationKeys& t, ItemEntry& s, Cursor to) {
  for (int i = 0; i < 30 && s.cursor() != to && !s.alloc_form(); ++i) t.hit(Qt::Key_Return);
  ASSERT_EQ(s.cursor(), to);
}

TEST_F(AlterationKeys, ChangedPartyRetaxesAndAnInvoiceWithKeptEntriesBalancesItsBills) {
  struct Want {
    std::string entries;
    int place;
  };
  struct Case {
    const char* name;
    std::function<Voucher()> post;
    std::function<void(const Voucher&)> alter;  // by keys, ending with Ctrl+A
    Want before, after;
  };
  const std::vector<Case> cases = {
      {"an item invoice moved to a Karnataka party is taxed as inter-state",
       [&] { return key_widget_sale(*this); },
       [&](const Voucher& v) {
         ItemEntry* a = items_alter(v);
         hit(Qt::Key_Return);  // date
         hit(Qt::Key_Return);  // reference
         retype("deccan");
         hit(Qt::Key_Return);
         EXPECT_EQ(a->field_text(Area::Party), "Deccan Traders");
         // The tax follows the new party on the screen, before Ctrl+A.
         EXPECT_EQ(a->tax_line(),
                   "Taxable 100.00 \u00b7 IGST 18.00 \u00b7 Invoice value 118.00 \u00b7 Place of supply Karnataka");
         accept_keys();
       },
       {"Bharat Hardware 118; Sales -100; CGST -9; SGST -9; ", 27},
       {"Deccan Traders 118; Sales -100; IGST -18; ", 29}},
      {"an accounting sale moved to a Karnataka party sends no stored terms",
       [&] { return key_accounting_sale(*this); },
       [&](const Voucher& v) {
         vch::VoucherEntry* a = voucher_alter(v);
         hit(Qt::Key_Return);  // date
         hit(Qt::Key_Return);  // reference
         hit(Qt::Key_Return);  // Dr
         retype("deccan");
         hit(Qt::Key_Return);
         hit(Qt::Key_Return);  // 118.00: balanced, on to line 2
         hit(Qt::Key_Return);  // Cr
         hit(Qt::Key_Return);  // Sales
         hit(Qt::Key_Return);  // 100.00
         hit(Qt::Key_Return);  // Cr
         retype("igst");
         hit(Qt::Key_Return);
         retype("18");
         hit(Qt::Key_Return);
         hit(Qt::Key_Return);  // Cr
         retype("");           // SGST taken off: the empty ledger ends the balanced lines
         hit(Qt::Key_Return);
         EXPECT_EQ(a->cursor(), vch::Cursor::narration());
         EXPECT_EQ(a->line_count(), 3u);
         accept_keys();
       },
       {"Bharat Hardware 118; Sales -100; CGST -9; SGST -9; ", 27},
       {"Deccan Traders 118; Sales -100; IGST -18; ", 29}},
      {"an imported invoice with a round-off line saves a narration change unchanged",
       [&] {
         return post_invoice(BaseKind::Sales, "Metro Stores", {item_line("Widget", "1", "999.66")}, terms(27), "M-1",
                             {{id("Round Off"), D("-0.40"), {}, {}}});
       },
       [&](const Voucher& v) {
         ItemEntry* a = items_alter(v);
         enter_until(*this, *a, Cursor{Area::Narration});
         enter("checked");  // Enter on the narration saves
         EXPECT_FALSE(a->alloc_form()) << "the stored bill already covers what the party is posted";
       },
       {"Metro Stores 1180 [0 M-1 1180 30]; Sales -999.66; CGST -89.97; SGST -89.97; Round Off -0.4; ", 27},
       {"Metro Stores 1180 [0 M-1 1180 30]; Sales -999.66; CGST -89.97; SGST -89.97; Round Off -0.4; ", 27}},
      {"a new rate on that invoice opens the bill-wise form at the amount posted",
       [&] {
         return post_invoice(BaseKind::Sales, "Metro Stores", {item_line("Widget", "1", "999.66")}, terms(27), "M-2",
                             {{id("Round Off"), D("-0.40"), {}, {}}});
       },
       [&](const Voucher& v) {
         ItemEntry* a = items_alter(v);
         enter_until(*this, *a, Cursor{Area::Line, kRate, 0});
         retype("1000");
         accept_keys();
         ASSERT_TRUE(a->alloc_form());
         EXPECT_EQ(a->alloc_form()->up_to_text(), "Up to 1,180.40 Dr");
         EXPECT_EQ(a->alloc_form()->remaining_text(), "Remaining: 0.40");
         hit(Qt::Key_Return);  // New Ref
         hit(Qt::Key_Return);  // M-2
         hit(Qt::Key_Return);  // 30 days
         retype("1180.40");
         hit(Qt::Key_Return);  // nothing left: the form finishes and the invoice saves
         ui::test::settle();
       },
       {"Metro Stores 1180 [0 M-2 1180 30]; Sales -999.66; CGST -89.97; SGST -89.97; Round Off -0.4; ", 27},
       {"Metro Stores 1180.4 [0 M-2 1180.4 30]; Sales -1000; CGST -90; SGST -90; Round Off -0.4; ", 27}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Voucher v = c.post();
    ASSERT_EQ(entries_of(v), c.before.entries);
    ASSERT_TRUE(v.draft.gst);
    EXPECT_EQ(v.draft.gst->place_of_supply.code(), c.before.place);
    events.clear();
    voucher_saved.clear();
    c.alter(v);
    ui::test::settle();
    EXPECT_EQ(last_saved(), "Sales " + v.number + " saved");
    const Voucher after = stored(v);
    EXPECT_EQ(after.rev, 2u);
    EXPECT_EQ(entries_of(after), c.after.entries);
    ASSERT_TRUE(after.draft.gst);
    EXPECT_EQ(after.draft.gst->place_of_supply.code(), c.after.place);
  }
}

TEST_F(AlterationKeys, ThePartyChangedBackKeepsTheStoredPlaceOfSupply) {
  // Delhi is stored as the place of supply for a Maharashtra buyer.
  const Voucher v = post_invoice(BaseKind::Sales, "Bharat Hardware", {item_line("Widget", "1", "100")}, terms(7));
  ItemEntry* a = items_alter(v);
  EXPECT_NE(a->tax_line().find("Place of supply Delhi"), std::string::npos);
  set(Cursor{Area::Party}, "Deccan Traders");
  EXPECT_NE(a->tax_line().find("Place of supply Karnataka"), std::string::npos);
  set(Cursor{Area::Party}, "Bharat Hardware");
  EXPECT_NE(a->tax_line().find("IGST 18.00"), std::string::npos);
  EXPECT_NE(a->tax_line().find("Place of supply Delhi"), std::string::npos);
}

// Every voucher kind of the company, posted as an import would, then altered
// in its narration alone on the screen that alters it.
TEST_F(AlterationKeys, NarrationOnlyAlterationOfEveryKindStoresEverythingElseUnchanged) {
  const auto cash = id("Cash");
  const auto rent = id("Rent");
  struct Case {
    const char* name;
    bool items;  // altered on the item screen, else on the accounting screen
    std::function<Voucher()> post;
  };
  const std::vector<Case> cases = {
      {"Sales, bill-wise, intra-state, with a discount", true,
       [&] {
         return post_invoice(BaseKind::Sales, "Metro Stores", {item_line("Widget", "2", "500", "10")}, terms(27),
                             "S-9");
       }},
      {"Purchase, bill-wise, reverse charge, batch and cost centre", true,
       [&] {
         return post_invoice(BaseKind::Purchase, "Orbit Components", {item_line("Bolt", "10", "25")}, terms(27, true),
                             "P-7", {}, true);
       }},
      {"Credit Note, inter-state", true,
       [&] {
         return post_invoice(BaseKind::CreditNote, "Deccan Traders", {item_line("Gadget", "1", "200")}, terms(29));
       }},
      {"Debit Note, bill-wise, rates include tax", true,
       [&] {
         return post_invoice(BaseKind::DebitNote, "Orbit Components", {item_line("Widget", "1", "118")},
                             terms(27, false, true), "DN-1", {}, true);
       }},
      {"Sales Order", true,
       [&] { return post_items(BaseKind::SalesOrder, "Metro Stores", {item_line("Widget", "3", "50")}); }},
      {"Purchase Order", true,
       [&] { return post_items(BaseKind::PurchaseOrder, "Orbit Components", {item_line("Gadget", "2", "40")}); }},
      {"Delivery Note", true,
       [&] { return post_items(BaseKind::DeliveryNote, "Bharat Hardware", {item_line("Widget", "1", "100")}); }},
      {"Receipt Note", true,
       [&] { return post_items(BaseKind::ReceiptNote, "Kiran Supplies", {item_line("Gadget", "1", "40")}); }},
      {"Stock Journal", true,
       [&] {
         auto out = item_line("Widget", "2", "10");
         out.direction = core::inventory::Direction::Out;
         auto in = item_line("Gadget", "1", "20");
         in.direction = core::inventory::Direction::In;
         return post_items(BaseKind::StockJournal, std::nullopt, {out, in});
       }},
      {"Stock Journal moving goods between godowns at their cost", true, [&] { return post_transfer(); }},
      {"Physical Stock", true,
       [&] { return post_items(BaseKind::PhysicalStock, std::nullopt, {item_line("Widget", "7", "0")}); }},
      {"Contra", false,
       [&] {
         return post_entries(BaseKind::Contra, {{id("HDFC Bank"), D("500"), {}, {}}, {cash, D("-500"), {}, {}}});
       }},
      {"Payment, an advance and a cost centre", false,
       [&] {
         return post_entries(
             BaseKind::Payment,
             {{id("Orbit Components"), D("1000"), {BillAlloc{BillKind::Advance, "ADV-1", D("1000"), {}}}, {}},
              {rent, D("300"), {}, {CentreAlloc{centre, D("300")}}},
              {cash, D("-1300"), {}, {}}});
       }},
      {"Receipt, on account", false,
       [&] {
         return post_entries(BaseKind::Receipt,
                             {{id("Metro Stores"), D("-500"), {BillAlloc{BillKind::OnAccount, "", D("-500"), {}}}, {}},
                              {cash, D("500"), {}, {}}});
       }},
      {"Journal with a cost centre", false,
       [&] {
         return post_entries(BaseKind::Journal, {{rent, D("200"), {}, {CentreAlloc{centre, D("200")}}},
                                                 {id("Kiran Supplies"), D("-200"), {}, {}}});
       }},
      {"Sales without items, its terms derived by the books", false,
       [&] {
         return post_entries(BaseKind::Sales, {{id("Bharat Hardware"), D("118"), {}, {}},
                                               {id("Sales"), D("-100"), {}, {}},
                                               {id("CGST"), D("-9"), {}, {}},
                                               {id("SGST"), D("-9"), {}, {}}});
       }},
      {"Purchase without items, bill-wise, cost centre", false,
       [&] {
         return post_entries(
             BaseKind::Purchase,
             {{id("Orbit Components"), D("-236"), {BillAlloc{BillKind::NewRef, "OB-1", D("-236"), {}}}, {}},
              {id("Purchase"), D("200"), {}, {CentreAlloc{centre, D("200")}}},
              {id("IGST"), D("36"), {}, {}}});
       }},
      {"Credit Note without items", false,
       [&] {
         return post_entries(
             BaseKind::CreditNote,
             {{id("Deccan Traders"), D("-59"), {}, {}}, {id("Sales"), D("50"), {}, {}}, {id("IGST"), D("9"), {}, {}}});
       }},
      {"Debit Note without items", false,
       [&] {
         return post_entries(BaseKind::DebitNote, {{id("Kiran Supplies"), D("50"), {}, {}},
                                                   {id("Purchase"), D("-50"), {}, {CentreAlloc{centre, D("-50")}}}});
       }},
      {"Memorandum", false,
       [&] {
         return post_entries(BaseKind::Memorandum,
                             {{rent, D("40"), {}, {CentreAlloc{centre, D("40")}}}, {cash, D("-40"), {}, {}}});
       }},
      {"Sales of a manually numbered type, without items", false,
       [&] {
         core::voucher::Numbering manual{.method = core::voucher::NumberingMethod::Manual};
         VoucherDraft d;
         d.voucher_type = value(books->create_voucher_type({"Manual Sales", BaseKind::Sales, manual}, "asha"));
         d.date = day(6);
         d.narration = "as posted";
         d.manual_number = "MS/7";
         d.entries = {{id("Bharat Hardware"), D("118"), {}, {}},
                      {id("Sales"), D("-100"), {}, {}},
                      {id("CGST"), D("-9"), {}, {}},
                      {id("SGST"), D("-9"), {}, {}}};
         return value(books->post_voucher(d, "asha"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Voucher v = c.post();
    events.clear();
    voucher_saved.clear();
    if (c.items) {
      ItemEntry* a = items_alter(v);
      append_at(a->cell(Cursor{Area::Narration}), " checked");
    } else {
      vch::VoucherEntry* a = voucher_alter(v);
      append_at(a->cell(vch::Cursor::narration()), " checked");
    }
    accept_keys();
    ASSERT_NE(last_saved(), "none") << (c.items ? screen_->error().value_or("") : vscreen_->message_line());
    const Voucher after = stored(v);
    EXPECT_EQ(after.number, v.number);
    EXPECT_EQ(after.rev, 2u);
    EXPECT_EQ(after.draft.narration, "as posted checked");
    EXPECT_EQ(entries_of(after), entries_of(v));
    EXPECT_EQ(after.draft.entries, v.draft.entries);
    EXPECT_EQ(after.draft.inventory, v.draft.inventory);
    EXPECT_EQ(after.draft.gst, v.draft.gst);
    EXPECT_EQ(after.draft.party, v.draft.party);
    EXPECT_EQ(after.draft.reference, v.draft.reference);
    EXPECT_EQ(after.draft.date, v.draft.date);
    EXPECT_EQ(after.draft.status, v.draft.status);
    EXPECT_EQ(after.draft.voucher_type, v.draft.voucher_type);
    // The typed number as stored (none on an auto-numbered voucher) and the
    // amounts in their stored form, so the history records the narration
    // and nothing the user did not change.
    EXPECT_EQ(after.draft.manual_number, v.draft.manual_number);
    const auto history = value(books->voucher_history(v.id));
    ASSERT_EQ(history.size(), 2u);
    std::vector<std::string> fields;
    std::string changes;
    for (const auto& ch : history.back().changes) {
      fields.push_back(ch.field);
      changes += ch.field + ": " + ch.before.dump() + " -> " + ch.after.dump() + "\n";
    }
    EXPECT_EQ(fields, std::vector<std::string>{"narration"}) << changes;
  }
}

// A godown transfer's lines show the cost the books give them, with the rate
// that makes it; a rate typed on a line is its own again, saved as typed, and
// the books give the line out at cost still.
TEST_F(AlterationKeys, ATransfersLinesShowTheirCostAndTakeWhatIsTyped) {
  const Voucher v = post_transfer();
  ItemEntry* a = items_alter(v);
  auto amount = [&](std::size_t row) {
    const auto line = a->line_value(row);
    const auto* l = std::get_if<core::inventory::InventoryLine>(&line);
    return l ? core::money::fmt_inr(l->amount) : std::string("-");
  };
  for (std::size_t row : {0u, 1u}) {
    EXPECT_EQ(a->line_text(row, kRate), "61.3333");
    EXPECT_EQ(amount(row), "18,400.00");
  }
  EXPECT_EQ(a->total_line(), "Total 36,800.00");
  EXPECT_FALSE(a->has_changes());

  append_at(a->cell(Cursor{Area::Line, kRate, 1}), "");
  retype("70");
  EXPECT_EQ(amount(1), "21,000.00");
  EXPECT_EQ(amount(0), "18,400.00");
  accept_keys();
  ASSERT_NE(last_saved(), "none") << screen_->error().value_or("");
  const auto history = value(books->voucher_history(v.id));
  ASSERT_EQ(history.size(), 2u);
  const auto& typed = history.back().voucher.draft.inventory;
  EXPECT_EQ(typed.at(0).amount, D("18600"));  // as first typed
  EXPECT_EQ(typed.at(1).amount, D("21000"));
  for (const auto& l : stored(v).draft.inventory) EXPECT_EQ(l.amount, D("18400"));
}

// Imported invoices whose lines refer to the note that moved their stock,
// altered in the narration alone: every line is stored again as it was, its
// reference included, so the stock stays where the notes put it.
TEST_F(AlterationKeys, NarrationOnlyAlterationKeepsTheNotesReferencesAndTheStock) {
  using Refs = std::vector<std::optional<std::string>>;
  struct Case {
    const char* name;
    std::function<Voucher()> post;
  };
  const std::vector<Case> cases = {
      {"Sales, every line from one Delivery Note",
       [&] {
         const auto note = post_items(BaseKind::DeliveryNote, "Bharat Hardware",
                                      {line_of("Widget", "2", "100"), line_of("Gadget", "1", "200")});
         return post_invoice(BaseKind::Sales, "Bharat Hardware",
                             {line_of("Widget", "2", "100", note.number), line_of("Gadget", "1", "200", note.number)},
                             terms(27));
       }},
      {"Purchase of a batch item, bill-wise, from a Receipt Note",
       [&] {
         auto bolt = item_line("Bolt", "10", "25");
         const auto note = post_items(BaseKind::ReceiptNote, "Orbit Components", {bolt});
         bolt.tracking = note.number;
         return post_invoice(BaseKind::Purchase, "Orbit Components", {bolt}, terms(27), "P-8", {}, true);
       }},
      {"Sales, lines of two Delivery Notes between lines of its own",
       [&] {
         const auto first = post_items(BaseKind::DeliveryNote, "Bharat Hardware", {line_of("Widget", "3", "100")});
         const auto second = post_items(BaseKind::DeliveryNote, "Bharat Hardware", {line_of("Widget", "1", "100")});
         return post_invoice(BaseKind::Sales, "Bharat Hardware",
                             {line_of("Gadget", "1", "200"), line_of("Widget", "3", "100", first.number),
                              line_of("Gadget", "2", "200"), line_of("Widget", "1", "100", second.number)},
                             terms(27));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Voucher v = c.post();
    ASSERT_TRUE(std::ranges::any_of(v.draft.inventory, [](const auto& l) { return l.tracking.has_value(); }));
    const auto before = stock();
    events.clear();
    ItemEntry* a = items_alter(v);
    EXPECT_FALSE(a->has_changes());
    append_at(a->cell(Cursor{Area::Narration}), " checked");
    accept_keys();
    ASSERT_NE(last_saved(), "none") << screen_->error().value_or("");
    const Voucher after = stored(v);
    EXPECT_EQ(after.rev, 2u);
    EXPECT_EQ(after.draft.narration, "as posted checked");
    EXPECT_EQ(references(after), references(v));
    EXPECT_EQ(after.draft.inventory, v.draft.inventory);
    EXPECT_EQ(entries_of(after), entries_of(v));
    EXPECT_EQ(stock(), before) << "a tracked line moved its stock a second time";
  }
  // An unchanged screen saved as it stands gives the stored lines again too.
  const auto note = post_items(BaseKind::DeliveryNote, "Bharat Hardware", {line_of("Gadget", "4", "200")});
  const Voucher v =
      post_invoice(BaseKind::Sales, "Bharat Hardware",
                   {line_of("Widget", "1", "100"), line_of("Gadget", "4", "200", note.number)}, terms(27));
  items_alter(v);
  accept_keys();
  ASSERT_NE(last_saved(), "none") << screen_->error().value_or("");
  EXPECT_EQ(references(stored(v)), (Refs{std::nullopt, note.number}));
  EXPECT_EQ(stored(v).draft.inventory, v.draft.inventory);
}

// Edits by keys of an invoice with lines of its own (rows 0 and 1) and lines
// of two Delivery Notes (rows 2 and 3): a reference goes with its own line
// when a line above it is deleted or one is added below, and only a line whose
// item was changed gives its reference up (and then moves its new item's
// stock). A changed godown, quantity or rate keeps it: the note moved the
// stock of that item, and dropping the reference would move it a second time.
TEST_F(AlterationKeys, EditedLinesKeepTheirOwnReferencesUntilTheirItemChanges) {
  using Refs = std::vector<std::optional<std::string>>;
  value(books->create_godown({"Annex", std::nullopt}, "asha"));
  // The rows' item cells.
  auto item_cell = [&](std::size_t row) { return screen_->cell(Cursor{Area::Line, kItem, row}); };
  auto click_and_retype = [&](Cursor slot, std::string_view text) {
    append_at(screen_->cell(slot), "");
    retype(text);
    hit(Qt::Key_Return);
  };
  struct Case {
    const char* name;
    std::function<void()> edit;  // by keys
    std::function<Refs(const std::string& a, const std::string& b)> refs;
    std::map<std::string, int64_t> moved;  // the stock each save changes
    bool unchanged = false;                // the voucher is saved as it was stored: no new revision
  };
  const std::vector<Case> cases = {
      {"the untracked line above deleted",
       [&] {
         append_at(item_cell(1), "");
         retype("");
         hit(Qt::Key_Backspace);  // the empty item line goes
         ASSERT_EQ(screen_->line_count(), 3u);
       },
       [](auto& a, auto& b) {
         return Refs{std::nullopt, a, b};
       },
       {{"Widget@Main Location", 1000}}},
      {"a line added below",
       [&] {
         append_at(screen_->cell(Cursor{Area::Line, kDiscount, 3}), "");
         hit(Qt::Key_Return);  // the last column of the last line appends one
         enter("widget");
         hit(Qt::Key_Return);  // its godown
         enter("4");
         enter("100");
         hit(Qt::Key_Return);  // no discount
         ASSERT_EQ(screen_->line_count(), 6u);
       },
       [](auto& a, auto& b) {
         return Refs{std::nullopt, std::nullopt, a, b, std::nullopt};
       },
       {{"Widget@Main Location", -4000}}},
      {"the item of a tracked line changed",
       [&] {
         click_and_retype(Cursor{Area::Line, kItem, 2}, "gadget");
         EXPECT_EQ(screen_->line_text(2, kItem), "Gadget");
       },
       [](auto&, auto& b) {
         return Refs{std::nullopt, std::nullopt, std::nullopt, b};
       },
       {{"Gadget@Main Location", -2000}}},
      {"the item of a tracked line changed and changed back",
       [&] {
         click_and_retype(Cursor{Area::Line, kItem, 2}, "gadget");
         click_and_retype(Cursor{Area::Line, kItem, 2}, "widget");
         EXPECT_EQ(screen_->line_text(2, kItem), "Widget");
       },
       [](auto& a, auto& b) {
         return Refs{std::nullopt, std::nullopt, a, b};
       },
       {},
       true},
      {"the godown, quantity and rate of tracked lines changed",
       [&] {
         click_and_retype(Cursor{Area::Line, kGodown, 2}, "annex");
         // Within the note's three: a tracked line may not take more than is left on it.
         click_and_retype(Cursor{Area::Line, kQty, 3}, "2");
         click_and_retype(Cursor{Area::Line, kRate, 3}, "190");
         EXPECT_EQ(screen_->line_texts(2)[kGodown], "Annex");
         EXPECT_EQ(screen_->line_texts(3)[kQty] + " at " + screen_->line_texts(3)[kRate], "2 at 190");
       },
       [](auto& a, auto& b) {
         return Refs{std::nullopt, std::nullopt, a, b};
       },
       {}},
      {"the screen restored from its own snapshot",
       [&] { screen_->restore(screen_->snapshot()); },
       [](auto& a, auto& b) {
         return Refs{std::nullopt, std::nullopt, a, b};
       },
       {},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = post_items(BaseKind::DeliveryNote, "Bharat Hardware", {line_of("Widget", "2", "100")});
    const auto b = post_items(BaseKind::DeliveryNote, "Bharat Hardware", {line_of("Gadget", "3", "200")});
    const Voucher v = post_invoice(BaseKind::Sales, "Bharat Hardware",
                                   {line_of("Gadget", "1", "200"), line_of("Widget", "1", "100"),
                                    line_of("Widget", "2", "100", a.number), line_of("Gadget", "3", "200", b.number)},
                                   terms(27));
    auto want = stock();
    for (const auto& [where, change] : c.moved) want[where] += change;
    events.clear();
    items_alter(v);
    c.edit();
    accept_keys();
    ASSERT_NE(last_saved(), "none") << screen_->error().value_or("");
    const Voucher after = stored(v);
    // The stored number goes back unchanged, so a save that changes nothing
    // is no alteration at all and writes no revision.
    EXPECT_EQ(after.rev, c.unchanged ? 1u : 2u);
    EXPECT_EQ(references(after), c.refs(a.number, b.number));
    EXPECT_EQ(stock(), want);
  }
}

// 40,000 characters, some of them outside ASCII, with no blank at either end.
std::string long_text() {
  const std::string piece = "Plot 7, \u20b9 Ward, Mah\u00e9 Road, ";  // 27 characters
  std::string out;
  for (int i = 0; i < 1481; ++i) out += piece;  // 39,987
  out += "Pune 4110";                           // 39,996
  out += "end!";
  return out;
}

// Equal texts; on a difference, their lengths and the first differing byte
// instead of 40,000 characters.
::testing::AssertionResult same(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << got.size() << " bytes instead of " << want.size()
                                       << ", first difference at byte " << at;
}

TEST_F(AlterationKeys, TextsLongerThanTheInputDefaultSurviveAnUnchangedAlteration) {
  const std::string text = long_text();
  ASSERT_EQ(QString::fromStdString(text).size(), 40000);

  Cell cell;
  cells::set_text(cell, text);
  EXPECT_TRUE(same(cells::text(cell), text));

  // A ledger's address, saved again from its alteration form without an edit.
  auto metro = ledger("Metro Stores");
  metro.input.address = text;
  ASSERT_TRUE(books->alter_ledger(metro.id, metro.input, "asha"));
  metro = ledger("Metro Stores");
  ASSERT_TRUE(same(metro.input.address, text));
  {
    MasterForm form("Ledger Alteration",
                    masters::ledger_fields(value(books->groups()), &metro.input, company->features),
                    masters::save_ledger(books, "asha", metro));
    ui::test::show(form);
    form.focus_active();
    ui::test::press(form, Qt::Key_A, Qt::ControlModifier);
    ui::test::settle();
  }
  EXPECT_TRUE(same(ledger("Metro Stores").input.address, text));
  EXPECT_TRUE(ledger("Metro Stores").input == metro.input);

  // A narration, on the item screen and on the accounting screen.
  auto sale = post_invoice(BaseKind::Sales, "Bharat Hardware", {item_line("Widget", "1", "100")}, terms(27));
  auto journal = post_entries(BaseKind::Journal, {{id("Rent"), D("200"), {}, {CentreAlloc{centre, D("200")}}},
                                                  {id("Kiran Supplies"), D("-200"), {}, {}}});
  for (Voucher* v : {&sale, &journal}) {
    VoucherDraft d = v->draft;
    d.narration = text;
    *v = value(books->amend_voucher(v->id, d, "asha"));
    ASSERT_TRUE(same(v->draft.narration, text));
  }
  items_alter(sale);
  accept_keys();
  EXPECT_EQ(last_saved(), "Sales " + sale.number + " saved") << screen_->error().value_or("");
  EXPECT_TRUE(same(stored(sale).draft.narration, text));
  voucher_alter(journal);
  accept_keys();
  EXPECT_EQ(last_saved(), "Journal " + journal.number + " saved") << vscreen_->message_line();
  EXPECT_TRUE(same(stored(journal).draft.narration, text));
}

}  // namespace ui::items::test::altering
