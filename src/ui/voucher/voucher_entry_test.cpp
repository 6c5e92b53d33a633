#include "ui/voucher/voucher_entry.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "ui/alloc/alloc_form.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/voucher/voucher_fixture_test.hpp"

namespace ui::voucher {
namespace {

using test::VoucherFixture;
using BK = core::voucher::BaseKind;

std::string text_of(const VoucherEntry& s, Cursor at) { return cells::text(*s.cell(at)); }

// A Payment entered by keys alone: a bill-wise supplier with a new bill, rent
// split to a cost centre, and the cash line offered the balance.
TEST_F(VoucherFixture, PaymentPostedByKeysWithBillAndCentreAllocations) {
  VoucherEntry* s = open(BK::Payment);
  EXPECT_EQ(s->title(), "Payment Voucher Creation");
  EXPECT_EQ(s->number(), std::optional<std::string>("1"));
  EXPECT_EQ(s->line_count(), 0u);
  key(Qt::Key_Return);                             // date 5-Apr-2026 as given
  EXPECT_FALSE(std::filesystem::exists(draft()));  // nothing changed yet
  key(Qt::Key_Return);                             // reference: the first line, "Dr"
  ASSERT_EQ(s->line_count(), 1u);
  EXPECT_EQ(text_of(*s, Cursor::side(0)), "Dr");
  key(Qt::Key_Return);
  fill("Acme Traders");
  fill("1000");
  EXPECT_EQ(text_of(*s, Cursor::amount(0)), "1,000.00");
  ASSERT_NE(s->allocation(), nullptr);  // the bill-wise form of the supplier
  EXPECT_EQ(s->allocation()->heading(), "Bill-wise details for Acme Traders");
  key(Qt::Key_Return);  // New Ref
  fill("INV-1");
  key(Qt::Key_Return);  // no due days: the amount, 1,000.00 offered
  key(Qt::Key_Return);  // nothing left: finished
  ui::test::settle();
  ASSERT_EQ(s->allocation(), nullptr);
  ASSERT_EQ(s->bills(0).size(), 1u);
  EXPECT_EQ(s->note(0), "bills");
  ASSERT_EQ(s->line_count(), 2u);
  EXPECT_EQ(s->cursor(), Cursor::side(1));
  EXPECT_EQ(text_of(*s, Cursor::side(1)), "Cr");  // the short side
  key(Qt::Key_Backspace);                         // the offered side is selected whole: one Backspace clears it
  EXPECT_EQ(text_of(*s, Cursor::side(1)), "");
  fill("dr");
  EXPECT_EQ(text_of(*s, Cursor::side(1)), "Dr");
  fill("Rent");
  fill("500");
  ASSERT_NE(s->allocation(), nullptr);  // rent takes cost centres
  EXPECT_EQ(s->allocation()->heading(), "Cost centres for Rent");
  key(Qt::Key_Return);  // Head Office, 500.00 offered
  key(Qt::Key_Return);  // one category, nothing left: finished
  ui::test::settle();
  ASSERT_EQ(s->allocation(), nullptr);
  EXPECT_EQ(s->note(1), "cost centres");
  ASSERT_EQ(s->line_count(), 3u);
  EXPECT_EQ(text_of(*s, Cursor::side(2)), "Cr");
  key(Qt::Key_Return);
  fill("Cash");
  EXPECT_EQ(text_of(*s, Cursor::amount(2)), "1,500.00");  // offered the difference
  EXPECT_EQ(s->totals_texts()[2], "Balanced");
  key(Qt::Key_Return);
  EXPECT_EQ(s->cursor(), Cursor::narration());
  EXPECT_TRUE(std::filesystem::exists(draft()));
  fill("April rent and bill");
  ui::test::settle();
  EXPECT_EQ(saved(), "Payment 1 saved");
  EXPECT_FALSE(std::filesystem::exists(draft()));
  EXPECT_FALSE(s->has_changes());

  const auto vouchers = posted();
  ASSERT_EQ(vouchers.size(), 1u);
  const auto& d = vouchers[0].draft;
  EXPECT_EQ(d.narration, "April rent and bill");
  ASSERT_EQ(d.entries.size(), 3u);
  EXPECT_EQ(d.entries[0].ledger, ledger("Acme Traders"));
  ASSERT_EQ(d.entries[0].bills.size(), 1u);
  EXPECT_EQ(d.entries[0].bills[0].name, "INV-1");
  EXPECT_EQ(d.entries[0].bills[0].amount, core::Decimal::from_i64(1000));
  ASSERT_EQ(d.entries[1].centres.size(), 1u);
  EXPECT_EQ(d.entries[1].centres[0].amount, core::Decimal::from_i64(500));
  EXPECT_EQ(d.entries[2].amount, core::Decimal::from_i64(-1500));
}

TEST_F(VoucherFixture, ReceiptAgainstAnOpenBill) {
  // A sale on credit raises the bill S-1 against Beta Stores.
  core::voucher::VoucherDraft sale;
  sale.voucher_type = Setup::load(books, "asha", BK::Sales)->voucher_type.id;
  sale.date = day(2);
  sale.entries = {{ledger("Beta Stores"),
                   core::Decimal::from_i64(2000),
                   {{core::voucher::BillKind::NewRef, "S-1", core::Decimal::from_i64(2000), std::nullopt}},
                   {}},
                  {ledger("Sales"), core::Decimal::from_i64(-2000), {}, {}}};
  value(books->post_voucher(sale, "asha"));

  VoucherEntry* s = open(BK::Receipt);
  key(Qt::Key_Return);
  key(Qt::Key_Return);
  EXPECT_EQ(text_of(*s, Cursor::side(0)), "Cr");  // a receipt starts with a credit
  key(Qt::Key_Return);
  fill("Beta Stores");
  fill("2000");
  ASSERT_NE(s->allocation(), nullptr);
  EXPECT_EQ(s->allocation()->text(0, alloc::Row::kType), "Agst Ref");  // an open bill exists
  key(Qt::Key_Return);                                                 // Agst Ref
  key(Qt::Key_Return);                                                 // the first open bill: S-1, its 2,000.00 offered
  key(Qt::Key_Return);                                                 // finished
  ui::test::settle();
  ASSERT_EQ(s->allocation(), nullptr);
  key(Qt::Key_Return);  // Dr
  fill("Cash");
  key(Qt::Key_Return);
  key(Qt::Key_A, Qt::ControlModifier);
  ui::test::settle();
  EXPECT_EQ(saved(), "Receipt 1 saved");
  EXPECT_TRUE(value(books->outstanding_bills(ledger("Beta Stores"), std::nullopt)).empty());
}

// A Sales invoice entered on the accounting screen starts its party's bills
// with its own New Ref, named by its number, even while the party has an
// open bill (a receipt, above, is set against it first).
TEST_F(VoucherFixture, ASaleStartsItsOwnBillNamedByItsNumber) {
  core::voucher::VoucherDraft sale;
  sale.voucher_type = Setup::load(books, "asha", BK::Sales)->voucher_type.id;
  sale.date = day(2);
  sale.entries = {{ledger("Beta Stores"),
                   core::Decimal::from_i64(2000),
                   {{core::voucher::BillKind::NewRef, "S-1", core::Decimal::from_i64(2000), std::nullopt}},
                   {}},
                  {ledger("Sales"), core::Decimal::from_i64(-2000), {}, {}}};
  value(books->post_voucher(sale, "asha"));

  VoucherEntry* s = open(BK::Sales);
  ASSERT_EQ(s->number(), std::optional<std::string>("2"));
  key(Qt::Key_Return);
  key(Qt::Key_Return);
  key(Qt::Key_Return);  // Dr
  fill("Beta Stores");
  fill("500");
  ASSERT_NE(s->allocation(), nullptr);
  EXPECT_EQ(s->allocation()->text(0, alloc::Row::kType), "New Ref");
  EXPECT_EQ(s->allocation()->text(0, alloc::Row::kName), "2");
  for (int i = 0; i < 4; ++i) key(Qt::Key_Return);  // type, name, due days, amount: done
  ui::test::settle();
  ASSERT_EQ(s->allocation(), nullptr);
  key(Qt::Key_Return);  // Cr
  fill("Sales");
  key(Qt::Key_Return);
  key(Qt::Key_A, Qt::ControlModifier);
  ui::test::settle();
  ASSERT_EQ(saved(), "Sales 2 saved");
  const auto open = value(books->outstanding_bills(ledger("Beta Stores"), std::nullopt));
  std::vector<std::string> names;
  for (const auto& b : open) names.push_back(b.name);
  EXPECT_EQ(names, (std::vector<std::string>{"S-1", "2"}));
}

// Each refusal of acceptance puts the cursor on the field at fault.
TEST_F(VoucherFixture, AcceptanceErrorsLandOnTheirField) {
  struct Case {
    std::string name;
    std::string date;
    std::vector<SnapshotLine> lines;
    std::string message;
    Cursor at;
  };
  auto l = [](std::string side, std::string ledger, std::string amount) {
    return SnapshotLine{std::move(side), std::move(ledger), std::move(amount), {}, {}};
  };
  const std::vector<Case> cases = {
      {"bad date", "31-2-2026", {l("Dr", "Cash", "5")}, "\"31-2-2026\" is not a date (try 1-4-2026)", Cursor::date()},
      {"unknown ledger", "5-4-2026", {l("Dr", "HDFC", "5")}, "line 1: pick a ledger from the list", Cursor::ledger(0)},
      {"no side", "5-4-2026", {l("Dr", "Cash", "5"), l("x", "HDFC Bank", "5")}, "line 2: Dr or Cr", Cursor::side(1)},
      {"no amount", "5-4-2026", {l("Dr", "Cash", "")}, "line 1: enter an amount", Cursor::amount(0)},
      {"bills missing",
       "5-4-2026",
       {l("Dr", "Acme Traders", "5")},
       "line 1: allocate Acme Traders to bills (Enter on the amount)",
       Cursor::amount(0)},
      {"centres missing",
       "5-4-2026",
       {l("Dr", "", ""), l("Dr", "Rent", "5")},
       "line 2: allocate Rent to cost centres (Enter on the amount)",
       Cursor::amount(1)},
      // The books count the entries sent: with a blank line above, the last
      // sent entry is the screen's third line.
      {"unbalanced",
       "5-4-2026",
       {l("Dr", "HDFC Bank", "100"), l("Dr", "", ""), l("Cr", "Cash", "50")},
       "debits and credits differ by 50.00",
       Cursor::amount(2)},
  };
  for (const Case& c : cases) {
    Snapshot d{Setup::load(books, "asha", BK::Contra)->voucher_type.id, c.date, "", "", c.lines};
    ASSERT_TRUE(write_draft(draft(), d));
    VoucherEntry* s = open(BK::Contra);
    ASSERT_TRUE(s->restored()) << c.name;
    key(Qt::Key_A, Qt::ControlModifier);
    ui::test::settle();
    EXPECT_EQ(s->message_line(), c.message) << c.name;
    EXPECT_EQ(s->cursor(), c.at) << c.name;
    EXPECT_EQ(QApplication::focusWidget(), s->cell(c.at)) << c.name;
    EXPECT_EQ(saved(), "none") << c.name;
  }
}

// Numbering as each method shows it, and the refusal of a manual number.
TEST_F(VoucherFixture, NumberingForEachMethod) {
  using core::voucher::Numbering;
  using core::voucher::NumberingMethod;
  struct Case {
    std::string name;
    Numbering numbering;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"Auto plain", Numbering{NumberingMethod::Auto, "", "", 0, 1, false}, "No. 1"},
      {"Auto prefix and padding", Numbering{NumberingMethod::Auto, "PV/", "/26", 3, 7, false}, "No. PV/007/26"},
      {"Auto each year", Numbering{NumberingMethod::Auto, "Y", "", 0, 1, true}, "No. Y1"},
      {"Manual", Numbering{NumberingMethod::Manual, "", "", 0, 1, false}, "(manual)"},
  };
  for (const Case& c : cases) {
    const auto id = value(books->create_voucher_type({"Cash " + c.name, BK::Payment, c.numbering}, "asha"));
    auto setup = Setup::load(books, "asha", BK::Payment);
    ASSERT_TRUE(setup);
    for (const auto& t : setup->voucher_types)
      if (t.id == id) setup->voucher_type = t;
    VoucherEntry* s = show(VoucherEntry::create(std::move(*setup), day(5), std::nullopt));
    EXPECT_EQ(s->findChild<QLabel*>("voucher_number")->text().toStdString(), c.shown) << c.name;
    if (c.numbering.method == NumberingMethod::Manual) {
      key(Qt::Key_Return);
      key(Qt::Key_Return);
      key(Qt::Key_Return);
      fill("HDFC Bank");
      fill("10");
      key(Qt::Key_Return);
      fill("Cash");
      key(Qt::Key_A, Qt::ControlModifier);
      EXPECT_EQ(s->message_line(), "voucher number is required for manual numbering");
    }
  }
}

TEST_F(VoucherFixture, KindKeysChangeTheTypeAndTheUntouchedSide) {
  VoucherEntry* s = open(BK::Payment);
  key(Qt::Key_Return);
  key(Qt::Key_Return);
  key(Qt::Key_F6);  // Receipt
  EXPECT_EQ(s->title(), "Receipt Voucher Creation");
  EXPECT_EQ(text_of(*s, Cursor::side(0)), "Cr");
  key(Qt::Key_F5, Qt::AltModifier);  // Sales Order without stock items
  EXPECT_EQ(s->message_line(), "Sales Order needs stock items (Home Menu \u2192 Create Stock Item)");
  key(Qt::Key_F8);  // Sales: no items, so it stays here
  EXPECT_EQ(s->title(), "Sales Voucher Creation");
  EXPECT_EQ(s->message_line(), "");
  key(Qt::Key_F4);  // Contra lists only cash and bank ledgers
  const auto c = s->choices(Cursor::ledger(0));
  ASSERT_NE(c.items, nullptr);
  EXPECT_EQ(*c.items, (std::vector<std::string>{"Cash", "HDFC Bank"}));
  // What only a posted voucher has.
  struct Ask {
    int key;
    std::string message;
  };
  for (const Ask& a : {Ask{Qt::Key_P, "save the voucher first; open it from the Day Book to print it"},
                       Ask{Qt::Key_Y, "a new voucher has no history yet"},
                       Ask{Qt::Key_X, "only a saved voucher can be cancelled (Esc discards this one)"}}) {
    key(a.key, Qt::AltModifier);
    EXPECT_EQ(s->message_line(), a.message);
  }
  EXPECT_TRUE(events.empty());
  key(Qt::Key_Escape);
  EXPECT_EQ(s->question(), VoucherEntry::Question::Discard);
  key(Qt::Key_N);  // keeps editing; the N reaches no cell
  EXPECT_EQ(s->question(), VoucherEntry::Question::None);
  EXPECT_EQ(text_of(*s, Cursor::side(0)), "Dr");
}

TEST_F(VoucherFixture, DraftsAreKeptRestoredAndDiscarded) {
  VoucherEntry* s = open(BK::Payment);
  key(Qt::Key_Return);
  key(Qt::Key_Return);
  auto kept = read_draft(draft());
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->lines.size(), 1u);
  EXPECT_EQ(kept->lines[0].side, "Dr");
  key(Qt::Key_Return);
  type("Rent");  // typed, not yet accepted
  key(Qt::Key_Escape);
  EXPECT_EQ(s->message_line(), std::string(kDiscardQuestion));
  key(Qt::Key_Escape);  // keeps editing

