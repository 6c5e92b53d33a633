#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/money.hpp"
#include "engine/report_model.hpp"
#include "engine/stock.hpp"
#include "storage/reads/report_load.hpp"
#include "storage/reads/stock_moves.hpp"
#include "storage/report_fixture_test.hpp"

namespace storage::testing {
namespace {

using engine::reports::Movement;
using engine::reports::ReportModel;
using engine::stock::MoveKind;

// One row of a model as its CSV line without the label's indentation: the
// label, then the cells. The nth row carrying that label (from 0).
std::string row(const ReportModel& m, std::string_view label, int nth = 0) {
  for (const auto& r : m.rows) {
    if (r.label != label || nth-- > 0) continue;
    ReportModel one{m.title, m.subtitle, {}, {r}};
    one.rows[0].depth = 0;
    std::string csv = one.to_csv();
    csv.erase(0, csv.find('\n') + 1);
    if (!csv.empty() && csv.back() == '\n') csv.pop_back();
    return csv;
  }
  ADD_FAILURE() << "no row " << label << " in " << m.title << ":\n" << m.to_csv();
  return {};
}

// The rows of a model as CSV, without the caption line.
std::string body(const ReportModel& m) {
  std::string csv = m.to_csv();
  return csv.substr(csv.find('\n') + 1);
}

class StoreReports : public ReportFixture {
 protected:
  // Runs SQL on a second connection, as a damaged or hand-edited file would
  // have it.
  void raw(std::string_view sql) {
    auto db = raw_open(dir.path() / "companies" / "acme.ledger");
    auto r = db.exec(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().message;
  }

  BooksResult<Movements> movements_of(Period p) {
    const auto company = acme();
    return tx([&](Conn& c) { return movements(c, company.fy_containing(p.from), p.from, p.to); });
  }

  BooksResult<std::vector<engine::reports::BillRow>> bills(core::Date as_of) {
    return tx([&](Conn& c) { return bills_as_of(c, as_of); });
  }

  BooksResult<engine::stock::MovesByItem> moves(std::optional<core::StockItemId> item) {
    return tx([&](Conn& c) { return stock_moves(c, day(2025, 4, 1), item); });
  }

  int64_t on_hand(core::StockItemId item, core::GodownId godown, core::Date as_of) {
    auto q = store->stock_on_hand(item, godown, as_of);
    EXPECT_TRUE(q) << q.error();
    return q ? *q : -1;
  }
};

// ---- movement sums ---------------------------------------------------------------

TEST_F(StoreReports, MovementSumsSplitAtTheFinancialYearOfThePeriod) {
  // The second year from its start: everything of the first year is "before".
  auto y2 = movements_of(year2());
  ASSERT_TRUE(y2) << y2.error();
  EXPECT_EQ(y2->at(ids.bank), (Movement{-120000, 0, 0, 110000}));
  EXPECT_EQ(y2->at(ids.sales), (Movement{-300000, 0, 0, 120000}));
  EXPECT_EQ(y2->at(ids.rent), (Movement{120000, 0, 80000, 0}));
  EXPECT_EQ(y2->at(ids.ravi), (Movement{100000, 0, 120000, 0}));
  EXPECT_EQ(y2->at(ids.mehta), (Movement{0, 0, 0, 60000}));
  EXPECT_EQ(y2->at(ids.cash), (Movement{0, 0, 30000, 0}));
  EXPECT_FALSE(y2->contains(ids.capital));  // no voucher ever
  EXPECT_EQ(y2->size(), 7u);

  // From May of the second year: April's movement is "this year so far".
  auto mid = movements_of(Period{day(2026, 5, 1), day(2027, 3, 31)});
  ASSERT_TRUE(mid) << mid.error();
  EXPECT_EQ(mid->at(ids.bank), (Movement{-120000, -80000, 0, 30000}));
  EXPECT_EQ(mid->at(ids.sales), (Movement{-300000, -120000, 0, 0}));
  EXPECT_EQ(mid->at(ids.rent), (Movement{120000, 80000, 0, 0}));
  EXPECT_EQ(mid->at(ids.purchases), (Movement{200000, 0, 60000, 0}));

  // The first year: nothing before it, and nothing after the period's end.
  auto y1 = movements_of(year1());
  ASSERT_TRUE(y1) << y1.error();
  EXPECT_EQ(y1->at(ids.bank), (Movement{0, 0, 200000, 320000}));
  EXPECT_EQ(y1->at(ids.mehta), (Movement{0, 0, 200000, 200000}));
  EXPECT_FALSE(y1->contains(ids.cash));  // its only row is in May 2026
  EXPECT_EQ(y1->size(), 6u);
}

TEST_F(StoreReports, LedgerFiguresComeFromTheDailyBalances) {
  // A daily row changed by hand shows in the statements: they read the
  // daily balances, not the journal.
  raw("UPDATE ledger_daily SET debit = debit + 5000 WHERE ledger_id = " + std::to_string(ids.bank.value()) +
      " AND date = '2025-07-25'");
  auto tb = report(Req::TrialBalance{year1(), true});
  EXPECT_EQ(row(tb, "State Bank"), "State Bank,50000.00,2050.00,3200.00,48850.00");

  // No statement over balances reads a voucher body: one that no longer
  // decodes fails the day book but not the trial balance.
  raw("DROP TRIGGER revisions_no_update; UPDATE voucher_revisions SET body = '{' WHERE voucher_id = 3;");
  auto again = report(Req::TrialBalance{year1(), true});
  EXPECT_EQ(row(again, "Rent"), "Rent,0.00,1200.00,0.00,1200.00");
  auto db = store->report(Req::DayBook{year1()});
  ASSERT_FALSE(db);
  EXPECT_NE(db.error().text().find("corrupt row"), std::string::npos) << db.error();
}

// ---- the accounting statements ---------------------------------------------------

TEST_F(StoreReports, TrialBalanceOfEachYear) {
  auto y1 = report(Req::TrialBalance{year1(), false});
  EXPECT_EQ(y1.title, "Trial Balance");
  EXPECT_EQ(y1.subtitle, "Acme Traders \u00b7 1-Apr-2025 to 31-Mar-2026");
  EXPECT_EQ(body(y1),
            "Capital Account,-50500.00,0.00,0.00,-50500.00\n"
            "Current Liabilities,0.00,2000.00,2000.00,0.00\n"
            "Current Assets,50000.00,5000.00,5200.00,49800.00\n"
            "Sales Accounts,0.00,0.00,3000.00,-3000.00\n"
            "Purchase Accounts,0.00,2000.00,0.00,2000.00\n"
            "Indirect Expenses,0.00,1200.00,0.00,1200.00\n"
            "Opening Stock,600.00,0.00,0.00,600.00\n"
            "Difference in opening balances,-100.00,0.00,0.00,-100.00\n"
            "Grand Total,0.00,10200.00,10200.00,0.00\n");

  // The second year: the bank opens with all of the first year, the income
  // and expense ledgers with none of it (it went to Profit & Loss A/c).
  auto y2 = report(Req::TrialBalance{year2(), true});
  EXPECT_EQ(row(y2, "State Bank"), "State Bank,48800.00,0.00,1100.00,47700.00");
  EXPECT_EQ(row(y2, "Ravi Stores"), "Ravi Stores,1000.00,1200.00,0.00,2200.00");
  EXPECT_EQ(row(y2, "Sales"), "Sales,0.00,0.00,1200.00,-1200.00");
  EXPECT_EQ(row(y2, "Rent"), "Rent,0.00,800.00,0.00,800.00");
  EXPECT_EQ(row(y2, "Opening Stock"), "Opening Stock,1750.00,0.00,0.00,1750.00");
  EXPECT_EQ(row(y2, "Profit & Loss A/c"), "Profit & Loss A/c,-950.00,0.00,0.00,-950.00");
  EXPECT_EQ(row(y2, "Grand Total"), "Grand Total,0.00,2900.00,2900.00,0.00");
}

TEST_F(StoreReports, PeriodStartingMidYearOpensIncomeAndExpenseAtTheYearSoFar) {
  auto tb = report(Req::TrialBalance{Period{day(2026, 5, 1), day(2027, 3, 31)}, true});
  EXPECT_EQ(row(tb, "Rent"), "Rent,800.00,0.00,0.00,800.00");  // April 2026 only
  EXPECT_EQ(row(tb, "Sales"), "Sales,-1200.00,0.00,0.00,-1200.00");
  EXPECT_EQ(row(tb, "State Bank"), "State Bank,48000.00,0.00,300.00,47700.00");
  EXPECT_EQ(row(tb, "Opening Stock"), "Opening Stock,1250.00,0.00,0.00,1250.00");
  EXPECT_EQ(row(tb, "Grand Total"), "Grand Total,0.00,900.00,900.00,0.00");
}

TEST_F(StoreReports, GroupSummaryAndLedgerAccount) {
  auto gs = report(Req::GroupSummary{group("Current Assets"), year2()});
  EXPECT_EQ(gs.title, "Group Summary: Current Assets");
  EXPECT_EQ(body(gs),
            "Bank Accounts,48800.00,0.00,1100.00,47700.00\n"
            "Cash-in-Hand,0.00,300.00,0.00,300.00\n"
            "Sundry Debtors,1000.00,1200.00,0.00,2200.00\n"
            "Grand Total,49800.00,1500.00,1100.00,50200.00\n");

  // The order and the delivery note name Ravi as their party but have no
  // line on the ledger; the optional and the cancelled receipt count nothing.
  auto la = report(Req::LedgerAccount{ids.ravi, year1()});
  EXPECT_EQ(la.title, "Ledger: Ravi Stores");
  EXPECT_EQ(body(la),
            ",Opening Balance,,,,,0.00\n"
            "15-May-2025,Sales,Sales,1,3000.00,,3000.00\n"
            "25-Jul-2025,State Bank,Receipt,1,,2000.00,1000.00\n"
            ",Closing Balance,,,3000.00,2000.00,1000.00\n");
}

TEST_F(StoreReports, DayBookListsEveryVoucherOfThePeriod) {
  auto db = report(Req::DayBook{year1()});
  EXPECT_EQ(body(db),
            "10-Apr-2025,Purchases,Purchase,1,2000,\n"
            "15-May-2025,Ravi Stores,Sales,1,3000,\n"
            "20-Jun-2025,Rent,Payment,1,1200,\n"
            "25-Jul-2025,State Bank,Receipt,1,2000,\n"
            "1-Aug-2025,Mehta Supplies,Payment,2,2000,\n"
            // Without entry lines: the party and the item lines' sum, on the sales side as a debit.
            "1-Sep-2025,,Stock Journal,1,,500\n"
            "1-Oct-2025,Ravi Stores,Sales Order,1,600,\n"
            "1-Nov-2025,Ravi Stores,Delivery Note,1,400,\n"
            "1-Dec-2025,State Bank (Optional),Receipt,2,500,\n"
            "10-Jan-2026,(Cancelled) State Bank,Receipt,3,,\n");

  // One day: that day's vouchers only.
  auto one = report(Req::DayBook{Period{day(2026, 4, 10), day(2026, 4, 10)}});
  EXPECT_EQ(body(one), "10-Apr-2026,Rent,Payment,1,800,\n");
}

TEST_F(StoreReports, ProfitAndLossAndBalanceSheetCarryTheStockValues) {
  auto pl1 = report(Req::ProfitLoss{year1(), false});
  EXPECT_EQ(row(pl1, "Closing Stock"), "Closing Stock,1750.00");
  EXPECT_EQ(row(pl1, "Opening Stock"), "Opening Stock,600.00");
  EXPECT_EQ(row(pl1, "Gross Profit"), "Gross Profit,2150.00");
  EXPECT_EQ(row(pl1, "Net Profit"), "Net Profit,950.00");

  auto detailed = report(Req::ProfitLoss{year1(), true});
  EXPECT_EQ(body(detailed),
            "Trading Account,\n"
            "  Closing Stock,1750.00\n"
            "  Sales Accounts,3000.00\n"
            "    Sales,3000.00\n"
            "Less: Direct expenses,\n"
            "  Opening Stock,600.00\n"
            "  Purchase Accounts,2000.00\n"
            "    Purchases,2000.00\n"
            "Gross Profit,2150.00\n"
            "Less: Indirect expenses,\n"
            "  Indirect Expenses,1200.00\n"
            "    Rent,1200.00\n"
            "Net Profit,950.00\n");

  auto pl2 = report(Req::ProfitLoss{year2(), false});
  EXPECT_EQ(row(pl2, "Closing Stock"), "Closing Stock,1850.00");
  EXPECT_EQ(row(pl2, "Opening Stock"), "Opening Stock,1750.00");
  EXPECT_EQ(row(pl2, "Gross Profit"), "Gross Profit,700.00");
  EXPECT_EQ(row(pl2, "Net Loss"), "Net Loss,100.00");

  auto bs1 = report(Req::BalanceSheet{year1(), false});
  EXPECT_EQ(bs1.subtitle, "Acme Traders \u00b7 as at 31-Mar-2026");
  EXPECT_EQ(body(bs1),
            "Liabilities,\n"
            "  Capital Account,50500.00\n"
            "  Profit & Loss A/c,950.00\n"
            "  Difference in opening balances,100.00\n"
            "Total,51550.00\n"
            "Assets,\n"
            "  Current Assets,49800.00\n"
            "  Closing Stock,1750.00\n"
            "Total,51550.00\n");
  auto bs2 = report(Req::BalanceSheet{year2(), true});
  EXPECT_EQ(row(bs2, "Mehta Supplies"), "Mehta Supplies,600.00");
  EXPECT_EQ(row(bs2, "Profit & Loss A/c"), "Profit & Loss A/c,850.00");
  EXPECT_EQ(row(bs2, "Closing Stock"), "Closing Stock,1850.00");
  EXPECT_EQ(row(bs2, "Total", 0), "Total,52050.00");
  EXPECT_EQ(row(bs2, "Total", 1), "Total,52050.00");
}

TEST_F(StoreReports, CashFlowFundsFlowAndRatios) {
  auto cf = report(Req::CashFlow{year1()});
  EXPECT_EQ(body(cf),
            "Inflow,\n"
            "  Current Assets,2000.00\n"
            "Total inflow,2000.00\n"
            "Outflow,\n"
            "  Current Liabilities,2000.00\n"
            "  Indirect Expenses,1200.00\n"
            "Total outflow,3200.00\n"
            "Net outflow,1200.00\n");

  auto ff = report(Req::FundsFlow{year2()});
  EXPECT_EQ(body(ff),
            "Sources of funds,\n"
            "  Increase in Current Liabilities,600.00\n"
            "Total,600.00\n"
            "Application of funds,\n"
            "  Increase in Current Assets,400.00\n"
            "  Increase in Closing Stock,100.00\n"
            "  Net Loss,100.00\n"
            "Total,600.00\n");

  auto ra = report(Req::Ratios{year1()});
  EXPECT_EQ(row(ra, "Cash and bank balances"), "Cash and bank balances,\"48,800.00\"");
  EXPECT_EQ(row(ra, "Sundry debtors"), "Sundry debtors,\"1,000.00\"");
  EXPECT_EQ(row(ra, "Sales"), "Sales,\"3,000.00\"");
  EXPECT_EQ(row(ra, "Closing stock"), "Closing stock,\"1,750.00\"");
  EXPECT_EQ(row(ra, "Net profit"), "Net profit,950.00");
  EXPECT_EQ(row(ra, "Gross profit %"), "Gross profit %,71.67 %");
}

TEST_F(StoreReports, StockThatCannotBeValuedFailsOnlyTheReportsThatReadStock) {
  // Only the five statements that show stock read it: a stock item that
  // cannot be valued fails those and leaves the others alone.
  auto in = core::inventory::StockItemInput::new_("Widget", ids.nos);
  in.opening.push_back({ids.main, std::nullopt, dec("1.0005"), dec("50")});
  raw("UPDATE stock_items SET data = '" + json(in) + "' WHERE id = " + std::to_string(ids.widget.value()));
  const std::string want = "storage: corrupt row: stock_items id " + std::to_string(ids.widget.value()) +
                           ": opening: 1.0005 has more than 3 decimal places";
  for (const Req& r : {Req{Req::TrialBalance{year1(), false}}, Req{Req::ProfitLoss{year1(), false}},
                       Req{Req::BalanceSheet{year1(), false}}, Req{Req::FundsFlow{year1()}}, Req{Req::Ratios{year1()}},
                       Req{Req::StockSummary{year1()}}}) {
    auto m = store->report(r);
    ASSERT_FALSE(m) << r.v.index();
    EXPECT_EQ(m.error().text(), want) << r.v.index();
  }
  for (const Req& r :
       {Req{Req::GroupSummary{group("Current Assets"), year1()}}, Req{Req::LedgerAccount{ids.bank, year1()}},
        Req{Req::DayBook{year1()}}, Req{Req::CashFlow{year1()}}, Req{Req::Outstanding{true, day(2026, 3, 31)}}})
    EXPECT_TRUE(store->report(r)) << r.v.index();
}

// ---- refusals --------------------------------------------------------------------

TEST_F(StoreReports, PeriodThatStartsAfterItEndsIsRefused) {
  const Period back{day(2026, 3, 31), day(2026, 3, 30)};
  const std::vector<Req> kinds = {Req::TrialBalance{back, false},
                                  Req::GroupSummary{group("Current Assets"), back},
                                  Req::LedgerAccount{ids.bank, back},
                                  Req::DayBook{back},
                                  Req::ProfitLoss{back, false},
                                  Req::BalanceSheet{back, true},
                                  Req::StockSummary{back},
                                  Req::StockItem{ids.widget, back},
                                  Req::Gstr1{back},
                                  Req::Gstr3b{back},
                                  Req::CashFlow{back},
                                  Req::FundsFlow{back},
                                  Req::Ratios{back}};
  for (const Req& r : kinds) {
    auto m = store->report(r);
    ASSERT_FALSE(m) << r.v.index();
    EXPECT_TRUE(m.error().is<BooksError::Conflict>()) << m.error();
    EXPECT_EQ(m.error().text(), "period starts after it ends") << r.v.index();
  }
  // The audit trail of a reversed period is simply empty.
  auto trail = report(Req::AuditTrail{Period{day(2100, 1, 2), day(2100, 1, 1)}});
  EXPECT_EQ(trail.title, "Audit Trail");
}

TEST_F(StoreReports, UnknownRecordsAreNotFound) {
  struct Case {
    Req request;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Req::GroupSummary{core::GroupId{999}, year1()}, "group 999 not found"},
      {Req::LedgerAccount{core::LedgerId{999}, year1()}, "ledger 999 not found"},
      {Req::StockItem{core::StockItemId{999}, year1()}, "stock item 999 not found"},
      {Req::VoucherHistory{core::VoucherId{999}}, "voucher 999 not found"},
  };
  for (const Case& c : cases) {
    auto m = store->report(c.request);
    ASSERT_FALSE(m) << c.text;
    EXPECT_TRUE(m.error().is<BooksError::NotFound>()) << m.error();
    EXPECT_EQ(m.error().text(), c.text);
  }
  auto q = store->stock_on_hand(core::StockItemId{999}, ids.main, day(2026, 1, 1));
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().text(), "stock item 999 not found");
}

TEST_F(StoreReports, StoredAmountsThatAreNotPaiseAreStorageErrors) {
  // A ledger opening edited by hand to a fraction of a paisa.
  auto rent = core::ledger::LedgerInput::new_("Rent", group("Indirect Expenses"));
  rent.opening = dec("0.005");
  raw("UPDATE ledgers SET data = '" + json(rent) + "' WHERE id = " + std::to_string(ids.rent.value()));
  auto tb = store->report(Req::TrialBalance{year1(), false});
  ASSERT_FALSE(tb);
  EXPECT_TRUE(tb.error().is<BooksError::Storage>()) << tb.error();
  EXPECT_NE(tb.error().text().find("corrupt row"), std::string::npos) << tb.error();
}

TEST_F(StoreReports, VoucherBodyWithSubPaiseAmountIsAStorageError) {
  // The stored body of the rent payment, one line changed to a fraction of a
  // paisa; the reports that read bodies refuse it instead of stopping. (The
  // ledger account reads the journal's columns, not the bodies.)
  raw("DROP TRIGGER revisions_no_update;"
      "UPDATE voucher_revisions SET body = replace(body, '\"1200\"', '\"1200.001\"') WHERE voucher_id = 3;");
  for (const Req& r : {Req{Req::DayBook{year1()}}, Req{Req::CashFlow{year1()}}}) {
    auto m = store->report(r);
    ASSERT_FALSE(m) << r.v.index();
    EXPECT_TRUE(m.error().is<BooksError::Storage>()) << m.error();
    EXPECT_NE(m.error().text().find("corrupt row"), std::string::npos) << m.error();
  }
}

// ---- open bills ------------------------------------------------------------------

TEST_F(StoreReports, OutstandingBillsOfAllParties) {
  auto r = report(Req::Outstanding{true, day(2026, 4, 30)});
  EXPECT_EQ(r.title, "Outstanding Receivables");
  EXPECT_EQ(body(r),
            "Ravi Stores,,,,2200.00\n"
            "  S-1,15-May-2025,14-Jun-2025,320,1000.00\n"
            "  S-2,5-Apr-2026,20-Apr-2026,10,1200.00\n"
            "Grand Total,,,,2200.00\n"
            "Ageing (days overdue),,,,\n"
            "  0\u201330,,,,1200.00\n"
            "  31\u201360,,,,0.00\n"
            "  61\u201390,,,,0.00\n"
            "  Over 90,,,,1000.00\n");
  auto p = report(Req::Outstanding{false, day(2026, 5, 31)});
  EXPECT_EQ(p.title, "Outstanding Payables");
  EXPECT_EQ(row(p, "Mehta Supplies"), "Mehta Supplies,,,,600.00");  // P-1 settled, P-2 open
  EXPECT_EQ(row(p, "Grand Total"), "Grand Total,,,,600.00");
}

TEST_F(StoreReports, ABillWisePartysRowsNetToItsLedgerBalance) {
  // Gupta & Co opens at 25,000.00 Dr, is billed twice and pays 8,000.00:
  // 5,000.00 against its opening balance and 3,000.00 on account.
  const auto gupta = ledger("Gupta & Co", "Sundry Debtors", "25000", true);
  const auto journal = type("Journal");
  post(draft(journal, day(2026, 4, 10),
             {entry(gupta, "10000", {bill(BillKind::NewRef, "B-1", "10000")}), entry(ids.sales, "-10000")}));
  post(draft(journal, day(2026, 4, 20),
             {entry(gupta, "4000", {bill(BillKind::NewRef, "B-2", "4000")}), entry(ids.sales, "-4000")}));
  // The opening balance is an open bill that a receipt can settle.
  auto open = store->outstanding_bills(gupta, std::nullopt);
  ASSERT_TRUE(open) << open.error();
  ASSERT_EQ(open->size(), 3u);
  EXPECT_EQ(open->front(), (engine::OpenBill{"Opening Balance", day(2025, 4, 1), std::nullopt, dec("25000")}));
  post(draft(type("Receipt"), day(2026, 4, 25),
             {entry(ids.bank, "8000"),
              entry(gupta, "-8000",
                    {bill(BillKind::AgstRef, "Opening Balance", "-5000"), bill(BillKind::OnAccount, "", "-3000")})}));

  auto r = report(Req::Outstanding{true, day(2026, 4, 30)});
  const std::string gupta_rows = body(r).substr(0, body(r).find("Ravi Stores"));
  EXPECT_EQ(gupta_rows,
            "Gupta & Co,,,,31000.00\n"
            "  Opening Balance,1-Apr-2025,1-Apr-2025,394,20000.00\n"
            "  B-1,10-Apr-2026,10-Apr-2026,20,10000.00\n"
            "  B-2,20-Apr-2026,20-Apr-2026,10,4000.00\n"
            "  On Account,30-Apr-2026,30-Apr-2026,0,-3000.00\n");
  auto balance = store->ledger_balance(gupta, day(2026, 4, 30));
  ASSERT_TRUE(balance) << balance.error();
  EXPECT_EQ(*balance, dec("31000"));
  // Every debtor is bill-wise: the total is the closing balance of Sundry
  // Debtors (Ravi Stores 2,200.00 with it), and no difference is shown.
  EXPECT_EQ(row(r, "Grand Total"), "Grand Total,,,,33200.00");
  EXPECT_EQ(body(r).find("Difference"), std::string::npos);
  auto debtors = report(Req::GroupSummary{group("Sundry Debtors"), Period{day(2026, 4, 1), day(2026, 4, 30)}});
  EXPECT_NE(body(debtors).find("33200.00"), std::string::npos) << body(debtors);

  // A debtor that is not bill-wise is the difference.
  ledger("Walk-in", "Sundry Debtors", "700");
  auto with_walk_in = report(Req::Outstanding{true, day(2026, 4, 30)});
  EXPECT_EQ(row(with_walk_in, "Closing balance of Sundry Debtors"), "Closing balance of Sundry Debtors,,,,33900.00");
  EXPECT_EQ(row(with_walk_in, "Difference"), "Difference,,,,700.00");
}

TEST_F(StoreReports, BillsAsOfADate) {
  using engine::reports::BillRow;
  // Before a bill's only allocation: absent.
  auto early = bills(day(2025, 4, 9));
  ASSERT_TRUE(early) << early.error();
  EXPECT_TRUE(early->empty());

  // P-1 is open until its payment; S-1 from its sale.
  auto june = bills(day(2025, 6, 30));
  ASSERT_TRUE(june) << june.error();
  EXPECT_EQ(*june, (std::vector<BillRow>{
                       {ids.mehta, "P-1", day(2025, 4, 10), day(2025, 5, 10), dec("-2000")},
                       {ids.ravi, "S-1", day(2025, 5, 15), day(2025, 6, 14), dec("3000")},
                   }));

  // "S-1" and "s-1" are one bill; P-1, raised and settled, is gone; the
  // cancelled receipt settles nothing; a bill without a due date has none.
  auto may = bills(day(2026, 5, 31));
  ASSERT_TRUE(may) << may.error();
  ASSERT_EQ(may->size(), 3u);
  EXPECT_EQ((*may)[0].ledger, ids.ravi);
  EXPECT_TRUE((*may)[0].name == "S-1" || (*may)[0].name == "s-1") << (*may)[0].name;
  EXPECT_EQ((*may)[0].date, day(2025, 5, 15));
  EXPECT_EQ((*may)[0].pending, dec("1000"));
  EXPECT_EQ((*may)[1], (BillRow{ids.ravi, "S-2", day(2026, 4, 5), day(2026, 4, 20), dec("1200")}));
  EXPECT_EQ((*may)[2], (BillRow{ids.mehta, "P-2", day(2026, 5, 10), std::nullopt, dec("-600")}));
}

TEST_F(StoreReports, SettlementThatIsCancelledReopensTheBill) {
  const auto settle =
      post(draft(ids.receipt, day(2026, 2, 1),
                 {entry(ids.bank, "1000"), entry(ids.ravi, "-1000", {bill(BillKind::AgstRef, "S-1", "-1000")})}));
  // On Account money never forms a bill: it is the party's On Account row.
  post(draft(ids.receipt, day(2026, 2, 2),
             {entry(ids.bank, "70"), entry(ids.ravi, "-70", {bill(BillKind::OnAccount, "", "-70")})}));
  auto settled = report(Req::Outstanding{true, day(2026, 3, 31)});
  EXPECT_EQ(body(settled).find("S-1"), std::string::npos) << body(settled);
  EXPECT_EQ(row(settled, "On Account"), "On Account,31-Mar-2026,31-Mar-2026,0,-70.00");

  ASSERT_TRUE(store->cancel_voucher(settle, "asha"));
  auto reopened = report(Req::Outstanding{true, day(2026, 3, 31)});
  EXPECT_EQ(row(reopened, "S-1"), "S-1,15-May-2025,14-Jun-2025,290,1000.00");
  EXPECT_EQ(row(reopened, "Grand Total"), "Grand Total,,,,930.00");
  EXPECT_EQ(row(reopened, "Ravi Stores"), "Ravi Stores,,,,930.00");
}

// ---- stock -----------------------------------------------------------------------

TEST_F(StoreReports, StockMovesOfAnItemInReplayOrder) {
  auto all = moves(std::nullopt);
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ(all->at(ids.spare).size(), 1u);  // opening stock only

  struct M {
    std::optional<int64_t> voucher;
    int64_t line;
    core::Date date;
    core::GodownId godown;
    MoveKind kind;
    int64_t qty, value;
  };
  // The sales order moves nothing and is never read.
  const std::vector<M> want = {
      {std::nullopt, 0, day(2025, 4, 1), ids.main, MoveKind::In, 10000, 50000},
      {1, 1, day(2025, 4, 10), ids.main, MoveKind::In, 20000, 100000},
      {2, 1, day(2025, 5, 15), ids.main, MoveKind::Out, 15000, 0},
      {6, 1, day(2025, 9, 1), ids.main, MoveKind::Out, 5000, 0},
      {6, 2, day(2025, 9, 1), ids.back, MoveKind::In, 5000, 25000},
      {8, 1, day(2025, 11, 1), ids.main, MoveKind::Out, 2000, 0},
      {11, 1, day(2026, 4, 5), ids.main, MoveKind::Out, 6000, 0},
  };
  const auto& got = all->at(ids.widget);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].voucher ? std::optional<int64_t>(got[i].voucher->value()) : std::nullopt, want[i].voucher);
    EXPECT_EQ(got[i].line, want[i].line);
    EXPECT_EQ(got[i].date, want[i].date);
    EXPECT_EQ(got[i].godown, want[i].godown);
    EXPECT_EQ(got[i].kind, want[i].kind);
    EXPECT_EQ(got[i].qty, want[i].qty);
    EXPECT_EQ(got[i].value, want[i].value);
  }
  // A physical count is a Count move of the counted quantity.
  const auto& gadget = all->at(ids.gadget);
  ASSERT_EQ(gadget.size(), 3u);
  EXPECT_EQ(gadget[1].kind, MoveKind::Count);
  EXPECT_EQ(gadget[1].qty, 8000);

  // With a filter only that item is read; an item without opening stock or
  // lines has an empty list.
  auto fresh = store->create_stock_item(core::inventory::StockItemInput::new_("Bolt", ids.nos), "admin");
  ASSERT_TRUE(fresh) << fresh.error();
  auto one = moves(*fresh);
  ASSERT_TRUE(one) << one.error();
  ASSERT_EQ(one->size(), 1u);
  EXPECT_TRUE(one->at(*fresh).empty());
}

