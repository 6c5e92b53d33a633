/*
 * Checks the account statements row by row against small fixture books that cover two financial
 * years. Short builders make the expected rows from the same cell functions that the reports use,
 * and expect_rows compares whole row lists, so order, depth, drill target and row kind are checked
 * along with the amounts. Many cases add a ledger or a voucher that brings out one rule and build
 * the input for a period from that. The figures of the input are tested first, because the
 * balances in the statements rest on them.
 */
#include "engine/report_accounts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/report_fixture_test.hpp"
#include "engine/report_input.hpp"
#include "engine/report_rows.hpp"

namespace engine::reports {
namespace {

namespace fx = fixture;
using core::GroupId;
using core::LedgerId;
using core::voucher::BaseKind;
using core::voucher::Status;

// Paise from whole rupees, for readable expectations.
constexpr int64_t rs(int64_t rupees) { return rupees * 100; }

// Builds an expected trial-balance row from paise. The caller gives no closing figure: tb_cells
// works it out as opening plus debit less credit.
Row tb(uint8_t depth, std::string label, int64_t opening, int64_t debit, int64_t credit, std::optional<Drill> drill,
       RowKind kind) {
  return Row{depth, std::move(label), tb_cells(Figures{opening, debit, credit}), std::move(drill), kind};
}
// `id` is the plain number of the group, used for the drill target.
Row grp(uint8_t depth, std::string label, int64_t id, int64_t o, int64_t d, int64_t c) {
  return tb(depth, std::move(label), o, d, c, Drill::group(GroupId{id}), RowKind::Group);
}
// Differs from a group row in drill target and kind, so a ledger shown as a group fails the
// comparison even with equal figures.
Row led(uint8_t depth, std::string label, LedgerId id, int64_t o, int64_t d, int64_t c) {
  return tb(depth, std::move(label), o, d, c, Drill::ledger(id), RowKind::Normal);
}
Row grand(int64_t o, int64_t d, int64_t c) { return tb(0, "Grand Total", o, d, c, std::nullopt, RowKind::Total); }

// Not interchangeable with `bal`: amount cells belong in debit and credit columns, balance cells
// in opening, closing and running ones.
Cell amt(int64_t paise) { return amount_cell(paise); }
Cell bal(int64_t paise) { return balance_cell(paise); }
Cell txt(std::string s) { return Cell::of_text(std::move(s)); }
Cell none() { return Cell::empty(); }

// Prints the rows as CSV on failure, which reads far better than the Row dump.
void expect_rows(const ReportModel& m, const std::vector<Row>& rows) {
  // Borrows title, subtitle and columns from the result, so only the rows are compared; a case
  // that cares about the headings checks them itself.
  ReportModel want{m.title, m.subtitle, m.columns, rows};
  EXPECT_EQ(m.rows, rows) << "got:\n" << m.to_csv() << "want:\n" << want.to_csv();
}

// ---- the figures of the input -------------------------------------------------

TEST(ReportInput, FiguresSplitIncomeAndExpenseAtTheFinancialYear) {
  auto b = fx::books();
  // Second year: income and expense start from zero, the first year's go to the carry.
  Input y2 = b.input(fx::kYear2From, fx::kYear2To);
  // The 1500 of rent from the first year is gone from the opening; only the 2000 of the second
  // year remains.
  EXPECT_EQ(y2.figures(*y2.find_ledger(fx::kRent)), (Figures{0, rs(2000), 0}));
  EXPECT_EQ(y2.figures(*y2.find_ledger(fx::kPurchases)), (Figures{}));
  // An asset runs on across the year end: 10000 + 5000 - 1500 = 13500.
  EXPECT_EQ(y2.figures(*y2.find_ledger(fx::kCash)), (Figures{rs(13500), 0, 0}));
  // Purchases of 8000 and rent of 1500 less sales of 10000 leave -500, a credit and so a profit.
  EXPECT_EQ(y2.pl_carry(), rs(8000) + rs(1500) - rs(10000));

  // A period starting within the year opens at the year's movements so far.
  Input mid = b.input(fx::day(2025, 10, 1), fx::kYear1To);
  // The rent was paid on 1-Jun-2025, before this period but within its year, so it is an opening
  // and not part of the carry.
  EXPECT_EQ(mid.figures(*mid.find_ledger(fx::kRent)), (Figures{rs(1500), 0, 0}));
  EXPECT_EQ(mid.figures(*mid.find_ledger(fx::kCash)), (Figures{rs(13500), 0, 0}));
  EXPECT_EQ(mid.pl_carry(), 0);
  Input mid2 = b.input(fx::day(2026, 5, 1), fx::kYear2To);
  // Sales opens with this year's 5000 alone; the 10000 of the year before is inside the carry of
  // -500 below.
  EXPECT_EQ(mid2.figures(*mid2.find_ledger(fx::kSales)), (Figures{-rs(5000), 0, 0}));
  EXPECT_EQ(mid2.figures(*mid2.find_ledger(fx::kMehta)), (Figures{-rs(8000), rs(8000), rs(2000)}));
  EXPECT_EQ(mid2.pl_carry(), -rs(500));

  // Cash 13500, bank 41000 and debtors 9000 make the opening of 63500.
  EXPECT_EQ(y2.group_figures(fx::kCurrentAssets), (Figures{rs(63500), rs(5000), rs(8000)}));
  // A group that does not exist has zero figures rather than an error.
  EXPECT_EQ(y2.group_figures(GroupId{999}), (Figures{}));
  EXPECT_EQ(y2.subtitle(), "Sharma Traders \u00b7 1-Apr-2026 to 31-Mar-2027");
}

TEST(ReportInput, IncomeOpeningBalanceBelongsToTheFirstYearOnly) {
  auto b = fx::books();
  b.ledgers.push_back(fx::ledger(LedgerId{9}, "Interest Received", fx::kIndirectIncomes, "-500.00"));
  Input y1 = b.input(fx::kYear1From, fx::kYear1To);
  // In the first year the opening balance stays on the ledger itself, and there is no earlier year
  // to carry.
  EXPECT_EQ(y1.figures(y1.ledgers.back()), (Figures{-rs(500), 0, 0}));
  EXPECT_EQ(y1.pl_carry(), 0);
  Input y2 = b.input(fx::kYear2From, fx::kYear2To);
  // A year later the ledger starts from zero, and its -500 joins the fixture's own -500 in the
  // carry.
  EXPECT_EQ(y2.figures(y2.ledgers.back()), (Figures{}));
  EXPECT_EQ(y2.pl_carry(), -rs(500) - rs(500));

  // A ledger whose group is not in the input counts as an asset or liability
  // and takes no part in the carry.
  b.ledgers.push_back(fx::ledger(LedgerId{10}, "Stray", GroupId{99}, "300.00"));
  Input y2b = b.input(fx::kYear2From, fx::kYear2To);
  // The 300 stays on the stray ledger in the second year, and the carry is still -1000.
  EXPECT_EQ(y2b.figures(y2b.ledgers.back()), (Figures{rs(300), 0, 0}));
  EXPECT_EQ(y2b.pl_carry(), -rs(1000));
}

TEST(ReportInput, LedgersInSortsByBytesKeepingEqualNamesInOrder) {
  Input in{fx::books().company};
  in.groups = fx::seeded_groups();
  const GroupId g = fx::kSundryDebtors;
  // "B" is 0x42, "a" is 0x61 and the accented name starts with 0xC3, so upper case comes first and
  // the accented name last. The two ledgers called "a" keep their list order, 2 before 6, and "zz"
  // is left out because it is in another group.
  in.ledgers = {fx::ledger(LedgerId{1}, "b", g),
                fx::ledger(LedgerId{2}, "a", g),
                fx::ledger(LedgerId{3}, "\xC3\xA9t\xC3\xA9", g),
                fx::ledger(LedgerId{4}, "B", g),
                fx::ledger(LedgerId{5}, "ab", g),
                fx::ledger(LedgerId{6}, "a", g),
                fx::ledger(LedgerId{7}, "zz", fx::kCashInHand)};
  std::vector<int64_t> ids;
  for (const auto* l : in.ledgers_in(g)) ids.push_back(l->id.value());
  EXPECT_EQ(ids, (std::vector<int64_t>{4, 2, 6, 5, 1, 3}));
}

TEST(ReportInput, DamagedGroupTreeIsWalkedOnceAndEnds) {
  Input in{fx::books().company};
  in.from = fx::kYear1From;
  in.to = fx::kYear1To;
  using core::group::Group;
  // 100 and 101 are each other's parent; 102 is its own parent.
  in.groups = {Group{GroupId{100}, "A", GroupId{101}}, Group{GroupId{101}, "B", GroupId{100}},
               Group{GroupId{102}, "C", GroupId{102}}};
  in.ledgers = {fx::ledger(LedgerId{1}, "in A", GroupId{100}, "10.00"),
                fx::ledger(LedgerId{2}, "in B", GroupId{101}, "20.00"),
                fx::ledger(LedgerId{3}, "in C", GroupId{102}, "40.00")};
  // Each group of the pair reaches the other, yet a ledger counts once: 10 + 20 = 30. Group 102
  // likewise counts its 40 once.
  EXPECT_EQ(in.group_figures(GroupId{100}).opening, rs(30));
  EXPECT_EQ(in.group_figures(GroupId{102}).opening, rs(40));

  std::vector<Row> rows;
  // B comes under A, and the walk ends there instead of showing A again inside B. B still shows
  // 30, because its own figures take in A as its child. Sub-groups come before the group's own
  // ledgers.
  emit_group(in, in.groups[0], 0, true, rows);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], grp(0, "A", 100, rs(30), 0, 0));
  EXPECT_EQ(rows[1], grp(1, "B", 101, rs(30), 0, 0));
  EXPECT_EQ(rows[2], led(2, "in B", LedgerId{2}, rs(20), 0, 0));
  EXPECT_EQ(rows[3], led(1, "in A", LedgerId{1}, rs(10), 0, 0));