  // The next screen of this company restores it, under the kind of the draft.
  key(Qt::Key_Return);  // ledger Rent, saved with the draft
  s = open(BK::Receipt);
  EXPECT_TRUE(s->restored());
  EXPECT_TRUE(s->findChild<QLabel*>("voucher_restored")->isVisibleTo(s));
  EXPECT_EQ(s->title(), "Payment Voucher Creation");
  EXPECT_EQ(text_of(*s, Cursor::ledger(0)), "Rent");
  key(Qt::Key_Escape);  // a restored screen asks even untouched
  key(Qt::Key_Y);
  ui::test::settle();
  EXPECT_FALSE(std::filesystem::exists(draft()));
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(events.back().get<VoucherEvents::Close>());

  // Brought back to its start, the screen keeps no draft.
  s = open(BK::Payment);
  s->cell(Cursor::date())->selectAll();
  fill("6-4-2026");
  EXPECT_TRUE(std::filesystem::exists(draft()));
  key(Qt::Key_F2);
  s->cell(Cursor::date())->selectAll();
  fill("5-4-2026");
  EXPECT_FALSE(std::filesystem::exists(draft()));
  key(Qt::Key_Escape);  // clean: closes at once
  ui::test::settle();
  EXPECT_TRUE(events.back().get<VoucherEvents::Close>());
}

