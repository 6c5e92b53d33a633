// What the item screen's texts make of a voucher, on the shared fixture
// company: the first problem and its cell, the draft of each kind, when the
// party's bills ask for an allocation, and what an alteration keeps.
#include "ui/items/accept.hpp"

#include <gtest/gtest.h>

#include "ui/forms/entry.hpp"
#include "ui/items/items_fixture_test.hpp"

namespace ui::items::test {
namespace {

// The amounts expected below follow from this line: 3 × 500 is 1,500.00, its 270.00 of tax splits
// into CGST 135.00 and SGST 135.00, and the party owes 1,770.00. A changed quantity or rate
// changes all of them.
const LineTexts kThreeWidgets = {"", "Widget", "Main Location", "", "3", "500", ""};  // 1,500.00 at 18 %

// Builds the snapshot as the screen would hand it over, with no bills; a test that needs bills
// adds them to the result. The defaults suit a sale, so purchases and orders must pass their own
// ledger text.
Snapshot item_texts(const Setup& setup, std::string party, std::vector<LineTexts> lines,
                    std::string date = "5-Apr-2026", std::string ledger = "Sales") {
  Snapshot s;
  s.voucher_type = setup.voucher_type.id;
  // The order is date, reference, party, ledger, narration. The blanks around the reference and
  // the narration are deliberate: the draft is expected to hold both texts trimmed.
  s.fields = {std::move(date), " INV-7 ", std::move(party), std::move(ledger), " by hand "};
  s.lines = std::move(lines);
  return s;
}

// `name` must be a ledger of `setup`, since the lookup is dereferenced without a check.
core::LedgerId ledger_id_of(const Setup& setup, std::string_view name) { return setup.ledger_named(name)->id; }

// Pins the order of the checks as well as their messages. The second case is wrong in its date,
// party, ledger and item at once, and only the date may be reported.
TEST_F(ItemsFixture, DraftRefusesTheFirstProblemAtItsCell) {
  struct Case {
    const char* name;
    BaseKind kind;
    std::string party, date, ledger;
    std::vector<LineTexts> lines;
    Refusal want;
  };
  const std::vector<Case> cases = {
      {"date",
       BaseKind::Sales,
       "Bharat Hardware",
       "30-Feb-2026",
       "Sales",
       {kThreeWidgets},
       Refusal{Cursor{Area::Date}, ui::parse_date("30-Feb-2026").error()}},
      {"date before the lines",
       BaseKind::Sales,
       "",
       "x",
       "",
       {{"", "Nothing", "", "", "1", "1", ""}},
       Refusal{Cursor{Area::Date}, ui::parse_date("x").error()}},
      {"item of the second line",
       BaseKind::Sales,
       "Bharat Hardware",
       "5-Apr-2026",
       "Sales",
       {kThreeWidgets, {"", "Nothing", "Main Location", "", "1", "1", ""}},
       Refusal{Cursor{Area::Line, kItem, 1}, "item line 2: pick an item from the list"}},
      {"quantity",
       BaseKind::SalesOrder,
       "Bharat Hardware",
       "5-Apr-2026",
       "",
       {{"", "Widget", "Main Location", "", "0", "1", ""}},
       Refusal{Cursor{Area::Line, kQty, 0}, "item line 1: enter a quantity"}},
      {"direction is a line's, not an item line's",
       BaseKind::StockJournal,
       "",
       "5-Apr-2026",
       "",
       {{"Up", "Widget", "Main Location", "", "1", "1", ""}},
       Refusal{Cursor{Area::Line, kDirection, 0}, "line 1: In or Out"}},
      {"no item",
       BaseKind::Sales,
       "Bharat Hardware",
       "5-Apr-2026",
       "Sales",
       {LineTexts{}},
       Refusal{std::nullopt, "enter at least one item"}},
      {"no party",
       BaseKind::DeliveryNote,
       "Nobody",
       "5-Apr-2026",
       "",
       {kThreeWidgets},
       Refusal{Cursor{Area::Party}, "pick the party"}},
      {"no ledger",
       BaseKind::Sales,
       "Bharat Hardware",
       "5-Apr-2026",
       "Nothing",
       {kThreeWidgets},
       Refusal{Cursor{Area::Ledger}, "pick the sales or purchase ledger"}},
  };
  for (const Case& c : cases) {
    // The masters are loaded anew for each case because the kind decides the voucher type, and
    // with it which cells are checked: the delivery note and the orders need no ledger.
    const items::Setup setup = masters(c.kind);
    const auto got = item_draft(setup, item_texts(setup, c.party, c.lines, c.date, c.ledger), nullptr);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.want) << c.name;
  }
}

TEST_F(ItemsFixture, DraftNamesTheTaxLedgerAnInvoiceLacks) {
  items::Setup setup = masters(BaseKind::Sales);
  // Only this copy of the masters loses the ledger. The sale is charged CGST and SGST, so the
  // draft gets past every cell and fails on the tax ledger; the refusal has no cursor because the
  // remedy is a new master, not another text.
  std::erase_if(setup.ledgers, [](const auto& l) { return l.input.name == "SGST"; });
  const auto got = item_draft(setup, item_texts(setup, "Bharat Hardware", {kThreeWidgets}), nullptr);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), (Refusal{std::nullopt,
                                  "this invoice charges SGST: create a ledger under Duties & Taxes with Type of "
                                  "duty/tax = SGST"}));
}