  // C is listed among its own children. group_summary skips it, so the ledger shows once and the
  // total is 40.
  ReportModel c = group_summary(in, GroupId{102});
  expect_rows(c, {led(0, "in C", LedgerId{3}, rs(40), 0, 0), grand(rs(40), 0, 0)});
  // No primary group: nothing to walk, and the openings show as a difference.
  ReportModel t = trial_balance(in, true);
  // All three groups have a parent, so none is primary. The openings of 10, 20 and 40 add up to a
  // debit of 70, and the row sets -70 against them.
  expect_rows(
      t, {tb(0, "Difference in opening balances", -rs(70), 0, 0, std::nullopt, RowKind::Normal), grand(-rs(70), 0, 0)});
}

TEST(ReportInputDeathTest, StoredAmountThatIsNotWholePaiseStops) {
  auto b = fx::books();
  // 1.001 rupees is 100.1 paise, which the integer paise of the reports cannot hold.
  b.ledgers[0].input.opening = fx::rs("1.001");
  Input in = b.input(fx::kYear1From, fx::kYear1To);
  // EXPECT_DEATH runs the statement in a child process, so the stop does not end the whole test
  // run.
  EXPECT_DEATH(trial_balance(in, false), "stored amounts are exact paise");
}

// ---- shared rows -------------------------------------------------------------