TEST_F(VoucherFixture, NoDraftForAVaultCompany) {
  VoucherEntry* s = open(BK::Payment, /*vault=*/true);
  key(Qt::Key_Return);
  key(Qt::Key_Return);
  EXPECT_EQ(s->message_line(), std::string(kVaultNoDraft));
  EXPECT_FALSE(std::filesystem::exists(draft()));
  key(Qt::Key_Return);
  fill("Cash");
  EXPECT_EQ(s->message_line(), "");  // said once; the edit cleared it
  EXPECT_FALSE(std::filesystem::exists(draft()));
}

TEST_F(VoucherFixture, AlterationKeepsWhatTheScreenDoesNotShowAndCancels) {
  core::voucher::VoucherDraft pay;
  pay.voucher_type = Setup::load(books, "asha", BK::Payment)->voucher_type.id;
  pay.date = day(3);
  pay.narration = "first";
  const auto centre = value(books->cost_centres()).at(0).id;
  pay.entries = {{ledger("Rent"), core::Decimal::from_i64(300), {}, {{centre, core::Decimal::from_i64(300)}}},
                 {ledger("Cash"), core::Decimal::from_i64(-300), {}, {}}};
  pay.party = ledger("Acme Traders");  // not shown on this screen
  const auto v = value(books->post_voucher(pay, "asha"));

  VoucherEntry* s = open_alter(v);
  EXPECT_EQ(s->title(), "Payment Voucher Alteration");
  EXPECT_EQ(s->number(), std::optional<std::string>(v.number));
  EXPECT_EQ(text_of(*s, Cursor::amount(0)), "300.00");
  key(Qt::Key_F6);
  EXPECT_EQ(s->message_line(), "voucher type can't change here");
  s->cell(Cursor::narration())->setFocus();
  ui::test::settle();
  EXPECT_EQ(s->cursor(), Cursor::narration());
  s->cell(Cursor::narration())->selectAll();
  fill("second");  // Enter on the narration accepts
  ui::test::settle();
  EXPECT_EQ(saved(), "Payment " + v.number + " saved") << s->message_line();
  EXPECT_FALSE(std::filesystem::exists(draft()));
  auto amended = value(books->voucher(v.id));
  EXPECT_EQ(amended.draft.narration, "second");
  EXPECT_EQ(amended.rev, 2u);
  ASSERT_EQ(amended.draft.entries.size(), 2u);
  EXPECT_EQ(amended.draft.entries[0].centres, v.draft.entries[0].centres);
  EXPECT_EQ(amended.draft.party, v.draft.party);

  s = open_alter(amended);
  key(Qt::Key_X, Qt::AltModifier);
  EXPECT_EQ(s->message_line(), std::string(kCancelQuestion));
  key(Qt::Key_Y);
  ui::test::settle();
  EXPECT_EQ(saved(), "Payment " + v.number + " cancelled");
  EXPECT_EQ(value(books->voucher(v.id)).draft.status, core::voucher::Status::Cancelled);
  s = open_alter(value(books->voucher(v.id)));
  EXPECT_TRUE(s->findChild<QLabel*>("voucher_cancelled")->isVisibleTo(s));
  key(Qt::Key_X, Qt::AltModifier);
  EXPECT_EQ(s->message_line(), "already cancelled");
}

