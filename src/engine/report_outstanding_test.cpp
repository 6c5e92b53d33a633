#include "engine/report_outstanding.hpp"

#include <gtest/gtest.h>

#include "engine/report_fixture_test.hpp"

#include <string>
#include <vector>

namespace engine::reports {
namespace {

using core::Date;
using core::LedgerId;

Date day(int y, unsigned m, unsigned d) { return *Date::from_ymd(y, m, d); }
core::Decimal dec(const char* s) { return *core::Decimal::parse(s); }

const Date kAsOf = day(2025, 6, 30);

core::company::Company acme() {
  return core::company::Company::new_("Acme Traders", *core::tax_id::StateCode::new_(29), 2025);
}

// Three ledgers that are not bill-wise, in a company without groups: their
// bills are shown by their own sign.
Input books() {
  Input in{acme()};
  for (auto [id, name] :
       {std::pair<int64_t, const char*>{4, "Ravi Stores"}, {5, "Mehta Suppliers"}, {6, "Anand & Sons"}})
    in.ledgers.push_back(core::ledger::Ledger{LedgerId{id}, core::ledger::LedgerInput::new_(name, core::GroupId{20})});
  in.from = kAsOf;
  in.to = kAsOf;
  return in;
}

BillRow bill(int64_t ledger, std::string name, Date date, std::optional<Date> due, const char* pending) {
  return BillRow{LedgerId{ledger}, std::move(name), date, due, dec(pending)};
}

// Open bills in bill-date order, as the store lists them. Ledger 9 is not in
// the name lists; ADV-1 is an advance received from a customer.
std::vector<BillRow> bills() {
  return {
      bill(4, "INV-1", day(2025, 3, 1), std::nullopt, "1000.00"),
      bill(6, "A-7", day(2025, 4, 1), day(2025, 5, 31), "250.50"),
      bill(5, "P-1", day(2025, 4, 2), std::nullopt, "-5000.00"),
      bill(4, "ADV-1", day(2025, 4, 5), std::nullopt, "-300"),
      bill(9, "X-1", day(2025, 4, 10), day(2025, 4, 30), "400.00"),
      bill(4, "INV-2", day(2025, 5, 1), day(2025, 7, 1), "2000.00"),
  };
}

std::vector<std::string> lines(const std::string& csv) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < csv.size()) {
    std::size_t end = csv.find('\n', start);
    out.push_back(csv.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

TEST(Outstanding, ReceivablesByPartyWithAgeing) {
  std::vector<BillRow> list = bills();
  ReportModel m = outstanding(books(), true, list);
  EXPECT_EQ(m.title, "Outstanding Receivables");
  EXPECT_EQ(m.subtitle, "Acme Traders · as at 30-Jun-2025");
  // Parties in name order (bytes: "#" first); a party's bills stay together in
  // list order; a bill without a due date is aged from its bill date.
  EXPECT_EQ(lines(m.to_csv()), (std::vector<std::string>{
                                   "Party / Bill,Bill date,Due on,Overdue days,Pending",
                                   "#9,,,,400.00",
                                   "  X-1,10-Apr-2025,30-Apr-2025,61,400.00",
                                   "Anand & Sons,,,,250.50",
                                   "  A-7,1-Apr-2025,31-May-2025,30,250.50",
                                   "Ravi Stores,,,,3000.00",
                                   "  INV-1,1-Mar-2025,1-Mar-2025,121,1000.00",
                                   "  INV-2,1-May-2025,1-Jul-2025,0,2000.00",
                                   "Grand Total,,,,3650.50",
                                   "Ageing (days overdue),,,,",
                                   "  0–30,,,,2250.50",
                                   "  31–60,,,,0.00",
                                   "  61–90,,,,400.00",
                                   "  Over 90,,,,1000.00",
                               }));

  ASSERT_EQ(m.rows.size(), 13u);
  EXPECT_EQ(m.rows[0], (Row{0,
                            "#9",
                            {Cell::empty(), Cell::empty(), Cell::empty(), Cell::amount(dec("400.00"))},
                            Drill::ledger(LedgerId{9}),
                            RowKind::Group}));
  EXPECT_EQ(m.rows[5], (Row{1,
                            "INV-1",
                            {Cell::of_text("1-Mar-2025"), Cell::of_text("1-Mar-2025"), Cell::of_text("121"),
                             Cell::amount(dec("1000.00"))},
                            Drill::ledger(LedgerId{4}),
                            RowKind::Normal}));
  EXPECT_EQ(m.rows[7].kind, RowKind::Total);
  EXPECT_EQ(m.rows[7].drill, std::nullopt);
  EXPECT_EQ(m.rows[8],
            (Row{0, "Ageing (days overdue)", std::vector<Cell>(4, Cell::empty()), std::nullopt, RowKind::Heading}));
  EXPECT_EQ(m.rows[9].label, "0\u201330");
  EXPECT_EQ(m.rows[9].kind, RowKind::Normal);
  EXPECT_EQ(m.rows[9].depth, 1);
  EXPECT_EQ(m.rows[12].drill, std::nullopt);
}

TEST(Outstanding, PayablesShowCreditBillsAsPositiveAmounts) {
  std::vector<BillRow> list = bills();
  ReportModel m = outstanding(books(), false, list);
  EXPECT_EQ(m.title, "Outstanding Payables");
  // The customer's advance (a credit bill on a debtor) is a payable.
  EXPECT_EQ(lines(m.to_csv()), (std::vector<std::string>{
                                   "Party / Bill,Bill date,Due on,Overdue days,Pending",
                                   "Mehta Suppliers,,,,5000.00",
                                   "  P-1,2-Apr-2025,2-Apr-2025,89,5000.00",
                                   "Ravi Stores,,,,300.00",
                                   "  ADV-1,5-Apr-2025,5-Apr-2025,86,300.00",
                                   "Grand Total,,,,5300.00",
                                   "Ageing (days overdue),,,,",
                                   "  0–30,,,,0.00",
                                   "  31–60,,,,0.00",
                                   "  61–90,,,,5300.00",
                                   "  Over 90,,,,0.00",
                               }));
  // Amounts put into cells carry two places even when the bill had none.
  EXPECT_EQ(m.rows[3].cells[3].text(), "300.00");
}

TEST(Outstanding, AgeingBandBoundaries) {
  struct Case {
    int64_t days_overdue;  // from the due date to the as-at date
    const char* shown;
    std::size_t band;  // 0: 0–30, 1: 31–60, 2: 61–90, 3: Over 90
  } cases[] = {{-1, "0", 0},  {0, "0", 0},   {30, "30", 0}, {31, "31", 1},  {60, "60", 1},
               {61, "61", 2}, {90, "90", 2}, {91, "91", 3}, {400, "400", 3}};
  for (const Case& c : cases) {
    Date due = kAsOf.add_days(-c.days_overdue);
    std::vector<BillRow> list = {bill(4, "B", day(2024, 1, 1), due, "10.00")};
    ReportModel m = outstanding(books(), true, list);
    ASSERT_EQ(m.rows.size(), 8u) << c.days_overdue;
    EXPECT_EQ(m.rows[1].cells[2], Cell::of_text(c.shown)) << c.days_overdue;
    for (std::size_t b = 0; b < 4; ++b)
      EXPECT_EQ(m.rows[4 + b].cells[3], Cell::amount(dec(b == c.band ? "10.00" : "0.00")))
          << c.days_overdue << " band " << b;
  }
}

TEST(Outstanding, NoBillsLeavesTheTotalAndTheBands) {
  for (bool receivable : {true, false}) {
    Input none{acme()};
    none.from = none.to = kAsOf;
    ReportModel m = outstanding(none, receivable, {});
    EXPECT_EQ(lines(m.to_csv()), (std::vector<std::string>{
                                     "Party / Bill,Bill date,Due on,Overdue days,Pending",
                                     "Grand Total,,,,0.00",
                                     "Ageing (days overdue),,,,",
                                     "  0–30,,,,0.00",
                                     "  31–60,,,,0.00",
                                     "  61–90,,,,0.00",
                                     "  Over 90,,,,0.00",
                                 }));
  }
}

// A bill-wise debtor with an opening balance of 25,000.00 (5,000.00 of it
// received against "Opening Balance"), two bills and 3,000.00 received on
// account; a bill-wise debtor who paid 500.00 in advance; a debtor that is
// not bill-wise; a bill-wise creditor with only an opening balance.
Input tied_books() {
  namespace fx = fixture;
  const LedgerId anand{9}, walkin{10};
  Input in = fx::year1_input({
      fx::ledger(anand, "Anand & Sons", fx::kSundryDebtors, "0", true),
      fx::ledger(fx::kMehta, "Mehta Suppliers", fx::kSundryCreditors, "-2000.00", true),
      fx::ledger(fx::kRavi, "Ravi Stores", fx::kSundryDebtors, "25000.00", true),
      fx::ledger(walkin, "Walk-in", fx::kSundryDebtors, "0", false),
  });
  in.movements[fx::kRavi] = fx::period(1400000, 800000);
  in.movements[anand] = fx::period(0, 50000);
  in.movements[walkin] = fx::period(70000, 0);
  in.from = kAsOf;
  in.to = kAsOf;
  return in;
}

std::vector<BillRow> tied_bills() {
  return {
      bill(4, "INV-1", day(2025, 5, 15), std::nullopt, "10000.00"),
      bill(4, "opening balance", day(2025, 6, 1), std::nullopt, "-5000.00"),
      bill(4, "INV-2", day(2025, 6, 20), std::nullopt, "4000.00"),
  };
}

TEST(Outstanding, BillWisePartiesTieToTheirLedgers) {
  const Input in = tied_books();
  const std::vector<BillRow> list = tied_bills();
  // Ravi Stores: 25,000.00 + 14,000.00 - 8,000.00 = 31,000.00 Dr, row for
  // row: the opening less what was received against it, the two bills, and
  // the receipt on account as a credit. The advance stays with its debtor as
  // a credit; the debtors that are not bill-wise (Walk-in, 700.00) are the
  // difference from Sundry Debtors.
  EXPECT_EQ(lines(outstanding(in, true, list).to_csv()), (std::vector<std::string>{
                                                             "Party / Bill,Bill date,Due on,Overdue days,Pending",
                                                             "Anand & Sons,,,,-500.00",
                                                             "  On Account,30-Jun-2025,30-Jun-2025,0,-500.00",
                                                             "Ravi Stores,,,,31000.00",
                                                             "  Opening Balance,1-Apr-2025,1-Apr-2025,90,20000.00",
                                                             "  INV-1,15-May-2025,15-May-2025,46,10000.00",
                                                             "  INV-2,20-Jun-2025,20-Jun-2025,10,4000.00",
                                                             "  On Account,30-Jun-2025,30-Jun-2025,0,-3000.00",
                                                             "Grand Total,,,,30500.00",
                                                             "Closing balance of Sundry Debtors,,,,31200.00",
                                                             "Difference,,,,700.00",
                                                             "Ageing (days overdue),,,,",
                                                             "  0–30,,,,500.00",
                                                             "  31–60,,,,10000.00",
                                                             "  61–90,,,,20000.00",
                                                             "  Over 90,,,,0.00",
                                                         }));
  // The creditor's opening balance is its only open amount; all creditors are
  // bill-wise, so the total is their closing balance and no difference shows.
  EXPECT_EQ(lines(outstanding(in, false, list).to_csv()), (std::vector<std::string>{
                                                              "Party / Bill,Bill date,Due on,Overdue days,Pending",
                                                              "Mehta Suppliers,,,,2000.00",
                                                              "  Opening Balance,1-Apr-2025,1-Apr-2025,90,2000.00",
                                                              "Grand Total,,,,2000.00",
                                                              "Ageing (days overdue),,,,",
                                                              "  0–30,,,,0.00",
                                                              "  31–60,,,,0.00",
                                                              "  61–90,,,,2000.00",
                                                              "  Over 90,,,,0.00",
                                                          }));
}

// Ledger ids far apart (looked up through a map rather than a table by id)
// give the same statements as the close ids of a company, a bill of an id
// that no ledger has included.
TEST(Outstanding, SparseLedgerIdsGiveTheSameStatements) {
  const auto far = [](LedgerId id) { return LedgerId{id.value() * 1'000'003}; };
  Input dense = tied_books();
  std::vector<BillRow> dense_bills = tied_bills();
  dense_bills.push_back(bill(77, "X-9", day(2025, 6, 2), std::nullopt, "125.00"));
  Input sparse = dense;
  sparse.movements.clear();
  for (auto& l : sparse.ledgers) l.id = far(l.id);
  for (const auto& [id, m] : dense.movements) sparse.movements[far(id)] = m;
  std::vector<BillRow> sparse_bills = dense_bills;
  for (auto& b : sparse_bills) b.ledger = far(b.ledger);
  for (bool receivable : {true, false}) {
    const std::string want = outstanding(dense, receivable, dense_bills).to_csv();
    std::string got = outstanding(sparse, receivable, sparse_bills).to_csv();
    // The unknown ledger is named by its id.
    const std::string far_name = "#" + std::to_string(77 * 1'000'003);
    if (auto at = got.find(far_name); at != std::string::npos) got.replace(at, far_name.size(), "#77");
    EXPECT_EQ(got, want) << (receivable ? "receivable" : "payable");
  }
}

TEST(Outstanding, SettledOpeningAndNoOnAccountLeaveNoRows) {
  // Ravi Stores' opening received in full against "Opening Balance" and
  // nothing on account: only the two bills remain.
  Input in = tied_books();
  in.ledgers.erase(in.ledgers.begin());  // Anand
  in.movements[fixture::kRavi] = fixture::period(1400000, 2500000);
  std::vector<BillRow> list = tied_bills();
  list[1].pending = dec("-25000.00");
  ReportModel m = outstanding(in, true, list);
  ASSERT_GE(m.rows.size(), 4u);
  EXPECT_EQ(m.rows[0].label, "Ravi Stores");
  EXPECT_EQ(m.rows[0].cells[3], Cell::amount(dec("14000.00")));
  EXPECT_EQ(m.rows[1].label, "INV-1");
  EXPECT_EQ(m.rows[2].label, "INV-2");
  EXPECT_EQ(m.rows[3].label, "Grand Total");
}

TEST(Outstanding, ABillWisePartyOutsideTheTradeGroupsGoesByItsBalance) {
  // A bill-wise loan ledger under Current Liabilities with a credit balance is
  // a payable, its debit bill among its rows.
  namespace fx = fixture;
  Input in = fx::year1_input({fx::ledger(LedgerId{12}, "Loan from Gupta", core::GroupId{3}, "-9000.00", true)});
  in.movements[LedgerId{12}] = fixture::period(100000, 0);
  in.from = in.to = kAsOf;
  const std::vector<BillRow> list = {bill(12, "L-1", day(2025, 6, 1), std::nullopt, "1000.00")};
  EXPECT_EQ(outstanding(in, true, list).rows[0].label, "Grand Total");
  ReportModel pay = outstanding(in, false, list);
  ASSERT_GE(pay.rows.size(), 4u);
  EXPECT_EQ(pay.rows[0].cells[3], Cell::amount(dec("8000.00")));
  EXPECT_EQ(pay.rows[1].label, "Opening Balance");
  EXPECT_EQ(pay.rows[1].cells[3], Cell::amount(dec("9000.00")));
  EXPECT_EQ(pay.rows[2].cells[3], Cell::amount(dec("-1000.00")));
  EXPECT_EQ(pay.rows[3].label, "Grand Total");
}

TEST(OutstandingDeathTest, APendingAmountThatIsNotWholePaiseStops) {
  std::vector<BillRow> list = {bill(4, "B", day(2025, 4, 1), std::nullopt, "10.005")};
  EXPECT_DEATH(outstanding(books(), true, list), "stored amounts are exact paise");
}

}  // namespace
}  // namespace engine::reports
