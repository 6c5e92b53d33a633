/*
 * Drives an `AllocForm` the way an operator would, one key at a time, and checks the cursor, the
 * cell texts, the message and the allocations it hands back. `Harness` owns and shows the form,
 * gives it the keyboard and stores each delivered event; its key helpers settle after sending
 * input, because the form queues its event and a check made straight after the key could miss it.
 * Most scenarios are a walk from cell to cell, so each Enter or Backspace counts: the next key
 * goes to whichever cell the previous one led to. Due days and refused amounts run as parameter
 * tables over one such walk each.
 */
#include "ui/alloc/alloc_form.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/choice_list.hpp"
#include "ui/toolkit/qt_env_test.hpp"

namespace ui::alloc {
namespace {

using core::CostCategoryId;
using core::CostCentreId;
using core::Decimal;
using core::voucher::BillAlloc;
using core::voucher::BillKind;
using core::voucher::CentreAlloc;

// The parse result is dereferenced unchecked, so `text` must be a valid decimal literal; a leading
// minus makes a credit amount.
Decimal rupees(std::string_view text) { return *Decimal::parse(text); }

// `day` falls in April 2026 and must be 1 to 30, since the date is dereferenced unchecked. A
// positive `pending` is listed as Dr.
engine::OpenBill bill(std::string name, unsigned day, std::string_view pending) {
  return engine::OpenBill{std::move(name), *core::Date::from_ymd(2026, 4, day), std::nullopt, rupees(pending)};
}

// Two open bills of a debtor: INV/1 for 1,180.00 and INV/2 for 300.00.
std::vector<engine::OpenBill> debtor_bills() { return {bill("INV/1", 5, "1180.00"), bill("INV/2", 9, "300.00")}; }

// Centres A and C in category X (id 1), B in category Y (id 2).
std::vector<core::cost::CostCategory> two_categories() {
  // Order matters: the one-category test takes element 0 alone and expects it to be the category
  // of Admin and Canteen.
  return {{CostCategoryId(1), "Primary", true}, {CostCategoryId(2), "Projects", false}};
}
// The ids stop at 13, which leaves 99 free for the tests that need an allocation to a centre the
// form does not know.
std::vector<core::cost::CostCentre> three_centres() {
  return {{CostCentreId(11), "Admin", CostCategoryId(1), std::nullopt},
          {CostCentreId(12), "Bridge", CostCategoryId(2), std::nullopt},
          {CostCentreId(13), "Canteen", CostCategoryId(1), std::nullopt}};
}

// The form under test, shown in its own window, with what it reported.
struct Harness {
  Harness(const Harness&) = delete;  // the event handler holds `this`
  // Takes ownership of `made`. The handler is connected before the form is shown or given the
  // keyboard, so that no event can go unrecorded.
  explicit Harness(AllocForm* made) : form(made) {
    QObject::connect(form.get(), &AllocForm::alloc_event, [this](const AllocEvent& e) { events.push_back(e); });
    test::show(*form);
    form->focus_current();
  }
  static Harness bills(std::string_view amount, std::vector<engine::OpenBill> open = {},
                       std::optional<uint16_t> credit = std::nullopt, const std::vector<BillAlloc>& existing = {}) {
    // Returning the temporary directly builds the harness in the caller's variable. A named local
    // would not compile with the copy constructor deleted, and the `this` held by the handler has
    // to stay valid.
    return Harness(AllocForm::bills("Acme Traders", rupees(amount), std::move(open), credit, existing));
  }
  // The centres are fixed and only the categories vary, because the number of categories decides
  // whether reaching the whole amount finishes the form.
  static Harness centres(std::string_view amount, std::vector<core::cost::CostCategory> categories,
                         const std::vector<CentreAlloc>& existing = {}) {
    return Harness(AllocForm::centres("Travel", rupees(amount), three_centres(), std::move(categories), existing));
  }

