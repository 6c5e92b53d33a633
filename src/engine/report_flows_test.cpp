/*
 * Checks the cash flow and funds flow statements row by row against small books built in memory.
 * Each test starts from a chart of ledgers or the shared fixture. The cash flow tests then pass
 * vouchers, because that statement is worked out from voucher entries alone, while the funds flow
 * tests set the movements and stock values of the input. Entry amounts are written as rupee text
 * and expected amounts as paise, so "10.00" becomes 1'000. Debits are positive and credits
 * negative in the entries.
 */
#include "engine/report_flows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/report_fixture_test.hpp"
#include "engine/report_rows.hpp"

namespace engine::reports {
namespace {

namespace fx = fixture;
using core::GroupId;
using core::LedgerId;
using core::voucher::BaseKind;
using core::voucher::Status;
using core::voucher::Voucher;

Row heading_of(const char* label) { return heading(label, 1); }
Row total_of(const char* label, int64_t paise) { return total_row(label, paise); }
// Built by hand rather than through the engine's own row helper, so a change of depth, kind or
// drill there shows up as a difference. A line for "Other" passes no drill, since no group stands
// behind it.
Row line_of(const std::string& label, int64_t paise, std::optional<Drill> drill) {
  return Row{1, label, {amount_cell(paise)}, std::move(drill), RowKind::Normal};
}
Row group_line(const std::string& label, int64_t paise, GroupId id) { return line_of(label, paise, Drill::group(id)); }

using fx::year1_input;

// Ledgers under several primary groups.
const LedgerId kCash{1}, kBank{2}, kDebtor{3}, kRent{4}, kPower{5}, kDiscount{6}, kInterest{7}, kGst{8}, kLoan{9};

// Only Cash and Bank count as cash here; the other ledgers can only be the other side of a
// voucher. Rent, Power and Discount share one primary group, which lets tests see shares being
// merged into one line.
Input chart() {
  return year1_input(
      {fx::ledger(kBank, "Bank", fx::kBankAccounts), fx::ledger(kCash, "Cash", fx::kCashInHand),
       fx::ledger(kDebtor, "Debtor", fx::kSundryDebtors), fx::ledger(kDiscount, "Discount", fx::kIndirectExpenses),
       fx::ledger(kGst, "GST", fx::kDutiesTaxes), fx::ledger(kInterest, "Interest", fx::kIndirectIncomes),
       fx::ledger(kLoan, "Loan", GroupId{18}), fx::ledger(kPower, "Power", fx::kIndirectExpenses),
       fx::ledger(kRent, "Rent", fx::kIndirectExpenses)});
}

// The cash flow never looks at a voucher's date, so one day serves every voucher; choosing the
// vouchers of the period is the caller's job.
const core::Date kDay = fx::day(2025, 6, 1);

Voucher posted(int64_t id, BaseKind kind, std::vector<core::voucher::Entry> entries, Status status = Status::Posted) {
  return fx::voucher(id, kDay, kind, std::to_string(id), std::move(entries), status);
}

ReportModel flow(const Input& in, const std::vector<Voucher>& vs) {
  return cash_flow(in, vs, fx::seeded_voucher_types());
}

// ---- cash flow ------------------------------------------------------------------------

TEST(CashFlow, NoCashMovementGivesHeadingsAndZeroTotals) {
  // Headings and totals are added even with nothing between them. Zero against zero reads "Net
  // inflow" because "Net outflow" needs the inflow to be strictly smaller.
  const ReportModel m = flow(chart(), {});
  EXPECT_EQ(m.title, "Cash Flow");
  EXPECT_EQ(m.subtitle, "Test Co \u00b7 1-Apr-2025 to 31-Mar-2026");
  EXPECT_EQ(m.columns, (std::vector<std::string>{"Particulars", "Amount"}));
  EXPECT_EQ(m.rows, (std::vector<Row>{heading_of("Inflow"), total_of("Total inflow", 0), heading_of("Outflow"),
                                      total_of("Total outflow", 0), total_of("Net inflow", 0)}));
}

TEST(CashFlow, AReceiptFromADebtorIsAnInflowOfItsPrimaryGroup) {
  const ReportModel m =
      flow(chart(), {posted(1, BaseKind::Receipt, {fx::entry(kCash, "1000.00"), fx::entry(kDebtor, "-1000.00")})});
  // The only counter entry is also the last, so it takes the whole 100'000 without any division.
  // The line carries the primary group above the debtor's own group, not the ledger or its direct
  // group.
  EXPECT_EQ(m.rows, (std::vector<Row>{heading_of("Inflow"), group_line("Current Assets", 100'000, fx::kCurrentAssets),
                                      total_of("Total inflow", 100'000), heading_of("Outflow"),
                                      total_of("Total outflow", 0), total_of("Net inflow", 100'000)}));
}

TEST(CashFlow, APaymentAgainstTwoExpensesIsOneOutflowLine) {
  const ReportModel m =
      flow(chart(), {posted(1, BaseKind::Payment,
                            {fx::entry(kRent, "600.00"), fx::entry(kPower, "400.00"), fx::entry(kBank, "-1000.00")})});
  // The cash is -100'000 and the counter sum 100'000, so Rent gets -60'000 and Power the remaining
  // -40'000. Both fall on the same direction and caption and add up to -100'000, which is negated
  // for display.
  EXPECT_EQ(m.rows, (std::vector<Row>{heading_of("Inflow"), total_of("Total inflow", 0), heading_of("Outflow"),
                                      group_line("Indirect Expenses", 100'000, fx::kIndirectExpenses),
                                      total_of("Total outflow", 100'000), total_of("Net outflow", 100'000)}));
}

TEST(CashFlow, TheCashIsSharedInProportionAndTheLastTakesTheRest) {
  // 100.00 received, a discount of 20.00 allowed, 70.00 and 50.00 credited: the
  // discount is on the cash side and gets no share.
  const ReportModel m = flow(chart(), {posted(1, BaseKind::Receipt,
                                              {fx::entry(kCash, "100.00"), fx::entry(kDiscount, "20.00"),
                                               fx::entry(kDebtor, "-70.00"), fx::entry(kInterest, "-50.00")})});
  // The counter sum is 7'000 + 5'000 = 12'000. The debtor gets 7'000 * 10'000 / 12'000 = 5'833.33,
  // rounded to 5'833, and the interest gets 10'000 - 5'833 = 4'167. Giving the last entry the
  // remainder keeps the shares equal to the cash moved whatever the rounding.
  EXPECT_EQ(m.rows, (std::vector<Row>{heading_of("Inflow"), group_line("Current Assets", 5'833, fx::kCurrentAssets),
                                      group_line("Indirect Incomes", 4'167, fx::kIndirectIncomes),
                                      total_of("Total inflow", 10'000), heading_of("Outflow"),
                                      total_of("Total outflow", 0), total_of("Net inflow", 10'000)}));
}

TEST(CashFlow, SharesRoundHalfAwayFromZeroAndZeroSharesAreOutflows) {
  // A payment of one paisa against two debits of one paisa: the first share is
  // -0.5 paise, rounded away from zero to -1; the last gets the remaining 0,
  // which still opens its outflow line (shown blank).
  const ReportModel m = flow(
      chart(),
      {posted(1, BaseKind::Payment, {fx::entry(kRent, "0.01"), fx::entry(kGst, "0.01"), fx::entry(kCash, "-0.01")})});
  // Lines are sorted by caption within a direction, so GST's group comes before Rent's although
  // Rent is entered first. Entry order still matters for the amounts: it decides which entry is
  // last and absorbs the rounding.
  EXPECT_EQ(m.rows, (std::vector<Row>{heading_of("Inflow"), total_of("Total inflow", 0), heading_of("Outflow"),
                                      group_line("Current Liabilities", 0, fx::kCurrentLiabilities),
                                      group_line("Indirect Expenses", 1, fx::kIndirectExpenses),
                                      total_of("Total outflow", 1), total_of("Net outflow", 1)}));
  EXPECT_EQ(m.rows[3].cells[0].text(), "");

  // A zero-amount debit of a payment is a counter entry with a zero share.
  const ReportModel z = flow(
      chart(),
      {posted(1, BaseKind::Payment, {fx::entry(kGst, "0"), fx::entry(kRent, "100.00"), fx::entry(kCash, "-100.00")})});
  // On a payment, entries of zero or more count as the other side, so the zero debit stays in and
  // gets 0 * -10'000 / 10'000 = 0. On a receipt the test is strictly below zero, and a zero entry
  // would be left out.
  EXPECT_EQ(z.rows[3], group_line("Current Liabilities", 0, fx::kCurrentLiabilities));
  EXPECT_EQ(z.rows[4], group_line("Indirect Expenses", 10'000, fx::kIndirectExpenses));
}

TEST(CashFlow, CounterEntriesThatAllAreZeroLeaveTheWholeMovementToTheLast) {
  // A payment against two zero debits shares by a zero sum: the first gets
  // nothing and the last gets it all.
  const ReportModel m =
      flow(chart(),
           {posted(1, BaseKind::Payment, {fx::entry(kGst, "0"), fx::entry(kRent, "0"), fx::entry(kCash, "-5.00")})});
  // A zero sum is caught before the division, which would otherwise divide by zero. The last entry
  // gets -500 - 0 = -500 purely by its position; with the two debits swapped, GST's group would
  // carry the amount.
  EXPECT_EQ(m.rows[3], group_line("Current Liabilities", 0, fx::kCurrentLiabilities));
  EXPECT_EQ(m.rows[4], group_line("Indirect Expenses", 500, fx::kIndirectExpenses));
}

TEST(CashFlow, LargeAmountsDoNotOverflowTheProportion) {
  // 9e15 paise received from two parties: the product of an amount and the
  // cash movement needs more than 64 bits.
  const ReportModel m =
      flow(chart(), {posted(1, BaseKind::Receipt,
                            {fx::entry(kCash, "90000000000000.00"), fx::entry(kDebtor, "-60000000000000.00"),
                             fx::entry(kInterest, "-30000000000000.00")})});
  // The product is 6e15 * 9e15 = 5.4e31, while a signed 64-bit number ends near 9.2e18. It is
  // formed in 128 bits and only the quotient, here exactly 6e15, is narrowed back.
  EXPECT_EQ(m.rows[1], group_line("Current Assets", 6'000'000'000'000'000, fx::kCurrentAssets));
  EXPECT_EQ(m.rows[2], group_line("Indirect Incomes", 3'000'000'000'000'000, fx::kIndirectIncomes));
}

TEST(CashFlow, OnlyPostedVouchersOfAccountingKindsTakePart) {
  // Every voucher made here moves the same 1'000 paise, so one wrongly let in or kept out changes
  // the expected total by that much.
  auto receipt = [](int64_t id, BaseKind kind, Status status = Status::Posted) {
    return posted(id, kind, {fx::entry(kCash, "10.00"), fx::entry(kDebtor, "-10.00")}, status);
  };
  // The contra's two legs are both cash or bank, so its movement is 5'000 - 5'000 = 0 and it adds
  // no line.
  std::vector<Voucher> vs{
      posted(1, BaseKind::Contra, {fx::entry(kCash, "50.00"), fx::entry(kBank, "-50.00")}),
      receipt(2, BaseKind::Receipt, Status::Optional),
      receipt(3, BaseKind::Receipt, Status::Cancelled),
      receipt(4, BaseKind::SalesOrder),
      receipt(5, BaseKind::Memorandum),
      receipt(6, BaseKind::ReversingJournal),
      receipt(7, BaseKind::Journal),  // counts
  };
  Voucher unknown = receipt(8, BaseKind::Receipt);  // a type not in the list counts
  unknown.draft.voucher_type = core::VoucherTypeId{99};
  vs.push_back(unknown);
  const ReportModel m = flow(chart(), vs);
  // Vouchers 7 and 8 give 1'000 each. The journal counts because its kind changes ledger balances,
  // whatever the name of the helper that built it.
  EXPECT_EQ(m.rows[1], group_line("Current Assets", 2'000, fx::kCurrentAssets));
  EXPECT_EQ(m.rows.back(), total_of("Net inflow", 2'000));
}

TEST(CashFlow, UnresolvedLedgersAndGroupsGoToOther) {
  // Together with ledger 50, which is never added, these cover three different gaps: no ledger, a
  // ledger without its group, and a group without its parent. Only the last still yields a named
  // group, since the walk up stops at the last group it found.
  Input in = chart();
  // A ledger whose group is missing, and one under a group whose parent is missing.
  in.ledgers.push_back(fx::ledger(LedgerId{20}, "Lost", GroupId{77}));
  in.ledgers.push_back(fx::ledger(LedgerId{21}, "Orphan", GroupId{30}));
  core::group::Group orphan;
  orphan.id = GroupId{30};
  orphan.name = "Orphans";
  orphan.parent = GroupId{88};
  orphan.nature = core::group::Nature::Income;
  in.groups.push_back(orphan);

  const ReportModel m = flow(in, {posted(1, BaseKind::Receipt,
                                         {fx::entry(kCash, "6.00"), fx::entry(LedgerId{50}, "-1.00"),
                                          fx::entry(LedgerId{20}, "-2.00"), fx::entry(LedgerId{21}, "-3.00")})});
  // The shares are 100, 200 and 600 - 300 = 300. The first two meet in "Other", and "Orphans"
  // sorts ahead of it.
  EXPECT_EQ(m.rows,
            (std::vector<Row>{heading_of("Inflow"), line_of("Orphans", 300, Drill::group(GroupId{30})),
                              line_of("Other", 300, std::nullopt), total_of("Total inflow", 600), heading_of("Outflow"),
                              total_of("Total outflow", 0), total_of("Net inflow", 600)}));

  // A cash entry whose ledger is not in the list moves no cash.
  const ReportModel none =
      flow(in, {posted(2, BaseKind::Receipt, {fx::entry(LedgerId{50}, "6.00"), fx::entry(kDebtor, "-6.00")})});
  // The unknown ledger is not taken for cash, so the cash sum is zero and the voucher is dropped
  // before its debtor entry is considered.
  EXPECT_EQ(none.rows.back(), total_of("Net inflow", 0));
}

TEST(CashFlow, AParentCycleEndsTheWalkAtOther) {
  Input in = chart();
  core::group::Group a, b;
  a.id = GroupId{30};
  a.name = "A";
  a.parent = GroupId{31};
  b.id = GroupId{31};
  b.name = "B";
  b.parent = GroupId{30};
  // The walk up the parents takes at most as many steps as there are groups. A chain without a
  // cycle ends within that bound, so running out of steps means a loop, and the ledger keeps the
  // default caption and no group.
  in.groups.insert(in.groups.end(), {a, b});
  in.ledgers.push_back(fx::ledger(LedgerId{20}, "Looped", GroupId{30}));
  const ReportModel m =
      flow(in, {posted(1, BaseKind::Receipt, {fx::entry(kCash, "1.00"), fx::entry(LedgerId{20}, "-1.00")})});
  EXPECT_EQ(m.rows[1], line_of("Other", 100, std::nullopt));
}

TEST(CashFlow, SharedFixture) {
  const auto b = fx::books();
  // The input and the vouchers are chosen separately and must cover the same period: the statement
  // takes its subtitle and chart from one and its amounts from the other, and does not compare
  // them.
  const ReportModel y1 =
      cash_flow(b.input(fx::kYear1From, fx::kYear1To), b.vouchers_in(fx::kYear1From, fx::kYear1To), b.voucher_types);
  EXPECT_EQ(y1.rows, (std::vector<Row>{heading_of("Inflow"), group_line("Current Assets", 600'000, fx::kCurrentAssets),
                                       total_of("Total inflow", 600'000), heading_of("Outflow"),
                                       group_line("Indirect Expenses", 150'000, fx::kIndirectExpenses),
                                       total_of("Total outflow", 150'000), total_of("Net inflow", 450'000)}));
  const ReportModel y2 =
      cash_flow(b.input(fx::kYear2From, fx::kYear2To), b.vouchers_in(fx::kYear2From, fx::kYear2To), b.voucher_types);
  // The net amount is printed as a positive figure under "Net outflow", not as a negative inflow.
  EXPECT_EQ(y2.rows, (std::vector<Row>{heading_of("Inflow"), total_of("Total inflow", 0), heading_of("Outflow"),
                                       group_line("Current Liabilities", 800'000, fx::kCurrentLiabilities),
                                       total_of("Total outflow", 800'000), total_of("Net outflow", 800'000)}));
}

// ---- funds flow -----------------------------------------------------------------------

TEST(FundsFlow, EmptyPeriodGivesHeadingsAndZeroTotals) {
  const ReportModel m = funds_flow(chart());
  EXPECT_EQ(m.title, "Funds Flow");
  EXPECT_EQ(m.subtitle, "Test Co \u00b7 1-Apr-2025 to 31-Mar-2026");
  EXPECT_EQ(m.columns, (std::vector<std::string>{"Particulars", "Amount"}));
  // Groups without a change, an unchanged stock and a zero result add no line, unlike the cash
  // flow, where a zero share still opens one.
  EXPECT_EQ(m.rows, (std::vector<Row>{heading_of("Sources of funds"), total_of("Total", 0),
                                      heading_of("Application of funds"), total_of("Total", 0)}));
}

TEST(FundsFlow, FallingAssetsAndRisingLoansAreSources) {
  // A loan of 2,000.00 paid into cash, then 2,500.00 of rent paid out of it.
  Input in = chart();
  // The last two figures of a movement are the period's debit and credit. Loan changes by -200'000
  // and Cash by 200'000 - 250'000 = -50'000. Both are net credits and so sources, but the label
  // reads "Increase" for the liability and "Decrease" for the asset.
  in.movements = {{kLoan, Movement{0, 0, 0, 200'000}},
                  {kCash, Movement{0, 0, 200'000, 250'000}},
                  {kRent, Movement{0, 0, 250'000, 0}}};
  const ReportModel m = funds_flow(in);
  // Rent's group is neither asset nor liability, so it has no line of its own and enters only
  // through the net loss. Group lines follow the order of the input's groups, with stock and
  // result after them.
  EXPECT_EQ(m.rows, (std::vector<Row>{heading_of("Sources of funds"),
                                      group_line("Increase in Loans (Liability)", 200'000, fx::kLoansLiability),
                                      group_line("Decrease in Current Assets", 50'000, fx::kCurrentAssets),
                                      total_of("Total", 250'000), heading_of("Application of funds"),
                                      line_of("Net Loss", 250'000, Drill::profit_loss()), total_of("Total", 250'000)}));
}

TEST(FundsFlow, StockAndProfitTakeTheirSides) {
  // Sales of 900.00 into the bank and stock that fell from 1,000.00 to 400.00.
  Input in = chart();
  in.movements = {{kBank, Movement{0, 0, 90'000, 0}}, {kInterest, Movement{0, 0, 0, 90'000}}};
  // The stock changes by 40'000 - 100'000 = -60'000. That fall also lowers the profit, to 90'000 -
  // 60'000 = 30'000, which is why both sides come to 90'000.
  in.stock = StockValues{100'000, 100'000, 40'000};
  const ReportModel m = funds_flow(in);
  EXPECT_EQ(m.rows,
            (std::vector<Row>{
                heading_of("Sources of funds"), line_of("Decrease in Closing Stock", 60'000, Drill::stock_summary()),
                line_of("Net Profit", 30'000, Drill::profit_loss()), total_of("Total", 90'000),
                heading_of("Application of funds"),
                group_line("Increase in Current Assets", 90'000, fx::kCurrentAssets), total_of("Total", 90'000)}));

  // Paying off part of the loan is an application, as is a stock that grew.
  in.movements = {{kLoan, Movement{0, 0, 30'000, 0}}, {kCash, Movement{0, 0, 0, 30'000}}};
  // No income or expense moves here, so the profit of 5'000 comes wholly from the grown stock. The
  // same amount appears as a source and as an application, and the sides still agree at 35'000.
  in.stock = StockValues{0, 0, 5'000};
  const ReportModel g = funds_flow(in);
  EXPECT_EQ(
      g.rows,
      (std::vector<Row>{
          heading_of("Sources of funds"), group_line("Decrease in Current Assets", 30'000, fx::kCurrentAssets),
          line_of("Net Profit", 5'000, Drill::profit_loss()), total_of("Total", 35'000),
          heading_of("Application of funds"), group_line("Decrease in Loans (Liability)", 30'000, fx::kLoansLiability),
          line_of("Increase in Closing Stock", 5'000, Drill::stock_summary()), total_of("Total", 35'000)}));
}

TEST(FundsFlow, SharedFixtureFirstYear) {
  const auto b = fx::books();
  const ReportModel m = funds_flow(b.input(fx::kYear1From, fx::kYear1To));
  // Sources are 800'000 + 250'000 and applications 850'000 + 200'000. The two totals are summed
  // separately and nothing in the statement forces them to match, so their agreement here is a
  // real check.
  EXPECT_EQ(m.rows, (std::vector<Row>{heading_of("Sources of funds"),
                                      group_line("Increase in Current Liabilities", 800'000, fx::kCurrentLiabilities),
                                      line_of("Net Profit", 250'000, Drill::profit_loss()),
                                      total_of("Total", 1'050'000), heading_of("Application of funds"),
                                      group_line("Increase in Current Assets", 850'000, fx::kCurrentAssets),
                                      line_of("Increase in Closing Stock", 200'000, Drill::stock_summary()),
                                      total_of("Total", 1'050'000)}));
}

}  // namespace
}  // namespace engine::reports