TEST_F(ItemsFixture, DraftOfAnInvoicePostsThePartyAgainstSalesAndTaxes) {
  const items::Setup setup = masters(BaseKind::Sales);
  Snapshot t = item_texts(setup, "Bharat Hardware", {kThreeWidgets, LineTexts{}});
  // Bharat Hardware is not bill-wise, yet bills already in the snapshot are still expected on the
  // party's entry.
  t.bills = {core::voucher::BillAlloc{core::voucher::BillKind::NewRef, "1", D("1770"), 30}};
  const auto got = item_draft(setup, t, nullptr);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->voucher_type, setup.voucher_type.id);
  EXPECT_EQ(got->date, day(5));
  EXPECT_EQ(got->reference, "INV-7");
  EXPECT_EQ(got->narration, "by hand");
  // An invoice names its party through its first entry, so the separate party field stays empty;
  // an order, which has no entries, fills it instead.
  EXPECT_FALSE(got->party);
  ASSERT_TRUE(got->gst);
  ASSERT_EQ(got->inventory.size(), 1u);  // the empty line is left out
  EXPECT_EQ(got->inventory[0].amount, D("1500"));
  ASSERT_EQ(got->entries.size(), 4u);
  // Debits are positive and credits negative, and the four sum to zero: 1,770 − 1,500 − 135 − 135.
  // There is no IGST entry, as this sale is charged none.
  const std::vector<std::pair<std::string, core::Decimal>> want = {
      {"Bharat Hardware", D("1770")}, {"Sales", D("-1500")}, {"CGST", D("-135")}, {"SGST", D("-135")}};
  // Compared by position, because the order of the entries is part of what is checked: party,
  // sales ledger, then taxes.
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got->entries[i].ledger, ledger_id_of(setup, want[i].first)) << i;
    EXPECT_EQ(got->entries[i].amount, want[i].second) << i;
  }
  EXPECT_EQ(got->entries[0].bills, t.bills);

  // A purchase mirrors the signs; an order names its party and posts no entries.
  const items::Setup purchase = masters(BaseKind::Purchase);
  const auto bought =
      item_draft(purchase, item_texts(purchase, "Kiran Supplies", {kThreeWidgets}, "5-Apr-2026", "Purchase"), nullptr);
  ASSERT_TRUE(bought);
  EXPECT_EQ(bought->entries[0].amount, D("-1770"));
  EXPECT_EQ(bought->entries[1].amount, D("1500"));
  const items::Setup order = masters(BaseKind::SalesOrder);
  const auto ordered =
      item_draft(order, item_texts(order, "Bharat Hardware", {kThreeWidgets}, "5-Apr-2026", ""), nullptr);
  ASSERT_TRUE(ordered);
  EXPECT_EQ(ordered->party, ledger_id_of(order, "Bharat Hardware"));
  EXPECT_TRUE(ordered->entries.empty());
  EXPECT_FALSE(ordered->gst);
}

