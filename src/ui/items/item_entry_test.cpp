// The item screen's state and keys: kind switching, numbering, the Enter,
// Backspace and Escape flows, and the refusals of its keys.
#include <gtest/gtest.h>

#include <QLabel>

#include "ui/forms/entry.hpp"
#include "ui/items/ewaybill.hpp"
#include "ui/items/items_fixture_test.hpp"
#include "ui/toolkit/choice_list.hpp"

namespace ui::items::test {
namespace {

// Drives real ItemEntry screens through ItemsFixture and compares what they report: errors, cursor
// position, cell texts and the events they send out. A test creates a screen, writes cells
// directly or enters them by keys, then reads the result. The order of steps matters, because each
// key acts on the cell where the step before left the cursor. Tests that use a second screen clear
// the shared event list first, since they read its front entry. The plain tests near the middle
// check the helpers that build file names and read distances.
struct SwitchCase {
  // GoogleTest takes this as the test's name suffix, so it must be unique in the table and hold
  // only letters, digits and underscores.
  const char* name;
  BaseKind from;
  const char* ledger;  // the ledger cell before the switch
  BaseKind to;
  const char* expect;  // the kind's name and the ledger cell after, or the message
};

class KindSwitch : public ItemsFixture, public ::testing::WithParamInterface<SwitchCase> {};

// Folds the three possible outcomes of a switch into one string, so that one comparison covers
// them. A switch to Contra sends an event and gives "accounting Contra"; one to Purchase stays on
// the screen and gives "Purchase / Purchase".
TEST_P(KindSwitch, Matrix) {
  const auto& c = GetParam();
  auto* s = open(c.from);
  set(Cursor{Area::Ledger}, c.ledger);
  s->switch_kind(c.to);
  ui::test::settle();
  std::string got;
  // The error is read first, so that an unexpected refusal shows its message in the failed
  // comparison instead of a kind that merely did not change.
  if (s->error()) {
    got = *s->error();
  } else if (!events.empty()) {
    // std::get throws if the first event is of another sort, which fails the row rather than
    // comparing a wrong value.
    const BaseKind to = std::get<VoucherEvent::Accounting>(events[0].what).kind;
    got = "accounting " + std::string(core::voucher::display_name(to));
  } else {
    got = std::string(core::voucher::display_name(s->kind())) + " / " + s->field_text(Area::Ledger);
  }
  EXPECT_EQ(got, c.expect);
}

// The rows fix how the ledger follows the kind: Sales and Credit Note use the sales ledger,
// Purchase and Debit Note the purchase one, while an order fills only an empty cell. A Stock
// Journal leaves the cell's text as it was. No row enters an item line, so the switches to
// accounting kinds go through without a question.
const SwitchCase kSwitches[] = {
    {"sales_to_purchase_takes_purchase_ledger", BaseKind::Sales, "Sales", BaseKind::Purchase, "Purchase / Purchase"},
    {"sales_to_credit_note_keeps_ledger", BaseKind::Sales, "Sales", BaseKind::CreditNote, "Credit Note / Sales"},
    {"purchase_to_debit_note_keeps_ledger", BaseKind::Purchase, "Purchase", BaseKind::DebitNote,
     "Debit Note / Purchase"},
    {"debit_note_to_sales_takes_sales_ledger", BaseKind::DebitNote, "Purchase", BaseKind::Sales, "Sales / Sales"},
    {"order_keeps_a_filled_ledger", BaseKind::Sales, "Sales", BaseKind::SalesOrder, "Sales Order / Sales"},
    {"order_fills_an_empty_ledger", BaseKind::Sales, "", BaseKind::PurchaseOrder, "Purchase Order / Purchase"},
    {"to_stock_journal", BaseKind::Sales, "Sales", BaseKind::StockJournal, "Stock Journal / Sales"},
    {"journal_to_sales_takes_sales_ledger", BaseKind::StockJournal, "Purchase", BaseKind::Sales, "Sales / Sales"},
    {"contra_goes_to_accounting", BaseKind::Sales, "Sales", BaseKind::Contra, "accounting Contra"},
    {"journal_goes_to_accounting", BaseKind::DeliveryNote, "", BaseKind::Journal, "accounting Journal"},
    {"memorandum_goes_to_accounting", BaseKind::PhysicalStock, "", BaseKind::Memorandum, "accounting Memorandum"},
};
INSTANTIATE_TEST_SUITE_P(Items, KindSwitch, ::testing::ValuesIn(kSwitches),
                         [](const auto& info) { return std::string(info.param.name); });

// Both refusals come as an error on the screen. The first needs a stored voucher to alter, so one
// is posted; the second needs a screen whose list of voucher types lacks a kind.
TEST_F(ItemsFixture, SwitchIsRefusedWhenAlteringAndForAKindWithoutType) {
  auto* s = open(BaseKind::Sales);
  set(Cursor{Area::Party}, "Bharat Hardware");
  set(Cursor{Area::Line, kItem, 0}, "Widget");
  set(Cursor{Area::Line, kQty, 0}, "1");
  set(Cursor{Area::Line, kRate, 0}, "10");
  // The choice of party matters: this one is saved at once, whereas Metro Stores would open the
  // bill allocation form and leave nothing posted yet.
  s->accept();
  ui::test::settle();
  ASSERT_EQ(saved(), "Sales 1 saved") << s->error().value_or("");
  auto* a = open_alter(posted().at(0));
  // F8 stands for Sales, the kind this voucher already has, and is refused all the same.
  key(Qt::Key_F8);
  EXPECT_EQ(a->error(), "voucher type can't change here");

  // Switching uses the seeded type of a kind, else the first of it.
  auto seeded = masters(BaseKind::Sales);
  // Only this local copy loses its Receipt Note types. The books keep theirs, so the refusal below
  // rests on the list the screen was created with.
  seeded.voucher_types.erase(std::remove_if(seeded.voucher_types.begin(), seeded.voucher_types.end(),
                                            [](const auto& t) { return t.base == BaseKind::ReceiptNote; }),
                             seeded.voucher_types.end());
  auto* b = show(ItemEntry::create(std::move(seeded), day(5), std::nullopt));
  b->switch_kind(BaseKind::ReceiptNote);
  EXPECT_EQ(b->error(), "no Receipt Note voucher type");
  // A refused switch must leave the kind alone, or the screen would show a kind it has no voucher
  // type for.
  EXPECT_EQ(b->kind(), BaseKind::Sales);
}

TEST_F(ItemsFixture, NumberShowsForEachNumberingMethod) {
  EXPECT_EQ(open(BaseKind::Sales)->number(), "1");
  // Width 3 pads the number with zeros and the prefix goes in front, so the first voucher, 1,
  // becomes "CS/001"; the label then adds "No. ".
  core::voucher::Numbering padded{.method = core::voucher::NumberingMethod::Auto, .prefix = "CS/", .width = 3};
  value(books->create_voucher_type({"Cash Sales", BaseKind::Sales, padded}, "asha"));
  core::voucher::Numbering manual{.method = core::voucher::NumberingMethod::Manual};
  value(books->create_voucher_type({"Manual Sales", BaseKind::Sales, manual}, "asha"));
  for (auto [name, want, shown] :
       {std::tuple{"Cash Sales", "CS/001", "No. CS/001"}, std::tuple{"Manual Sales", "", "(manual)"}}) {
    // Taken after both types were created, so that the loop below can find them, and afresh on
    // each pass because create is handed the object by std::move.
    auto s = masters(BaseKind::Sales);
    // If no name matched, the default Sales type would stay and its number 1 would fail the
    // comparison below.
    for (const auto& t : s.voucher_types)
      if (t.name == name) s.voucher_type = t;
    auto* screen = show(ItemEntry::create(std::move(s), day(5), std::nullopt));
    // For the manual type, a missing number and an empty one both pass here; the label tells the
    // user why there is none.
    EXPECT_EQ(screen->number().value_or(""), want) << name;
    EXPECT_EQ(screen->findChild<QLabel*>("item_number")->text().toStdString(), shown);
  }
}

TEST_F(ItemsFixture, NewScreenDateIsGivenOrTheLaterOfTodayAndBooksFrom) {
  // A given date is taken as it is, even one before day(1), which is 1-Apr-2026.
  auto* s = show(ItemEntry::create(masters(BaseKind::Sales), *core::Date::from_ymd(2025, 1, 2), std::nullopt));
  EXPECT_EQ(s->field_text(Area::Date), "2-Jan-2025");
  auto* t = show(ItemEntry::create(masters(BaseKind::Sales), std::nullopt, std::nullopt));
  // Today comes from the clock, so only the lower bound can be checked; this holds on whatever day
  // the test runs.
  EXPECT_GE(ui::parse_date(t->field_text(Area::Date)).value(), day(1));
}

// One continuous walk over a Sales screen: each fill relies on the cursor position the one before
// left. After a refusal the cursor stays, and the cell is emptied where needed, because typing
// adds to the text already there.
TEST_F(ItemsFixture, EnterWalksAndChecksTheCells) {
  auto* s = open(BaseKind::Sales);
  set(Cursor{Area::Date}, "");
  fill("31-2-2026");
  EXPECT_EQ(s->error(), "\"31-2-2026\" is not a date (try 1-4-2026)");
  set(Cursor{Area::Date}, "");
  // Day comes first and a two-digit year is accepted: 6-4-26 is read as 6 April 2026 and rewritten
  // in the display form.
  fill("6-4-26");
  EXPECT_EQ(s->field_text(Area::Date), "6-Apr-2026");
  fill("");           // reference
  key(Qt::Key_Down);  // the second party
  key(Qt::Key_Down);
  // The highlight counts from 0, so two steps down from the top give 2.
  EXPECT_EQ(s->highlight(), 2u);
  // The typed text narrows the list, and a highlight left at 2 could point past the matches; back
  // at 0, Enter takes the first one.
  type("bh");  // typing resets the highlight
  EXPECT_EQ(s->highlight(), 0u);
  key(Qt::Key_Return);
  EXPECT_EQ(s->field_text(Area::Party), "Bharat Hardware");
  fill("");  // ledger: the first sales ledger
  EXPECT_EQ(s->field_text(Area::Ledger), "Sales");
  EXPECT_EQ(s->cursor(), (Cursor{Area::Line, kItem, 0}));
  // An empty item is refused only while no line has one; on a later line it ends the lines, as the
  // next test shows.
  fill("");
  EXPECT_EQ(s->error(), "enter at least one item");
  fill("zzzz");
  EXPECT_EQ(s->error(), "pick a value from the list");
  set(s->cursor(), "");
  fill("bolt");
  EXPECT_EQ(s->cursor(), (Cursor{Area::Line, kBatch, 0}));  // a batch item asks its batch
  fill("");
  EXPECT_EQ(s->error(), "this item is kept in batches: enter one");
  fill("B-7");
  // Zero, a negative number and an empty cell share one message; text that is no number at all
  // gets its own, checked after the loop.
  for (const char* bad : {"0", "-2", ""}) {
    fill(bad);
    EXPECT_EQ(s->error(), "enter a quantity") << bad;
    set(s->cursor(), "");
  }
  fill("ab");
  EXPECT_EQ(s->error(), "enter a number");
  set(s->cursor(), "");
  // The thousands comma is accepted in a quantity.
  fill("1,500");
  fill("");  // an empty rate passes
  fill("");  // discount: the last column appends a line
  EXPECT_EQ(s->line_count(), 2u);
  EXPECT_EQ(s->cursor(), (Cursor{Area::Line, kItem, 1}));
  key(Qt::Key_Backspace);  // an empty second line goes; back to the first's last column
  EXPECT_EQ(s->line_count(), 1u);
  EXPECT_EQ(s->cursor(), (Cursor{Area::Line, kDiscount, 0}));
}

TEST_F(ItemsFixture, EmptyItemOnALaterLineDropsTheRestAndGoesToNarration) {
  auto* s = open(BaseKind::DeliveryNote);
  // The screen starts with one line, so this makes five. Rows 0, 1 and 3 get items and row 2 stays
  // empty; Enter there drops rows 2 to 4, including the filled row 3, and two lines remain.
  for (int i = 0; i < 4; ++i) s->add_line();
  set(Cursor{Area::Line, kItem, 0}, "Widget");
  set(Cursor{Area::Line, kItem, 1}, "Gadget");
  set(Cursor{Area::Line, kItem, 3}, "Gadget");
  s->go(Cursor{Area::Line, kItem, 2});
  key(Qt::Key_Return);
  EXPECT_EQ(s->line_count(), 2u);
  EXPECT_EQ(s->cursor(), (Cursor{Area::Narration}));
  EXPECT_EQ(s->order().size(), 2u + 1u + 2u * 3u + 1u);  // date, reference, party, lines, narration
}

TEST_F(ItemsFixture, ChoiceListsOfTheCells) {
  // A second godown makes the godown column appear; with a single one the walk skips that cell.
  value(books->create_godown({"Annex", std::nullopt}, "asha"));
  auto* s = open(BaseKind::StockJournal);
  EXPECT_EQ(s->line_text(0, kDirection), "Out");
  s->add_line();
  EXPECT_EQ(s->line_text(1, kDirection), "In");
  // Cells without a pick list return no value, which becomes "none" here so that it can be
  // compared as text.
  auto title = [&](Cursor slot) { return s->choices(slot) ? s->choices(slot)->title : std::string("none"); };
  EXPECT_EQ(title(Cursor{Area::Line, kDirection, 0}), "Consumption / Production");
  EXPECT_EQ(s->choices(Cursor{Area::Line, kDirection, 0})->items, (std::vector<std::string>{"Out", "In"}));
  EXPECT_EQ(title(Cursor{Area::Line, kItem, 0}), "Stock Items");
  // Details run parallel to items, so entry 0 describes the first item of the list.
  EXPECT_EQ(s->choices(Cursor{Area::Line, kItem, 0})->details.at(0), "Nos");
  EXPECT_EQ(title(Cursor{Area::Line, kGodown, 0}), "Godowns");
  EXPECT_EQ(title(Cursor{Area::Reference}), "none");
  EXPECT_EQ(s->visible_cols(), (std::vector<std::size_t>{kDirection, kItem, kGodown, kQty, kRate}));
  auto* sales = open(BaseKind::Sales);
  // The party list is in name order and takes in the tax ledgers too, but not the Sales ledger.
  EXPECT_EQ(sales->choices(Cursor{Area::Party})->items,
            (std::vector<std::string>{"Bharat Hardware", "CGST", "IGST", "Kiran Supplies", "Metro Stores", "SGST"}));
  EXPECT_EQ(sales->choices(Cursor{Area::Party})->details.at(0), "Sundry Debtors");
  EXPECT_EQ(sales->choices(Cursor{Area::Ledger})->title, "Sales Ledgers");
}

TEST_F(ItemsFixture, EmptyChoiceListNamesWhereToCreateOne) {
  auto s = masters(BaseKind::Purchase);
  // Removed from the local copy before the screen is created, so Enter on the empty ledger cell
  // has nothing to pick and must say where to create one.
  std::erase_if(s.ledgers, [](const auto& l) { return l.input.name == "Purchase"; });
  auto* screen = show(ItemEntry::create(std::move(s), day(5), std::nullopt));
  screen->go(Cursor{Area::Ledger});
  key(Qt::Key_Return);
  EXPECT_EQ(screen->error(), "No purchase ledgers yet \u2014 create one under Purchase Accounts");
}

TEST_F(ItemsFixture, EscapeClosesACleanScreenAndAsksOnAChangedOne) {
  open(BaseKind::Sales);
  key(Qt::Key_Escape);
  EXPECT_TRUE(closed());
  // Drops what the first screen sent, so that the checks below see only the second one.
  events.clear();
  auto* s = open(BaseKind::Sales);
  // The cursor starts on the date, so the letter is added to its text and counts as a change.
  type("x");
  key(Qt::Key_Escape);
  EXPECT_EQ(s->message_line(), std::string(kDiscardQuestion));
  key(Qt::Key_N);
  EXPECT_EQ(s->question(), ItemEntry::Question::None);
  EXPECT_FALSE(closed());
  EXPECT_EQ(s->field_text(Area::Date), "5-Apr-2026x");  // the N reached no cell
  // Answering N kept the change, so Escape asks again. F9 would otherwise switch the screen to
  // Purchase.
  key(Qt::Key_Escape);
  key(Qt::Key_F9);  // a bound key only answers the question too
  EXPECT_EQ(s->kind(), BaseKind::Sales);
  EXPECT_EQ(s->question(), ItemEntry::Question::None);
  EXPECT_FALSE(closed());
}

TEST_F(ItemsFixture, KeysOfANewVoucher) {
  auto* s = open(BaseKind::Sales);
  key(Qt::Key_P, Qt::AltModifier);
  EXPECT_EQ(s->error(), "save the voucher first; open it from the Day Book to print it");
  key(Qt::Key_Y, Qt::AltModifier);
  EXPECT_EQ(s->error(), "a new voucher has no history yet");
  key(Qt::Key_X, Qt::AltModifier);
  EXPECT_EQ(s->error(), "only a saved voucher can be cancelled (Esc discards this one)");
  key(Qt::Key_J, Qt::AltModifier);
  EXPECT_EQ(s->error(), std::string(kNotSavedInvoice));
  key(Qt::Key_W, Qt::AltModifier);
  EXPECT_EQ(s->error(), std::string(kNotSavedInvoice));
  EXPECT_FALSE(s->ewaybill_form());
  key(Qt::Key_V, Qt::AltModifier);
  // Exactly one event shows two things: the refused keys above sent none, and Alt+V goes at once
  // because there are no item lines.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<VoucherEvent::Accounting>(events[0].what).kind, BaseKind::Sales);
  events.clear();
  // Alt+V sends nothing from a Delivery Note.
  open(BaseKind::DeliveryNote);
  key(Qt::Key_V, Qt::AltModifier);
  EXPECT_TRUE(events.empty());
}

TEST_F(ItemsFixture, PhysicalStockShowsNoPartyLedgerRateOrTotal) {
  auto* s = open(BaseKind::PhysicalStock);
  // Order counts in this comparison: it is the path Enter takes through the cells, which here
  // skips party, ledger and rate.
  const std::vector<Cursor> want{Cursor{Area::Date}, Cursor{Area::Reference}, Cursor{Area::Line, kItem, 0},
                                 Cursor{Area::Line, kQty, 0}, Cursor{Area::Narration}};
  EXPECT_EQ(s->order(), want);
  // isVisibleTo asks whether the widget would show whenever the screen does, so the check does not
  // depend on the window itself being on display.
  EXPECT_FALSE(s->findChild<QWidget*>("item_party")->isVisibleTo(s));
  EXPECT_FALSE(s->findChild<QLabel*>("item_total")->isVisibleTo(s));
  EXPECT_FALSE(s->findChild<QLabel*>("line_0_amount")->isVisibleTo(s));
}

TEST(ItemFileStem, MapsEveryOtherCharacterToOneDash) {
  EXPECT_EQ(file_stem("INV/26-27/001"), "INV-26-27-001");
  EXPECT_EQ(file_stem("S/1"), "S-1");
  // The sign before the 5 is one character but three bytes in UTF-8; replacing byte by byte would
  // give three dashes. The escape takes exactly four hex digits, so the 5 stands apart.
  EXPECT_EQ(file_stem("\u21165"), "-5");
  // Runs are not merged: two spaces give two dashes.
  EXPECT_EQ(file_stem("a  b"), "a--b");
}

// The e-document stem: type, number and id, lower-cased and free of path
// characters, so a number such as "../x" stays inside the exports folder.
TEST(ItemDocumentStem, NamesTypeNumberAndIdInLowerCase) {
  struct Case {
    const char* type;
    const char* number;
    int64_t id;
    const char* stem;
  };
  // Type, number and id are joined by dashes after cleaning. "../x" becomes "---x", which with the
  // joining dash gives the four dashes in "export-sales----x-5". Type and id keep Sales 1 and
  // Credit Note 1 apart although they share a number.
  for (const Case& c : {Case{"Sales", "1", 3, "sales-1-3"}, Case{"Credit Note", "1", 4, "credit-note-1-4"},
                        Case{"Sales", "INV/26-27/001", 12, "sales-inv-26-27-001-12"},
                        Case{"Export Sales", "../x", 5, "export-sales----x-5"},
                        Case{"D\u00e9bit Note", "\u21165", 6, "d-bit-note--5-6"}})
    EXPECT_EQ(document_stem(c.type, c.number, core::VoucherId{c.id}), c.stem) << c.type << " " << c.number;
}

// Spaces around the number and a single plus sign are allowed. 4294967295 is the largest 32-bit
// value; one more must be refused, not wrap round to 0. Zero passes here, and the e-way bill's own
// range check refuses it later.
TEST(ItemWholeKm, ReadsUnsigned32BitWholeNumbers) {
  for (auto [text, want] :
       {std::pair{"120", 120u}, std::pair{"+120", 120u}, std::pair{" 0 ", 0u}, std::pair{"4294967295", 4294967295u}})
    EXPECT_EQ(whole_km(text), want) << text;
  for (const char* bad : {"", "+", "-5", "12.5", "4294967296", "ten", "++1"}) EXPECT_FALSE(whole_km(bad)) << bad;
}

}  // namespace
}  // namespace ui::items::test