  void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    test::press(*form, k, m);
    test::settle();
  }
  void enter() { key(Qt::Key_Return); }
  void type(std::string_view text) {
    test::type(*form, text);
    test::settle();
  }
  // Empties the cell under the cursor key by key, as the operator would.
  void clear() {
    while (!form->text(form->row(), form->col()).empty()) key(Qt::Key_Backspace);
  }
  // Clears first because the form fills cells in by itself: entering 400 in an amount cell
  // offering 1,000.00 has to replace that text. An empty `text` gives Enter on an emptied cell.
  void enter_text(std::string_view text) {
    clear();
    type(text);
    enter();
  }
  std::string text(std::size_t r, std::size_t c) const { return form->text(r, c); }
  // No message reads as an empty string, so comparing with "" checks that nothing is being
  // reported.
  std::string message() const { return form->message().value_or(""); }
  // Compares both the form's own cursor and the real keyboard focus, which could drift apart: a
  // cursor that moved without the focus would send the next key to the wrong cell.
  bool at(std::size_t r, std::size_t c) const {
    return form->row() == r && form->col() == c && QApplication::focusWidget() == form->cell(r, c);
  }
  // Null both when nothing was delivered and when the latest event is of another kind, so one null
  // check covers both. The pointer leads into `events` and does not outlast a further event being
  // stored.
  const std::vector<BillAlloc>* bills_out() const { return events.empty() ? nullptr : events.back().bills(); }
  const std::vector<CentreAlloc>* centres_out() const { return events.empty() ? nullptr : events.back().centres(); }

