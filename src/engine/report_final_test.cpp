/*
 * Compares the Profit & Loss A/c and the Balance Sheet with exact lists of expected rows, so a
 * changed label, order, depth, drill target or amount fails a test. The books come either from the
 * shared two-year company or from a few ledgers placed on the seeded chart with hand-written
 * movements. Small row builders state the expectation in paise, while the reports carry rupees.
 * Later tests hold the net profit against the funds flow and the ratio analysis, then feed in
 * group trees with parent cycles and with more levels than a depth byte can count.
 */
#include "engine/report_final.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/report_fixture_test.hpp"
#include "engine/report_flows.hpp"
#include "engine/report_ratios.hpp"
#include "engine/report_rows.hpp"

namespace engine::reports {
namespace {

namespace fx = fixture;
using core::GroupId;
using core::LedgerId;
using core::group::Group;
using core::group::Nature;

// ---- rows as the builders should make them ----------------------------------------

Row heading_of(const char* label) { return heading(label, 1); }
Row total_of(const char* label, int64_t paise) { return total_row(label, paise); }
// The expected row carries the drill target and the row kind as well as the amount, so a group row
// that opens the wrong group does not match. Depth is explicit because the same group can be
// expected at different levels, while the stock, profit and difference rows below are fixed at
// depth 1.
Row group_of(uint8_t depth, const char* label, int64_t paise, GroupId id) {
  return Row{depth, label, {amount_cell(paise)}, Drill::group(id), RowKind::Group};
}
Row ledger_of(uint8_t depth, const char* label, int64_t paise, LedgerId id) {
  return Row{depth, label, {amount_cell(paise)}, Drill::ledger(id), RowKind::Normal};
}
Row stock_of(const char* label, int64_t paise) {
  return Row{1, label, {amount_cell(paise)}, Drill::stock_summary(), RowKind::Group};
}
Row profit_of(int64_t paise) {
  return Row{1, "Profit & Loss A/c", {amount_cell(paise)}, Drill::profit_loss(), RowKind::Group};
}
// The one amount row among these builders without a drill target: the difference is computed from
// the openings and belongs to no single ledger or group.
Row difference_of(int64_t paise) {
  return Row{1, "Difference in opening balances", {amount_cell(paise)}, std::nullopt, RowKind::Normal};
}

// The amount of the last row with that label, in paise (for totals).
int64_t amount_of(const ReportModel& m, const std::string& label) {
  // Walks from the end because labels can repeat: on a Balance Sheet "Total" heads two rows and
  // this finds the one of the assets. The match is on the whole label, so "Cash" does not stop at
  // "Cash-in-Hand".
  for (auto it = m.rows.rbegin(); it != m.rows.rend(); ++it)
    if (it->label == label) return *core::money::to_paise(std::get<Cell::Amount>(it->cells.at(0).v).value);
  // A missing row is recorded as a failure and the test goes on with 0. The fatal GoogleTest
  // macros cannot be used here, since they need a function that returns void.
  ADD_FAILURE() << "no row " << label;
  return 0;
}

// ---- small books over the seeded chart ------------------------------------------------

using fx::period;
using fx::year1_input;

// A user group below `parent` (taking its nature and flag, as the store does).
Group sub_group(int64_t id, std::string name, const Input& in, GroupId parent) {
  // The result is dereferenced unchecked, so `parent` must already be among the groups of `in`.
  // Nested groups therefore have to be pushed parent first. The new group is returned by value and
  // joins the chart only when the caller pushes it.
  const Group* p = in.find_group(parent);
  Group g;
  g.id = GroupId{id};
  g.name = std::move(name);
  g.parent = parent;
  g.nature = p->nature;
  g.affects_gross_profit = p->affects_gross_profit;
  return g;
}

// ---- profit and loss -----------------------------------------------------------------

TEST(ProfitLoss, EmptyBooksShowOnlyTheTwoResults) {
  // With no ledgers and no stock each section heading has nothing below it and is dropped, even
  // with details requested. Only the two results remain, and a zero result takes the profit
  // caption, not the loss one.
  const ReportModel m = profit_loss(year1_input({}), true);
  EXPECT_EQ(m.title, "Profit & Loss A/c");
  EXPECT_EQ(m.subtitle, "Test Co \u00b7 1-Apr-2025 to 31-Mar-2026");
  EXPECT_EQ(m.columns, (std::vector<std::string>{"Particulars", "Amount"}));
  EXPECT_EQ(m.rows, (std::vector<Row>{total_of("Gross Profit", 0), total_of("Net Profit", 0)}));
}

TEST(ProfitLoss, SharedFixtureFirstYearDetailed) {
  // In rupees: 17,000 closing stock + 10,000 sales - 15,000 opening stock - 8,000 purchases gives
  // 4,000 gross, and 1,500 rent leaves 2,500 net. The rent also proves that the Optional 500 and
  // the Cancelled 700 stay out; counting them would make it 2,700.
  const auto b = fx::books();
  const ReportModel m = profit_loss(b.input(fx::kYear1From, fx::kYear1To), true);
  const std::vector<Row> want{
      heading_of("Trading Account"),
      stock_of("Closing Stock", 1'700'000),
      group_of(1, "Sales Accounts", 1'000'000, fx::kSalesAccounts),
      ledger_of(2, "Sales", 1'000'000, fx::kSales),
      heading_of("Less: Direct expenses"),
      stock_of("Opening Stock", 1'500'000),
      group_of(1, "Purchase Accounts", 800'000, fx::kPurchaseAccounts),
      ledger_of(2, "Purchases", 800'000, fx::kPurchases),
      total_of("Gross Profit", 400'000),
      heading_of("Less: Indirect expenses"),
      group_of(1, "Indirect Expenses", 150'000, fx::kIndirectExpenses),
      ledger_of(2, "Rent", 150'000, fx::kRent),
      total_of("Net Profit", 250'000),
  };
  EXPECT_EQ(m.rows, want);
}

TEST(ProfitLoss, SharedFixtureSecondYearCondensed) {
  // The second year counts its own movements only; the purchases of the first
  // year leave no row, and a result of exactly zero is a profit.
  const auto b = fx::books();
  // The closing stock of the first year, 17,000 rupees, returns here as the opening stock. So
  // 14,000 + 5,000 - 17,000 gives 2,000 gross, which the rent of 2,000 uses up exactly.
  const ReportModel m = profit_loss(b.input(fx::kYear2From, fx::kYear2To), false);
  const std::vector<Row> want{
      heading_of("Trading Account"),
      stock_of("Closing Stock", 1'400'000),
      group_of(1, "Sales Accounts", 500'000, fx::kSalesAccounts),
      heading_of("Less: Direct expenses"),
      stock_of("Opening Stock", 1'700'000),
      total_of("Gross Profit", 200'000),
      heading_of("Less: Indirect expenses"),
      group_of(1, "Indirect Expenses", 200'000, fx::kIndirectExpenses),
      total_of("Net Profit", 0),
  };
  EXPECT_EQ(m.rows, want);
}

TEST(ProfitLoss, LossesShowPositiveUnderTheirOwnCaption) {
  const LedgerId sales{1}, purchases{2}, rent{3}, interest{4};
  const Input in = year1_input(
      {fx::ledger(purchases, "Purchases", fx::kPurchaseAccounts), fx::ledger(rent, "Rent", fx::kIndirectExpenses),
       fx::ledger(interest, "Interest", fx::kIndirectIncomes), fx::ledger(sales, "Sales", fx::kSalesAccounts)},
      {{sales, period(0, 50'000)},
       {purchases, period(80'000, 0)},
       {rent, period(10'000, 0)},
       // An income group with a net debit shows negative.
       {interest, period(3'000, 1'000)}});
  // The sections add up with their signs: 50,000 - 80,000 is a gross loss of 30,000, then -2,000
  // of income and -10,000 of expenses bring it to -42,000. The loss rows print the magnitude
  // because the caption already tells the direction, whereas the income group keeps its minus
  // sign.
  const ReportModel m = profit_loss(in, false);
  const std::vector<Row> want{
      heading_of("Trading Account"),
      group_of(1, "Sales Accounts", 50'000, fx::kSalesAccounts),
      heading_of("Less: Direct expenses"),
      group_of(1, "Purchase Accounts", 80'000, fx::kPurchaseAccounts),
      total_of("Gross Loss", 30'000),
      heading_of("Add: Indirect incomes"),
      group_of(1, "Indirect Incomes", -2'000, fx::kIndirectIncomes),
      heading_of("Less: Indirect expenses"),
      group_of(1, "Indirect Expenses", 10'000, fx::kIndirectExpenses),
      total_of("Net Loss", 42'000),
  };
  EXPECT_EQ(m.rows, want);
}

TEST(ProfitLoss, DetailedLeavesOutSubGroupsThatNetToZero) {
  const LedgerId a{1}, b{2}, c{3}, d{4};
  Input in =
      year1_input({fx::ledger(a, "Freight In", GroupId{30}), fx::ledger(b, "Freight Out", GroupId{30}),
                   fx::ledger(c, "Telephone", GroupId{31}), fx::ledger(d, "Bank Charges", fx::kIndirectExpenses)},
                  {{a, period(400, 0)}, {b, period(0, 400)}, {c, period(900, 0)}, {d, period(100, 0)}});
  // "Office" has to be pushed before its two children, since `sub_group` looks the parent up in
  // `in`.
  in.groups.push_back(sub_group(29, "Office", in, fx::kIndirectExpenses));
  in.groups.push_back(sub_group(30, "Freight", in, GroupId{29}));  // nets to zero
  in.groups.push_back(sub_group(31, "Phone", in, GroupId{29}));
  const ReportModel m = profit_loss(in, true);
  // A sub-group is judged by its net amount: "Freight" is 400 - 400 = 0, so its row goes and both
  // of its ledgers go with it, although each has a balance of its own. "Phone" keeps "Office" at
  // 900, and the 100 of bank charges makes the parent 1,000. Sub-groups come before the ledgers
  // that sit directly in the group.
  const std::vector<Row> want{
      total_of("Gross Profit", 0),
      heading_of("Less: Indirect expenses"),
      group_of(1, "Indirect Expenses", 1'000, fx::kIndirectExpenses),
      group_of(2, "Office", 900, GroupId{29}),
      group_of(3, "Phone", 900, GroupId{31}),
      ledger_of(4, "Telephone", 900, c),
      ledger_of(2, "Bank Charges", 100, d),
      total_of("Net Loss", 1'000),
  };
  EXPECT_EQ(m.rows, want);
}

TEST(ProfitLoss, OpeningBalancesOfIncomeCountOnlyFromTheStartOfTheBooks) {
  const LedgerId sales{1};
  Input in = year1_input({fx::ledger(sales, "Sales", fx::kSalesAccounts, "-3.00")}, {{sales, period(0, 1'000)}});
  // A period starting on the books-from date includes the opening balance ...
  EXPECT_EQ(pl_amount(in, in.ledgers[0]), -1'300);
  EXPECT_EQ(amount_of(profit_loss(in, false), "Net Profit"), 1'300);
  // ... one starting later in the same year does not.
  in.from = fx::day(2025, 10, 1);
  EXPECT_EQ(pl_amount(in, in.ledgers[0]), -1'000);
  EXPECT_EQ(amount_of(profit_loss(in, false), "Net Profit"), 1'000);
  // Nor does a later financial year.
  in.from = fx::kYear2From;
  in.to = fx::kYear2To;
  EXPECT_EQ(pl_amount(in, in.ledgers[0]), -1'000);
}

TEST(ProfitLoss, GroupAmountCoversTheWholeSubtree) {
  const LedgerId a{1}, b{2};
  Input in = year1_input({fx::ledger(a, "Counter Sales", GroupId{29}), fx::ledger(b, "Sales", fx::kSalesAccounts)},
                         {{a, period(0, 700)}, {b, period(0, 300)}});
  in.groups.push_back(sub_group(29, "Retail", in, fx::kSalesAccounts));
  EXPECT_EQ(pl_group_amount(in, fx::kSalesAccounts), -1'000);
  EXPECT_EQ(pl_group_amount(in, GroupId{29}), -700);
  // An id that is not in the chart yields zero instead of an error.
  EXPECT_EQ(pl_group_amount(in, GroupId{99}), 0);
}

// ---- balance sheet -------------------------------------------------------------------

TEST(BalanceSheet, EmptyBooksKeepHeadingsAndTotals) {
  // Unlike the sections of the Profit & Loss A/c, the two side headings stay when nothing follows
  // them. The zero profit and the zero opening difference get no row.
  const ReportModel m = balance_sheet(year1_input({}), true);
  EXPECT_EQ(m.title, "Balance Sheet");
  EXPECT_EQ(m.subtitle, "Test Co \u00b7 as at 31-Mar-2026");
  EXPECT_EQ(m.columns, (std::vector<std::string>{"Particulars", "Amount"}));
  EXPECT_EQ(m.rows, (std::vector<Row>{heading_of("Liabilities"), total_of("Total", 0), heading_of("Assets"),
                                      total_of("Total", 0)}));
}

TEST(BalanceSheet, SharedFixtureFirstYearDetailed) {
  const auto b = fx::books();
  const ReportModel m = balance_sheet(b.input(fx::kYear1From, fx::kYear1To), true);
  // Siblings follow group id, so Bank Accounts (23) precedes Cash-in-Hand (24) and Sundry Debtors
  // (28). Cash, for example, is 10,000 - 1,500 + 5,000 = 13,500 rupees. The sides meet at 80,500:
  // 70,000 + 8,000 + 2,500 of profit against 63,500 of current assets + 17,000 of stock.
  const std::vector<Row> want{
      heading_of("Liabilities"),
      group_of(1, "Capital Account", 7'000'000, fx::kCapitalAccount),
      ledger_of(2, "Capital", 7'000'000, fx::kCapital),
      group_of(1, "Current Liabilities", 800'000, fx::kCurrentLiabilities),
      group_of(2, "Sundry Creditors", 800'000, fx::kSundryCreditors),
      ledger_of(3, "Mehta Suppliers", 800'000, fx::kMehta),
      profit_of(250'000),
      total_of("Total", 8'050'000),
      heading_of("Assets"),
      group_of(1, "Current Assets", 6'350'000, fx::kCurrentAssets),
      group_of(2, "Bank Accounts", 4'100'000, fx::kBankAccounts),
      ledger_of(3, "HDFC Bank", 4'100'000, fx::kBank),
      group_of(2, "Cash-in-Hand", 1'350'000, fx::kCashInHand),
      ledger_of(3, "Cash", 1'350'000, fx::kCash),
      group_of(2, "Sundry Debtors", 900'000, fx::kSundryDebtors),
      ledger_of(3, "Ravi Stores", 900'000, fx::kRavi),
      stock_of("Closing Stock", 1'700'000),
      total_of("Total", 8'050'000),
  };
  EXPECT_EQ(m.rows, want);
}

TEST(BalanceSheet, SharedFixtureSecondYearCondensed) {
  // The profit accumulated since the books began carries the first year's
  // profit into the second year.
  const auto b = fx::books();
  // The second year's own result is zero, so the 2,500 rupees of profit shown here come wholly
  // from the first year. Without them the liabilities would stop at 72,000 against assets of
  // 74,500.
  const ReportModel m = balance_sheet(b.input(fx::kYear2From, fx::kYear2To), false);
  const std::vector<Row> want{
      heading_of("Liabilities"),
      group_of(1, "Capital Account", 7'000'000, fx::kCapitalAccount),
      group_of(1, "Current Liabilities", 200'000, fx::kCurrentLiabilities),
      profit_of(250'000),
      total_of("Total", 7'450'000),
      heading_of("Assets"),
      group_of(1, "Current Assets", 6'050'000, fx::kCurrentAssets),
      stock_of("Closing Stock", 1'400'000),
      total_of("Total", 7'450'000),
  };
  EXPECT_EQ(m.rows, want);
}

TEST(BalanceSheet, SidesAgreeForEveryPeriodOfTheFixture) {
  const auto b = fx::books();
  struct Period {
    core::Date from, to;
  };
  // Beside the two full years these cover a single month, a span across the year end and a single
  // day. They split the same vouchers differently between the balance brought forward and the
  // period's own debits and credits, and the closing balances must come out right for each split.
  const Period periods[] = {{fx::kYear1From, fx::kYear1To},
                            {fx::kYear2From, fx::kYear2To},
                            {fx::day(2025, 6, 1), fx::day(2025, 6, 30)},
                            {fx::day(2025, 4, 1), fx::day(2026, 6, 30)},
                            {fx::day(2026, 5, 1), fx::day(2026, 5, 1)}};
  for (const Period& p : periods) {
    // Detail rows only explain the group rows above them, so switching them on must not add to
    // either total.
    for (bool detailed : {false, true}) {
      const ReportModel m = balance_sheet(b.input(p.from, p.to), detailed);
      std::vector<int64_t> totals;
      for (const Row& r : m.rows)
        if (r.label == "Total") totals.push_back(*core::money::to_paise(std::get<Cell::Amount>(r.cells[0].v).value));
      // This check has to be fatal, because the next line indexes both totals.
      ASSERT_EQ(totals.size(), 2u);
      EXPECT_EQ(totals[0], totals[1]) << p.from.iso() << " to " << p.to.iso();
    }
  }
}

TEST(BalanceSheet, UnbalancedOpeningsShowTheSignedExcessAndStillAgree) {
  const LedgerId cash{1}, capital{2};
  // Openings: 1,000.00 Dr and 700.00 Cr, with 100.00 of opening stock: 400.00 too much on the debit side.
  const Input in = year1_input({fx::ledger(capital, "Capital", fx::kCapitalAccount, "-700.00"),
                                fx::ledger(cash, "Cash", fx::kCashInHand, "1000.00")},
                               {}, StockValues{10'000, 10'000, 10'000});
  // The excess is 100,000 - 70,000 + 10,000 = 40,000 paise, a debit, and it appears as a positive
  // amount on the liability side, lifting 70,000 to the 110,000 of the assets. The three stock
  // values are equal, so no stock gain arises and no profit row appears between.
  const ReportModel m = balance_sheet(in, false);
  const std::vector<Row> want{
      heading_of("Liabilities"),
      group_of(1, "Capital Account", 70'000, fx::kCapitalAccount),
      difference_of(40'000),
      total_of("Total", 110'000),
      heading_of("Assets"),
      group_of(1, "Current Assets", 100'000, fx::kCurrentAssets),
      stock_of("Closing Stock", 10'000),
      total_of("Total", 110'000),
  };
  EXPECT_EQ(m.rows, want);
}

TEST(BalanceSheet, ALossIsANegativeProfitOnTheLiabilitySide) {
  const LedgerId cash{1}, capital{2}, rent{3};
  const Input in = year1_input(
      {fx::ledger(capital, "Capital", fx::kCapitalAccount, "-1000.00"),
       fx::ledger(cash, "Cash", fx::kCashInHand, "1000.00"), fx::ledger(rent, "Rent", fx::kIndirectExpenses)},
      {{cash, period(0, 25'000)}, {rent, period(25'000, 0)}});
  // The loss stays on the liability side and reduces it: 100,000 - 25,000 = 75,000, the same as
  // the cash left after paying the rent. Moving it to the assets as a positive amount would change
  // both totals.
  const ReportModel m = balance_sheet(in, false);
  const std::vector<Row> want{
      heading_of("Liabilities"), group_of(1, "Capital Account", 100'000, fx::kCapitalAccount),
      profit_of(-25'000),        total_of("Total", 75'000),
      heading_of("Assets"),      group_of(1, "Current Assets", 75'000, fx::kCurrentAssets),
      total_of("Total", 75'000),
  };
  EXPECT_EQ(m.rows, want);
}

TEST(BalanceSheet, ANegativeAssetGroupShowsNegative) {
  // An overdrawn cash ledger under an asset group shows a negative asset.
  const LedgerId cash{1}, capital{2};
  // Both openings have the sign opposite to their side, a debit for capital and a credit for cash.
  // Each side shows its own normal sign as positive, so both come out as -50,000.
  const Input in = year1_input({fx::ledger(capital, "Capital", fx::kCapitalAccount, "500.00"),
                                fx::ledger(cash, "Cash", fx::kCashInHand, "-500.00")});
  const ReportModel m = balance_sheet(in, true);
  EXPECT_EQ(m.rows[1], group_of(1, "Capital Account", -50'000, fx::kCapitalAccount));
  EXPECT_EQ(amount_of(m, "Cash"), -50'000);
}

// ---- the net profit agrees everywhere ------------------------------------------------

// The value text of a ratio-analysis row.
std::string ratio_text(const ReportModel& m, const std::string& label) {
  for (const Row& r : m.rows)
    if (r.label == label) return std::get<Cell::Text>(r.cells.at(0).v).text;
  ADD_FAILURE() << "no row " << label;
  return {};
}

TEST(FinalAccounts, NetProfitAgreesAcrossStatements) {
  const auto b = fx::books();
  struct Period {
    core::Date from, to;
    int64_t profit;
  };
  // The single month has no stock moves, so its result is just the 1,500 rupees of rent. It is the
  // case that takes the loss branch below.
  const Period periods[] = {{fx::kYear1From, fx::kYear1To, 250'000},
                            {fx::kYear2From, fx::kYear2To, 0},
                            {fx::day(2025, 6, 1), fx::day(2025, 6, 30), -150'000}};
  for (const Period& p : periods) {
    SCOPED_TRACE(p.from.iso());
    const Input in = b.input(p.from, p.to);
    EXPECT_EQ(net_profit(in), p.profit);
    const ReportModel pl = profit_loss(in, false);
    const bool loss = p.profit < 0;
    // The statement prints a loss as a positive amount under another caption, so the sign is
    // turned before comparing; `net_profit` itself returns it negative.
    EXPECT_EQ(amount_of(pl, loss ? "Net Loss" : "Net Profit"), loss ? -p.profit : p.profit);

    const ReportModel ff = funds_flow(in);
    // Starts at zero so that a funds flow with neither row reads as a result of zero. A "Net Loss"
    // row is positive and is negated to get the signed profit back.
    int64_t in_funds = 0;
    for (const Row& r : ff.rows) {
      if (r.label == "Net Profit") in_funds = amount_of(ff, "Net Profit");
      if (r.label == "Net Loss") in_funds = -amount_of(ff, "Net Loss");
    }
    EXPECT_EQ(in_funds, p.profit);

    // The ratio row has one label for both outcomes and holds formatted text, so the signed figure
    // is formatted the same way before the comparison.
    EXPECT_EQ(ratio_text(ratios(in), "Net profit"), core::money::fmt_inr(rupees(p.profit)));
  }
}

// ---- a damaged group tree ------------------------------------------------------------

TEST(FinalAccounts, ParentCyclesNeitherHangNorRepeat) {
  const LedgerId a{1}, b{2}, c{3};
  Input in = year1_input(
      {fx::ledger(a, "Loop A", GroupId{29}), fx::ledger(b, "Loop B", GroupId{30}), fx::ledger(c, "Self", GroupId{31})},
      {{a, period(100, 0)}, {b, period(200, 0)}, {c, period(400, 0)}});
  // The groups are first made under a real parent, because `sub_group` must find one to copy the
  // nature from. The parents are then rewired: 29 and 30 point at each other, and 31 points at
  // itself.
  Group g29 = sub_group(29, "A", in, fx::kIndirectExpenses);
  Group g30 = sub_group(30, "B", in, fx::kIndirectExpenses);
  Group g31 = sub_group(31, "C", in, fx::kIndirectExpenses);
  g29.parent = GroupId{30};
  g30.parent = GroupId{29};
  g31.parent = GroupId{31};
  in.groups.insert(in.groups.end(), {g29, g30, g31});

  // Each ledger counts once although the walk comes back to its start: 100 + 200 = 300 for the
  // loop of two, and 400 for the group that is its own parent.
  EXPECT_EQ(pl_group_amount(in, GroupId{29}), 300);
  EXPECT_EQ(pl_group_amount(in, GroupId{31}), 400);

  std::vector<Row> rows;
  // "B" shows 300, not 200, because the amount of group 30 is a walk of its own that goes round to
  // group 29 and takes in "Loop A". The detail walk has already visited 29, so it does not list
  // that group again under "B".
  pl_details(in, GroupId{29}, 1, 0, rows);
  EXPECT_EQ(rows, (std::vector<Row>{group_of(0, "B", 300, GroupId{30}), ledger_of(1, "Loop B", 200, b),
                                    ledger_of(0, "Loop A", 100, a)}));
  rows.clear();
  // With a sign of -1 the debit balance of 400 shows as -400. The group is its own child in the
  // data but gets no row below itself.
  bs_details(in, GroupId{31}, -1, 0, rows);
  EXPECT_EQ(rows, (std::vector<Row>{ledger_of(0, "Self", -400, c)}));

  // No group of the cycles is primary, so the statements leave them out and finish.
  EXPECT_EQ(profit_loss(in, true).rows.size(), 2u);
  // Five rows are the two headings, the two totals and the profit row. That row appears because
  // accumulated profit is taken from ledgers by the nature of their group, without needing a path
  // from a primary group.
  EXPECT_EQ(balance_sheet(in, true).rows.size(), 5u);  // the accumulated loss of the cycles shows
}

TEST(FinalAccounts, DepthsStopAtTheLargestByte) {
  // A chain deeper than 255 levels keeps its last rows at depth 255.
  const LedgerId deep{1};
  Input in = year1_input({fx::ledger(deep, "Deep", GroupId{329})}, {{deep, period(100, 0)}});
  GroupId parent = fx::kIndirectExpenses;
  // Each group hangs below the one before it, giving 301 levels under Indirect Expenses. The
  // ledger above already names group 329, which works because the statement indexes the chart only
  // when it is called.
  for (int64_t id = 29; id <= 329; ++id) {
    in.groups.push_back(sub_group(id, "G" + std::to_string(id), in, parent));
    parent = GroupId{id};
  }
  const ReportModel m = profit_loss(in, true);
  // In row order: the gross result, the section heading, the primary group with its 301
  // descendants, the ledger and the net result, 306 in all.
  ASSERT_EQ(m.rows.size(), 1u + 1u + 301u + 1u + 2u);
  EXPECT_EQ(m.rows[m.rows.size() - 2].label, "Deep");
  // Counting on from depth 1 the ledger would sit at 303, which a `uint8_t` would wrap to 47 and
  // so place it far to the left of its group. The depth is held at 255 instead, from G282
  // downwards.
  EXPECT_EQ(m.rows[m.rows.size() - 2].depth, 255);
}

}  // namespace
}  // namespace engine::reports
