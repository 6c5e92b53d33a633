// Invoices made from their notes by keys, against a real company file: the
// Tracking No. cell after Party offers the party's Delivery (Receipt) Notes
// with something left to invoice, a chosen note fills the item lines with
// what is left, each line carrying the note's number, and the stock then
// moves with the note only; the books refuse a tracked quantity beyond what
// is left, a line added by hand moves its own stock, the draft file keeps the
// chosen note, an alteration shows it, and books that do not offer the list
// (an older books server) hide the cell.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/json.hpp"
#include "engine/forwarding_books_test.hpp"
#include "ui/items/items_fixture_test.hpp"

namespace ui::items::test::from_notes {

using core::voucher::Voucher;
using core::voucher::VoucherDraft;
using engine::BooksResult;

class NoteInvoiceKeys : public ItemsFixture {
 protected:
  core::StockItemId item(std::string_view name) {
    for (const auto& i : value(books->stock_items()))
      if (i.input.name == name) return i.id;
    throw std::runtime_error("no item " + std::string(name));
  }
  core::LedgerId ledger(std::string_view name) {
    for (const auto& l : value(books->ledgers()))
      if (l.input.name == name) return l.id;
    throw std::runtime_error("no ledger " + std::string(name));
  }
  core::GodownId main_godown() { return value(books->godowns()).at(0).id; }
  // Stock on hand at the month's end, in thousandths.
  int64_t stock(std::string_view name) { return value(books->stock_on_hand(item(name), main_godown(), day(30))); }

  Voucher post_note(BaseKind kind, std::string_view party, std::string_view name, int qty, int rate) {
    VoucherDraft d;
    for (const auto& t : value(books->voucher_types()))
      if (t.base == kind) d.voucher_type = t.id;
    d.date = day(3);
    d.party = ledger(party);
    d.inventory = {*core::inventory::InventoryLine::new_(item(name), main_godown(), core::Decimal(qty, 0),
                                                         core::Decimal(rate, 0))};
    return value(books->post_voucher(d, "asha"));
  }

  // A new invoice with its date, reference and party entered by keys (the
  // draft an earlier screen left is dropped first).
  ItemEntry* start(BaseKind kind, std::string_view party) {
    screen_.reset();
    std::filesystem::remove(draft());
    ItemEntry* s = open(kind);
    key(Qt::Key_Return);  // the date
    key(Qt::Key_Return);  // the reference
    fill(party);
    return s;
  }
  void accept() { key(Qt::Key_A, Qt::ControlModifier); }