TEST_F(ItemsFixture, BillsAreAskedForOnlyWhenABillWisePartyIsShort) {
  struct Case {
    const char* name;
    BaseKind kind;
    std::string party;
    LineTexts line;
    std::vector<core::Decimal> bills;
    bool company_bill_wise;
    // The whole amount the party posts, not what is still missing: with 1,000 of bills against
    // 1,770 the form is still asked for 1,770. Empty means no allocation is needed.
    std::optional<core::Decimal> want;
  };
  // Each case with no result takes away one condition of the first. A line without a rate posts
  // nothing, and "Metro" is only the start of a party's name, which does not count as naming it.
  const std::vector<Case> cases = {
      {"no bills yet", BaseKind::Sales, "Metro Stores", kThreeWidgets, {}, true, D("1770")},
      {"bills short", BaseKind::Sales, "Metro Stores", kThreeWidgets, {D("1000")}, true, D("1770")},
      {"bills add up", BaseKind::Sales, "Metro Stores", kThreeWidgets, {D("1000"), D("770")}, true, std::nullopt},
      {"party not bill-wise", BaseKind::Sales, "Bharat Hardware", kThreeWidgets, {}, true, std::nullopt},
      {"company keeps no bills", BaseKind::Sales, "Metro Stores", kThreeWidgets, {}, false, std::nullopt},
      {"nothing to post",
       BaseKind::Sales,
       "Metro Stores",
       {"", "Widget", "Main Location", "", "3", "", ""},
       {},
       true,
       std::nullopt},
      {"an order makes no bill", BaseKind::SalesOrder, "Metro Stores", kThreeWidgets, {}, true, std::nullopt},
      {"no such party", BaseKind::Sales, "Metro", kThreeWidgets, {}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    items::Setup setup = masters(c.kind);
    setup.company.features.bill_wise = c.company_bill_wise;
    Snapshot t = item_texts(setup, c.party, {c.line});
    for (const auto& amount : c.bills)
      t.bills.push_back(core::voucher::BillAlloc{core::voucher::BillKind::NewRef, "b", amount, std::nullopt});
    const auto due = bills_to_allocate(setup, t, nullptr);
    // Reduced to the amount so that "not asked" and "asked for this much" compare in one step; the
    // party is checked only when there is a result.
    EXPECT_EQ(due ? std::optional(due->amount) : std::nullopt, c.want) << c.name;
    if (due) {
      EXPECT_EQ(due->party->input.name, c.party) << c.name;
    }
  }
}

TEST_F(ItemsFixture, AnAlterationKeepsWhatTheScreenDoesNotEdit) {
  const items::Setup setup = masters(BaseKind::Sales);
  const auto party = ledger_id_of(setup, "Bharat Hardware");
  const auto kept_ledger = ledger_id_of(setup, "Kiran Supplies");  // stands for a round-off ledger
  core::voucher::Voucher posted;
  posted.draft.voucher_type = setup.voucher_type.id;
  posted.draft.manual_number = "M-1";
  posted.draft.status = core::voucher::Status::Optional;
  // Balanced as a stored voucher must be: 1,770.30 − 1,500 − 135 − 135 − 0.30 is zero. The party
  // carries the extra 0.30 because of the last entry.
  posted.draft.entries = {
      core::voucher::Entry{party, D("1770.30"), {}, {}},
      core::voucher::Entry{ledger_id_of(setup, "Sales"),
                           D("-1500"),
                           {},
                           {core::voucher::CentreAlloc{core::CostCentreId(9), D("-1500")}}},
      core::voucher::Entry{ledger_id_of(setup, "CGST"), D("-135"), {}, {}},
      core::voucher::Entry{ledger_id_of(setup, "SGST"), D("-135"), {}, {}},
      core::voucher::Entry{kept_ledger, D("-0.30"), {}, {}},
  };
  // Holds a pointer to `posted`, which must outlive it.
  const Altered altered{&posted, party, *core::tax_id::StateCode::new_(27)};
  // Four widgets now: 2,000.00 taxable, 360.00 tax.
  const Snapshot t = item_texts(setup, "Bharat Hardware", {{"", "Widget", "Main Location", "", "4", "500", ""}});
  // Of the five stored entries, the party, Sales, CGST and SGST are rebuilt from the screen, which
  // leaves only the 0.30.
  EXPECT_EQ(kept_entries(setup, &altered, *setup.ledger_named("Bharat Hardware")).size(), 1u);
  // The screen's own total is 2,360.00; taking away the kept −0.30 gives 2,360.30.
  EXPECT_EQ(posted_party_amount(setup, t, &altered, *setup.ledger_named("Bharat Hardware")), D("2360.30"));
  const auto got = item_draft(setup, t, &altered);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->manual_number, "M-1");
  EXPECT_EQ(got->status, core::voucher::Status::Optional);
  ASSERT_EQ(got->entries.size(), 5u);
  EXPECT_EQ(got->entries[0].amount, D("2360.30"));  // the party balances the kept entry too
  EXPECT_EQ(got->entries[1].centres.size(), 1u);    // a single centre follows its entry's amount
  EXPECT_EQ(got->entries[1].centres[0].amount, D("-2000"));
  EXPECT_EQ(got->entries[4].ledger, kept_ledger);
  EXPECT_EQ(got->entries[4].amount, D("-0.30"));

  // The stored place of supply holds while the party does.
  EXPECT_EQ(kept_place(setup, t, &altered), altered.place);
  // Another party drops the stored place, so that the new party's own state applies.
  EXPECT_FALSE(kept_place(setup, item_texts(setup, "Metro Stores", {kThreeWidgets}), &altered));
  EXPECT_FALSE(kept_place(setup, t, nullptr));
}

TEST_F(ItemsFixture, ATrackingReferenceStaysWithItsItem) {
  const items::Setup setup = masters(BaseKind::Sales);
  const auto widget = setup.item_named("Widget")->id;
  const std::optional<TrackingRef> ref = TrackingRef{widget, "DN-4"};
  // Gives the text "no line" when the texts make no inventory line, so that a failed line cannot
  // pass for one that merely has no reference.
  auto tracking = [&](const LineTexts& texts, const std::optional<TrackingRef>& r) -> std::optional<std::string> {
    const auto v = tracked_line_value(setup, BaseKind::Sales, texts, r);
    const auto* line = std::get_if<core::inventory::InventoryLine>(&v);
    return line ? line->tracking : std::optional<std::string>("no line");
  };
  EXPECT_EQ(tracking(kThreeWidgets, ref), "DN-4");
  // Only the item differs from the line above, which shows that the item alone decides whether the
  // reference stays.
  EXPECT_EQ(tracking({"", "Gadget", "Main Location", "", "3", "500", ""}, ref), std::nullopt);
  EXPECT_EQ(tracking(kThreeWidgets, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace ui::items::test