TEST(ReportRows, SharedRowsHaveTheirFixedShape) {
  // The count given to `heading` is the number of empty cells after the label, and total_row takes
  // paise, so -150 is minus one and a half rupees.
  EXPECT_EQ(heading("Income", 3), (Row{0, "Income", {none(), none(), none()}, std::nullopt, RowKind::Heading}));
  EXPECT_EQ(total_row("Total", -150), (Row{0, "Total", {amt(-150)}, std::nullopt, RowKind::Total}));
  EXPECT_EQ(tb_columns(), (std::vector<std::string>{"Particulars", "Opening", "Debit", "Credit", "Closing"}));
  // 100 + 20 - 150 gives the closing balance of -30.
  const auto cells = tb_cells(Figures{rs(100), rs(20), rs(150)});
  EXPECT_EQ(cells, (std::vector<Cell>{bal(rs(100)), amt(rs(20)), amt(rs(150)), bal(-rs(30))}));
  // Cells carry rupees with exactly two places.
  EXPECT_EQ(std::get<Cell::Balance>(cells[3].v).value.to_string(), "-30.00");
  EXPECT_EQ(std::get<Cell::Amount>(cells[1].v).value.to_string(), "20.00");
}

// ---- trial balance -----------------------------------------------------------

TEST(TrialBalance, FirstYearCondensedAndDetailed) {
  auto b = fx::books();
  Input in = b.input(fx::kYear1From, fx::kYear1To);

  ReportModel m = trial_balance(in, false);
  EXPECT_EQ(m.title, "Trial Balance");
  EXPECT_EQ(m.subtitle, "Sharma Traders \u00b7 1-Apr-2025 to 31-Mar-2026");
  EXPECT_EQ(m.columns, tb_columns());
  // Shared by the condensed and the detailed list, since `detailed` changes only what stands under
  // the groups.
  const Row opening_stock = tb(0, "Opening Stock", rs(15000), 0, 0, Drill::stock_summary(), RowKind::Group);
  // Groups without figures, such as Fixed Assets, have no row. The openings of -70000 and 55000
  // and the 15000 of stock cancel out, and debit and credit both reach 30500.
  expect_rows(m, {
                     grp(0, "Capital Account", 1, -rs(70000), 0, 0),
                     grp(0, "Current Liabilities", 3, 0, 0, rs(8000)),
                     grp(0, "Current Assets", 6, rs(55000), rs(21000), rs(12500)),
                     grp(0, "Sales Accounts", 10, 0, 0, rs(10000)),
                     grp(0, "Purchase Accounts", 11, 0, rs(8000), 0),
                     grp(0, "Indirect Expenses", 15, 0, rs(1500), 0),
                     opening_stock,
                     grand(0, rs(30500), rs(30500)),
                 });
  // Every amount is rupees with two places.
  EXPECT_EQ(m.to_csv(),
            "Particulars,Opening,Debit,Credit,Closing\n"
            "Capital Account,-70000.00,0.00,0.00,-70000.00\n"
            "Current Liabilities,0.00,0.00,8000.00,-8000.00\n"
            "Current Assets,55000.00,21000.00,12500.00,63500.00\n"
            "Sales Accounts,0.00,0.00,10000.00,-10000.00\n"
            "Purchase Accounts,0.00,8000.00,0.00,8000.00\n"
            "Indirect Expenses,0.00,1500.00,0.00,1500.00\n"
            "Opening Stock,15000.00,0.00,0.00,15000.00\n"
            "Grand Total,0.00,30500.00,30500.00,0.00\n");

  ReportModel d = trial_balance(in, true);
  // A sub-group or ledger stands one level deeper than the group it is in. A group's row already
  // sums what is under it, so the grand total is the same as in the condensed form.
  expect_rows(d, {
                     grp(0, "Capital Account", 1, -rs(70000), 0, 0),
                     led(1, "Capital", fx::kCapital, -rs(70000), 0, 0),
                     grp(0, "Current Liabilities", 3, 0, 0, rs(8000)),
                     grp(1, "Sundry Creditors", 22, 0, 0, rs(8000)),
                     led(2, "Mehta Suppliers", fx::kMehta, 0, 0, rs(8000)),
                     grp(0, "Current Assets", 6, rs(55000), rs(21000), rs(12500)),
                     grp(1, "Bank Accounts", 23, rs(40000), rs(6000), rs(5000)),
                     led(2, "HDFC Bank", fx::kBank, rs(40000), rs(6000), rs(5000)),
                     grp(1, "Cash-in-Hand", 24, rs(10000), rs(5000), rs(1500)),
                     led(2, "Cash", fx::kCash, rs(10000), rs(5000), rs(1500)),
                     grp(1, "Sundry Debtors", 28, rs(5000), rs(10000), rs(6000)),
                     led(2, "Ravi Stores", fx::kRavi, rs(5000), rs(10000), rs(6000)),
                     grp(0, "Sales Accounts", 10, 0, 0, rs(10000)),
                     led(1, "Sales", fx::kSales, 0, 0, rs(10000)),
                     grp(0, "Purchase Accounts", 11, 0, rs(8000), 0),
                     led(1, "Purchases", fx::kPurchases, 0, rs(8000), 0),
                     grp(0, "Indirect Expenses", 15, 0, rs(1500), 0),
                     led(1, "Rent", fx::kRent, 0, rs(1500), 0),
                     opening_stock,
                     grand(0, rs(30500), rs(30500)),
                 });
}