  std::unique_ptr<AllocForm> form;
  std::vector<AllocEvent> events;
};

// This lookup is strict, unlike entry in the form, where "adv" is enough to pick Advance. A type
// cell therefore has a kind only once it holds the full label.
TEST(AllocForm, LabelsAndKindsRoundTripExactly) {
  for (BillKind k : {BillKind::NewRef, BillKind::AgstRef, BillKind::Advance, BillKind::OnAccount}) {
    EXPECT_EQ(kind_of(label_of(k)), k);
  }
  EXPECT_EQ(kind_of("new ref"), std::nullopt);
  EXPECT_EQ(kind_of(" New Ref"), std::nullopt);
  EXPECT_EQ(kind_of(""), std::nullopt);
}

// An invoice's own bill: the first row is New Ref of the given name whatever
// the open bills; rows after it follow the open bills again; allocations
// already made are shown as they are. Renaming touches only New Refs of that name.
TEST(AllocForm, AnInvoicesOwnBillStartsAsANamedNewRef) {
  // Built without the `bills` helper, which has no parameter for the invoice's own bill name.
  Harness own(AllocForm::bills("Acme Traders", rupees("1000"), debtor_bills(), 30, {}, nullptr, "17"));
  ASSERT_EQ(own.form->row_count(), 1u);
  EXPECT_EQ(own.text(0, 0), "New Ref");
  EXPECT_EQ(own.text(0, 1), "17");
  own.key(Qt::Key_Return);  // type
  own.key(Qt::Key_Return);  // name
  EXPECT_EQ(own.text(0, 2), "30") << "its credit period offered";
  own.key(Qt::Key_Return);  // due days
  // Typed without clearing, although the cell already offers 1,000.00. The second row below can
  // only open if the typed text replaced the offer instead of being added to it.
  own.type("400");
  own.key(Qt::Key_Return);  // part of the amount: a second row, against the open bills
  ASSERT_EQ(own.form->row_count(), 2u);
  EXPECT_EQ(own.text(1, 0), "Agst Ref");
  EXPECT_EQ(own.text(1, 1), "");

  const std::vector<BillAlloc> made{{BillKind::AgstRef, "S-1", rupees("1000"), std::nullopt}};
  Harness kept(AllocForm::bills("Acme Traders", rupees("1000"), debtor_bills(), 30, made, nullptr, "17"));
  EXPECT_EQ(kept.text(0, 0), "Agst Ref");
  EXPECT_EQ(kept.text(0, 1), "S-1");

  // The Agst Ref shares the name "17" to show that the kind is compared as well as the name.
  std::vector<BillAlloc> bills{{BillKind::NewRef, "17", rupees("400"), 30},
                               {BillKind::AgstRef, "17", rupees("600"), std::nullopt},
                               {BillKind::NewRef, "18", rupees("1"), std::nullopt}};
  EXPECT_TRUE(rename_new_ref(bills, "17", "19"));
  EXPECT_EQ(bills[0].name, "19");
  EXPECT_EQ(bills[1].name, "17");
  EXPECT_EQ(bills[2].name, "18");
  // The first call left no New Ref named "17", and the Agst Ref of that name does not count, so
  // nothing is renamed.
  EXPECT_FALSE(rename_new_ref(bills, "17", "20"));
}

TEST(AllocForm, BillWiseStartsWithOneRowTypedByTheOpenBills) {
  Harness with = Harness::bills("1000", debtor_bills());
  EXPECT_EQ(with.form->heading(), "Bill-wise details for Acme Traders");
  EXPECT_EQ(with.form->up_to_text(), "Up to 1,000.00 Dr");
  EXPECT_EQ(with.form->remaining_text(), "Remaining: 1,000.00");
  ASSERT_EQ(with.form->row_count(), 1u);
  EXPECT_EQ(with.text(0, 0), "Agst Ref");
  EXPECT_TRUE(with.at(0, 0));

  // A negative line is a credit: it is shown as a magnitude with Cr. With no open bills to set it
  // against, the row starts as New Ref.
  Harness without = Harness::bills("-1000");
  EXPECT_EQ(without.form->up_to_text(), "Up to 1,000.00 Cr");
  EXPECT_EQ(without.text(0, 0), "New Ref");
}

TEST(AllocForm, ExistingAllocationsBecomeRowsWithoutAnEmptyOne) {
  // The signs make a round trip: -600 is shown as 600.00 and the minus is put back on finishing,
  // so the result equals the input.
  const std::vector<BillAlloc> existing = {{BillKind::NewRef, "S/7", rupees("-600"), 30},
                                           {BillKind::OnAccount, "", rupees("-400"), std::nullopt}};
  Harness h = Harness::bills("-1000", debtor_bills(), std::nullopt, existing);
  ASSERT_EQ(h.form->row_count(), 2u);
  EXPECT_EQ(std::vector<std::string>({h.text(0, 0), h.text(0, 1), h.text(0, 2), h.text(0, 3)}),
            std::vector<std::string>({"New Ref", "S/7", "30", "600.00"}));
  EXPECT_EQ(h.text(1, 0), "On Account");
  EXPECT_EQ(h.text(1, 3), "400.00");
  EXPECT_FALSE(h.form->cell(1, 1)->isVisible()) << "an On Account row has no name";
  EXPECT_FALSE(h.form->cell(1, 2)->isVisible());
  EXPECT_TRUE(h.form->cell(0, 2)->isVisible()) << "a New Ref row shows its due days";
  h.key(Qt::Key_A, Qt::ControlModifier);  // already adds up: finishes as it stands
  ASSERT_NE(h.bills_out(), nullptr);
  EXPECT_EQ(*h.bills_out(), existing);

  // A centre id that is not among the centres shows an empty name.
  Harness c =
      Harness::centres("500", two_categories(), {{CostCentreId(12), rupees("300")}, {CostCentreId(99), rupees("200")}});
  EXPECT_EQ(c.form->heading(), "Cost centres for Travel");
  ASSERT_EQ(c.form->row_count(), 2u);
  EXPECT_EQ(c.text(0, 1), "Bridge");
  EXPECT_EQ(c.text(1, 1), "");
  // The amount is kept although its centre is unknown, so the row is not blank and still counts
  // towards the total.
  EXPECT_EQ(c.text(1, 3), "200.00");
  EXPECT_TRUE(c.at(0, 1)) << "the cost-centre mode starts on the name";
}

TEST(AllocForm, EnterOnTheTypePicksTheHighlightedLabel) {
  Harness h = Harness::bills("1000", debtor_bills());
  // Emptying the cell lifts the filter, so all four labels are listed. The highlight then goes 0,
  // 1, 2 and back to 1, which is Agst Ref.
  h.clear();
  h.key(Qt::Key_Down);
  h.key(Qt::Key_Down);
  h.key(Qt::Key_Up);
  EXPECT_EQ(h.form->highlight(), 1u);
  h.enter();
  EXPECT_EQ(h.text(0, 0), "Agst Ref");
  EXPECT_TRUE(h.at(0, 1));

  Harness plain = Harness::bills("1000");
  plain.clear();
  // Enter on an empty first cell finishes only below the first row; in row 0 it picks from the
  // list.
  plain.enter();  // highlight not moved: the first label
  EXPECT_EQ(plain.text(0, 0), "New Ref");
  EXPECT_TRUE(plain.at(0, 1));

  Harness typed = Harness::bills("1000");
  typed.enter_text("adv");
  EXPECT_EQ(typed.text(0, 0), "Advance");
  EXPECT_TRUE(typed.at(0, 1));
  // An Advance name is free text, so it is accepted although the party has no open bills.
  typed.enter_text("ADV-1");
  EXPECT_TRUE(typed.at(0, 3)) << "an Advance name goes straight to the amount";
  EXPECT_EQ(typed.text(0, 3), "1,000.00");

  Harness wrong = Harness::bills("1000");
  wrong.enter_text("zzz");
  EXPECT_EQ(wrong.message(), "pick a value from the list");
  EXPECT_TRUE(wrong.at(0, 0));
}

TEST(AllocForm, TheTypeListShowsBesideTheCell) {
  Harness h = Harness::bills("1000", debtor_bills());
  // The lookup goes by object name, so the form has to keep calling its list "choice_list".
  auto* list = h.form->findChild<ChoiceList*>("choice_list");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisible());
  // The form's title for these choices is "Bill types"; the caption shows it in capitals after
  // "LIST OF".
  EXPECT_EQ(list->caption(), "LIST OF BILL TYPES");
  h.enter();  // Agst Ref: the pending bills with their dates and amounts
  EXPECT_EQ(list->caption(), "LIST OF PENDING BILLS");
  EXPECT_EQ(list->lines(),
            std::vector<std::string>({"INV/1  5-Apr-2026 \u00b7 1,180.00 Dr", "INV/2  9-Apr-2026 \u00b7 300.00 Dr"}));
  // The name cell is empty and the highlight unmoved, so Enter takes the first pending bill,
  // INV/1. An Agst Ref row has no due days to ask for, so the cursor goes on to the amount.
  h.enter();
  EXPECT_TRUE(h.at(0, 3));
  EXPECT_FALSE(list->isVisible()) << "an amount has no choices";
}

