/*
 * Runs VoucherDraft::validate over a table of drafts, each paired with the base kind it is judged
 * under and the first error expected, or none. Small builders turn decimal text into entries,
 * bills, cost centres and item lines, so that a row shows only what matters to its case. Several
 * rows break two rules at once, which fixes the order of the checks as well as the checks
 * themselves. Further tests cover the scale of an unbalanced difference, the fields that validate
 * leaves alone, every base kind in turn and the kind names.
 */
#include "core/voucher.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace core::voucher {
namespace {

using inventory::Direction;
using inventory::InventoryLine;
using inventory::LineError;
using money::MoneyError;

// The parse result is dereferenced without a test, so the text must be a valid decimal. The scale
// written here counts: "500" and "500.00" show up differently in the expected error texts.
Decimal D(std::string_view s) { return *Decimal::parse(s); }

// A positive amount is a debit and a negative one a credit. Rows number their ledgers 1, 2, 3 by
// position, so the line number in an expected error matches the ledger id.
Entry entry(int64_t ledger, std::string_view amount, std::vector<BillAlloc> bills = {},
            std::vector<CentreAlloc> centres = {}) {
  return Entry{LedgerId{ledger}, D(amount), std::move(bills), std::move(centres)};
}

// The default name and kind satisfy the name check. Rows that test it pass a blank name, which is
// refused for NewRef and Advance but accepted for OnAccount.
BillAlloc bill(std::string_view amount, std::string name = "INV-1", BillKind kind = BillKind::NewRef) {
  return BillAlloc{kind, std::move(name), D(amount), std::nullopt};
}

CentreAlloc centre(int64_t id, std::string_view amount) { return CentreAlloc{CostCentreId{id}, D(amount)}; }

// Without a direction the line suits Sales and Physical Stock, while Stock Journal refuses it;
// with a direction it is the other way round for Sales and Stock Journal.
InventoryLine item_line(std::optional<Direction> direction = std::nullopt) {
  InventoryLine l = *InventoryLine::new_(StockItemId{1}, GodownId{1}, D("2"), D("10"));
  l.direction = direction;
  return l;
}

// Posted is the default because a Cancelled draft is refused before its entries or item lines are
// looked at, which would hide the rule a row is meant to reach.
VoucherDraft draft(std::vector<Entry> entries, std::vector<InventoryLine> lines = {}, Status status = Status::Posted) {
  VoucherDraft d;
  d.voucher_type = VoucherTypeId{1};
  d.date = *Date::from_ymd(2026, 4, 5);
  d.status = status;
  d.entries = std::move(entries);
  d.inventory = std::move(lines);
  return d;
}

// A balanced pair of lines, for cases that need valid entries.
std::vector<Entry> balanced() { return {entry(1, "100.00"), entry(2, "-100.00")}; }

// One row of the table. The label is what tells rows apart in a failure, since they all run inside
// one test.
struct Case {
  const char* label;
  BaseKind kind;
  VoucherDraft draft;
  std::optional<VoucherError> error;  // none: the draft passes
  const char* text;                   // the error's display text
};

// The rows fix this order: cancelled status, entries on an item-only kind, item lines, number of
// entries, each entry in turn, and the balance last. Within an entry, bills come before cost
// centres, and for bills the sign is checked before the total and the total before the name. Cost
// centres have no total check: 30 and 20 on a line of 100 pass.
std::vector<Case> cases() {
  using E = VoucherError;
  return {
      {"cancelled without entries", BaseKind::Journal, draft({}, {}, Status::Cancelled), E::CancelledDraft{},
       "use cancel to cancel a voucher"},
      {"cancelled before item-only checks", BaseKind::SalesOrder, draft({entry(1, "5")}, {}, Status::Cancelled),
       E::CancelledDraft{}, "use cancel to cancel a voucher"},
      {"sales order with an entry", BaseKind::SalesOrder, draft({entry(1, "100")}, {item_line()}),
       E::UnexpectedEntries{"Sales Order"}, "Sales Order vouchers have no ledger entries"},
      {"entries reported before missing lines", BaseKind::StockJournal, draft({entry(1, "100")}),
       E::UnexpectedEntries{"Stock Journal"}, "Stock Journal vouchers have no ledger entries"},
      {"sales order with nothing", BaseKind::SalesOrder, draft({}), E::Items{LineError::missing("Sales Order")},
       "Sales Order needs at least one item line"},
      {"stock journal line without direction", BaseKind::StockJournal, draft({}, {item_line()}),
       E::Items{LineError::invalid(1, "say whether the line goes in or out")},
       "item line 1: say whether the line goes in or out"},
      {"physical stock with lines passes", BaseKind::PhysicalStock, draft({}, {item_line(), item_line()}), std::nullopt,
       ""},
      {"stock journal with directions passes", BaseKind::StockJournal,
       draft({}, {item_line(Direction::Out), item_line(Direction::In)}), std::nullopt, ""},
      {"payment with an item line, entries not looked at", BaseKind::Payment, draft({entry(1, "0")}, {item_line()}),
       E::Items{LineError::not_allowed("Payment")}, "Payment vouchers carry no item lines"},
      {"sales with a bad item line before too few entries", BaseKind::Sales,
       draft({entry(1, "20")}, {item_line(Direction::In)}),
       E::Items{LineError::invalid(1, "only Stock Journal lines carry a direction")},
       "item line 1: only Stock Journal lines carry a direction"},
      {"sales with a good item line and balanced entries", BaseKind::Sales, draft(balanced(), {item_line()}),
       std::nullopt, ""},
      {"journal with one entry", BaseKind::Journal, draft({entry(1, "100")}), E::TooFewEntries{},
       "a voucher needs at least one debit and one credit line"},
      {"journal with no entries", BaseKind::Memorandum, draft({}), E::TooFewEntries{},
       "a voucher needs at least one debit and one credit line"},
      {"debit exceeds credit", BaseKind::Journal, draft({entry(1, "100.00"), entry(2, "-90.00")}),
       E::Unbalanced{D("10.00")}, "debits and credits differ by 10.00"},
      {"two debits, whole rupees", BaseKind::Journal, draft({entry(1, "100"), entry(2, "100")}),
       E::Unbalanced{D("200.00")}, "debits and credits differ by 200.00"},
      {"credit exceeds debit", BaseKind::Contra, draft({entry(1, "0.5"), entry(2, "-0.75")}), E::Unbalanced{D("-0.25")},
       "debits and credits differ by -0.25"},
      {"mixed scales balance", BaseKind::Journal, draft({entry(1, "100.00"), entry(2, "-60.00"), entry(3, "-40")}),
       std::nullopt, ""},
      {"zero on the second line", BaseKind::Journal, draft({entry(1, "100"), entry(2, "0.00")}), E::ZeroAmount{2},
       "line 2: amount must not be zero"},
      {"zero before unbalanced", BaseKind::Receipt, draft({entry(1, "100"), entry(2, "-5"), entry(3, "0")}),
       E::ZeroAmount{3}, "line 3: amount must not be zero"},
      {"sub-paise on the first line", BaseKind::Journal, draft({entry(1, "10.005"), entry(2, "-10.005")}),
       E::Money{1, MoneyError::sub_paise(D("10.005"))}, "line 1: 10.005 has more than 2 decimal places"},
      {"trailing zeros are not sub-paise", BaseKind::Journal, draft({entry(1, "10.0500"), entry(2, "-10.05")}),
       std::nullopt, ""},
      {"entry beyond 64-bit paise", BaseKind::Journal, draft({entry(1, "92233720368547758.08"), entry(2, "-1")}),
       E::Money{1, MoneyError::overflow(D("92233720368547758.08"))}, "line 1: 92233720368547758.08 is out of range"},
      {"running total beyond 64 bits names the line and its amount", BaseKind::Journal,
       draft({entry(1, "92233720368547758.07"), entry(2, "0.01"), entry(3, "-0.01")}),
       E::Money{2, MoneyError::overflow(D("0.01"))}, "line 2: 0.01 is out of range"},
      {"bills short of the line", BaseKind::Journal,
       draft({entry(1, "600", {bill("300"), bill("200")}), entry(2, "-600")}),
       E::AllocationMismatch{1, "bill", D("500"), D("600")}, "line 1: bill allocations total 500, but the line is 600"},
      {"bill total keeps its scale", BaseKind::Journal,
       draft({entry(1, "-100.00"), entry(2, "600.00", {bill("500.00")}), entry(3, "-500.00")}),
       E::AllocationMismatch{2, "bill", D("500.00"), D("600.00")},
       "line 2: bill allocations total 500.00, but the line is 600.00"},
      {"bills equal in value at another scale", BaseKind::Journal,
       draft({entry(1, "1.50", {bill("1.5")}), entry(2, "-1.50")}), std::nullopt, ""},
      {"negative bill on a debit line", BaseKind::Journal, draft({entry(1, "100", {bill("-100")}), entry(2, "-100")}),
       E::AllocationSign{1, "bill"}, "line 1: each bill allocation must be non-zero and on the same side as the line"},
      {"zero bill", BaseKind::Journal, draft({entry(1, "100", {bill("100"), bill("0")}), entry(2, "-100")}),
       E::AllocationSign{1, "bill"}, "line 1: each bill allocation must be non-zero and on the same side as the line"},
      {"positive bill on a credit line", BaseKind::Journal, draft({entry(1, "100"), entry(2, "-100", {bill("100")})}),
       E::AllocationSign{2, "bill"}, "line 2: each bill allocation must be non-zero and on the same side as the line"},
      {"credit line with matching bills", BaseKind::Journal,
       draft({entry(1, "100"), entry(2, "-100", {bill("-60"), bill("-40", "INV-2", BillKind::AgstRef)})}), std::nullopt,
       ""},
      {"bill sub-paise carries the bill's amount", BaseKind::Journal,
       draft({entry(1, "100", {bill("99.999")}), entry(2, "-100")}), E::Money{1, MoneyError::sub_paise(D("99.999"))},
       "line 1: 99.999 has more than 2 decimal places"},
      {"sign checked before the total", BaseKind::Journal,
       draft({entry(1, "100", {bill("-5"), bill("300")}), entry(2, "-100")}), E::AllocationSign{1, "bill"},
       "line 1: each bill allocation must be non-zero and on the same side as the line"},
      {"blank bill name", BaseKind::Journal, draft({entry(1, "100", {bill("100", " \t ")}), entry(2, "-100")}),
       E::BillName{1}, "line 1: bill reference name is required"},
      {"blank name of an advance", BaseKind::Journal,
       draft({entry(1, "100", {bill("40", "A1"), bill("60", "", BillKind::Advance)}), entry(2, "-100")}),
       E::BillName{1}, "line 1: bill reference name is required"},
      {"total reported before a missing name", BaseKind::Journal,
       draft({entry(1, "100", {bill("90", "")}), entry(2, "-100")}),
       E::AllocationMismatch{1, "bill", D("90"), D("100")}, "line 1: bill allocations total 90, but the line is 100"},
      {"on-account bill needs no name", BaseKind::Journal,
       draft({entry(1, "100", {bill("100", "", BillKind::OnAccount)}), entry(2, "-100")}), std::nullopt, ""},
      {"zero cost centre", BaseKind::Journal, draft({entry(1, "100", {}, {centre(1, "0")}), entry(2, "-100")}),
       E::AllocationSign{1, "cost centre"},
       "line 1: each cost centre allocation must be non-zero and on the same side as the line"},
      {"cost centre on the other side", BaseKind::Journal,
       draft({entry(1, "100"), entry(2, "-100", {}, {centre(1, "-50"), centre(2, "50")})}),
       E::AllocationSign{2, "cost centre"},
       "line 2: each cost centre allocation must be non-zero and on the same side as the line"},
      {"cost centre sub-paise", BaseKind::Journal, draft({entry(1, "100", {}, {centre(1, "0.001")}), entry(2, "-100")}),
       E::Money{1, MoneyError::sub_paise(D("0.001"))}, "line 1: 0.001 has more than 2 decimal places"},
      {"cost centres short of the line pass", BaseKind::Journal,
       draft({entry(1, "100", {}, {centre(1, "30"), centre(2, "20")}), entry(2, "-100")}), std::nullopt, ""},
      {"bills checked before cost centres", BaseKind::Journal,
       draft({entry(1, "100", {bill("100", "")}, {centre(1, "0")}), entry(2, "-100")}), E::BillName{1},
       "line 1: bill reference name is required"},
      {"allocation error before a later zero line", BaseKind::Journal,
       draft({entry(1, "100", {}, {centre(1, "-1")}), entry(2, "0")}), E::AllocationSign{1, "cost centre"},
       "line 1: each cost centre allocation must be non-zero and on the same side as the line"},
  };
}

TEST(VoucherValidate, OrderedChecksGiveTheFirstFailure) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.label);
    auto r = c.draft.validate(c.kind);
    if (!c.error) {
      // GoogleTest evaluates the streamed part only on failure, so the error is not read when the
      // draft passed.
      EXPECT_TRUE(r.has_value()) << r.error();
      continue;
    }
    // The lines below read the error, which exists only if validation failed. A failed ASSERT also
    // leaves the test function, so the rows after this one would not run.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), *c.error);
    // The text is compared as well because it shows the scale of the amounts, such as 500.00
    // against 500.
    EXPECT_EQ(r.error().text(), c.text);
  }
}

