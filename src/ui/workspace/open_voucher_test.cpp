// The workspace's side of the accounting voucher screen: the Vouchers
// command, the fresh screen after a save, alteration and cancellation from the
// voucher register under the voucher's lock, and the ledger created from a
// ledger cell.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "ui/forms/master_form.hpp"
#include "ui/toolkit/actions.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/voucher/voucher_fixture_test.hpp"
#include "ui/workspace/commands.hpp"
#include "ui/workspace/workspace.hpp"

namespace ui::workspace {
namespace {

using voucher::Cursor;
using voucher::VoucherEntry;

// Drives a Workspace over the voucher fixture's books by dispatched commands and key presses.
// Results are read from the screen stack, the status line and, for what was really stored,
// posted().
class OpenVoucher : public voucher::test::VoucherFixture {
 protected:
  void SetUp() override {
    VoucherFixture::SetUp();
    ::setenv("QUORVANTIS_NO_OPEN", "1", 1);  // a printed voucher is not shown in a viewer
    ws = std::make_unique<Workspace>(dir.path(), "asha", std::nullopt, std::nullopt);
    // install_company is called directly here, so clearing the stack and placing Home, which
    // open_company would do, are done by hand. Home is then the first entry when a test counts the
    // stack.
    ws->install_company(books, store, value(books->company()), dir.path() / "fixture.ledger");
    ws->clear_stack();
    ws->place(Screen{.kind = ScreenKind::Home});
    install_voucher_commands(*ws);
    ui::test::show(*ws);
  }
  // Runs before the fixture's members are destroyed, so the workspace goes while its books, store
  // and directory still exist.
  void TearDown() override { ws.reset(); }

  // Null when the top screen is not a voucher. The tests ask again after a step that may replace
  // the screen instead of keeping an old pointer.
  VoucherEntry* top_entry() const {
    if (ws->stack().empty() || ws->stack().back().kind != ScreenKind::Voucher) return nullptr;
    return qobject_cast<VoucherEntry*>(ws->stack().back().view.data());
  }
  // Settles twice, so that work queued during the first round is done too before the test looks at
  // the result.
  void press(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    ui::test::press(*ws, k, m);
    ui::test::settle();
    ui::test::settle();
  }
  // Enter finishes the cell and moves on, except in the narration of an alteration, where it saves
  // the voucher.
  void put(std::string_view text) {
    ui::test::type(*ws, text);
    press(Qt::Key_Return);
  }

  std::unique_ptr<Workspace> ws;
};

TEST_F(OpenVoucher, SavesReopensAltersAndCancelsFromTheRegister) {
  ASSERT_TRUE(actions::dispatch(ws.get(), actions::workspace::kVouchers));
  VoucherEntry* s = top_entry();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ws->title(), "Payment Voucher Creation");
  // Kept from before the save, to compare with the date the fresh screen starts on.
  const std::string date = cells::text(*s->cell(Cursor::date()));
  // Three Enters leave the cells ahead of the first ledger as they stand; the second test reaches
  // ledger(0) in the same way.
  press(Qt::Key_Return);
  press(Qt::Key_Return);
  press(Qt::Key_Return);
  put("HDFC Bank");
  put("250");
  press(Qt::Key_Return);
  // No amount is typed for Cash; 250 is the one figure entered, yet the voucher saves.
  put("Cash");
  press(Qt::Key_Return);
  press(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(ws->status(), "Payment 1 saved");
  EXPECT_FALSE(ws->status_is_error());
  // A fresh Payment on the same date, clean.
  s = top_entry();
  ASSERT_NE(s, nullptr);
  // Home and one voucher: the fresh screen took the place of the saved one instead of being
  // stacked on it.
  EXPECT_EQ(ws->stack().size(), 2u);
  EXPECT_EQ(cells::text(*s->cell(Cursor::date())), date);
  EXPECT_FALSE(s->has_changes());
  EXPECT_EQ(s->number(), std::optional<std::string>("2"));
  // With no changes one Escape leaves at once; a changed voucher asks first, as the draft test
  // below shows with its Y.
  press(Qt::Key_Escape);
  EXPECT_EQ(ws->stack().back().kind, ScreenKind::Home);

  // From the register: the alteration holds the voucher's lock while it is open.
  auto reg = ws->register_screen();
  ASSERT_TRUE(reg);
  ws->push(std::move(*reg));
  press(Qt::Key_Return);
  s = top_entry();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ws->title(), "Payment Voucher Alteration");
  ASSERT_EQ(ws->claims().size(), 1u);
  // Focus goes straight to the narration, so the other cells keep what was posted.
  s->cell(Cursor::narration())->setFocus();
  ui::test::settle();
  put("moved to bank");
  EXPECT_EQ(ws->status(), "Payment 1 saved");
  EXPECT_EQ(ws->stack().back().kind, ScreenKind::Register);
  EXPECT_TRUE(ws->claims().empty());
  // Read back from the books, so this proves the alteration was stored and not merely shown.
  EXPECT_EQ(posted().at(0).draft.narration, "moved to bank");