TEST(AllocForm, AgstRefNamesComeFromTheOpenBills) {
  Harness none = Harness::bills("1000");
  none.enter_text("agst");
  EXPECT_EQ(none.text(0, 0), "Agst Ref");
  // Agst Ref can be picked without open bills, but its name must come from the list, and here the
  // list is empty.
  none.enter_text("INV/1");
  EXPECT_EQ(none.message(), "pick a value from the list");
  EXPECT_TRUE(none.at(0, 1));

  // The default amount is the smaller of what is left and what the bill has pending.
  Harness h = Harness::bills("1000", debtor_bills());
  h.enter();
  // Matching ignores case, and the cell is rewritten to the bill's own spelling. The amount
  // offered is the smaller of 1,000.00 and 300.00.
  h.enter_text("inv/2");
  EXPECT_EQ(h.text(0, 1), "INV/2");
  EXPECT_TRUE(h.at(0, 3));
  EXPECT_EQ(h.text(0, 3), "300.00");
  h.enter();
  EXPECT_TRUE(h.events.empty()) << "700.00 is left";
  EXPECT_TRUE(h.at(1, 0));
  EXPECT_EQ(h.text(1, 0), "Agst Ref");
  // Row 1 has neither name nor amount yet, but its type cell is filled, so Enter moves on to the
  // name instead of finishing.
  h.enter();
  h.enter_text("inv/1");
  EXPECT_EQ(h.text(1, 3), "700.00") << "left is smaller than the 1,180.00 pending";
  // 300.00 and 700.00 use up the line, so this Enter finishes without Ctrl+A.
  h.enter();
  ASSERT_NE(h.bills_out(), nullptr);
  EXPECT_EQ(*h.bills_out(), (std::vector<BillAlloc>{{BillKind::AgstRef, "INV/2", rupees("300"), std::nullopt},
                                                    {BillKind::AgstRef, "INV/1", rupees("700"), std::nullopt}}));
}