TEST(TrialBalance, SecondYearCarriesEarlierProfitAndStockGain) {
  auto b = fx::books();
  Input in = b.input(fx::kYear2From, fx::kYear2To);
  // The first two values make the stock part of the rows below: 15000 when the books opened and
  // 17000 at the start of this period.
  EXPECT_EQ(in.stock, (StockValues{rs(15000), rs(17000), rs(14000)}));
  ReportModel m = trial_balance(in, false);
  // Purchase Accounts has no row: the 8000 of the first year went into the carry and the second
  // year has no purchases.
  expect_rows(m, {
                     grp(0, "Capital Account", 1, -rs(70000), 0, 0),
                     grp(0, "Current Liabilities", 3, -rs(8000), rs(8000), rs(2000)),
                     grp(0, "Current Assets", 6, rs(63500), rs(5000), rs(8000)),
                     grp(0, "Sales Accounts", 10, 0, 0, rs(5000)),
                     grp(0, "Indirect Expenses", 15, 0, rs(2000), 0),
                     tb(0, "Opening Stock", rs(17000), 0, 0, Drill::stock_summary(), RowKind::Group),
                     // 15,000 - 17,000 of stock and -500 of income and expense.
                     tb(0, "Profit & Loss A/c", -rs(2500), 0, 0, Drill::profit_loss(), RowKind::Group),
                     grand(0, rs(15000), rs(15000)),
                 });
}

TEST(TrialBalance, DebitsEqualCreditsOnTheFixture) {
  auto b = fx::books();
  // Besides the two full years, one period runs across a year end and one is a single day within a
  // year.
  const std::pair<core::Date, core::Date> periods[] = {
      {fx::kYear1From, fx::kYear1To},
      {fx::kYear2From, fx::kYear2To},
      {fx::day(2025, 6, 1), fx::day(2026, 4, 30)},
      {fx::day(2026, 5, 1), fx::day(2026, 5, 1)},
  };
  for (auto [from, to] : periods) {
    for (bool detailed : {false, true}) {
      ReportModel m = trial_balance(b.input(from, to), detailed);
      ASSERT_FALSE(m.rows.empty());
      const Row& total = m.rows.back();
      EXPECT_EQ(total.label, "Grand Total");
      // Equal debits and credits alone would not show a wrong or missing opening row, so the
      // opening and closing totals must be zero as well.
      EXPECT_EQ(total.cells[0], bal(0)) << from.display();
      EXPECT_EQ(total.cells[1], total.cells[2]) << from.display();
      EXPECT_EQ(total.cells[3], bal(0)) << from.display();
    }
  }
}

TEST(TrialBalance, EmptyBooksGiveOnlyTheGrandTotal) {
  Input in{fx::books().company};
  in.groups = fx::seeded_groups();
  in.ledgers = {fx::ledger(fx::kCash, "Cash", fx::kCashInHand)};
  in.from = fx::kYear1From;
  in.to = fx::kYear1To;
  ReportModel m = trial_balance(in, true);
  // The ledger has neither an opening balance nor vouchers, so neither it nor its groups get a row
  // even in the detailed form.
  expect_rows(m, {grand(0, 0, 0)});
  // A zero has blank text in its cell, though the CSV of the first year writes it as 0.00.
  for (const Cell& c : m.rows[0].cells) EXPECT_EQ(c.text(), "");
}

TEST(TrialBalance, UnbalancedOpeningsShowTheirDifference) {
  auto b = fx::books();
  // An income ledger with an opening balance that nothing offsets.
  b.ledgers.push_back(fx::ledger(LedgerId{9}, "Interest Received", fx::kIndirectIncomes, "-500.00"));

  ReportModel y1 = trial_balance(b.input(fx::kYear1From, fx::kYear1To), false);
  ASSERT_GE(y1.rows.size(), 3u);
  const auto n1 = y1.rows.size();
  // Counted back from the end: grand total, difference, opening stock, Indirect Expenses, then
  // Indirect Incomes.
  EXPECT_EQ(y1.rows[n1 - 5], grp(0, "Indirect Incomes", 14, -rs(500), 0, 0));
  // The openings now net to -500, so the row adds 500 and the total's opening is 0 again.
  EXPECT_EQ(y1.rows[n1 - 2], tb(0, "Difference in opening balances", rs(500), 0, 0, std::nullopt, RowKind::Normal));
  EXPECT_EQ(y1.rows[n1 - 1], grand(0, rs(30500), rs(30500)));

  // Next year the ledger shows no row; its balance is part of the carry.
  ReportModel y2 = trial_balance(b.input(fx::kYear2From, fx::kYear2To), false);
  const auto n2 = y2.rows.size();
  // Stock gives -2000, the fixture's income and expense -500 and this ledger's opening -500,
  // together -3000.
  EXPECT_EQ(y2.rows[n2 - 3], tb(0, "Profit & Loss A/c", -rs(3000), 0, 0, Drill::profit_loss(), RowKind::Group));
  // Worked out from the opening balances as entered and not from the period, so it is the same 500
  // as in the first year.
  EXPECT_EQ(y2.rows[n2 - 2], tb(0, "Difference in opening balances", rs(500), 0, 0, std::nullopt, RowKind::Normal));
  EXPECT_EQ(y2.rows[n2 - 1], grand(0, rs(15000), rs(15000)));
  for (const Row& r : y2.rows) EXPECT_NE(r.label, "Indirect Incomes");
}

