/*
 * Checks how the voucher screen's texts become a draft, or a refusal with a cursor and a message.
 * Small builders make ledgers, lines and snapshots, which the tests pass through voucher_draft
 * together with the company features, a shared ledger list and, for an alteration, the posted
 * voucher. Tables of cases cover the order of refusals and the allocation switches; separate tests
 * cover a new draft's entries and what an alteration carries over.
 */
#include "ui/voucher/accept.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/forms/entry.hpp"

namespace ui::voucher {
namespace {

using core::voucher::BillAlloc;
using core::voucher::CentreAlloc;

// The text must parse, since the result is dereferenced straight away.
core::Decimal amount_of(std::string_view s) { return *core::Decimal::parse(s); }

// Both allocation flags default to off, so a ledger made from an id and a name alone needs no
// bills or centres on its lines.
core::ledger::Ledger named_ledger(int64_t id, std::string name, bool bill_wise = false, bool centres = false) {
  core::ledger::Ledger l;
  l.id = core::LedgerId(id);
  l.input.name = std::move(name);
  l.input.bill_wise = bill_wise;
  l.input.cost_centres = centres;
  return l;
}

SnapshotLine draft_line(std::string side, std::string ledger, std::string amount, std::vector<BillAlloc> bills = {},
                        std::vector<CentreAlloc> centres = {}) {
  return SnapshotLine{std::move(side), std::move(ledger), std::move(amount), std::move(bills), std::move(centres)};
}

// Two ledgers share the name Rent, with ids 1 and 4, so a lookup by name shows which one wins.
// Asha Traders is the one ledger here with both allocation flags on.
const std::vector<core::ledger::Ledger> kDraftLedgers = {named_ledger(1, "Rent"), named_ledger(2, "Cash"),
                                                         named_ledger(3, "Asha Traders", true, true),
                                                         named_ledger(4, "Rent")};
const std::vector<BillAlloc> kDraftBill = {
    BillAlloc{core::voucher::BillKind::NewRef, "7", amount_of("100"), std::nullopt}};
const std::vector<CentreAlloc> kDraftCentre = {CentreAlloc{core::CostCentreId(9), amount_of("100")}};

// Sets only the company's half of the switch; the ledger's own flag must be on as well.
core::company::Features allocations_on() {
  core::company::Features f;
  f.bill_wise = true;
  f.cost_centres = true;
  return f;
}

// The spaces around the reference and narration feed the trimming checks.
Snapshot screen_texts(std::vector<SnapshotLine> lines, std::string date = "1-Apr-2026") {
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
      {"date that does not read",
       screen_texts({draft_line("Dr", "Nowhere", "1")}, "31-Feb-2026"),
       {},
       Refusal{Cursor::date(), ui::parse_date("31-Feb-2026").error()}},
      {"unknown ledger",
       screen_texts({draft_line("Dr", "Rent", "10"), draft_line("Cr", "Nowhere", "10")}),
       {},
       Refusal{Cursor::ledger(1), "line 2: pick a ledger from the list"}},
      {"ledger before side",
       screen_texts({draft_line("X", "Nowhere", "10")}),
       {},
       Refusal{Cursor::ledger(0), "line 1: pick a ledger from the list"}},
      {"no side", screen_texts({draft_line("Dx", "Rent", "10")}), {}, Refusal{Cursor::side(0), "line 1: Dr or Cr"}},
      {"no amount",
       screen_texts({draft_line("Dr", "Rent", "")}),
       {},
       Refusal{Cursor::amount(0), "line 1: enter an amount"}},
      {"zero amount",
       screen_texts({draft_line("Dr", "Rent", "0")}),
       {},
       Refusal{Cursor::amount(0), "line 1: enter an amount"}},
      {"blank line counted",
       screen_texts({draft_line("Dr", "", ""), draft_line("Cr", "Rent", "abc")}),
       {},
       Refusal{Cursor::amount(1), "line 2: enter an amount"}},
      {"bills missing", screen_texts({draft_line("Dr", "Asha Traders", "100", {}, kDraftCentre)}), allocations_on(),
       Refusal{Cursor::amount(0), "line 1: allocate Asha Traders to bills (Enter on the amount)"}},
      {"centres missing", screen_texts({draft_line("Dr", "Asha Traders", "100", kDraftBill)}), allocations_on(),
       Refusal{Cursor::amount(0), "line 1: allocate Asha Traders to cost centres (Enter on the amount)"}},
  };
  for (const Case& c : cases) {
    // With no posted voucher the alteration branch is skipped, so the empty group list is never
    // read.
    const auto got = voucher_draft(c.texts, DraftMasters{c.features, kDraftLedgers, {}, nullptr});
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.want) << c.name;
  }
}

TEST(VoucherDraftOf, MakesOneEntryPerNonBlankLine) {
  // The middle line has only a space for its ledger and no amount, so it makes no entry. The third
  // line's side is padded and in lower case, which read_side accepts.
  const auto got = voucher_draft(
      screen_texts({draft_line("Dr", "Rent", "500.00"), draft_line("Dr", " ", ""), draft_line(" cr ", "Cash", "500")}),
      DraftMasters{{}, kDraftLedgers, {}, nullptr});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->voucher_type, core::VoucherTypeId(5));
  EXPECT_EQ(got->date, *ui::parse_date("1-Apr-2026"));
  EXPECT_EQ(got->reference, "R-1");
  EXPECT_EQ(got->narration, "rent for April");
  ASSERT_EQ(got->entries.size(), 2u);
  EXPECT_EQ(got->entries[0].ledger, core::LedgerId(1));  // the first ledger of the name
  // Decimal equality goes by value, so the typed 500.00 matches 500.
  EXPECT_EQ(got->entries[0].amount, amount_of("500"));
  EXPECT_EQ(got->entries[1].ledger, core::LedgerId(2));
  EXPECT_EQ(got->entries[1].amount, amount_of("-500"));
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
  // Asha Traders has both of its own flags on, so the company's flags alone decide each row.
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
    const auto got = voucher_draft(screen_texts({draft_line("Dr", "Asha Traders", "100", kDraftBill, kDraftCentre),
                                                 draft_line("Cr", "Rent", "100", kDraftBill, kDraftCentre)}),
                                   DraftMasters{f, kDraftLedgers, {}, nullptr});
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
  // With a party stored, altered_terms returns the posted terms without comparing ledgers, so an
  // empty group list is enough here.
  posted.draft.party = core::LedgerId(3);
  posted.draft.entries = {core::voucher::Entry{core::LedgerId(1), amount_of("500"), {}, {}},
                          core::voucher::Entry{core::LedgerId(2), amount_of("-500"), {}, {}}};
  // The screen shows "500.00" for a stored 500; the second line was retyped to another ledger.
  const auto got = voucher_draft(
      screen_texts({draft_line("Dr", "Rent", "500.00"), draft_line("Cr", "Asha Traders", "500.00", kDraftBill)}),
      DraftMasters{{}, kDraftLedgers, {}, &posted});
  // The second line has no cost centres; it passes because the default features do not ask for
  // them.
  ASSERT_TRUE(got);
  EXPECT_EQ(got->manual_number, "P-9");
  EXPECT_EQ(got->status, core::voucher::Status::Cancelled);
  EXPECT_EQ(got->party, core::LedgerId(3));
  EXPECT_EQ(got->entries[0].amount.to_string(), "500");      // the stored form, unchanged line
  EXPECT_EQ(got->entries[1].amount.to_string(), "-500.00");  // another ledger: as typed
}

}  // namespace
}  // namespace ui::voucher