TEST(AllocForm, NewRefAsksDueDaysFilledWithTheCreditPeriod) {
  Harness h = Harness::bills("-500", {}, 45);
  h.enter();  // New Ref
  // A New Ref has no list to pick from, so an empty name is refused here, whereas an Agst Ref row
  // would take the first bill.
  h.enter();
  EXPECT_EQ(h.message(), "bill reference is required");
  EXPECT_TRUE(h.at(0, 1));
  h.type("S/1");
  EXPECT_EQ(h.message(), "") << "typing clears the message";
  h.enter();
  EXPECT_TRUE(h.at(0, 2));
  EXPECT_EQ(h.text(0, 2), "45");
  h.enter();
  EXPECT_TRUE(h.at(0, 3));
  EXPECT_EQ(h.text(0, 3), "500.00");
  h.enter();  // uses up the amount: a bill-wise form finishes at once
  ASSERT_NE(h.bills_out(), nullptr);
  EXPECT_EQ(*h.bills_out(), (std::vector<BillAlloc>{{BillKind::NewRef, "S/1", rupees("-500"), 45}}))
      << "a credit line's allocation carries its sign";
}

TEST(AllocForm, OnAccountSkipsTheNameAndIsDrawnWithoutIt) {
  Harness h = Harness::bills("250");
  h.enter_text("on");
  EXPECT_EQ(h.text(0, 0), "On Account");
  EXPECT_TRUE(h.at(0, 3));
  EXPECT_FALSE(h.form->cell(0, 1)->isVisible());
  EXPECT_FALSE(h.form->cell(0, 2)->isVisible());
  // This stops as soon as the cell is empty, so the Backspace that moves back is a separate key
  // press.
  h.clear();
  h.key(Qt::Key_Backspace);  // back from the amount of an On Account row: the type
  EXPECT_TRUE(h.at(0, 0));
}

struct DaysCase {
  std::string typed;
  std::optional<uint16_t> kept;  // none: refused
};

class DueDays : public testing::TestWithParam<DaysCase> {};

