#include "ui/voucher/accept.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/forms/entry.hpp"

namespace ui::voucher {
namespace {

using core::voucher::BillAlloc;
using core::voucher::CentreAlloc;

core::Decimal dec(std::string_view s) { return *core::Decimal::parse(s); }

core::ledger::Ledger ledger(int64_t id, std::string name, bool bill_wise = false, bool centres = false) {
  core::ledger::Ledger l;
  l.id = core::LedgerId(id);
  l.input.name = std::move(name);
  l.input.bill_wise = bill_wise;
  l.input.cost_centres = centres;
  return l;
}

SnapshotLine line(std::string side, std::string ledger, std::string amount, std::vector<BillAlloc> bills = {},
                  std::vector<CentreAlloc> centres = {}) {
  return SnapshotLine{std::move(side), std::move(ledger), std::move(amount), std::move(bills), std::move(centres)};
}

const std::vector<core::ledger::Ledger> kLedgers = {ledger(1, "Rent"), ledger(2, "Cash"),
                                                    ledger(3, "Asha Traders", true, true), ledger(4, "Rent")};
const std::vector<BillAlloc> kBill = {BillAlloc{core::voucher::BillKind::NewRef, "7", dec("100"), std::nullopt}};
const std::vector<CentreAlloc> kCentre = {CentreAlloc{core::CostCentreId(9), dec("100")}};

core::company::Features both_on() {
  core::company::Features f;
  f.bill_wise = true;
  f.cost_centres = true;
  return f;
}

Snapshot texts(std::vector<SnapshotLine> lines, std::string date = "1-Apr-2026") {
  return Snapshot{core::VoucherTypeId(5), std::move(date), "  R-1 ", " rent for April ", std::move(lines)};
}

// Each problem names its field and the line as the screen counts it; the first in screen order wins.
TEST(VoucherDraftOf, RefusesTheFirstProblemAtItsField) {
  struct Case {
    std::string name;
    Snapshot texts;
    core::company::Features features;
    Refusal want;
  };
  const std::vector<Case> cases = {
      {"date that does not read", texts({line("Dr", "Nowhere", "1")}, "31-Feb-2026"), {},
       Refusal{Cursor::date(), ui::parse_date("31-Feb-2026").error()}},
      {"unknown ledger", texts({line("Dr", "Rent", "10"), line("Cr", "Nowhere", "10")}), {},
       Refusal{Cursor::ledger(1), "line 2: pick a ledger from the list"}},
      {"ledger before side", texts({line("X", "Nowhere", "10")}), {},
       Refusal{Cursor::ledger(0), "line 1: pick a ledger from the list"}},
      {"no side", texts({line("Dx", "Rent", "10")}), {}, Refusal{Cursor::side(0), "line 1: Dr or Cr"}},
      {"no amount", texts({line("Dr", "Rent", "")}), {}, Refusal{Cursor::amount(0), "line 1: enter an amount"}},
      {"zero amount", texts({line("Dr", "Rent", "0")}), {}, Refusal{Cursor::amount(0), "line 1: enter an amount"}},
      {"blank line counted", texts({line("Dr", "", ""), line("Cr", "Rent", "abc")}), {},
       Refusal{Cursor::amount(1), "line 2: enter an amount"}},
      {"bills missing", texts({line("Dr", "Asha Traders", "100", {}, kCentre)}), both_on(),
       Refusal{Cursor::amount(0), "line 1: allocate Asha Traders to bills (Enter on the amount)"}},
      {"centres missing", texts({line("Dr", "Asha Traders", "100", kBill)}), both_on(),
       Refusal{Cursor::amount(0), "line 1: allocate Asha Traders to cost centres (Enter on the amount)"}},
  };
  for (const Case& c : cases) {
    const auto got = voucher_draft(c.texts, DraftMasters{c.features, kLedgers, {}, nullptr});
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.want) << c.name;
  }
}

TEST(VoucherDraftOf, MakesOneEntryPerNonBlankLine) {
  const auto got =
      voucher_draft(texts({line("Dr", "Rent", "500.00"), line("Dr", " ", ""), line(" cr ", "Cash", "500")}),
                    DraftMasters{{}, kLedgers, {}, nullptr});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->voucher_type, core::VoucherTypeId(5));
  EXPECT_EQ(got->date, *ui::parse_date("1-Apr-2026"));
  EXPECT_EQ(got->reference, "R-1");
  EXPECT_EQ(got->narration, "rent for April");
  ASSERT_EQ(got->entries.size(), 2u);
  EXPECT_EQ(got->entries[0].ledger, core::LedgerId(1));  // the first ledger of the name
  EXPECT_EQ(got->entries[0].amount, dec("500"));
  EXPECT_EQ(got->entries[1].ledger, core::LedgerId(2));
  EXPECT_EQ(got->entries[1].amount, dec("-500"));
  EXPECT_FALSE(got->manual_number);
  EXPECT_FALSE(got->gst);
}

// Allocations go only where both the company and the ledger take them.
TEST(VoucherDraftOf, SendsAllocationsOnlyWhereTheyAreTaken) {
  struct Case {
    std::string name;
    bool bill_wise, cost_centres;
    bool want_bills, want_centres;
  };
  const std::vector<Case> cases = {
      {"both on", true, true, true, true},
      {"bill-wise off", false, true, false, true},
      {"cost centres off", true, false, true, false},
      {"both off", false, false, false, false},
  };
  for (const Case& c : cases) {
    core::company::Features f;
    f.bill_wise = c.bill_wise;
    f.cost_centres = c.cost_centres;
    const auto got = voucher_draft(
        texts({line("Dr", "Asha Traders", "100", kBill, kCentre), line("Cr", "Rent", "100", kBill, kCentre)}),
        DraftMasters{f, kLedgers, {}, nullptr});
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->entries[0].bills.empty(), !c.want_bills) << c.name;
    EXPECT_EQ(got->entries[0].centres.empty(), !c.want_centres) << c.name;
    // Rent takes neither, whatever the company.
    EXPECT_TRUE(got->entries[1].bills.empty()) << c.name;
    EXPECT_TRUE(got->entries[1].centres.empty()) << c.name;
  }
}

TEST(VoucherDraftOf, AnAlterationKeepsWhatTheScreenDoesNotShow) {
  core::voucher::Voucher posted;
  posted.draft.voucher_type = core::VoucherTypeId(5);
  posted.draft.manual_number = "P-9";
  posted.draft.status = core::voucher::Status::Cancelled;
  posted.draft.party = core::LedgerId(3);
  posted.draft.entries = {core::voucher::Entry{core::LedgerId(1), dec("500"), {}, {}},
                          core::voucher::Entry{core::LedgerId(2), dec("-500"), {}, {}}};
  // The screen shows "500.00" for a stored 500; the second line was retyped to another ledger.
  const auto got = voucher_draft(texts({line("Dr", "Rent", "500.00"), line("Cr", "Asha Traders", "500.00", kBill)}),
                                 DraftMasters{{}, kLedgers, {}, &posted});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->manual_number, "P-9");
  EXPECT_EQ(got->status, core::voucher::Status::Cancelled);
  EXPECT_EQ(got->party, core::LedgerId(3));
  EXPECT_EQ(got->entries[0].amount.to_string(), "500");       // the stored form, unchanged line
  EXPECT_EQ(got->entries[1].amount.to_string(), "-500.00");   // another ledger: as typed
}

}  // namespace
}  // namespace ui::voucher