namespace ui::items::test {
namespace {

// Each visible caption and the cells of its column share their x position,
// whether a pick list shows or not, at the widths of the screen area in a
// 1280-px window (1090 beside the hint bar) and narrower or wider; the list
// keeps to 220..320 px at the right edge, taking from the table no more than
// the spare width, so that where both do not fit it lies over the table.
class CaptionsOverCells : public ItemsFixture, public ::testing::WithParamInterface<int> {};

TEST_P(CaptionsOverCells, WithAndWithoutAPickList) {
  const int width = GetParam();
  value(books->create_godown({"Annex", std::nullopt}, "asha"));
  auto* s = open(BaseKind::Sales);
  s->resize(width, 800);
  set(Cursor{Area::Line, kItem, 0}, "Widget");
  // Gives the table a second row, which the alignment loop and the godown cell of row 1 below both
  // need.
  s->add_line();
  s->go(Cursor{Area::Date});
  ui::test::settle();
  EXPECT_EQ(s->width(), width) << "the screen asks for no more than it is given";
  auto* list = s->findChild<QWidget*>("item_choices");
  ASSERT_TRUE(list);
  // Captions, cells and the list may have different parents, so their positions are compared only
  // after mapping to the screen.
  auto x_of = [&](const QWidget* w) { return w->mapTo(s, QPoint(0, 0)).x(); };
  // Finds a caption by its text and returns null when there is none, so callers must check before
  // mapping its position.
  auto caption = [&](std::size_t c) -> QLabel* {
    for (auto* l : s->findChildren<QLabel*>())
      if (l->text().toStdString() == kCaptions[c]) return l;
    return nullptr;
  };
  for (Cursor at : {Cursor{Area::Reference}, Cursor{Area::Line, kItem, 0}, Cursor{Area::Line, kGodown, 1},
                    Cursor{Area::Line, kQty, 0}}) {
    SCOPED_TRACE(testing::PrintToString(at));
    s->go(at);
    // The layout has to settle after each move, since the list may appear or go and shift the
    // geometry measured below.
    ui::test::settle();
    const bool listed = s->choices(at).has_value();
    ASSERT_EQ(list->isVisible(), listed);
    EXPECT_EQ(s->visible_cols(), (std::vector<std::size_t>{kItem, kGodown, kQty, kRate, kDiscount}));
    for (std::size_t c : s->visible_cols()) {
      ASSERT_TRUE(caption(c));
      for (std::size_t row = 0; row < 2; ++row)
        EXPECT_EQ(x_of(s->cell(Cursor{Area::Line, c, row})), x_of(caption(c))) << kCaptions[c] << " row " << row;
    }
    if (!listed) continue;
    EXPECT_GE(list->width(), 220);
    EXPECT_LE(list->width(), 320);
    EXPECT_EQ(x_of(list) + list->width(), s->width());
    // The line amount, the table's last box, ends where the main column's inner space starts.
    auto* amount = s->findChild<QLabel*>("line_0_amount");
    const int table_end = x_of(amount) + amount->width();
    // Were the table to end at 800, a width of 1090 would leave 1090 - 814 = 276, so the list is
    // 276 wide and starts at 814, beside the table. A width of 900 would leave 86, raised to 220,
    // so the list starts at 680 and covers the table's right part.
    const int spare = width - (table_end + 14);
    EXPECT_EQ(list->width(), std::clamp(spare, 220, 320)) << "spare " << spare;
    if (spare >= 220) EXPECT_LE(table_end, x_of(list)) << "beside the table";
    else EXPECT_GT(table_end, x_of(list)) << "over the table's right part";
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, CaptionsOverCells, ::testing::Values(1090, 1280, 1000, 900),
                         [](const auto& info) { return std::to_string(info.param); });

// A switch that leaves the item screen with item lines asks first: N and Esc
// keep everything, Y deletes the draft and sends the date, reference and
// narration along; without item lines it goes at once.
TEST_F(ItemsFixture, SwitchToTheAccountingScreenAsksBeforeDroppingItemLines) {
  auto* s = open(BaseKind::Sales);
  set(Cursor{Area::Reference}, "PO-7");
  set(Cursor{Area::Party}, "Bharat Hardware");
  set(Cursor{Area::Line, kItem, 0}, "Widget");
  set(Cursor{Area::Line, kQty, 0}, "2");
  set(Cursor{Area::Line, kRate, 0}, "50");
  s->add_line();
  set(Cursor{Area::Line, kItem, 1}, "Gadget");
  set(Cursor{Area::Narration}, "counter sale");
  // Puts the cursor on a cell that is neither first nor last, so the loop can tell that a No
  // returns to it.
  s->go(Cursor{Area::Line, kQty, 1});
  // Writes the draft now, so that the test can see N and Esc leave it in place and Y remove it.
  s->autosave();
  ASSERT_TRUE(std::filesystem::exists(draft()));

  struct Ask {
    int key;
    Qt::KeyboardModifiers mods;
    const char* question;
  };
  // Alt+V keeps the voucher type and changes only the mode, so its question names the mode; F5
  // names the kind it goes to.
  const Ask asks[] = {
      {Qt::Key_V, Qt::AltModifier,
       "Switch to accounting mode and drop the 2 item line(s)?  Y = switch \u00b7 N / Esc = keep editing"},
      {Qt::Key_F5, Qt::NoModifier,
       "Switch to Payment and drop the 2 item line(s)?  Y = switch \u00b7 N / Esc = keep editing"},
  };
  for (const Ask& a : asks) {
    // Each pass needs the one before to have undone the question completely, as all four run on
    // the same screen.
    for (int no : {Qt::Key_N, Qt::Key_Escape}) {
      key(a.key, a.mods);
      EXPECT_EQ(s->question(), ItemEntry::Question::Switch);
      EXPECT_EQ(s->message_line(), a.question);
      // Checks the label as well as the screen's state, so a question that is set but not shown
      // fails.
      EXPECT_EQ(s->findChild<QLabel*>("item_message")->text().toStdString(), a.question);
      key(no);
      EXPECT_EQ(s->question(), ItemEntry::Question::None);
      EXPECT_TRUE(events.empty());
      EXPECT_EQ(s->line_text(1, kItem), "Gadget");
      EXPECT_EQ(s->cursor(), (Cursor{Area::Line, kQty, 1})) << "editing goes on where it was";
      EXPECT_TRUE(std::filesystem::exists(draft()));
    }
  }
  key(Qt::Key_V, Qt::AltModifier);
  key(Qt::Key_Shift);  // a modifier alone is no answer
  EXPECT_EQ(s->question(), ItemEntry::Question::Switch);
  key(Qt::Key_Y);
  ASSERT_EQ(events.size(), 1u);
  const auto& to = std::get<VoucherEvent::Accounting>(events[0].what);
  EXPECT_EQ(to.kind, BaseKind::Sales);
  EXPECT_EQ(to.carried.date, day(5));
  EXPECT_EQ(to.carried.reference, "PO-7");
  EXPECT_EQ(to.carried.narration, "counter sale");
  // A draft left behind would be restored on the next item screen and bring back the lines just
  // dropped.
  EXPECT_FALSE(std::filesystem::exists(draft()));

  // Without item lines nothing is dropped: no question.
  events.clear();
  // A filled reference alone does not raise the question; it travels with the event instead.
  auto* empty = open(BaseKind::DeliveryNote);
  set(Cursor{Area::Reference}, "DN-1");
  key(Qt::Key_F7);
  EXPECT_EQ(empty->question(), ItemEntry::Question::None);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<VoucherEvent::Accounting>(events[0].what).kind, BaseKind::Journal);
  EXPECT_EQ(std::get<VoucherEvent::Accounting>(events[0].what).carried.reference, "DN-1");
}

// A switch from the accounting screen brings the date, reference, narration
// and a party ledger; a ledger that is no party is not taken as one.
TEST_F(ItemsFixture, TakesOverWhatTheAccountingScreenCarried) {
  auto* s = open(BaseKind::Sales);
  s->take_over(voucher::Carried{day(9), "R-2", "on credit", "Metro Stores"});
  EXPECT_EQ(s->field_text(Area::Date), day(9).display());
  EXPECT_EQ(s->field_text(Area::Reference), "R-2");
  EXPECT_EQ(s->field_text(Area::Narration), "on credit");
  EXPECT_EQ(s->field_text(Area::Party), "Metro Stores");
  // Text taken over counts as a change, so Escape on this screen would ask before discarding it.
  EXPECT_TRUE(s->has_changes());
  EXPECT_TRUE(std::filesystem::exists(draft())) << "kept as typed";
  // Clears the first screen's draft, so the second half starts without one.
  std::filesystem::remove(draft());
  auto* other = open(BaseKind::Sales);
  // With no date carried, the screen keeps the one it was opened with, day(5); "Sales" is a ledger
  // but no party, so the party cell stays empty.
  other->take_over(voucher::Carried{std::nullopt, "", "", "Sales"});
  EXPECT_EQ(other->field_text(Area::Party), "");
  EXPECT_EQ(other->field_text(Area::Date), day(5).display());
}

}  // namespace
}  // namespace ui::items::test