  // The newest voucher of `kind`.
  Voucher newest(BaseKind kind) {
    std::optional<Voucher> found;
    for (const auto& v : posted())
      for (const auto& t : value(books->voucher_types()))
        if (t.id == v.draft.voucher_type && t.base == kind && (!found || v.id > found->id)) found = v;
    if (!found) throw std::runtime_error("no such voucher");
    return *found;
  }
  static std::vector<std::optional<std::string>> references(const Voucher& v) {
    std::vector<std::optional<std::string>> out;
    for (const auto& l : v.draft.inventory) out.push_back(l.tracking);
    return out;
  }
};

// Both sides: a note of five widgets, an invoice of three of them made from it
// by keys, a second invoice for what is left beside a line added by hand, one
// over it refused, and once nothing is left the cell is passed by.
TEST_F(NoteInvoiceKeys, AnInvoiceMadeFromItsNoteMovesTheStockOnce) {
  struct Side {
    BaseKind note, invoice;
    const char* party;
    const char* title;
    const char* name;
    int sign;  // of the note's stock movement
  };
  for (const Side& side :
       {Side{BaseKind::DeliveryNote, BaseKind::Sales, "Bharat Hardware", "Delivery Notes", "Delivery Note", -1},
        Side{BaseKind::ReceiptNote, BaseKind::Purchase, "Kiran Supplies", "Receipt Notes", "Receipt Note", 1}}) {
    SCOPED_TRACE(side.name);
    const int64_t widgets = stock("Widget"), gadgets = stock("Gadget");
    const Voucher note = post_note(side.note, side.party, "Widget", 5, 100);
    ASSERT_EQ(stock("Widget"), widgets + side.sign * 5000);

    ItemEntry* s = start(side.invoice, side.party);
    ASSERT_EQ(s->cursor(), Cursor{Area::Tracking}) << "the party's note is to be chosen";
    EXPECT_TRUE(s->cell(Cursor{Area::Tracking})->isVisible());
    const auto ch = s->choices(s->cursor());
    ASSERT_TRUE(ch.has_value());
    EXPECT_EQ(ch->title, side.title);
    EXPECT_EQ(ch->items, (std::vector<std::string>{std::string(kNoNote), note.number}));
    fill(note.number);
    EXPECT_EQ(s->note(), note.number);
    EXPECT_EQ(s->cursor(), Cursor{Area::Ledger});
    ASSERT_EQ(s->line_count(), 1u);
    EXPECT_EQ(s->line_text(0, kItem), "Widget");
    EXPECT_EQ(s->line_text(0, kQty), "5");
    EXPECT_EQ(s->line_text(0, kRate), "100");
    set(Cursor{Area::Line, kQty, 0}, "3");  // three of the five are invoiced now
    accept();
    ASSERT_NE(saved(), "none") << s->error().value_or("");
    const Voucher first = newest(side.invoice);
    EXPECT_EQ(references(first), (std::vector<std::optional<std::string>>{note.number}));
    EXPECT_EQ(first.draft.inventory.at(0).qty, core::Decimal(3, 0));
    EXPECT_EQ(stock("Widget"), widgets + side.sign * 5000) << "the invoice moved the note's stock again";

    // The second invoice: the note offers what is left; one more is refused.
    events.clear();
    s = start(side.invoice, side.party);
    ASSERT_EQ(s->cursor(), Cursor{Area::Tracking});
    ASSERT_EQ(s->open_notes().size(), 1u);
    EXPECT_EQ(s->open_notes()[0].items.at(0).left, core::Decimal(2, 0));
    fill(note.number);
    EXPECT_EQ(s->line_text(0, kQty), "2");
    set(Cursor{Area::Line, kQty, 0}, "3");
    s->add_line();  // a line typed by hand beside the note's
    set(Cursor{Area::Line, kItem, 1}, "Gadget");
    set(Cursor{Area::Line, kQty, 1}, "1");
    set(Cursor{Area::Line, kRate, 1}, "50");
    accept();
    EXPECT_EQ(saved(), "none");
    EXPECT_EQ(s->error(), "item line 1: only 2 left on " + std::string(side.name) + " " + note.number);
    set(Cursor{Area::Line, kQty, 0}, "2");
    accept();
    ASSERT_NE(saved(), "none") << s->error().value_or("");
    const Voucher second = newest(side.invoice);
    EXPECT_EQ(references(second), (std::vector<std::optional<std::string>>{note.number, std::nullopt}));
    EXPECT_EQ(stock("Widget"), widgets + side.sign * 5000);
    EXPECT_EQ(stock("Gadget"), gadgets + side.sign * 1000) << "the hand-added line moves its own stock";

    // Nothing is left on the note: the keyboard goes from Party to the ledger.
    events.clear();
    s = start(side.invoice, side.party);
    EXPECT_TRUE(s->open_notes().empty());
    EXPECT_EQ(s->cursor(), Cursor{Area::Ledger});
  }
}

// Choosing a note keeps the lines typed by hand, "None" or another party
// takes the note's lines away again, and a typed number that is no note is
// refused.
TEST_F(NoteInvoiceKeys, TheNoteCanBeChangedOrDropped) {
  const Voucher first = post_note(BaseKind::DeliveryNote, "Bharat Hardware", "Widget", 5, 100);
  const Voucher second = post_note(BaseKind::DeliveryNote, "Bharat Hardware", "Gadget", 2, 200);
  const Voucher metros = post_note(BaseKind::DeliveryNote, "Metro Stores", "Widget", 9, 100);
  ItemEntry* s = start(BaseKind::Sales, "Bharat Hardware");
  ASSERT_EQ(s->cursor(), Cursor{Area::Tracking});
  EXPECT_EQ(s->choices(s->cursor())->items.size(), 3u) << "None and the buyer's two notes, not Metro's";
  fill("99");
  EXPECT_EQ(s->error(), "pick a value from the list");
  EXPECT_EQ(s->cursor(), Cursor{Area::Tracking});
  // Another party's note is named as such.
  set(Cursor{Area::Tracking}, "");
  fill(" " + metros.number);
  EXPECT_EQ(s->error(), "Delivery Note " + metros.number + " is Metro Stores'; this invoice is for Bharat Hardware");
  EXPECT_EQ(s->cursor(), Cursor{Area::Tracking});
  EXPECT_EQ(s->note(), std::nullopt);
  EXPECT_EQ(others_note(BaseKind::ReceiptNote, "R-4", "Kiran Supplies", "Deccan Traders"),
            "Receipt Note R-4 is Kiran Supplies'; this invoice is for Deccan Traders");
  EXPECT_EQ(others_note(BaseKind::DeliveryNote, "1", "Bharat Hardware", "Salem Stores"),
            "Delivery Note 1 is Bharat Hardware's; this invoice is for Salem Stores");

  set(Cursor{Area::Line, kItem, 0}, "Bolt");  // a line typed by hand before the note is chosen
  set(Cursor{Area::Line, kBatch, 0}, "B1");
  set(Cursor{Area::Line, kQty, 0}, "4");
  set(Cursor{Area::Tracking}, "");
  fill(first.number);
  ASSERT_EQ(s->line_count(), 2u);
  EXPECT_EQ(s->line_text(0, kItem), "Bolt");
  EXPECT_EQ(s->line_text(1, kItem), "Widget");

  s->go(Cursor{Area::Tracking});
  set(Cursor{Area::Tracking}, "");
  fill(second.number);  // another note: its lines replace the first one's
  ASSERT_EQ(s->line_count(), 2u);
  EXPECT_EQ(s->line_text(1, kItem), "Gadget");
  EXPECT_EQ(s->note(), second.number);

  s->go(Cursor{Area::Tracking});
  set(Cursor{Area::Tracking}, "");
  fill("none");
  EXPECT_EQ(s->note(), std::nullopt);
  EXPECT_EQ(s->field_text(Area::Tracking), "");
  ASSERT_EQ(s->line_count(), 1u);
  EXPECT_EQ(s->line_text(0, kItem), "Bolt");

  s->go(Cursor{Area::Tracking});
  fill(first.number);
  ASSERT_EQ(s->line_count(), 2u);
  s->go(Cursor{Area::Party});
  set(Cursor{Area::Party}, "");
  fill("Metro Stores");  // the buyer's note is no note of Metro's
  EXPECT_EQ(s->note(), std::nullopt);
  ASSERT_EQ(s->line_count(), 1u);
  EXPECT_EQ(s->line_text(0, kItem), "Bolt");
  EXPECT_EQ(s->cursor(), Cursor{Area::Tracking}) << "Metro has a note of its own";
}

// The draft file keeps its five header texts and holds the chosen note under
// a key of its own; the next screen restores the lines with their references.
TEST_F(NoteInvoiceKeys, TheDraftKeepsTheChosenNote) {
  const Voucher note = post_note(BaseKind::DeliveryNote, "Bharat Hardware", "Widget", 5, 100);
  start(BaseKind::Sales, "Bharat Hardware");
  fill(note.number);
  std::ifstream in(draft());
  std::stringstream text;
  text << in.rdbuf();
  const auto j = core::json::parse(text.str());
  ASSERT_TRUE(j.has_value()) << text.str();
  EXPECT_EQ((*j)["fields"].size(), 5u);
  EXPECT_EQ((*j)["note"]["number"], note.number);
  EXPECT_EQ((*j)["note"]["lines"], core::json::Json::array({item("Widget").value()}));

  screen_.reset();
  ItemEntry* s = open(BaseKind::Sales);
  ASSERT_TRUE(s->restored());
  EXPECT_EQ(s->note(), note.number);
  EXPECT_EQ(s->field_text(Area::Tracking), note.number);
  const auto v = s->line_value(0);
  ASSERT_TRUE(std::holds_alternative<core::inventory::InventoryLine>(v));
  EXPECT_EQ(std::get<core::inventory::InventoryLine>(v).tracking, note.number);
  accept();
  ASSERT_NE(saved(), "none") << s->error().value_or("");
  EXPECT_EQ(references(newest(BaseKind::Sales)), (std::vector<std::optional<std::string>>{note.number}));
  EXPECT_FALSE(std::filesystem::exists(draft()));
}

// An invoice made from a note, altered: the cell shows the note, whose list
// counts the invoice's own lines back, and the lines keep their references.
TEST_F(NoteInvoiceKeys, AnAlterationShowsItsNoteAndKeepsTheReferences) {
  const Voucher note = post_note(BaseKind::DeliveryNote, "Bharat Hardware", "Widget", 5, 100);
  start(BaseKind::Sales, "Bharat Hardware");
  fill(note.number);
  set(Cursor{Area::Line, kQty, 0}, "3");
  accept();
  ASSERT_NE(saved(), "none");
  const Voucher invoice = newest(BaseKind::Sales);
  const int64_t widgets = stock("Widget");

  events.clear();
  ItemEntry* a = open_alter(invoice);
  EXPECT_FALSE(a->has_changes());
  EXPECT_EQ(a->note(), note.number);
  EXPECT_EQ(a->field_text(Area::Tracking), note.number);
  ASSERT_EQ(a->open_notes().size(), 1u);
  EXPECT_EQ(a->open_notes()[0].items.at(0).left, core::Decimal(5, 0)) << "its own three are counted back";
  a->go(Cursor{Area::Tracking});
  key(Qt::Key_Return);  // the same note: the lines as they are
  EXPECT_EQ(a->line_text(0, kQty), "3");
  set(Cursor{Area::Line, kQty, 0}, "5");
  accept();
  ASSERT_NE(saved(), "none") << a->error().value_or("");
  const Voucher altered = value(books->voucher(invoice.id));
  EXPECT_EQ(references(altered), (std::vector<std::optional<std::string>>{note.number}));
  EXPECT_EQ(altered.draft.inventory.at(0).qty, core::Decimal(5, 0));
  EXPECT_EQ(stock("Widget"), widgets);
}

// The store's books with the list of notes not offered, as a books server
// older than it answers.
class WithoutNotes final : public engine::testing::ForwardingBooks {
 public:
  using ForwardingBooks::ForwardingBooks;
  int asked = 0;