TEST_F(StoreReports, CancelledOptionalAndSupersededLinesMoveNothing) {
  // The delivery note cancelled: its 2 Widgets come back to Main Location.
  EXPECT_EQ(on_hand(ids.widget, ids.main, day(2026, 3, 31)), 8000);
  ASSERT_TRUE(store->cancel_voucher(ids.v[8], "asha"));
  EXPECT_EQ(on_hand(ids.widget, ids.main, day(2026, 3, 31)), 10000);

  // An optional sale moves nothing.
  auto optional = draft(ids.sales_type, day(2026, 3, 1),
                        {entry(ids.ravi, "200", {bill(BillKind::NewRef, "S-9", "200")}), entry(ids.sales, "-200")},
                        {line(ids.widget, ids.main, "1", "200")}, ids.ravi);
  optional.status = core::voucher::Status::Optional;
  post(optional);
  EXPECT_EQ(on_hand(ids.widget, ids.main, day(2026, 3, 31)), 10000);

  // An amended purchase counts with its new quantity only.
  auto v = store->voucher(ids.v[14]);
  ASSERT_TRUE(v) << v.error();
  auto changed = v->draft;
  changed.inventory[0] = line(ids.gadget, ids.main, "4", "150");
  auto amended = store->amend_voucher(ids.v[14], changed, "asha");
  ASSERT_TRUE(amended) << amended.error();
  EXPECT_EQ(on_hand(ids.gadget, ids.main, day(2026, 5, 31)), 12000);
}