TEST(TrialBalance, StockRowsHiddenWhenZero) {
  auto b = fx::books();
  Input in = b.input(fx::kYear1From, fx::kYear1To);
  // Cleared after the input is built, so the ledgers keep their openings of -70000 and 55000.
  in.stock = StockValues{};
  // Without the opening stock the openings no longer net to zero.
  ReportModel m = trial_balance(in, false);
  for (const Row& r : m.rows) {
    EXPECT_NE(r.label, "Opening Stock");
    EXPECT_NE(r.label, "Profit & Loss A/c");
  }
  // -70000 + 55000 leaves -15000, which the row offsets with 15000.
  EXPECT_EQ(m.rows[m.rows.size() - 2],
            tb(0, "Difference in opening balances", rs(15000), 0, 0, std::nullopt, RowKind::Normal));
  EXPECT_EQ(m.rows.back(), grand(0, rs(30500), rs(30500)));
}

TEST(TrialBalance, LedgerWithOpeningOnlyShowsEqualOpeningAndClosing) {
  auto b = fx::books();
  // An opening without movement is enough for a row; Idle, with an opening of 0, gets none.
  b.ledgers.push_back(fx::ledger(LedgerId{9}, "Furniture", fx::kFixedAssets, "2500.00"));
  b.ledgers.push_back(fx::ledger(LedgerId{10}, "Idle", fx::kFixedAssets, "0"));
  ReportModel m = trial_balance(b.input(fx::kYear1From, fx::kYear1To), true);
  auto it = std::ranges::find(m.rows, std::string("Fixed Assets"), &Row::label);
  ASSERT_NE(it, m.rows.end());
  EXPECT_EQ(*it, grp(0, "Fixed Assets", 4, rs(2500), 0, 0));
  EXPECT_EQ(*(it + 1), led(1, "Furniture", LedgerId{9}, rs(2500), 0, 0));
  // Furniture is followed at once by the next group, which shows that Idle was left out.
  EXPECT_EQ((it + 2)->label, "Current Assets");
}

// ---- group summary -----------------------------------------------------------

TEST(GroupSummary, SubGroupsThenOwnLedgersThenTotal) {
  auto b = fx::books();
  // Both are placed directly in Current Assets, so they are its own ledgers and not inside a
  // sub-group.
  b.ledgers.push_back(fx::ledger(LedgerId{9}, "Petty Advance", fx::kCurrentAssets, "300.00"));
  b.ledgers.push_back(fx::ledger(LedgerId{10}, "Empty One", fx::kCurrentAssets, "0"));
  ReportModel m = group_summary(b.input(fx::kYear1From, fx::kYear1To), fx::kCurrentAssets);
  EXPECT_EQ(m.title, "Group Summary: Current Assets");
  EXPECT_EQ(m.subtitle, "Sharma Traders \u00b7 1-Apr-2025 to 31-Mar-2026");
  EXPECT_EQ(m.columns, tb_columns());
  // The sub-groups are not expanded, so the rows all stand at depth 0. The total's opening is
  // 40000 + 10000 + 5000 + 300 = 55300.
  expect_rows(m, {
                     grp(0, "Bank Accounts", 23, rs(40000), rs(6000), rs(5000)),
                     grp(0, "Cash-in-Hand", 24, rs(10000), rs(5000), rs(1500)),
                     grp(0, "Sundry Debtors", 28, rs(5000), rs(10000), rs(6000)),
                     led(0, "Petty Advance", LedgerId{9}, rs(300), 0, 0),
                     grand(rs(55300), rs(21000), rs(12500)),
                 });
}

TEST(GroupSummary, UnknownOrEmptyGroupStillHasItsTotal) {
  auto b = fx::books();
  Input in = b.input(fx::kYear1From, fx::kYear1To);
  // No group has this id, so the title falls back to the word "Group".
  ReportModel unknown = group_summary(in, GroupId{404});
  EXPECT_EQ(unknown.title, "Group Summary: Group");
  expect_rows(unknown, {grand(0, 0, 0)});
  // Fixed Assets exists but has no figures, so only the title tells this case from the unknown
  // one.
  ReportModel empty = group_summary(in, fx::kFixedAssets);
  EXPECT_EQ(empty.title, "Group Summary: Fixed Assets");
  expect_rows(empty, {grand(0, 0, 0)});
}

// ---- ledger account -----------------------------------------------------------

const std::vector<std::string> kLedgerColumns{"Date",  "Particulars", "Vch Type", "Vch No.",
                                              "Debit", "Credit",      "Balance"};

Row opening_row(int64_t o) {
  return Row{0, "", {txt("Opening Balance"), none(), none(), none(), none(), bal(o)}, std::nullopt, RowKind::Heading};
}
// `d` and `c` are the totals of the two columns and `r` the final balance.
Row closing_row(int64_t d, int64_t c, int64_t r) {
  return Row{0, "", {txt("Closing Balance"), none(), none(), amt(d), amt(c), bal(r)}, std::nullopt, RowKind::Total};
}
// A missing `dr` or `cr` expects an empty cell, while 0 expects an amount cell of zero; the zero
// line of voucher 22 relies on that difference.
Row vch_row(std::string date, std::string part, std::string type, std::string no, std::optional<int64_t> dr,
            std::optional<int64_t> cr, int64_t r, int64_t id) {
  return Row{0,
             std::move(date),
             {txt(std::move(part)), txt(std::move(type)), txt(std::move(no)), dr ? amt(*dr) : none(),
              cr ? amt(*cr) : none(), bal(r)},
             Drill::voucher(core::VoucherId{id}),
             RowKind::Normal};
}