// The limit is that of the 16-bit field: 65535 is kept and 70000 refused. A leading plus is
// accepted, but not a plus on its own.
TEST_P(DueDays, AreWholeDaysUpTo65535) {
  Harness h = Harness::bills("100");
  h.enter();  // New Ref
  h.enter_text("S/1");
  h.enter_text(GetParam().typed);
  // A refused value leaves the cursor on the due days and no event follows, so the checks on the
  // result apply only to accepted values.
  if (!GetParam().kept) {
    EXPECT_EQ(h.message(), "credit period is whole days");
    EXPECT_TRUE(h.at(0, 2));
    return;
  }
  EXPECT_EQ(h.message(), "");
  EXPECT_TRUE(h.at(0, 3));
  // The amount cell already offers the whole 100.00, so accepting it finishes the form and
  // delivers the due days.
  h.enter();
  ASSERT_NE(h.bills_out(), nullptr);
  ASSERT_EQ(h.bills_out()->size(), 1u);
  EXPECT_EQ(h.bills_out()->front().due_days, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    AllocForm, DueDays,
    testing::Values(DaysCase{"+30", 30}, DaysCase{"0", 0}, DaysCase{"65535", 65535}, DaysCase{"-5", std::nullopt},
                    DaysCase{"1.5", std::nullopt}, DaysCase{"70000", std::nullopt}, DaysCase{"+", std::nullopt},
                    DaysCase{"3 0", std::nullopt}),
    [](const testing::TestParamInfo<DaysCase>& info) {
      // Test names may hold only letters, digits and underscores, so signs and blanks are spelt
      // out: "+30" becomes "plus30" and "3 0" becomes "3blank0". The names must also stay
      // distinct.
      std::string name;
      for (char c : info.param.typed) {
        name += c == '+' ? "plus" : c == '-' ? "minus" : c == '.' ? "dot" : c == ' ' ? "blank" : std::string(1, c);
      }
      return name.empty() ? std::string("empty") : name;
    });

TEST(AllocForm, EmptyDueDaysGoOnWithNoCreditPeriod) {
  Harness h = Harness::bills("100");
  h.enter();
  h.enter_text("S/1");
  EXPECT_EQ(h.text(0, 2), "") << "no credit period to fill in";
  // Unlike a New Ref's name, the due days may stay empty. They are then handed back as none, which
  // differs from a typed 0, kept as zero days.
  h.enter();
  EXPECT_TRUE(h.at(0, 3));
  h.enter();
  ASSERT_NE(h.bills_out(), nullptr);
  EXPECT_EQ(h.bills_out()->front().due_days, std::nullopt);
}

struct AmountCase {
  std::string name;
  std::string typed;
  std::string message;
};

class AmountEntry : public testing::TestWithParam<AmountCase> {};

TEST_P(AmountEntry, RefusesWithTheMessageAndStays) {
  Harness h = Harness::bills("1000");
  // Advance is the short way to the amount cell: its row has a name but asks for no due days.
  h.enter_text("adv");
  h.enter_text("A/1");
  h.enter_text(GetParam().typed);
  EXPECT_EQ(h.message(), GetParam().message);
  EXPECT_TRUE(h.at(0, 3));
  // A refused amount must not open a next row either, even when it is below the line amount, as
  // 1.234 is.
  EXPECT_EQ(h.form->row_count(), 1u);
  EXPECT_TRUE(h.events.empty());
}

// The last two cases each break a single rule: 1.234 is within the line but has three places,
// while 1000.01 has two places but is 0.01 too much. Exactly 1000 would finish the form instead.
INSTANTIATE_TEST_SUITE_P(AllocForm, AmountEntry,
                         testing::Values(AmountCase{"Zero", "0", "enter an amount"},
                                         AmountCase{"Empty", "", "enter an amount"},
                                         AmountCase{"Text", "abc", "\"abc\" is not an amount"},
                                         AmountCase{"ThreePlaces", "1.234", "1.234 has more than 2 decimal places"},
                                         AmountCase{"TooMuch", "1000.01", "more than the line amount"}),
                         [](const testing::TestParamInfo<AmountCase>& info) { return info.param.name; });

TEST(AllocForm, ASmallerAmountOpensTheNextRowAndAnEmptyRowFinishes) {
  Harness part = Harness::bills("1000");
  part.enter();
  part.enter_text("S/1");
  part.enter();
  // The side word is opposite to this debit line's side, yet the amount counts as 400.00 towards
  // it, leaving 1,000.00 - 400.00 = 600.00.
  part.enter_text("400 Cr");
  EXPECT_EQ(part.text(0, 3), "400.00") << "the form shows magnitudes";
  EXPECT_TRUE(part.at(1, 0));
  EXPECT_EQ(part.text(1, 0), "New Ref");
  EXPECT_EQ(part.form->remaining_text(), "Remaining: 600.00");
  // The new row's type was filled in by the form. It has to be emptied first, or Enter would
  // accept the type and move to the name.
  part.clear();
  part.enter();  // the empty first cell of a blank row: finish, which refuses what is left
  EXPECT_EQ(part.message(), "allocate the remaining 600.00");
  EXPECT_TRUE(part.events.empty());
  EXPECT_TRUE(part.at(1, 0));
}

TEST(AllocForm, BackspaceOnEmptyCellsMovesBackAndDropsBlankRows) {
  Harness h = Harness::bills("1000");
  h.enter();
  h.enter_text("S/1");
  h.enter();
  h.clear();  // the amount was filled with 1,000.00
  h.key(Qt::Key_Backspace);
  EXPECT_TRUE(h.at(0, 2)) << "a New Ref amount goes back to the due days";
  // The due days are empty because no credit period was given, so a single Backspace is enough to
  // leave them.
  h.key(Qt::Key_Backspace);
  EXPECT_TRUE(h.at(0, 1));
  h.key(Qt::Key_End);
  // The name still holds S/1, so this Enter accepts it again and the next one passes the empty due
  // days, back to the amount.
  h.enter();
  h.enter();
  h.enter_text("250");
  ASSERT_TRUE(h.at(1, 0));
  ASSERT_EQ(h.form->row_count(), 2u);
  // Empties the type filled in for row 1. With name and amount empty too, the next Backspace can
  // drop the row and return to the amount above, whose text is kept.
  h.clear();
  h.key(Qt::Key_Backspace);
  EXPECT_EQ(h.form->row_count(), 1u) << "the blank row below the first is dropped";
  EXPECT_TRUE(h.at(0, 3));
  EXPECT_EQ(h.text(0, 3), "250.00");

  Harness first = Harness::bills("1000");
  first.clear();
  first.key(Qt::Key_Backspace);
  EXPECT_TRUE(first.at(0, 0)) << "row 0's first cell goes nowhere";
  EXPECT_EQ(first.form->row_count(), 1u);
}

TEST(AllocForm, AMessageStaysWhileMovingAndGoesAtTheFirstTypedCharacter) {
  Harness h = Harness::bills("1000");
  h.enter_text("zzz");
  ASSERT_EQ(h.message(), "pick a value from the list");
  h.key(Qt::Key_Down);
  h.key(Qt::Key_Up);
  EXPECT_EQ(h.message(), "pick a value from the list");
  // Found by object name; the label is hidden when there is no message, not just emptied.
  auto* line = h.form->findChild<QLabel*>("alloc_message");
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->isVisible());
  EXPECT_EQ(line->text().toStdString(), "pick a value from the list");
  h.type("x");
  EXPECT_EQ(h.message(), "");
  EXPECT_FALSE(line->isVisible());
}