TEST_F(StoreReports, StockOnHand) {
  struct Case {
    core::StockItemId item;
    core::GodownId godown;
    core::Date date;
    int64_t qty;
  };
  const std::vector<Case> cases = {
      {ids.spare, ids.back, day(2025, 3, 31), 0},    // before the books begin
      {ids.spare, ids.back, day(2025, 4, 1), 4000},  // opening stock only, from the books-from date on
      {ids.spare, ids.back, day(2030, 1, 1), 4000},
      {ids.spare, ids.main, day(2030, 1, 1), 0},  // none in that godown
      {ids.widget, ids.main, day(2025, 4, 9), 10000},
      {ids.widget, ids.main, day(2025, 4, 10), 30000},  // the day's moves included
      {ids.widget, ids.main, day(2026, 3, 31), 8000},
      {ids.widget, ids.back, day(2026, 3, 31), 5000},
      {ids.widget, ids.main, day(2026, 4, 5), 2000},
      {ids.gadget, ids.main, day(2026, 4, 19), 10000},
      {ids.gadget, ids.main, day(2026, 4, 20), 8000},  // the count sets it
      {ids.gadget, ids.main, day(2026, 5, 10), 13000},
      {ids.gadget, core::GodownId{99}, day(2026, 5, 10), 0},  // unknown godown
  };
  for (const Case& c : cases) EXPECT_EQ(on_hand(c.item, c.godown, c.date), c.qty) << c.date.iso();
}

