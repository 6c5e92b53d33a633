// Typing into cells that already hold text, on every kind of screen: a cell
// arrived at by Enter has its whole text selected, so typed text replaces it
// (and filters its choices), Enter keeps it, and Left drops the selection so
// that typing inserts at the caret.
#include <gtest/gtest.h>

#include <QApplication>

#include <functional>
#include <memory>
#include <string>

#include "ui/alloc/alloc_form.hpp"
#include "ui/forms/master_form.hpp"
#include "ui/items/items_fixture_test.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/qt_env_test.hpp"
#include "ui/voucher/voucher_entry.hpp"

namespace ui {
namespace {

using core::voucher::BaseKind;
using items::Area;
using items::Cursor;

// What one way of reaching a pre-filled cell gives: the window the keys go
// to and the cell the cursor has just come to.
struct Reached {
  QWidget* window = nullptr;
  Cell* cell = nullptr;
};

class Prefilled;

struct Case {
  const char* name;
  std::function<Reached(Prefilled&)> reach;
  std::string held;      // what the cell holds on arrival
  std::string typed;     // typed over it
  std::string replaced;  // the cell's text after Enter on the typed text ("" : not pressed)
  std::string inserted;  // after Left and typing "9"
};

class Prefilled : public items::test::ItemsFixture, public ::testing::WithParamInterface<Case> {
 protected:
  void press(QWidget& w, int k) {
    ui::test::press(w, k);
    ui::test::settle();
  }
  void type(QWidget& w, std::string_view text) {
    ui::test::type(w, text);
    ui::test::settle();
  }

 public:
  Reached yes_no() {
    std::vector<Field> fields{{.key = "name", .label = "Name", .kind = Kind::Text{}, .value = "Acme"},
                              {.key = "flag", .label = "Bill-wise", .kind = ui::yes_no(), .value = "No"},
                              {.key = "note", .label = "Note", .kind = Kind::Text{}}};
    auto* form = new MasterForm("Form", std::move(fields),
                                [](const Submission&) -> SubmitResult { return Saved{SavedKind::Message{"saved"}}; });
    owned.reset(form);
    ui::test::show(*form);
    form->focus_active();
    press(*form, Qt::Key_Return);  // from the name to the flag
    return {form, form->input(1)};
  }
  Reached godown() {
    if (!second_godown) value(books->create_godown({"Pune Depot", std::nullopt}, "asha"));
    second_godown = true;
    items::ItemEntry* s = show(items::ItemEntry::create(masters(BaseKind::Sales), day(5), std::nullopt));
    set(Cursor{Area::Line, items::kItem, 0}, "Widget");
    s->go(Cursor{Area::Line, items::kItem, 0});
    press(*s, Qt::Key_Return);  // the item is taken: on to its godown
    return {s, s->cell(Cursor{Area::Line, items::kGodown, 0})};
  }
  Reached bill_type() {
    const std::vector<engine::OpenBill> open{
        engine::OpenBill{"INV/1", *core::Date::from_ymd(2026, 4, 5), std::nullopt, *core::Decimal::parse("1180")}};
    auto* form = alloc::AllocForm::bills("Metro Stores", *core::Decimal::parse("1000"), open, std::nullopt, {});
    owned.reset(form);
    ui::test::show(*form);
    // As when the form opens over a screen already shown: the keyboard comes to its first cell.
    form->cell(0, alloc::Row::kType)->clearFocus();
    form->focus_current();
    return {form, form->cell(0, alloc::Row::kType)};
  }
  Reached amount() {
    auto setup = voucher::Setup::load(books, "asha", BaseKind::Payment);
    if (!setup) throw std::runtime_error(setup.error().text());
    auto* s = voucher::VoucherEntry::create(std::move(*setup), day(5), std::nullopt);
    owned.reset(s);
    ui::test::show(*s);
    s->focus_current();
    press(*s, Qt::Key_Return);  // date
    press(*s, Qt::Key_Return);  // reference: the first line's Dr
    press(*s, Qt::Key_Return);
    type(*s, "Kiran Supplies");
    press(*s, Qt::Key_Return);
    type(*s, "500");
    press(*s, Qt::Key_Return);  // the second line, Cr
    press(*s, Qt::Key_Return);
    type(*s, "Cash");
    press(*s, Qt::Key_Return);  // its amount offers the difference
    return {s, s->cell(voucher::Cursor::amount(1))};
  }

