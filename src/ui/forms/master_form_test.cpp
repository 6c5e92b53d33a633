/*
 * Drives MasterForm with simulated key presses and checks what it reports through its getters, its
 * submissions and its events. Harness shows one form in its own window, wraps the submit callback
 * so that calls are recorded whether refused or not, and collects form_event. Most form tests
 * share the six rows of ledger_fields and refer to them by index, so reordering that list breaks
 * them. Keys depend on the real focus, which is why focused() is checked beside active().
 */
#include "ui/forms/master_form.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/qt_env_test.hpp"

namespace ui {
namespace {

std::shared_ptr<const std::vector<std::string>> list(std::vector<std::string> choices) {
  return std::make_shared<const std::vector<std::string>>(std::move(choices));
}

// A ledger-like form: every kind, and a field shown only for bank groups.
std::vector<Field> ledger_fields() {
  // Rows by index: 0 name, 1 group, 2 ifsc, 3 opening, 4 from, 5 bill_wise. Row 2 shows while
  // group reads exactly "Bank Accounts", so with Cash-in-Hand the form goes from row 1 to row 3.
  return {
      Field{.key = "name", .label = "Name"},
      Field{.key = "group",
            .label = "Under",
            .kind = Kind::Choice{list({"Bank Accounts", "Cash-in-Hand", "Sundry Debtors"})}},
      Field{.key = "ifsc", .label = "IFSC"}.when([](const Shown& shown) { return shown("group") == "Bank Accounts"; }),
      Field{.key = "opening", .label = "Opening balance", .kind = Kind::Amount{}},
      Field{.key = "from", .label = "Books from", .kind = Kind::Date{}},
      Field{.key = "bill_wise", .label = "Bill-wise", .kind = yes_no()},
  };
}

// The form under test, shown in its own window, with what it reported.
struct Harness {
  explicit Harness(std::vector<Field> fields, std::function<SubmitResult(const Submission&)> submit = {}) {
    callback =
        submit ? std::move(submit) : [](const Submission&) -> SubmitResult { return SavedKind::Message{"saved"}; };
    // The wrapper captures this and reads callback when the form submits, so a Harness must stay
    // at its address. Recording comes before the call, so refused submissions are counted as well.
    form = std::make_unique<MasterForm>("Ledger Creation", std::move(fields), [this](const Submission& pairs) {
      submissions.push_back(pairs);
      return callback(pairs);
    });
    QObject::connect(form.get(), &MasterForm::form_event, [this](const FormEvent& e) { events.push_back(e); });
    test::show(*form);
    form->focus_active();
  }
  // form_event arrives through a queued call, so the event loop has to run before a test may count
  // events; test::settle follows the press for that.
  void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    test::press(*form, k, m);
    test::settle();
  }
  void type(std::string_view text) { test::type(*form, text); }
  std::string text(std::size_t row) const { return form->value(row); }
  bool focused(std::size_t row) const { return QApplication::focusWidget() == form->input(row); }
  std::size_t cancelled() const {
    std::size_t n = 0;
    for (const auto& e : events) n += e.cancelled() ? 1 : 0;
    return n;
  }
  // A FormEvent holds one of two alternatives, so what is not cancelled was saved.
  std::size_t saved() const { return events.size() - cancelled(); }