TEST_F(StoreReports, SameDayMovesApplyInVoucherIdOrder) {
  const core::Date d = day(2026, 6, 1);
  auto purchase = [&](std::string_view qty) {
    return post(draft(ids.purchase_type, d,
                      {entry(ids.purchases, "100"),
                       entry(ids.mehta, "-100", {bill(BillKind::NewRef, "P-" + std::string(qty), "-100")})},
                      {line(ids.gadget, ids.main, qty, "100")}, ids.mehta));
  };
  auto count = [&](std::string_view qty) {
    return post(draft(ids.physical_stock, d, {}, {line(ids.gadget, ids.main, qty, "0")}));
  };
  // A count with a lower id than the same day's purchase is added to by it.
  count("20");
  purchase("1");
  EXPECT_EQ(on_hand(ids.gadget, ids.main, d), 21000);
  // A count with a higher id overrides it.
  count("3");
  EXPECT_EQ(on_hand(ids.gadget, ids.main, d), 3000);

  // The stock reports replay the same order: 7 counted in at the average
  // cost of 13 for 1,400.00 (753.85), the purchase (100.00), then 18 out at
  // the average of 21 for 2,253.85 (1,931.87).
  auto gd = report(Req::Godowns{d});
  EXPECT_EQ(row(gd, "Gadget"), "Gadget,3");
  auto ss = report(Req::StockSummary{Period{d, d}});
  EXPECT_EQ(row(ss, "Gadget"), "Gadget,13,1400.00,8,853.85,18,1931.87,3,107.33,321.98");
}