  BooksResult<std::vector<engine::OpenNote>> notes_to_invoice(core::LedgerId, BaseKind,
                                                              std::optional<core::VoucherId>) override {
    ++asked;
    return std::unexpected(engine::not_offered("notes_to_invoice"));
  }
};

// Books that do not offer the notes to invoice: the cell is hidden once they
// say so, and the invoice is entered and saved as before.
TEST_F(NoteInvoiceKeys, BooksWithoutTheListHideTheCell) {
  post_note(BaseKind::DeliveryNote, "Bharat Hardware", "Widget", 5, 100);
  auto older = std::make_shared<WithoutNotes>(books);
  books = older;
  ItemEntry* s = start(BaseKind::Sales, "Bharat Hardware");
  EXPECT_EQ(older->asked, 1);
  EXPECT_FALSE(s->tracking_shown());
  EXPECT_FALSE(s->cell(Cursor{Area::Tracking})->isVisible());
  EXPECT_EQ(s->cursor(), Cursor{Area::Ledger});
  EXPECT_EQ(s->error(), std::nullopt);
  key(Qt::Key_Return);
  fill("Widget");
  fill("2");
  fill("100");
  accept();
  ASSERT_NE(saved(), "none") << s->error().value_or("");
  EXPECT_EQ(references(newest(BaseKind::Sales)), (std::vector<std::optional<std::string>>{std::nullopt}));
}

}  // namespace ui::items::test::from_notes