  std::unique_ptr<QWidget> owned;
  bool second_godown = false;
};

TEST_P(Prefilled, TypingReplacesEnterKeepsLeftInserts) {
  const Case& c = GetParam();
  auto text = [](const Cell* cell) { return cell ? cells::text(*cell) : std::string("(no cell)"); };
  {
    SCOPED_TRACE("typed text replaces");
    const Reached r = c.reach(*this);
    ASSERT_TRUE(r.cell);
    ASSERT_EQ(QApplication::focusWidget(), r.cell);
    EXPECT_EQ(text(r.cell), c.held);
    EXPECT_EQ(r.cell->selectedText().toStdString(), c.held) << "the whole text is selected";
    type(*r.window, c.typed);
    EXPECT_EQ(text(r.cell), c.typed);
    if (!c.replaced.empty()) {
      press(*r.window, Qt::Key_Return);
      EXPECT_EQ(text(r.cell), c.replaced) << "the typed text filtered the cell's choices";
    }
  }
  {
    SCOPED_TRACE("Enter keeps");
    const Reached r = c.reach(*this);
    ASSERT_TRUE(r.cell);
    press(*r.window, Qt::Key_Return);
    EXPECT_EQ(text(r.cell), c.held);
    EXPECT_NE(QApplication::focusWidget(), r.cell) << "the cursor moved on";
  }
  {
    SCOPED_TRACE("Left then typing inserts");
    const Reached r = c.reach(*this);
    ASSERT_TRUE(r.cell);
    press(*r.window, Qt::Key_Left);
    EXPECT_FALSE(r.cell->hasSelectedText());
    type(*r.window, "9");
    EXPECT_EQ(text(r.cell), c.inserted);
  }
}

// On every kind of screen: from the cell after a pre-filled one, emptied,
// Backspace goes back with the caret at the end of the text and nothing
// selected, so each further Backspace takes one character, each key handled
// before the next as an operator's are.
TEST_P(Prefilled, BackspaceFromTheNextCellEditsThisOneCharacterByCharacter) {
  const Case& c = GetParam();
  const Reached r = c.reach(*this);
  ASSERT_TRUE(r.cell);
  ASSERT_EQ(QApplication::focusWidget(), r.cell);
  press(*r.window, Qt::Key_Return);  // on to the next cell
  auto* next = dynamic_cast<Cell*>(QApplication::focusWidget());
  ASSERT_NE(next, nullptr);
  ASSERT_NE(next, r.cell);
  press(*r.window, Qt::Key_End);
  for (int i = 0; i < 40 && !next->text().isEmpty(); ++i) press(*r.window, Qt::Key_Backspace);
  ASSERT_EQ(cells::text(*next), "");
  press(*r.window, Qt::Key_Backspace);  // empty: back
  ASSERT_EQ(QApplication::focusWidget(), r.cell);
  EXPECT_EQ(cells::text(*r.cell), c.held);
  EXPECT_FALSE(r.cell->hasSelectedText());
  EXPECT_EQ(r.cell->cursorPosition(), r.cell->text().size());
  press(*r.window, Qt::Key_Backspace);
  EXPECT_EQ(cells::text(*r.cell), c.held.substr(0, c.held.size() - 1));
  press(*r.window, Qt::Key_Backspace);
  EXPECT_EQ(cells::text(*r.cell), c.held.substr(0, c.held.size() - 2));
}

INSTANTIATE_TEST_SUITE_P(
    Cells, Prefilled,
    ::testing::Values(Case{"YesNo", &Prefilled::yes_no, "No", "Yes", "", "N9o"},
                      Case{"Godown", &Prefilled::godown, "Main Location", "pune", "Pune Depot", "Main Locatio9n"},
                      Case{"BillType", &Prefilled::bill_type, "Agst Ref", "new", "New Ref", "Agst Re9f"},
                      Case{"Amount", &Prefilled::amount, "500.00", "750", "", "500.090"}),
    [](const auto& info) { return std::string(info.param.name); });

// Backspace on an empty cell goes back to the one before with its caret at
// the end and nothing selected, so the next Backspace edits it.
TEST_F(Prefilled, BackspaceArrivalLeavesTheCaretAtTheEnd) {
  const Reached r = yes_no();
  ASSERT_EQ(QApplication::focusWidget(), r.cell);
  press(*r.window, Qt::Key_Return);  // on to the empty note
  auto* form = static_cast<MasterForm*>(r.window);
  ASSERT_EQ(QApplication::focusWidget(), form->input(2));
  press(*r.window, Qt::Key_Backspace);
  ASSERT_EQ(QApplication::focusWidget(), r.cell);
  EXPECT_FALSE(r.cell->hasSelectedText());
  EXPECT_EQ(r.cell->cursorPosition(), 2);
  press(*r.window, Qt::Key_Backspace);
  EXPECT_EQ(cells::text(*r.cell), "N");
}

}  // namespace
}  // namespace ui
