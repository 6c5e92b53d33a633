// The workspace around its entry screens: the header follows a kind switch on
// either screen, a ledger created over an accounting voucher clears the
// message that asked for it and reaches the screen, a master saved over an
// entry screen is offered there once it is on top again (with everything
// typed kept), and the item screen's header sizes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <algorithm>
#include <cstdlib>

#include "ui/forms/master_form.hpp"
#include "ui/items/items_fixture_test.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/key_router.hpp"
#include "ui/voucher/voucher_fixture_test.hpp"
#include "ui/workspace/frame.hpp"
#include "ui/workspace/workspace.hpp"

namespace ui::workspace {
namespace {

using voucher::Cursor;
using voucher::VoucherEntry;

// Answers null for an empty stack, for another kind on top and for a view that is not an `Entry`.
// Comparing the result with a kept pointer therefore checks two things at once: the kind is back
// on top, and it is the same screen object, not a new one.
template <class Entry>
Entry* top_view(const Workspace& ws, ScreenKind kind) {
  if (ws.stack().empty() || ws.stack().back().kind != kind) return nullptr;
  return qobject_cast<Entry*>(ws.stack().back().view.data());
}

MasterForm* top_form(const Workspace& ws) { return top_view<MasterForm>(ws, ScreenKind::Form); }

void press(Workspace& ws, int key, Qt::KeyboardModifiers m = Qt::NoModifier) {
  ui::test::press(ws, key, m);
  ui::test::settle();
  ui::test::settle();
}

bool offers(const std::vector<std::string>& choices, std::string_view name) {
  return std::find(choices.begin(), choices.end(), name) != choices.end();
}

// The frame is built before the company opens and the window is shown before the voucher does, so
// the header has to follow both through the workspace's own notices. `entry` is a borrowed pointer
// to the view on the stack. A fatal failure in `SetUp` skips the test body, so the tests use
// `entry` without checking it again.
class AccountingInWorkspace : public voucher::test::VoucherFixture {
 protected:
  void SetUp() override {
    VoucherFixture::SetUp();
    ws = std::make_unique<Workspace>(dir.path(), "asha", std::nullopt, std::nullopt);
    build_frame(*ws, ui::test::router());
    ASSERT_TRUE(ws->open_company(books, store, dir.path() / "fixture.ledger"));
    ws->resize(1280, 800);
    ui::test::show(*ws);
    ws->open_voucher(core::voucher::BaseKind::Payment, std::nullopt, false);
    entry = top_view<VoucherEntry>(*ws, ScreenKind::Voucher);
    ASSERT_NE(entry, nullptr);
  }
  // The workspace goes first, while the books, the store and the folder it was opened on still
  // exist; `entry` must not be used after this.
  void TearDown() override { ws.reset(); }

  // Reads the label the frame fills in, not the screen's own title, so a test sees whether a
  // change reached the header.
  QString header() const { return ws->findChild<QLabel*>("title")->text(); }
  // What the first line's ledger cell offers at this moment. No list at all counts as an empty
  // one, so `offers` answers false for it.
  std::vector<std::string> ledger_choices() const {
    const auto c = entry->choices(Cursor::ledger(0));
    return c.items ? *c.items : std::vector<std::string>{};
  }