TEST(LedgerAccount, CashLeavesOutOptionalCancelledAndOrders) {
  auto b = fx::books();
  ReportModel m = ledger_account(b.input(fx::kYear1From, fx::kYear1To), fx::kCash,
                                 b.vouchers_in(fx::kYear1From, fx::kYear1To), b.names());
  EXPECT_EQ(m.title, "Ledger: Cash");
  EXPECT_EQ(m.subtitle, "Sharma Traders \u00b7 1-Apr-2025 to 31-Mar-2026");
  EXPECT_EQ(m.columns, kLedgerColumns);
  // 10000 - 1500 = 8500, then + 5000 = 13500. The order, the optional and the cancelled voucher of
  // this period, which the day book lists under ids 6 to 8, leave no trace in the rows or the
  // totals.
  expect_rows(m, {
                     opening_row(rs(10000)),
                     vch_row("1-Jun-2025", "Rent", "Payment", "1", std::nullopt, rs(1500), rs(8500), 3),
                     vch_row("1-Jul-2025", "HDFC Bank", "Contra", "1", rs(5000), std::nullopt, rs(13500), 5),
                     closing_row(rs(5000), rs(1500), rs(13500)),
                 });
}

TEST(LedgerAccount, SecondYearStartsIncomeFromZero) {
  auto b = fx::books();
  b.ledgers.push_back(fx::ledger(LedgerId{9}, "Interest Received", fx::kIndirectIncomes, "-500.00"));
  const auto vs = b.vouchers_in(fx::kYear2From, fx::kYear2To);
  ReportModel y1 = ledger_account(b.input(fx::kYear1From, fx::kYear1To), LedgerId{9},
                                  b.vouchers_in(fx::kYear1From, fx::kYear1To), b.names());
  // No voucher has a line on this ledger, so only the opening and closing rows remain.
  expect_rows(y1, {opening_row(-rs(500)), closing_row(0, 0, -rs(500))});
  ReportModel y2 = ledger_account(b.input(fx::kYear2From, fx::kYear2To), LedgerId{9}, vs, b.names());
  // The -500 does not pass into the new year, because this is an income ledger.
  expect_rows(y2, {opening_row(0), closing_row(0, 0, 0)});

  ReportModel mehta = ledger_account(b.input(fx::kYear2From, fx::kYear2To), fx::kMehta, vs, b.names());
  // A supplier's balance does pass on: the -8000 is paid off to 0, and the journal then credits
  // 2000.
  expect_rows(mehta, {
                         opening_row(-rs(8000)),
                         vch_row("1-May-2026", "HDFC Bank", "Payment", "1", rs(8000), std::nullopt, 0, 10),
                         vch_row("1-Jun-2026", "Rent", "Journal", "1", std::nullopt, rs(2000), -rs(2000), 11),
                         closing_row(rs(8000), rs(2000), -rs(2000)),
                     });
}

TEST(LedgerAccount, OtherLinesAreCountedPerLine) {
  auto b = fx::books();
  // Cash sale with the sale split over two lines of one ledger, and a line on
  // a ledger that the name lists do not know.
  std::vector<core::voucher::Voucher> vs = {
      fx::voucher(
          20, fx::day(2025, 4, 2), BaseKind::Sales, "S/1",
          {fx::entry(fx::kCash, "1180.00"), fx::entry(fx::kSales, "-1000.00"), fx::entry(fx::kSales, "-180.00")}),
      fx::voucher(21, fx::day(2025, 4, 3), BaseKind::Journal, "J/1",
                  {fx::entry(LedgerId{77}, "50.00"), fx::entry(fx::kCash, "-50.00")}),
      // A voucher type missing from the name lists is shown, with no type text.
      fx::voucher(22, fx::day(2025, 4, 4), BaseKind::Journal, "X", {fx::entry(fx::kCash, "0.00")}),
  };
  // Set afterwards because the fixture's builder is given a kind and not a type id.
  vs.back().draft.voucher_type = core::VoucherTypeId{99};
  Input in = b.input(fx::kYear1From, fx::kYear1To);

  ReportModel cash = ledger_account(in, fx::kCash, vs, b.names());
  // Voucher 20 has two other lines, both on Sales, and still reads "(as per details)". Voucher 22
  // has no other line at all, so its particulars are blank, and its zero falls in the debit
  // column.
  expect_rows(cash,
              {
                  opening_row(rs(10000)),
                  vch_row("2-Apr-2025", "(as per details)", "Sales", "S/1", rs(1180), std::nullopt, rs(11180), 20),
                  vch_row("3-Apr-2025", "#77", "Journal", "J/1", std::nullopt, rs(50), rs(11130), 21),
                  vch_row("4-Apr-2025", "", "", "X", 0, std::nullopt, rs(11130), 22),
                  closing_row(rs(1180), rs(50), rs(11130)),
              });

  // A voucher with two lines on the ledger gives two rows.
  ReportModel sales = ledger_account(in, fx::kSales, vs, b.names());
  // Seen from Sales, voucher 20 has one other line, so both rows name Cash. The balance moves with
  // each row, to -1000 and then -1180. Vouchers 21 and 22 have no line on Sales and give no row.
  expect_rows(sales, {
                         opening_row(0),
                         vch_row("2-Apr-2025", "Cash", "Sales", "S/1", std::nullopt, rs(1000), -rs(1000), 20),
                         vch_row("2-Apr-2025", "Cash", "Sales", "S/1", std::nullopt, rs(180), -rs(1180), 20),
                         closing_row(0, rs(1180), -rs(1180)),
                     });
}