TEST(AllocForm, FinishChecksTheBillRows) {
  // Rows edited after entry can allocate too much.
  const std::vector<BillAlloc> existing = {{BillKind::NewRef, "S/1", rupees("600"), std::nullopt},
                                           {BillKind::NewRef, "S/2", rupees("500"), std::nullopt}};
  // Existing rows are shown without being checked: 1,000.00 - (600.00 + 500.00) leaves -100.00,
  // and only finishing refuses it.
  Harness h = Harness::bills("1000", {}, std::nullopt, existing);
  EXPECT_EQ(h.form->remaining_text(), "Remaining: -100.00");
  h.key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(h.message(), "allocate the remaining -100.00");
  EXPECT_TRUE(h.events.empty());
  EXPECT_EQ(h.form->row_count(), 2u) << "a refused finish leaves the rows";

  // The single row adds up to the line, so the type is the only thing left for the finish to
  // refuse.
  Harness typeless =
      Harness::bills("1000", {}, std::nullopt, {{BillKind::NewRef, "S/1", rupees("1000"), std::nullopt}});
  typeless.clear();
  typeless.type("Bill");
  // Ctrl+A is pressed without Enter, so the cell's own check has not run and finishing has to look
  // at the type itself.
  typeless.key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(typeless.message(), "pick a bill type");
  EXPECT_TRUE(typeless.events.empty());
}

TEST(AllocForm, EscapeCancelsAndLeavesTheRows) {
  Harness h = Harness::bills("1000");
  h.enter();
  h.type("S/1");
  h.key(Qt::Key_Escape);
  // Exactly one event is expected, and the name typed but not yet entered is still in its cell
  // afterwards.
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_TRUE(h.events[0].cancelled());
  EXPECT_EQ(h.text(0, 1), "S/1");
}

TEST(AllocForm, AClickedCellTakesTheCursor) {
  // The row is a New Ref because only that kind shows its due days cell, which the click needs.
  Harness h = Harness::bills("1000", {}, std::nullopt, {{BillKind::NewRef, "S/1", rupees("1000"), 10}});
  QTest::mouseClick(h.form->cell(0, 2), Qt::LeftButton);
  test::settle();
  EXPECT_TRUE(h.at(0, 2));
  EXPECT_TRUE(h.form->cell(0, 2)->framed());
  EXPECT_FALSE(h.form->cell(0, 0)->framed());
}