// Backspace on an empty line drops it; an empty ledger ends the lines only when they balance.
TEST_F(VoucherFixture, EmptyLinesAreDroppedAndUnbalancedLinesGoOn) {
  VoucherEntry* s = open(BK::Contra);
  key(Qt::Key_Return);
  key(Qt::Key_Return);
  key(Qt::Key_Return);
  fill("HDFC Bank");
  fill("100");
  key(Qt::Key_Return);  // line 2, Cr
  fill("Cash");
  s->cell(Cursor::amount(1))->selectAll();
  fill("40");
  ASSERT_EQ(s->line_count(), 3u);  // unbalanced: a third line
  EXPECT_EQ(s->totals_texts()[2], "Difference 60.00");
  key(Qt::Key_Return);
  key(Qt::Key_Return);  // an empty ledger while unbalanced
  EXPECT_EQ(s->message_line(), "select a ledger (Alt+C creates one)");
  EXPECT_EQ(s->cursor(), Cursor::ledger(2));
  key(Qt::Key_Backspace);  // empty ledger: back to the side
  EXPECT_EQ(s->cursor(), Cursor::side(2));
  key(Qt::Key_Backspace);
  key(Qt::Key_Backspace);  // "Cr" deleted
  EXPECT_EQ(s->line_count(), 3u);
  key(Qt::Key_Backspace);  // the empty line goes; on to the amount above
  EXPECT_EQ(s->line_count(), 2u);
  EXPECT_EQ(s->cursor(), Cursor::amount(1));
  s->cell(Cursor::amount(1))->selectAll();
  fill("100");
  EXPECT_EQ(s->cursor(), Cursor::narration());
  EXPECT_EQ(s->totals_texts()[2], "Balanced");
}