TEST_F(StoreReports, StockReportsAgreeWithStockOnHand) {
  auto ss = report(Req::StockSummary{year1()});
  EXPECT_EQ(body(ss),
            "Gadget,0,0.00,10,1000.00,0,0.00,10,100.00,1000.00\n"
            "Spare Part,4,100.00,0,0.00,0,0.00,4,25.00,100.00\n"
            "Widget,10,500.00,25,1250.00,22,1100.00,13,50.00,650.00\n"
            "Grand Total,,600.00,,2250.00,,1100.00,,,1750.00\n");
  auto ss2 = report(Req::StockSummary{year2()});
  EXPECT_EQ(row(ss2, "Gadget"), "Gadget,10,1000.00,5,600.00,2,200.00,13,107.69,1400.00");
  EXPECT_EQ(row(ss2, "Widget"), "Widget,13,650.00,0,0.00,6,300.00,7,50.00,350.00");
  EXPECT_EQ(row(ss2, "Grand Total"), "Grand Total,,1750.00,,600.00,,500.00,,,1850.00");

  const core::Date end = day(2026, 3, 31);
  auto gd = report(Req::Godowns{end});
  EXPECT_EQ(gd.subtitle, "Acme Traders \u00b7 as at 31-Mar-2026");
  EXPECT_EQ(body(gd),
            "Main Location,\n"
            "  Gadget,10\n"
            "  Widget,8\n"
            "Back Store,\n"
            "  Spare Part,4\n"
            "  Widget,5\n");
  // The same quantities, one godown at a time, and summed over the godowns
  // as the stock summary's closing quantity.
  EXPECT_EQ(on_hand(ids.gadget, ids.main, end), 10000);
  EXPECT_EQ(on_hand(ids.widget, ids.main, end), 8000);
  EXPECT_EQ(on_hand(ids.spare, ids.back, end), 4000);
  EXPECT_EQ(on_hand(ids.widget, ids.back, end), 5000);
  EXPECT_EQ(on_hand(ids.widget, ids.main, end) + on_hand(ids.widget, ids.back, end), 13000);
}