// The inputs 100 and -90 have no decimals, yet the difference must come out with two.
TEST(VoucherValidate, UnbalancedCarriesExactlyTwoDecimals) {
  auto r = draft({entry(1, "100"), entry(2, "-90")}).validate(BaseKind::Journal);
  ASSERT_FALSE(r);
  const auto* u = r.error().get<VoucherError::Unbalanced>();
  // The pointer must be known to be set before the next line reads through it.
  ASSERT_NE(u, nullptr);
  // Decimal(1000, 2) is 1000 hundredths, that is 10.00.
  EXPECT_TRUE(u->difference.identical(Decimal(1000, 2)));
}

// None of the values set here makes validate fail: a negative type id, a manual number of blanks,
// an empty reference, a party that no entry uses, and GST details. It receives only the draft and
// the kind, so a caller cannot take a pass as proof that the ids exist.
TEST(VoucherValidate, IgnoresWhatOnlyTheBooksCanCheck) {
  VoucherDraft d = draft(balanced());
  d.voucher_type = VoucherTypeId{-5};
  d.manual_number = "   ";
  d.reference = "";
  d.party = LedgerId{999};
  d.gst = taxes::VoucherGst{*tax_id::StateCode::new_(29), true, true};
  EXPECT_TRUE(d.validate(BaseKind::Journal));
  // Unlike Cancelled, the Optional status does not stop a balanced draft from passing.
  EXPECT_TRUE(draft(balanced(), {}, Status::Optional).validate(BaseKind::Memorandum));
}