TEST(LedgerAccount, SkipsKindsThatDoNotTouchAccounts) {
  auto b = fx::books();
  std::vector<core::voucher::Voucher> vs;
  int64_t id = 30;
  // Each kind gets the same balanced entry lines, so the kind alone decides which vouchers show
  // up.
  for (BaseKind k : core::voucher::all_base_kinds())
    vs.push_back(
        fx::voucher(id++, fx::day(2025, 4, 5), k, "1", {fx::entry(fx::kCash, "1.00"), fx::entry(fx::kRent, "-1.00")}));
  ReportModel m = ledger_account(b.input(fx::kYear1From, fx::kYear1To), fx::kCash, vs, b.names());
  std::vector<std::string> types;
  // Steps over the first and the last row, which are the opening and closing balances; cell 1
  // holds the voucher type.
  for (std::size_t i = 1; i + 1 < m.rows.size(); ++i) types.push_back(m.rows[i].cells[1].text());
  EXPECT_EQ(types, (std::vector<std::string>{"Contra", "Payment", "Receipt", "Journal", "Sales", "Purchase",
                                             "Credit Note", "Debit Note"}));
}

TEST(LedgerAccount, UnknownLedgerAndNoVouchers) {
  auto b = fx::books();
  Input in = b.input(fx::kYear1From, fx::kYear1To);
  // Vouchers are passed in, but none has a line on ledger 404, so the opening and closing rows
  // stand alone at zero.
  ReportModel unknown = ledger_account(in, LedgerId{404}, b.vouchers_in(fx::kYear1From, fx::kYear1To), b.names());
  EXPECT_EQ(unknown.title, "Ledger: ?");
  expect_rows(unknown, {opening_row(0), closing_row(0, 0, 0)});
  // The element type is spelled out because ledger_account also takes a span of LedgerVoucher, and
  // empty braces would not choose between the two.
  ReportModel capital = ledger_account(in, fx::kCapital, std::span<const core::voucher::Voucher>{}, b.names());
  expect_rows(capital, {opening_row(-rs(70000)), closing_row(0, 0, -rs(70000))});
}

// ---- day book -------------------------------------------------------------------

Row day_row(std::string date, std::string part, std::string type, std::string no, Cell dr, Cell cr, int64_t id) {
  // Takes finished cells and not paise, since day-book amounts are decimals with places of their
  // own.
  return Row{0,
             std::move(date),
             {txt(std::move(part)), txt(std::move(type)), txt(std::move(no)), std::move(dr), std::move(cr)},
             Drill::voucher(core::VoucherId{id}),
             RowKind::Normal};
}

TEST(DayBook, ListsEveryVoucherWithItsFirstLine) {
  auto b = fx::books();
  ReportModel m =
      day_book(b.company, fx::kYear1From, fx::kYear1To, b.vouchers_in(fx::kYear1From, fx::kYear1To), b.names());
  EXPECT_EQ(m.title, "Day Book");
  EXPECT_EQ(m.subtitle, "Sharma Traders \u00b7 1-Apr-2025 to 31-Mar-2026");
  EXPECT_EQ(m.columns, (std::vector<std::string>{"Date", "Particulars", "Vch Type", "Vch No.", "Debit", "Credit"}));
  // The supplier's line is a credit; it is shown without a sign in the credit column.
  const Cell a = Cell::amount(fx::rs("8000.00"));
  expect_rows(m,
              {
                  day_row("10-Apr-2025", "Mehta Suppliers", "Purchase", "1", none(), a, 1),
                  day_row("15-May-2025", "Ravi Stores", "Sales", "1", Cell::amount(fx::rs("10000.00")), none(), 2),
                  day_row("1-Jun-2025", "Rent", "Payment", "1", Cell::amount(fx::rs("1500.00")), none(), 3),
                  day_row("20-Jun-2025", "HDFC Bank", "Receipt", "1", Cell::amount(fx::rs("6000.00")), none(), 4),
                  day_row("1-Jul-2025", "Cash", "Contra", "1", Cell::amount(fx::rs("5000.00")), none(), 5),
                  day_row("5-Aug-2025", "Ravi Stores", "Sales Order", "1", Cell::amount(fx::rs("2500")), none(), 6),
                  day_row("1-Sep-2025", "Rent (Optional)", "Journal", "1", Cell::amount(fx::rs("500.00")), none(), 7),
                  day_row("2-Sep-2025", "(Cancelled) Rent", "Payment", "2", none(), none(), 8),
              });
  // The order without entry lines shows its party and its item lines' amount.
  EXPECT_EQ(m.rows[5].cells[3].text(), "2,500.00");
}