// Stock that went out before it was there and was refilled at another price,
// and a period that ends before the books begin: every statement that carries
// stock agrees with the quantity and rate of what is on hand.
TEST_F(StoreReports, StockFiguresAgreeAcrossTheStatements) {
  const auto refill = item("Refill", core::inventory::Costing::Fifo, {});
  // In 10 for 1,000.00, Out 15, In 5 for 600.00, In 10 for 1,300.00, In 10
  // for 2,000.00, Out 4, all in the second year.
  auto buy = [&](unsigned d, std::string_view qty, std::string_view rate, std::string_view amount) {
    post(draft(ids.purchase_type, day(2026, 6, d),
               {entry(ids.purchases, amount), entry(ids.cash, "-" + std::string(amount))},
               {line(refill, ids.main, qty, rate)}));
  };
  auto sell = [&](unsigned d, std::string_view qty, std::string_view amount) {
    post(draft(ids.sales_type, day(2026, 6, d), {entry(ids.cash, amount), entry(ids.sales, "-" + std::string(amount))},
               {line(refill, ids.main, qty, "200")}));
  };
  buy(1, "10", "100", "1000");
  sell(2, "15", "3000");
  buy(3, "5", "120", "600");
  buy(4, "10", "130", "1300");
  buy(5, "10", "200", "2000");
  sell(6, "4", "800");

  const Period before_books{day(2024, 4, 1), day(2025, 3, 31)};
  struct Case {
    const char* what;
    engine::reports::ReportRequest request;
    std::string label;
    std::string want;
  };
  const Case cases[] = {
      // 2,120.00 went out (1,500.00, the 100.00 the refill cost beyond the
      // shortfall's value, and 4 at 130.00); 6 at 130.00 and 10 at 200.00 are left.
      {"stock summary", Req::StockSummary{year2()}, "Refill", "Refill,0,0.00,35,4900.00,19,2120.00,16,173.75,2780.00"},
      {"balance sheet", Req::BalanceSheet{year2(), false}, "Closing Stock", "Closing Stock,4630.00"},
      {"profit and loss", Req::ProfitLoss{year2(), false}, "Closing Stock", "Closing Stock,4630.00"},
      // Before the books begin the stock is the opening stock, at both ends:
      // no gross loss in a period without a transaction.
      {"profit and loss before the books", Req::ProfitLoss{before_books, false}, "Closing Stock",
       "Closing Stock,600.00"},
      {"profit and loss before the books", Req::ProfitLoss{before_books, false}, "Opening Stock",
       "Opening Stock,600.00"},
      {"profit and loss before the books", Req::ProfitLoss{before_books, false}, "Gross Profit", "Gross Profit,0.00"},
      {"balance sheet before the books", Req::BalanceSheet{before_books, false}, "Closing Stock",
       "Closing Stock,600.00"},
      {"stock summary before the books", Req::StockSummary{before_books}, "Grand Total",
       "Grand Total,,600.00,,0.00,,0.00,,,600.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(row(report(c.request), c.label), c.want) << c.what;

  // The stock item statement closes on the same figures.
  const std::string statement = body(report(Req::StockItem{refill, year2()}));
  EXPECT_EQ(statement.substr(statement.rfind('\n', statement.size() - 2) + 1),
            ",Closing Balance,,,35,4900.00,19,2120.00,16,2780.00\n");
}

TEST_F(StoreReports, StockItemStatementNamesItsVouchers) {
  auto w = report(Req::StockItem{ids.widget, year1()});
  EXPECT_EQ(w.title, "Stock Item: Widget");
  EXPECT_EQ(body(w),
            ",Opening Balance,,,,,,,10,500.00\n"
            "10-Apr-2025,Mehta Supplies,Purchase,1,20,1000.00,0,0.00,30,1500.00\n"
            "15-May-2025,Ravi Stores,Sales,1,0,0.00,15,750.00,15,750.00\n"
            // A transfer between godowns: the goods stay on hand, at cost.
            "1-Sep-2025,Stock Journal,Stock Journal,1,0,0.00,5,250.00,15,750.00\n"
            "1-Sep-2025,Stock Journal,Stock Journal,1,5,250.00,0,0.00,15,750.00\n"
            "1-Nov-2025,Ravi Stores,Delivery Note,1,0,0.00,2,100.00,13,650.00\n"
            ",Closing Balance,,,25,1250.00,22,1100.00,13,650.00\n");
  auto g = report(Req::StockItem{ids.gadget, year2()});
  EXPECT_EQ(body(g),
            ",Opening Balance,,,,,,,10,1000.00\n"
            "20-Apr-2026,Physical Stock,Physical Stock,1,0,0.00,2,200.00,8,800.00\n"
            "10-May-2026,Mehta Supplies,Purchase,1,5,600.00,0,0.00,13,1400.00\n"
            ",Closing Balance,,,5,600.00,2,200.00,13,1400.00\n");

  // An item that never moved is reported from an empty list, not refused.
  auto bolt = store->create_stock_item(core::inventory::StockItemInput::new_("Bolt", ids.nos), "admin");
  ASSERT_TRUE(bolt) << bolt.error();
  auto b = report(Req::StockItem{*bolt, year1()});
  EXPECT_EQ(b.title, "Stock Item: Bolt");
  EXPECT_EQ(body(b),
            ",Opening Balance,,,,,,,0,0.00\n"
            ",Closing Balance,,,0,0.00,0,0.00,0,0.00\n");
}

TEST(StoreReportLoad, VoucherDetailsOfTheStockItemStatement) {
  using core::voucher::BaseKind;
  const std::vector<core::ledger::Ledger> ledgers{
      {core::LedgerId{3}, core::ledger::LedgerInput::new_("Ravi Stores", core::GroupId{1})},
      {core::LedgerId{4}, core::ledger::LedgerInput::new_("Sales", core::GroupId{1})}};
  const std::vector<core::voucher::VoucherType> types{{core::VoucherTypeId{5}, "Sales", BaseKind::Sales, {}, true}};
  const engine::reports::NameIndex names(engine::reports::NameLists{ledgers, types});

  core::voucher::Voucher v;
  v.number = "S/7";
  v.draft.voucher_type = core::VoucherTypeId{5};
  v.draft.entries.push_back({core::LedgerId{4}, dec("-10"), {}, {}});
  v.draft.entries.push_back({core::LedgerId{3}, dec("10"), {}, {}});
  EXPECT_EQ(voucher_info(v, BaseKind::Sales, names), (engine::reports::VoucherInfo{"Sales", "S/7", "Sales"}));
  v.draft.party = core::LedgerId{3};
  EXPECT_EQ(voucher_info(v, BaseKind::Sales, names).particulars, "Ravi Stores");
  v.draft.party = core::LedgerId{99};  // a party that is not in the list
  EXPECT_EQ(voucher_info(v, BaseKind::Sales, names).particulars, "");
  EXPECT_EQ(voucher_info(v, BaseKind::StockJournal, names).particulars, "Stock Journal");
  EXPECT_EQ(voucher_info(v, BaseKind::PhysicalStock, names).particulars, "Physical Stock");

  core::voucher::Voucher bare;
  bare.number = "9";
  bare.draft.voucher_type = core::VoucherTypeId{77};  // no such type
  EXPECT_EQ(voucher_info(bare, BaseKind::ReceiptNote, names), (engine::reports::VoucherInfo{"", "9", "Receipt Note"}));
}

// ---- returns and the file's own reports --------------------------------------------

TEST_F(StoreReports, GstReturnsOfThePeriod) {
  auto g1 = report(Req::Gstr1{year1()});
  EXPECT_EQ(g1.title, "GSTR-1");
  EXPECT_EQ(row(g1, "B2C small (7)"), "B2C small (7),1,3000.00,0.00,0.00,0.00,0.00");
  auto g1y2 = report(Req::Gstr1{year2()});
  EXPECT_EQ(row(g1y2, "B2C small (7)"), "B2C small (7),1,1200.00,0.00,0.00,0.00,0.00");
  auto g3 = report(Req::Gstr3b{year2()});
  EXPECT_EQ(g3.title, "GSTR-3B");
  EXPECT_EQ(row(g3, "(a) Outward taxable supplies"), "(a) Outward taxable supplies,1200.00,0.00,0.00,0.00");
}

TEST_F(StoreReports, HistoryTrailAndDataCheckGoToTheirLoaders) {
  auto h = report(Req::VoucherHistory{ids.v[10]});
  EXPECT_EQ(h.title, "Voucher History");
  EXPECT_EQ(row(h, "Status"), "Status,Posted,Cancelled");
  auto t = report(Req::AuditTrail{Period{day(2000, 1, 1), day(2100, 1, 1)}});
  EXPECT_EQ(row(t, "Total"), "Total,29 change(s),,,");
  auto d = report(Req::DataCheck{});
  EXPECT_EQ(row(d, "Every voucher balances (Dr = Cr)"), "Every voucher balances (Dr = Cr),OK,15 voucher(s)");
  EXPECT_EQ(row(d, "Result"), "Result,All checks passed,");
}

}  // namespace
}  // namespace storage::testing