TEST(AllocForm, CentresWithOneCategoryFinishOnTheWholeAmount) {
  // Only Primary is passed in, so Bridge belongs to a category the form does not know.
  Harness h = Harness::centres("-1000", {two_categories()[0]});
  auto* list = h.form->findChild<ChoiceList*>("choice_list");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->caption(), "LIST OF COST CENTRES");
  EXPECT_EQ(list->lines(), std::vector<std::string>({"Admin  Primary", "Bridge", "Canteen  Primary"}))
      << "an unknown category shows no detail";
  h.enter_text("can");
  EXPECT_EQ(h.text(0, 1), "Canteen");
  EXPECT_TRUE(h.at(0, 3));
  h.enter_text("400");
  // The next row starts on its name, as the type cell is unused for cost centres.
  EXPECT_TRUE(h.at(1, 1));
  EXPECT_EQ(h.form->remaining_text(), "Remaining: 600.00");
  h.enter_text("adm");
  EXPECT_EQ(h.text(1, 3), "600.00");
  // With one category, 400.00 and 600.00 complete the line and the form finishes at once. The
  // credit line's minus is then put on both allocations.
  h.enter();
  ASSERT_NE(h.centres_out(), nullptr);
  EXPECT_EQ(*h.centres_out(),
            (std::vector<CentreAlloc>{{CostCentreId(13), rupees("-400")}, {CostCentreId(11), rupees("-600")}}));
}

TEST(AllocForm, EachUsedCostCategoryMustReachTheWholeAmount) {
  Harness h = Harness::centres("1000", two_categories());
  h.enter_text("adm");
  h.enter();  // 1,000.00 of category Primary: another category may follow
  EXPECT_TRUE(h.events.empty());
  ASSERT_TRUE(h.at(1, 1));
  // Nothing is allocated to Bridge's category yet, so the whole 1,000.00 is offered again although
  // Admin already holds that much in the other category.
  h.enter_text("bri");
  EXPECT_EQ(h.text(1, 3), "1,000.00") << "the default counts only the row's own category";
  EXPECT_EQ(h.form->remaining_text(), "Remaining: 0.00") << "what is left of the row's own category";
  h.enter_text("600");
  ASSERT_TRUE(h.at(2, 1));
  // Without a centre the row has no category to count by, so all rows are summed: 1,000.00 -
  // (1,000.00 + 600.00) = -600.00.
  EXPECT_EQ(h.form->remaining_text(), "Remaining: -600.00") << "over all rows while the row has no centre";
  // The blank third row is passed over. Primary reaches 1,000.00 but Projects only 600.00, so the
  // finish is refused.
  h.key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(h.message(), "each cost category must add up to the line amount");
  EXPECT_TRUE(h.events.empty());

  h.key(Qt::Key_Backspace);  // drop the blank row, back to Bridge's amount
  ASSERT_TRUE(h.at(1, 3));
  // Both categories are now complete, yet a further row opens, because with more than one category
  // the form cannot tell whether another will follow.
  h.enter_text("1000");
  ASSERT_TRUE(h.at(2, 1));
  h.enter();  // the empty row ends the form
  ASSERT_NE(h.centres_out(), nullptr);
  EXPECT_EQ(*h.centres_out(),
            (std::vector<CentreAlloc>{{CostCentreId(11), rupees("1000")}, {CostCentreId(12), rupees("1000")}}));
}

TEST(AllocForm, FinishChecksTheCentreRows) {
  // The only row is blank and does not count, so there would be nothing to hand back.
  Harness empty = Harness::centres("1000", two_categories());
  empty.key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(empty.message(), "allocate to at least one cost centre");

  // The amount adds up and keeps the row from being blank, so the finish is refused for the
  // unknown centre alone.
  Harness unknown = Harness::centres("1000", two_categories(), {{CostCentreId(99), rupees("1000")}});
  unknown.key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(unknown.message(), "pick a cost centre");
  unknown.enter_text("zzz");
  EXPECT_EQ(unknown.message(), "pick a value from the list");
  EXPECT_TRUE(unknown.events.empty());
}

TEST(AllocForm, AnUnenteredSideWordDoesNotTurnARowAgainstItsLine) {
  // Finished with Ctrl+A before Enter rewrote "1000 Cr": the row still counts
  // as the magnitude it shows everywhere else in the form.
  Harness h = Harness::bills("1000");
  h.enter();
  h.enter_text("S/1");
  h.enter();
  h.clear();
  // Read with its sign on this debit line, "1000 Cr" would be -1000; the allocation is expected to
  // be 1000.
  h.type("1000 Cr");
  h.key(Qt::Key_A, Qt::ControlModifier);
  ASSERT_NE(h.bills_out(), nullptr);
  EXPECT_EQ(h.bills_out()->front().amount, rupees("1000"));
}

}  // namespace
}  // namespace ui::alloc