// A voucher without entry lines shows its party and its item lines' sum, on
// the debit side for the sales-side kinds and on the credit side for the
// others; a cancelled one's particulars start "(Cancelled) ", so that eliding
// a long name keeps it, and show no amount.
TEST(DayBook, VouchersWithoutEntryLinesShowTheirPartyAndItemLines) {
  auto b = fx::books();
  std::vector<core::voucher::Voucher> vs;
  struct Case {
    BaseKind kind;
    std::optional<LedgerId> party;
    core::voucher::Status status;
  };
  // The cancelled Delivery Note has the same party and items as the posted one, so its status
  // alone must account for the missing amount.
  const Case cases[] = {
      {BaseKind::SalesOrder, fx::kRavi, core::voucher::Status::Posted},
      {BaseKind::DeliveryNote, fx::kRavi, core::voucher::Status::Posted},
      {BaseKind::PurchaseOrder, fx::kMehta, core::voucher::Status::Posted},
      {BaseKind::ReceiptNote, fx::kMehta, core::voucher::Status::Posted},
      {BaseKind::StockJournal, std::nullopt, core::voucher::Status::Posted},
      {BaseKind::DeliveryNote, fx::kRavi, core::voucher::Status::Cancelled},
  };
  int64_t id = 40;
  for (const Case& c : cases) {
    vs.push_back(fx::voucher(id++, fx::day(2025, 9, 9), c.kind, "1", {}, c.status));
    vs.back().draft.party = c.party;
    // 2 at 100.00 and 1 at 50.50 make the expected sum of 250.50.
    vs.back().draft.inventory = {fx::widget_line("2", "100.00"), fx::widget_line("1", "50.50")};
  }
  ReportModel m = day_book(b.company, fx::day(2025, 9, 9), fx::day(2025, 9, 9), vs, b.names());
  const Cell sum = Cell::amount(fx::rs("250.50"));
  // The Stock Journal names no party, so its particulars are blank, and as it is not a sales-side
  // kind its sum goes to the credit column.
  expect_rows(m, {
                     day_row("9-Sep-2025", "Ravi Stores", "Sales Order", "1", sum, none(), 40),
                     day_row("9-Sep-2025", "Ravi Stores", "Delivery Note", "1", sum, none(), 41),
                     day_row("9-Sep-2025", "Mehta Suppliers", "Purchase Order", "1", none(), sum, 42),
                     day_row("9-Sep-2025", "Mehta Suppliers", "Receipt Note", "1", none(), sum, 43),
                     day_row("9-Sep-2025", "", "Stock Journal", "1", none(), sum, 44),
                     day_row("9-Sep-2025", "(Cancelled) Ravi Stores", "Delivery Note", "1", none(), none(), 45),
                 });
}

TEST(DayBook, AmountsKeepTheirStoredPlacesAndNamesMayBeMissing) {
  auto b = fx::books();
  // The first line is a credit on a ledger that is in no list; the second line, on Cash, plays no
  // part in the row.
  std::vector<core::voucher::Voucher> vs = {
      fx::voucher(1, fx::day(2026, 1, 1), BaseKind::Journal, "7",
                  {fx::entry(LedgerId{55}, "-12.5"), fx::entry(fx::kCash, "12.5")}),
  };
  vs[0].draft.voucher_type = core::VoucherTypeId{99};
  ReportModel m = day_book(b.company, fx::day(2026, 1, 1), fx::day(2026, 1, 31), vs, b.names());
  EXPECT_EQ(m.subtitle, "Sharma Traders \u00b7 1-Jan-2026 to 31-Jan-2026");
  // "#55" takes the place of the missing ledger name, while the missing type leaves its cell
  // blank.
  expect_rows(m, {day_row("1-Jan-2026", "#55", "", "7", none(), Cell::amount(fx::rs("12.5")), 1)});
  // The CSV writes the amount with its stored places.
  EXPECT_EQ(m.to_csv(), "Date,Particulars,Vch Type,Vch No.,Debit,Credit\n1-Jan-2026,#55,,7,,12.5\n");
}

// A day book's part of a voucher travels as its JSON form with its first
// amount's places, and that of a voucher without entry lines with its party
// and its item lines' sum; the amount's places make the row's text, so they
// come back as they went.
TEST(DayBook, PartsTravelAsTheirJsonFormWithTheirPlaces) {
  // The party and the item sum are left at their defaults, as day_book_voucher leaves them when
  // there is an entry line.
  DayBookVoucher journal{core::VoucherId{9},     "J/9",
                         core::VoucherTypeId{4}, fx::day(2026, 1, 1),
                         Status::Cancelled,      DayBookVoucher::Line{LedgerId{55}, *core::Decimal::parse("-12.50")}};
  const core::json::Json j = core::json::write(journal);
  // The amount is written as text, which lets the trailing zero survive.
  EXPECT_EQ(j["first"]["amount"], "-12.50");
  EXPECT_TRUE(j["party"].is_null());
  auto back = core::json::read<DayBookVoucher>(j);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, journal);
  EXPECT_EQ(back->first->amount.to_string(), "-12.50");
  // The opposite case: no entry line, but a party and an item sum with three places.
  DayBookVoucher note{core::VoucherId{10}, "1",          core::VoucherTypeId{8}, fx::day(2026, 1, 2),
                      Status::Posted,      std::nullopt, LedgerId{20},           *core::Decimal::parse("400.000")};
  auto note_back = core::json::read<DayBookVoucher>(core::json::write(note));
  ASSERT_TRUE(note_back) << note_back.error().message;
  EXPECT_EQ(*note_back, note);
  // Compares the text, so that a sum coming back as 400 or 400.00 would fail here.
  EXPECT_EQ(note_back->items.to_string(), "400.000");
}

}  // namespace
}  // namespace engine::reports