  std::function<SubmitResult(const Submission&)> callback;
  std::unique_ptr<MasterForm> form;
  std::vector<Submission> submissions;
  std::vector<FormEvent> events;
};

TEST(MasterForm, EnterCommitsEachKindAndAcceptsAfterTheLastField) {
  Harness h(ledger_fields());
  h.type("Cash");
  h.key(Qt::Key_Return);
  EXPECT_EQ(h.form->active(), 1u);
  EXPECT_TRUE(h.focused(1));
  // Bank Accounts is the one entry containing a k, so a match that needs b, n and k cannot be
  // another.
  h.type("bnk");
  h.key(Qt::Key_Return);
  EXPECT_EQ(h.text(1), "Bank Accounts");
  EXPECT_EQ(h.form->active(), 2u) << "the bank field shows now";
  h.type("SBIN0001");
  h.key(Qt::Key_Return);
  // With no side typed, Amount{} gives Dr; the commit adds the grouping and the two decimals.
  h.type("1250");
  h.key(Qt::Key_Return);
  EXPECT_EQ(h.text(3), "1,250.00 Dr");
  h.type("1-4-26");
  h.key(Qt::Key_Return);
  EXPECT_EQ(h.text(4), "1-Apr-2026");
  EXPECT_EQ(h.form->active(), 5u);
  h.key(Qt::Key_Return);  // a blank choice takes the first entry, then the form accepts
  ASSERT_EQ(h.submissions.size(), 1u);
  const Submission expected{{"name", "Cash"},           {"group", "Bank Accounts"}, {"ifsc", "SBIN0001"},
                            {"opening", "1,250.00 Dr"}, {"from", "1-Apr-2026"},     {"bill_wise", "No"}};
  EXPECT_EQ(h.submissions[0], expected);
  EXPECT_EQ(h.saved(), 1u);
  // After a save the texts are the baseline: Escape leaves without asking.
  h.key(Qt::Key_Escape);
  EXPECT_EQ(h.cancelled(), 1u);
  EXPECT_FALSE(h.form->confirm_discard());
}

TEST(MasterForm, EnterShowsTheCommitErrorWithoutTheLabel) {
  Harness h(ledger_fields());
  // A blank text row commits without complaint, so Enter moves on to the group.
  h.key(Qt::Key_Return);
  h.type("zzz");
  h.key(Qt::Key_Return);
  // on_enter stores the bare error; the label in front is added by accept alone.
  EXPECT_EQ(h.form->message_line(), "pick a value from the list");
  EXPECT_EQ(h.form->active(), 1u);
  h.key(Qt::Key_Backspace);  // any edit clears the message
  EXPECT_EQ(h.form->message_line(), "");
  EXPECT_EQ(h.text(1), "zz");
}

TEST(MasterForm, BackspaceOnAnEmptyFieldMovesBackOverHiddenFields) {
  Harness h(ledger_fields());
  h.type("A");
  h.key(Qt::Key_Return);
  h.type("cash");
  h.key(Qt::Key_Return);  // Cash-in-Hand: the IFSC field stays hidden
  EXPECT_EQ(h.form->active(), 3u);
  h.type("5");
  h.key(Qt::Key_Backspace);  // deletes the character
  EXPECT_EQ(h.form->active(), 3u);
  EXPECT_EQ(h.text(3), "");
  h.key(Qt::Key_Backspace);  // empty: back, skipping the hidden row
  EXPECT_EQ(h.form->active(), 1u);
  EXPECT_TRUE(h.focused(1));
  EXPECT_EQ(h.text(1), "Cash-in-Hand");
}

TEST(MasterForm, UpAndDownMoveTheHighlightOrTheField) {
  Harness h(ledger_fields());
  h.key(Qt::Key_Down);  // a text field: next field, nothing committed
  EXPECT_EQ(h.form->active(), 1u);
  // Blank text matches all three entries, so the highlight goes 0, 1, 2 and stays at 2.
  h.key(Qt::Key_Down);
  h.key(Qt::Key_Down);
  h.key(Qt::Key_Down);  // stops at the last match
  EXPECT_EQ(h.form->choice(), 2u);
  h.key(Qt::Key_Up);
  EXPECT_EQ(h.form->choice(), 1u);
  // Highlight 1 over the unfiltered list is the second entry, which the commit writes into the
  // blank cell.
  h.key(Qt::Key_Return);
  EXPECT_EQ(h.text(1), "Cash-in-Hand");
  EXPECT_EQ(h.form->active(), 3u);
  h.key(Qt::Key_Backspace);  // the empty amount field: back to the group
  h.key(Qt::Key_Backspace);  // the group holds text: Backspace edits it
  EXPECT_EQ(h.form->active(), 1u);
  EXPECT_EQ(h.text(1), "Cash-in-Han");
  h.type("d");
  EXPECT_EQ(h.form->choice(), 0u) << "typing puts the highlight back on the first match";
  // Up at the first match keeps it; with one match Down keeps it too.
  h.key(Qt::Key_Up);
  EXPECT_EQ(h.form->choice(), 0u);
  h.key(Qt::Key_Down);
  EXPECT_EQ(h.form->choice(), 0u);
}

TEST(MasterForm, CtrlAReportsTheFirstErrorOnItsField) {
  Harness h(ledger_fields());
  h.type("Cash");
  // The name row is active, so the blank group row is checked strictly and is the first to fail.
  h.key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(h.form->message_line(), "Under: pick a value from the list");
  EXPECT_EQ(h.form->active(), 1u);
  EXPECT_TRUE(h.focused(1));
  EXPECT_TRUE(h.submissions.empty());
  EXPECT_EQ(h.text(0), "Cash") << "Ctrl+A is Accept, not select-all";
  // A later error: an amount that is not one.
  h.type("sun");
  h.key(Qt::Key_Return);
  h.type("12.5.0");
  // An amount row has no matches, so move_choice turns Down into a step and the bad text stays as
  // typed.
  h.key(Qt::Key_Down);  // move on without committing
  h.key(Qt::Key_A, Qt::ControlModifier);
  // Rows are checked in order, so the amount is reported although the blank bill_wise row would
  // fail after it.
  EXPECT_EQ(h.form->message_line(), "Opening balance: \"12.5.0\" is not an amount");
  EXPECT_EQ(h.form->active(), 3u);
}

TEST(MasterForm, SubmitErrorMovesToItsFieldOrOnlyShows) {
  std::optional<std::string_view> field = "name";
  std::vector<Field> fields = ledger_fields();
  // A blank yes/no row would fail the strict check before the callback ran, so it gets a value
  // here.
  fields[5].value = "No";
  Harness h(std::move(fields), [&](const Submission&) -> SubmitResult {
    // field is captured by reference, so the assignment further down changes which row the second
    // refusal names.
    return std::unexpected(SubmitError{"\"Cash\" already exists", field});
  });
  h.type("Cash");
  h.key(Qt::Key_Return);
  h.type("cash");
  h.key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(h.form->message_line(), "\"Cash\" already exists");
  EXPECT_EQ(h.form->active(), 0u);
  EXPECT_TRUE(h.focused(0));
  EXPECT_EQ(h.saved(), 0u);
  field = "nowhere";
  // The first accept already turned "cash" into Cash-in-Hand, so IFSC is hidden and two Enters
  // reach row 3.
  h.key(Qt::Key_Return);  // on past the group field
  EXPECT_EQ(h.form->active(), 1u);
  h.key(Qt::Key_Return);
  EXPECT_EQ(h.form->active(), 3u);
  h.key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(h.form->active(), 3u) << "a key no field has leaves the focus where it was";
  EXPECT_EQ(h.form->message_line(), "\"Cash\" already exists");
  EXPECT_EQ(h.submissions.size(), 2u);
}

TEST(MasterForm, HiddenFieldKeepsItsTextButSubmitsNothing) {
  std::vector<Field> fields = ledger_fields();
  fields[1].value = "Bank Accounts";
  fields[2].value = "SBIN0001";
  fields[5].value = "No";
  Harness h(std::move(fields));
  EXPECT_TRUE(h.form->row_visible(2));
  h.key(Qt::Key_Return);
  // Change the group so the IFSC field hides: typing replaces the text arrived at.
  h.type("sundry");
  // The rule reads the live text, so the row hides during typing, before the group is committed.
  EXPECT_FALSE(h.form->row_visible(2));
  h.key(Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(h.submissions.size(), 1u);
  EXPECT_EQ(submitted(h.submissions[0], "ifsc"), "");
  EXPECT_EQ(submitted(h.submissions[0], "group"), "Sundry Debtors");
  EXPECT_EQ(h.text(2), "SBIN0001");
  EXPECT_EQ(submitted(h.submissions[0], "opening"), "") << "zero is blank";
}

TEST(MasterForm, EscapeLeavesAnUnchangedFormAtOnce) {
  Harness h(ledger_fields());
  h.type("Ca");
  h.key(Qt::Key_Backspace);
  h.key(Qt::Key_Backspace);  // edited back to the starting text
  h.key(Qt::Key_Escape);
  EXPECT_EQ(h.cancelled(), 1u);
  EXPECT_FALSE(h.form->confirm_discard());
}

TEST(MasterForm, DiscardPromptTakesEveryKey) {
  Harness h(ledger_fields());
  h.key(Qt::Key_Return);
  h.type("ban");
  h.key(Qt::Key_Escape);
  ASSERT_TRUE(h.form->confirm_discard());
  EXPECT_EQ(h.form->message_line(), kDiscardQuestion);
  h.key(Qt::Key_A, Qt::ControlModifier);  // no accept while the question shows
  h.key(Qt::Key_X);
  h.key(Qt::Key_Down);
  EXPECT_TRUE(h.form->confirm_discard());
  EXPECT_TRUE(h.submissions.empty());
  EXPECT_EQ(h.form->choice(), 0u);
  h.key(Qt::Key_N);  // back to the same field, texts intact
  EXPECT_FALSE(h.form->confirm_discard());
  EXPECT_TRUE(h.focused(1));
  EXPECT_EQ(h.text(1), "ban");
  EXPECT_EQ(h.cancelled(), 0u);
  h.key(Qt::Key_Escape);
  // This Escape goes to keyPressEvent as an answer, not to on_escape, which would ask again.
  h.key(Qt::Key_Escape);  // Esc keeps editing too
  EXPECT_FALSE(h.form->confirm_discard());
  h.key(Qt::Key_Escape);
  h.key(Qt::Key_Y);
  EXPECT_EQ(h.cancelled(), 1u);
  EXPECT_FALSE(h.form->confirm_discard());
}

TEST(MasterForm, ChoicePanelListsTheMatches) {
  Harness h(ledger_fields());
  const auto* panel = h.form->findChild<QWidget*>("choice_list");
  ASSERT_NE(panel, nullptr);
  // isHidden reports the panel's own hide flag, so the answer does not depend on the window being
  // on screen.
  EXPECT_TRUE(panel->isHidden()) << "no panel beside a text field";
  h.key(Qt::Key_Return);
  EXPECT_FALSE(panel->isHidden());
  // The caption is built from the row's label, "Under", and not from its key.
  EXPECT_EQ(h.form->findChild<QLabel*>("choice_caption")->text().toStdString(), "LIST OF UNDER");
}

TEST(SubmitError, FromBooksErrors) {
  const auto validation = SubmitError::from(core::ValidationError::required("gstin"));
  EXPECT_EQ(validation.field, "gstin");
  const auto duplicate = SubmitError::from(engine::BooksError::conflict("\"Cash\" already exists"));
  EXPECT_EQ(duplicate.field, "name");
  EXPECT_EQ(duplicate.message, "\"Cash\" already exists");
  // Both conflicts are made by the same call and differ in their text alone, so the wording
  // decides whether the name row is blamed.
  const auto locked = SubmitError::from(engine::BooksError::conflict("\"Cash\" is being altered by asha"));
  EXPECT_EQ(locked.field, std::nullopt);
  EXPECT_EQ(SubmitError::from(engine::BooksError::storage("disk full")).message, "storage: disk full");
  EXPECT_EQ(SubmitError::from(engine::BooksError::not_found("ledger", 7)).field, std::nullopt);
}

TEST(YesNo, IsANewNoThenYesList) {
  // No stands first, so a blank yes/no row takes No on Enter. Each call makes its own vector,
  // which the pointer comparison checks.
  const auto a = yes_no(), b = yes_no();
  EXPECT_EQ(*a.choices, (std::vector<std::string>{"No", "Yes"}));
  EXPECT_NE(a.choices.get(), b.choices.get());
}

}  // namespace
}  // namespace ui