// A debit to a party with a TDS nature adds the TDS credit line once.
TEST_F(VoucherFixture, TdsLineFollowsADebitToATdsParty) {
  auto contractor = core::ledger::LedgerInput::new_("Contractor", group("Sundry Creditors"));
  contractor.tds_applicable = true;
  contractor.tds_nature = core::taxes::TdsNature{"194C", core::Decimal::from_i64(1), core::Decimal::from_i64(30000),
                                                 core::Decimal::from_i64(100000)};
  value(books->create_ledger(contractor, "asha"));
  auto tds = core::ledger::LedgerInput::new_("TDS Payable", group("Duties & Taxes"));
  tds.duty = core::taxes::Duty::Tds;
  value(books->create_ledger(tds, "asha"));

  VoucherEntry* s = open(BK::Payment);
  key(Qt::Key_Return);
  key(Qt::Key_Return);
  key(Qt::Key_Return);
  fill("Contractor");
  fill("50000");
  ASSERT_EQ(s->line_count(), 2u);
  EXPECT_EQ(text_of(*s, Cursor::side(1)), "Cr");
  EXPECT_EQ(text_of(*s, Cursor::ledger(1)), "TDS Payable");
  EXPECT_EQ(text_of(*s, Cursor::amount(1)), "500.00");
  EXPECT_EQ(s->cursor(), Cursor::side(1));
  key(Qt::Key_Return);
  key(Qt::Key_Return);
  key(Qt::Key_Return);  // the TDS amount: on to a third line, the cash
  ASSERT_EQ(s->line_count(), 3u);
  key(Qt::Key_Return);
  fill("Cash");
  EXPECT_EQ(text_of(*s, Cursor::amount(2)), "49,500.00");
  key(Qt::Key_Return);  // balanced
  EXPECT_EQ(s->cursor(), Cursor::narration());
  key(Qt::Key_A, Qt::ControlModifier);
  ui::test::settle();
  EXPECT_EQ(saved(), "Payment 1 saved");
}

// The ledger field filters 10,000 ledgers key by key (how quickly is for the
// benchmark quorvantis-voucher-keys-bench).
TEST_F(VoucherFixture, LedgerChoicesFilterTenThousandLedgersPerKey) {
  auto setup = Setup::load(books, "asha", BK::Payment);
  ASSERT_TRUE(setup);
  const core::GroupId g = group("Indirect Expenses");
  for (int i = 0; i < 10000; ++i) {
    core::ledger::Ledger l;
    l.id = core::LedgerId(100000 + i);
    l.input = core::ledger::LedgerInput::new_("Expense Head " + std::to_string(i), g);
    setup->ledgers.push_back(std::move(l));
  }
  VoucherEntry* s = show(VoucherEntry::create(std::move(*setup), day(5), std::nullopt));
  key(Qt::Key_Return);
  key(Qt::Key_Return);
  key(Qt::Key_Return);
  for (char c : std::string("head 99")) {
    ui::test::type(*s, std::string(1, c));
    ui::test::settle();
  }
  EXPECT_FALSE(s->matches(Cursor::ledger(0)).empty());
}

}  // namespace
}  // namespace ui::voucher