  std::unique_ptr<Workspace> ws;
  VoucherEntry* entry = nullptr;
};

TEST_F(AccountingInWorkspace, TheHeaderFollowsEveryKindSwitch) {
  EXPECT_EQ(header(), "Payment Voucher Creation");
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    const char* title;
  };
  // The cases run on one screen, each starting from the kind the case before it left. The last one
  // returns to Payment, where the test began, so a header stuck at its first text would already
  // fail at F6.
  for (const Case& c : {Case{Qt::Key_F6, Qt::NoModifier, "Receipt Voucher Creation"},
                        Case{Qt::Key_F4, Qt::NoModifier, "Contra Voucher Creation"},
                        Case{Qt::Key_F7, Qt::NoModifier, "Journal Voucher Creation"},
                        Case{Qt::Key_F8, Qt::ControlModifier, "Credit Note Voucher Creation"},
                        Case{Qt::Key_F5, Qt::NoModifier, "Payment Voucher Creation"}}) {
    // The screen's title is checked before the header's: a failure of the second alone means the
    // switch worked but the frame was not told.
    press(*ws, c.key, c.mods);
    EXPECT_EQ(entry->title(), c.title);
    EXPECT_EQ(header(), c.title);
  }
}

TEST_F(AccountingInWorkspace, ALedgerCreatedForALineClearsTheMessageThatAskedForIt) {
  press(*ws, Qt::Key_Return);  // date
  press(*ws, Qt::Key_Return);  // reference
  press(*ws, Qt::Key_Return);  // Dr
  // Three Returns have led to the first ledger cell. "Courier" is not a ledger yet, so the Return
  // after it leaves the message the rest of the test is about.
  ui::test::type(*ws, "Courier");
  press(*ws, Qt::Key_Return);
  ASSERT_EQ(entry->message(), "no such ledger (Alt+C creates one)");
  press(*ws, Qt::Key_C, Qt::AltModifier);
  MasterForm* form = top_form(*ws);
  ASSERT_NE(form, nullptr);
  // Only the group is filled in. The name is not typed again, yet the voucher must end up with
  // "Courier", so it has to come from what was typed in the cell.
  cells::set_text(*form->input(2), "Indirect Expenses");
  press(*ws, Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(top_view<VoucherEntry>(*ws, ScreenKind::Voucher), entry) << form->message_line();
  EXPECT_EQ(cells::text(*entry->cell(Cursor::ledger(0))), "Courier");
  // The new ledger counts as the answer to the cell: the cursor has moved on to the amount of the
  // same line.
  EXPECT_EQ(entry->cursor(), Cursor::amount(0));
  EXPECT_EQ(entry->message(), std::nullopt);
  EXPECT_EQ(entry->message_line(), "");
}

TEST_F(AccountingInWorkspace, ALedgerCreatedByGoToOverTheVoucherIsOfferedThere) {
  press(*ws, Qt::Key_Return);  // date
  ui::test::type(*ws, "chq 41");
  ASSERT_FALSE(offers(ledger_choices(), "Courier"));
  // Called on the workspace and not from the voucher's ledger cell, so no cell is waiting for the
  // name. The ledger must become a choice while the cursor stays in the reference.
  ws->create_ledger();  // Go To -> Create Ledger
  MasterForm* form = top_form(*ws);
  ASSERT_NE(form, nullptr);
  cells::set_text(*form->input(0), "Courier");
  cells::set_text(*form->input(2), "Indirect Expenses");
  press(*ws, Qt::Key_A, Qt::ControlModifier);
  // The form hands the name to the voucher below and does not open again.
  ASSERT_EQ(top_view<VoucherEntry>(*ws, ScreenKind::Voucher), entry) << ws->status();
  EXPECT_TRUE(offers(ledger_choices(), "Courier"));
  EXPECT_EQ(cells::text(*entry->cell(Cursor::reference())), "chq 41");  // what was typed stays
  EXPECT_EQ(entry->cursor(), Cursor::reference());
  EXPECT_EQ(header(), "Payment Voucher Creation");
}

TEST_F(AccountingInWorkspace, AGroupSavedOverTheVoucherIsReadAgainWhenItIsBackOnTop) {
  // A group saved over the screen changes which ledgers a Payment offers once
  // a ledger is created under it elsewhere: the screen reads both again.
  press(*ws, Qt::Key_Return);
  ui::test::type(*ws, "ref 7");
  // Written straight to the books, so the screen is not told. "Postage" is the probe: it can only
  // turn up among the choices once the screen has read its ledgers again.
  value(books->create_ledger(core::ledger::LedgerInput::new_("Postage", group("Indirect Expenses")), "asha"));
  ASSERT_FALSE(offers(ledger_choices(), "Postage"));  // made behind the screen's back
  ws->create_group();
  MasterForm* form = top_form(*ws);
  ASSERT_NE(form, nullptr);
  cells::set_text(*form->input(0), "Branch Expenses");
  cells::set_text(*form->input(1), "Indirect Expenses");
  press(*ws, Qt::Key_A, Qt::ControlModifier);
  ASSERT_NE(top_form(*ws), nullptr) << ws->status();  // the creation form opens again
  // With the creation form open again the voucher is still covered; Escape is what brings it back
  // on top.
  press(*ws, Qt::Key_Escape);
  ASSERT_EQ(top_view<VoucherEntry>(*ws, ScreenKind::Voucher), entry) << ws->status();
  EXPECT_TRUE(offers(ledger_choices(), "Postage"));
  EXPECT_EQ(cells::text(*entry->cell(Cursor::reference())), "ref 7");
}

// The same arrangement around the item screen. The fixture's store is passed to `open_company`
// both as the books and as the store.
class ItemsInWorkspace : public items::test::ItemsFixture {
 protected:
  void SetUp() override {
    ItemsFixture::SetUp();
    ws = std::make_unique<Workspace>(dir.path(), "asha", std::nullopt, std::nullopt);
    build_frame(*ws, ui::test::router());
    ASSERT_TRUE(ws->open_company(store, store, dir.path() / "acme.ledger"));
    ws->resize(1280, 800);
    ui::test::show(*ws);
    ws->open_items(core::voucher::BaseKind::Sales, std::nullopt);
    entry = top_view<items::ItemEntry>(*ws, ScreenKind::Items);
    ASSERT_NE(entry, nullptr);
  }
  void TearDown() override { ws.reset(); }

  QString header() const { return ws->findChild<QLabel*>("title")->text(); }
  std::vector<std::string> choices(items::Cursor slot) const {
    const auto c = entry->choices(slot);
    return c ? c->items : std::vector<std::string>{};
  }

  std::unique_ptr<Workspace> ws;
  items::ItemEntry* entry = nullptr;
};

TEST_F(ItemsInWorkspace, TheHeaderFollowsEveryKindSwitch) {
  EXPECT_EQ(header(), "Sales Voucher Creation");
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    const char* title;
  };
  // As above, each case starts from the kind before it. F5 and F7 need Alt here, and the last case
  // leads back to Sales.
  for (const Case& c : {Case{Qt::Key_F9, Qt::NoModifier, "Purchase Voucher Creation"},
                        Case{Qt::Key_F5, Qt::AltModifier, "Sales Order Voucher Creation"},
                        Case{Qt::Key_F7, Qt::AltModifier, "Stock Journal Voucher Creation"},
                        Case{Qt::Key_F8, Qt::NoModifier, "Sales Voucher Creation"}}) {
    press(*ws, c.key, c.mods);
    EXPECT_EQ(entry->title(), c.title);
    EXPECT_EQ(header(), c.title);
  }
}

// The ledger is created under "Sundry Debtors", which makes it a party. The check before the form
// opens shows that "Zen Retail" was not offered already.
TEST_F(ItemsInWorkspace, APartySavedOverTheScreenIsOfferedWhenItIsBackOnTop) {
  using items::Area;
  press(*ws, Qt::Key_Return);  // date
  ui::test::type(*ws, "INV-9");
  ASSERT_FALSE(offers(choices(items::Cursor{Area::Party}), "Zen Retail"));
  ws->create_ledger();
  MasterForm* form = top_form(*ws);
  ASSERT_NE(form, nullptr);
  cells::set_text(*form->input(0), "Zen Retail");
  cells::set_text(*form->input(2), "Sundry Debtors");
  press(*ws, Qt::Key_A, Qt::ControlModifier);
  ASSERT_NE(top_form(*ws), nullptr) << ws->status();  // no accounting screen below: the form opens again
  press(*ws, Qt::Key_Escape);
  ASSERT_EQ(top_view<items::ItemEntry>(*ws, ScreenKind::Items), entry) << ws->status();
  EXPECT_TRUE(offers(choices(items::Cursor{Area::Party}), "Zen Retail"));
  EXPECT_EQ(entry->field_text(Area::Reference), "INV-9");
}

TEST_F(ItemsInWorkspace, HeaderLabelsNumberTotalAndTaxLineTakeTheirSizes) {
  // 1 rem is 14 px: 0.875 rem is 12 px and 0.75 rem 10 px.
  struct Case {
    const char* name;
    int pixels;
  };
  for (const Case& c : {Case{"item_number", 12}, Case{"item_total", 12}, Case{"item_tax", 10}}) {
    auto* label = entry->findChild<QLabel*>(c.name);
    ASSERT_NE(label, nullptr) << c.name;
    // A style sheet's font reaches a label when it is polished; reading the size earlier could
    // give the unstyled font. The sizes are cut to whole pixels: 0.875 x 14 = 12.25 gives 12 and
    // 0.75 x 14 = 10.5 gives 10.
    label->ensurePolished();
    EXPECT_EQ(label->font().pixelSize(), c.pixels) << c.name;
  }
  EXPECT_EQ(entry->findChild<QLabel*>("item_total")->font().weight(), QFont::DemiBold);
  int captions = 0;
  for (auto* label : entry->findChildren<QLabel*>()) {
    // The captions are looked up by their text. The count after the loop keeps the test from
    // passing when a caption was renamed and nothing was measured.
    if (label->text() != "Date" && label->text() != "Party" && label->text() != "Sales ledger") continue;
    label->ensurePolished();
    EXPECT_EQ(label->font().pixelSize(), 12) << label->text().toStdString();
    ++captions;
  }
  EXPECT_EQ(captions, 3);
}

}  // namespace
}  // namespace ui::workspace
