/*
 * Checks the voucher screen's pure rules on plain values, with no widgets and no books opened. The
 * outcomes of kind keys are one parameterized table, run through `decide_switch` row by row; the
 * other tests build `SnapshotLine` values by hand and compare amounts, totals, cursor steps, error
 * lines and chosen types. Optional amounts and switch outcomes are turned into text first, so one
 * string comparison covers both a value and its absence.
 */
#include "ui/voucher/lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui::voucher {
namespace {

using BK = core::voucher::BaseKind;

// Comparing text rather than value also pins the number of decimals: "1,000.00" must come back as
// "1000.00", while "500" stays without decimals.
std::string show(const std::optional<core::Decimal>& d) { return d ? d->to_string() : "none"; }

// The two empty outcomes are ruled out first, so the `std::get` at the end can rely on finding a
// `Refuse`.
std::string show(const SwitchOutcome& o) {
  if (std::holds_alternative<switching::ToItems>(o)) return "items";
  if (std::holds_alternative<switching::Here>(o)) return "here";
  return std::get<switching::Refuse>(o).message;
}

// One row per kind and screen state: every kind key's outcome in one table.
struct SwitchCase {
  // The flags stand in the order of the fields of `SwitchState`, because the test passes them on
  // by position; two swapped flags would still compile.
  BK kind;
  bool altering, allocating, accounting, items_available;
  std::string want;  // "here", "items" or the message
};

class KindSwitchMatrix : public ::testing::TestWithParam<SwitchCase> {};

// The second argument is built in place as a `SwitchState`, and a refusal is compared by its whole
// message, not just by its kind.
TEST_P(KindSwitchMatrix, DecidesTheScreen) {
  const SwitchCase& c = GetParam();
  EXPECT_EQ(show(decide_switch(c.kind, {c.altering, c.allocating, c.accounting, c.items_available})), c.want);
}

const std::string kHere = "here", kItems = "items", kLocked = "voucher type can't change here";
// `kind` is the name as the message shows it, blanks included, so the rows spell out "Sales Order"
// instead of deriving it from the enum.
std::string needs_items(std::string_view kind) {
  return std::string(kind) + " needs stock items (Home Menu \u2192 Create Stock Item)";
}

// The locked rows keep stock items available for Sales and Delivery Note on purpose: they show
// that altering or an open allocation form is decided before the item screen is considered.
INSTANTIATE_TEST_SUITE_P(Kinds, KindSwitchMatrix,
                         ::testing::Values(
                             // accounting kinds always stay here
                             SwitchCase{BK::Contra, false, false, false, true, kHere},
                             SwitchCase{BK::Payment, false, false, false, true, kHere},
                             SwitchCase{BK::Receipt, false, false, true, false, kHere},
                             SwitchCase{BK::Journal, false, false, false, false, kHere},
                             // invoice kinds: the item screen, unless in accounting mode or without stock items
                             SwitchCase{BK::Sales, false, false, false, true, kItems},
                             SwitchCase{BK::Sales, false, false, true, true, kHere},
                             SwitchCase{BK::Sales, false, false, false, false, kHere},
                             SwitchCase{BK::Purchase, false, false, false, true, kItems},
                             SwitchCase{BK::CreditNote, false, false, true, true, kHere},
                             SwitchCase{BK::DebitNote, false, false, false, true, kItems},
                             // item-only kinds: the item screen whatever the mode, or a message without stock items
                             SwitchCase{BK::SalesOrder, false, false, true, true, kItems},
                             SwitchCase{BK::SalesOrder, false, false, false, false, needs_items("Sales Order")},
                             SwitchCase{BK::PhysicalStock, false, false, true, false, needs_items("Physical Stock")},
                             SwitchCase{BK::StockJournal, false, false, false, true, kItems},
                             // altering, or an allocation form open: nothing changes
                             SwitchCase{BK::Payment, true, false, false, true, kLocked},
                             SwitchCase{BK::Sales, true, false, false, true, kLocked},
                             SwitchCase{BK::Receipt, false, true, false, false, kLocked},
                             SwitchCase{BK::DeliveryNote, false, true, false, true, kLocked}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) {
                           // GoogleTest wants names without blanks and without duplicates inside a
                           // suite. Blanks are therefore dropped from the kind, and the flags are
                           // added because a kind such as Sales stands on several rows; its
                           // altering row becomes "SalesAlteringWithItems".
                           const SwitchCase& c = info.param;
                           std::string name;
                           for (char ch : core::voucher::display_name(c.kind))
                             if (ch != ' ') name += ch;
                           if (c.altering) name += "Altering";
                           if (c.allocating) name += "Allocating";
                           name += c.accounting ? "AccountingMode" : "";
                           name += c.items_available ? "WithItems" : "NoItems";
                           return name;
                         });

// Each row is a side, a ledger and an amount as typed, then the expected signed amount. "1,00,000
// Cr" on a Dr line gives 100000: the commas are dropped whatever their grouping, and the typed
// "Cr" leaves the sign positive.
TEST(VoucherLines, SignedAmountReadsSidesWithoutRegardToCase) {
  struct Case {
    std::string side, ledger, amount, want;
  };
  const std::vector<Case> cases = {
      {"Dr", "Rent", "1,000.00", "1000.00"},
      {"Cr", "Cash", "500", "-500"},
      {"cr", "Cash", "500", "-500"},    // lower case is a credit
      {" CR ", "Cash", "500", "-500"},  // blanks around do not matter
      {"dR", "Cash", "2.5", "2.5"},
      {"Dr", "Rent", "1,00,000 Cr", "100000"},  // a side typed after the number never decides
      {"x", "Rent", "100", "none"},             // no side, no amount
      {"", "Rent", "100", "none"},
      {"Dr", "  ", "100", "none"},  // no ledger
      {"Dr", "Rent", "0", "none"},  // zero
      {"Dr", "Rent", "", "none"},
      {"Dr", "Rent", "abc", "none"},  // does not read
  };
  for (const Case& c : cases) {
    // The two empty lists are the bill and cost centre allocations, which these cases leave out.
    // The three texts are printed on failure because the rows have no names.
    EXPECT_EQ(show(signed_amount(SnapshotLine{c.side, c.ledger, c.amount, {}, {}})), c.want)
        << c.side << "|" << c.ledger << "|" << c.amount;
  }
}

// Builds a line without allocations, enough for the rules below, which are tested on the three
// texts.
SnapshotLine line(std::string side, std::string ledger, std::string amount) {
  return SnapshotLine{std::move(side), std::move(ledger), std::move(amount), {}, {}};
}

// Follows one voucher through the rules: debits of 1000.00 against credits of 400 leave 600.00 to
// credit, so a Cr line is added and offered that amount.
TEST(VoucherLines, TotalsBalancingAndTheNextLine) {
  std::vector<SnapshotLine> lines = {line("Dr", "Rent", "1,000.00"), line("Cr", "Cash", "400")};
  const Totals t = totals(lines);
  EXPECT_EQ(t.debit.to_string(), "1000.00");
  EXPECT_EQ(t.credit.to_string(), "400");
  EXPECT_EQ(t.with_amount, 2u);
  EXPECT_FALSE(t.balanced());

  // Unbalanced after the last line: a Cr line is added (debits are larger).
  NextLine n = next_line(lines, 1);
  // Index 2 is one past the two existing lines. A caller must append the line named by `add`
  // before it moves the cursor there.
  EXPECT_EQ(n.cursor, Cursor::side(2));
  ASSERT_TRUE(n.add);
  EXPECT_EQ(*n.add, Side::Cr);

  // The added credit line is offered the difference; a debit line nothing.
  lines.push_back(line("Cr", "Bank", ""));
  EXPECT_EQ(show(balancing_amount(lines, 2)), "600.00");
  // Only the side changes here. Debits are already the larger total, so a further debit cannot
  // balance the voucher and no amount is offered.
  lines[2].side = "Dr";
  EXPECT_EQ(show(balancing_amount(lines, 2)), "none");

  // Balanced with two amounts: on to the narration, nothing added.
  std::vector<SnapshotLine> balanced = {line("Dr", "Rent", "600"), line("Cr", "Cash", "600")};
  n = next_line(balanced, 1);
  EXPECT_EQ(n.cursor, Cursor::narration());
  EXPECT_FALSE(n.add);
  // A single line (fewer than two amounts) adds a Dr line when nothing is larger.
  std::vector<SnapshotLine> one = {line("Dr", "Rent", "")};
  // Both totals are zero and so count as equal, but no line has an amount. Equality alone
  // therefore does not send the cursor to the narration; two amounts are needed too.
  n = next_line(one, 0);
  ASSERT_TRUE(n.add);
  EXPECT_EQ(*n.add, Side::Dr);
}

TEST(VoucherLines, FieldOrderSteps) {
  EXPECT_EQ(step(Cursor::date(), 2, true), Cursor::reference());
  EXPECT_EQ(step(Cursor::reference(), 2, true), Cursor::side(0));
  EXPECT_EQ(step(Cursor::reference(), 0, true), Cursor::narration());
  EXPECT_EQ(step(Cursor::amount(0), 2, true), Cursor::side(1));
  EXPECT_EQ(step(Cursor::amount(1), 2, true), Cursor::narration());
  EXPECT_FALSE(step(Cursor::narration(), 2, true));
  EXPECT_FALSE(step(Cursor::date(), 2, false));
  EXPECT_EQ(step(Cursor::side(1), 2, false), Cursor::amount(0));
  EXPECT_EQ(step(Cursor::side(0), 2, false), Cursor::reference());
  EXPECT_EQ(step(Cursor::narration(), 2, false), Cursor::amount(1));
  EXPECT_EQ(default_side(BK::Receipt), Side::Cr);
  EXPECT_EQ(default_side(BK::CreditNote), Side::Cr);
  EXPECT_EQ(default_side(BK::Sales), Side::Dr);
}

// Three sources of a line number are covered: the text of a rule, the line carried by a voucher
// error, and the count of sent entries. The count passed is 3, which is what the unbalanced case
// answers, since that error carries an amount but no line.
TEST(VoucherLines, ErrorsOfTheBooksNameTheNonBlankLine) {
  using E = engine::BooksError;
  using VE = core::voucher::VoucherError;
  struct Case {
    std::string name;
    E error;
    std::optional<std::size_t> want;
  };
  const std::vector<Case> cases = {
      {"rule with colon", E::rule("line 2: a payment must credit cash or bank"), 2},
      {"rule with plus", E::rule("line +3: x"), 3},
      {"rule without colon", E::rule("line 4"), 4},
      {"rule not a number", E::rule("line two: x"), std::nullopt},
      {"rule of the voucher", E::rule("a payment needs a cash line"), std::nullopt},
      {"zero amount", E(VE(VE::ZeroAmount{2})), 2},
      {"unbalanced is the last sent", E(VE(VE::Unbalanced{core::Decimal::from_i64(10)})), 3},
      {"too few entries", E(VE(VE::TooFewEntries{})), std::nullopt},
      {"conflict", E::conflict("voucher number is required"), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(error_entry(c.error, 3), c.want) << c.name;

  // The books number the entries sent: blank screen lines are left out.
  const std::vector<SnapshotLine> lines = {line("Dr", "Rent", "10"), line("Dr", "", ""), line("Cr", "Cash", "10"),
                                           line("Cr", "Bank", "5")};
  EXPECT_EQ(line_of_entry(lines, 1), 0u);
  EXPECT_EQ(line_of_entry(lines, 2), 2u);
  EXPECT_EQ(line_of_entry(lines, 3), 3u);
  EXPECT_FALSE(line_of_entry(lines, 4));
  EXPECT_FALSE(line_of_entry(lines, 0));
}

TEST(VoucherLines, SeededTypeWinsThenTheFirstOfTheKind) {
  using core::voucher::VoucherType;
  // Sets the fields the choice depends on and leaves the rest of the type at its defaults.
  auto type = [](int64_t id, BK base, bool seeded) {
    VoucherType t;
    t.id = core::VoucherTypeId(id);
    t.base = base;
    t.seeded = seeded;
    return t;
  };
  // The unseeded Payment type comes first, so taking the first match would give 1; the expected 2
  // shows that the seeded flag outranks the order. Receipt has no seeded type and falls back to
  // its first, and Contra has none at all.
  const std::vector<VoucherType> types = {type(1, BK::Payment, false), type(2, BK::Payment, true),
                                          type(3, BK::Receipt, false)};
  EXPECT_EQ(seeded_type(types, BK::Payment)->id.value(), 2);
  EXPECT_EQ(seeded_type(types, BK::Receipt)->id.value(), 3);
  EXPECT_FALSE(seeded_type(types, BK::Contra));
}

}  // namespace
}  // namespace ui::voucher