  press(Qt::Key_Return);
  ASSERT_NE(top_entry(), nullptr);
  press(Qt::Key_X, Qt::AltModifier);
  press(Qt::Key_Y);
  EXPECT_EQ(ws->status(), "Payment 1 cancelled");
  EXPECT_EQ(ws->stack().back().kind, ScreenKind::Register);
  // Cancelling keeps the voucher at its place in the books and changes its status; it is not
  // removed.
  EXPECT_EQ(posted().at(0).draft.status, core::voucher::Status::Cancelled);

  // A posted voucher prints from its screen.
  press(Qt::Key_Return);
  // The voucher cancelled above still opens from the register, and it is the one printed.
  ASSERT_NE(top_entry(), nullptr);
  press(Qt::Key_P, Qt::AltModifier);
  EXPECT_TRUE(ws->status().starts_with("Printed to ")) << ws->status();
  // Its history opens over it.
  press(Qt::Key_Y, Qt::AltModifier);
  EXPECT_EQ(ws->stack().back().kind, ScreenKind::Report) << ws->status();
}

TEST_F(OpenVoucher, ALedgerCreatedFromALedgerCellIsTakenAtOnce) {
  ASSERT_TRUE(actions::dispatch(ws.get(), actions::workspace::kVouchers));
  VoucherEntry* s = top_entry();
  ASSERT_NE(s, nullptr);
  press(Qt::Key_Return);
  press(Qt::Key_Return);
  press(Qt::Key_Return);
  // Typed without Enter, so the text is not yet taken as a ledger when Alt+C carries it into the
  // form's name.
  ui::test::type(*ws, "Courier");
  press(Qt::Key_C, Qt::AltModifier);
  ASSERT_EQ(ws->stack().back().kind, ScreenKind::Form);
  EXPECT_EQ(ws->title(), "Ledger Creation");
  auto* form = qobject_cast<ui::MasterForm*>(ws->stack().back().view.data());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->value(0), "Courier");
  cells::set_text(*form->input(2), "Indirect Expenses");  // Under
  press(Qt::Key_A, Qt::ControlModifier);
  // The very same entry must come back from under the form. message_line() is evaluated only if
  // the comparison fails, so a form already closed by a good save is not touched.
  ASSERT_EQ(top_entry(), s) << form->message_line();
  // The new ledger is in the list and taken: the cursor is on its amount.
  EXPECT_EQ(cells::text(*s->cell(Cursor::ledger(0))), "Courier");
  EXPECT_EQ(s->cursor(), Cursor::amount(0));
  EXPECT_EQ(QApplication::focusWidget(), s->cell(Cursor::amount(0)));
}

TEST_F(OpenVoucher, AnUnsavedDraftIsRestoredWithANotice) {
  const auto draft_path = ws->draft_path();
  ASSERT_TRUE(draft_path);
  EXPECT_EQ(*draft_path, draft());
  // A Receipt on purpose: the Vouchers command opens a Payment when there is no draft, so the
  // title checked below shows that the draft decides the kind.
  voucher::Snapshot kept{voucher::Setup::load(books, "asha", core::voucher::BaseKind::Receipt)->voucher_type.id,
                         "5-4-2026",
                         "",
                         "",
                         {{"Cr", "Beta Stores", "12", {}, {}}}};
  ASSERT_TRUE(voucher::write_draft(draft(), kept));
  ASSERT_TRUE(actions::dispatch(ws.get(), actions::workspace::kVouchers));
  EXPECT_EQ(ws->status(), "Restored your unsaved voucher (Esc then Y discards it)");
  EXPECT_FALSE(ws->status_is_error());
  EXPECT_EQ(ws->title(), "Receipt Voucher Creation");  // the kind of the draft
  press(Qt::Key_Escape);
  press(Qt::Key_Y);
  EXPECT_EQ(ws->stack().back().kind, ScreenKind::Home);
  EXPECT_FALSE(std::filesystem::exists(draft()));
}

TEST_F(OpenVoucher, WithoutACompanyNothingOpens) {
  ws->close_company();
  ws->open_voucher(core::voucher::BaseKind::Payment, std::nullopt, false);
  EXPECT_EQ(ws->status(), "Open a company first (F3)");
  EXPECT_TRUE(ws->status_is_error());
  EXPECT_EQ(top_entry(), nullptr);
}

}  // namespace
}  // namespace ui::workspace