// The same balanced draft, without item lines, is tried under every kind. The six item-only kinds
// must refuse it for its entries. The other ten accept it, which also shows that Sales, Purchase
// and the two notes that go with them may carry item lines but do not need any.
TEST(VoucherValidate, ItemOnlyKindsRefuseEntriesAndOthersNeedThem) {
  for (BaseKind k : all_base_kinds()) {
    SCOPED_TRACE(std::string(display_name(k)));
    auto with_entries = draft(balanced()).validate(k);
    if (is_item_only(k)) {
      ASSERT_FALSE(with_entries);
      // The error carries the display name, "Sales Order" with its space, not the JSON name.
      EXPECT_EQ(with_entries.error(), VoucherError(VoucherError::UnexpectedEntries{display_name(k)}));
    } else {
      EXPECT_TRUE(with_entries) << with_entries.error();
    }
  }
}

// ReversingJournal is the last entry of both name tables, so a name dropped or added further up
// would shift it and fail here.
TEST(VoucherKind, NamesAndDisplayNames) {
  ASSERT_EQ(all_base_kinds().size(), 16u);
  EXPECT_EQ(json::name_of(BaseKind::ReversingJournal), "ReversingJournal");
  EXPECT_EQ(display_name(BaseKind::CreditNote), "Credit Note");
  EXPECT_EQ(display_name(BaseKind::PhysicalStock), "Physical Stock");
  EXPECT_EQ(display_name(BaseKind::ReversingJournal), "Reversing Journal");
  int item_only = 0;
  // Each bool adds 0 or 1, so the sum counts the kinds in the range from SalesOrder to
  // PhysicalStock. An enumerator inserted inside that range would change the total.
  for (BaseKind k : all_base_kinds()) item_only += is_item_only(k);
  EXPECT_EQ(item_only, 6);
  // Memorandum lies outside the leading run from Contra to Journal and is named on its own in
  // carries_no_items. DebitNote lies between the two groups: it may have both entries and item
  // lines.
  EXPECT_TRUE(carries_no_items(BaseKind::Memorandum));
  EXPECT_FALSE(carries_no_items(BaseKind::DebitNote));
}

}  // namespace
}  // namespace core::voucher
