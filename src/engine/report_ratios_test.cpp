/*
 * Builds small sets of books, runs ratios() over them and compares the finished texts, so
 * rounding, digit grouping and suffixes are checked along with the arithmetic. The inputs mix two
 * units: opening balances are rupee strings with credits negative, while period(debit, credit) and
 * StockValues are in paise. ratios() turns the sign of credit balances, so creditors and sales
 * normally come out positive. Single figures are looked up by caption through text_of; the
 * shared-fixture case takes the whole column through texts, where row order matters too.
 */
#include "engine/report_ratios.hpp"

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

const char* const kWorkingCapital = "Working capital (current assets \u2212 current liabilities)";
const char* const kDash = "\u2014";

using fx::period;
using fx::year1_input;

// The text of the row with that caption.
std::string text_of(const ReportModel& m, const std::string& label) {
  // The first row with the caption wins, so captions must stay unique in the statement. std::get
  // throws if that row's first cell holds something other than text.
  for (const Row& r : m.rows)
    if (r.label == label) return std::get<Cell::Text>(r.cells.at(0).v).text;
  // ADD_FAILURE does not stop the test: the caller goes on with an empty string, and the message
  // names the caption that was missing.
  ADD_FAILURE() << "no row " << label;
  return {};
}

// The texts of all 16 value and ratio rows, in order.
std::vector<std::string> texts(const ReportModel& m) {
  std::vector<std::string> out;
  // The filter drops the two headings, leaving seven values followed by nine ratios.
  for (const Row& r : m.rows)
    if (r.kind == RowKind::Normal) out.push_back(std::get<Cell::Text>(r.cells.at(0).v).text);
  return out;
}

// Without ledgers or stock all four denominators (current liabilities, equity, sales, closing
// stock) are zero, so the nine ratios show the dash while plain amounts show 0.00.
TEST(Ratios, EmptyBooksShowZerosAndDashes) {
  const ReportModel m = ratios(year1_input({}));
  EXPECT_EQ(m.title, "Ratio Analysis");
  EXPECT_EQ(m.subtitle, "Test Co \u00b7 1-Apr-2025 to 31-Mar-2026");
  EXPECT_EQ(m.columns, (std::vector<std::string>{"Particulars", "Value"}));

  // Same shape as the rows ratios() builds, so comparing whole rows also pins depth, kind and the
  // absence of a drill target.
  auto value = [](const char* label, const char* text) {
    return Row{1, label, {Cell::of_text(text)}, std::nullopt, RowKind::Normal};
  };
  const std::vector<Row> want{
      heading("Principal groups", 1),
      value(kWorkingCapital, "0.00"),
      value("Cash and bank balances", "0.00"),
      value("Sundry debtors", "0.00"),
      value("Sundry creditors", "0.00"),
      value("Sales", "0.00"),
      value("Closing stock", "0.00"),
      value("Net profit", "0.00"),
      heading("Ratios", 1),
      value("Current ratio", kDash),
      value("Quick ratio", kDash),
      value("Debt / equity", kDash),
      value("Gross profit %", kDash),
      value("Net profit %", kDash),
      value("Operating cost %", kDash),
      value("Receivable turnover (days)", kDash),
      value("Return on investment %", kDash),
      value("Stock turnover", kDash),
  };
  EXPECT_EQ(m.rows, want);
}

// The figures tie to one another: cash 54,500 and debtors 9,000 make 63,500 of current assets, and
// 63,500 / 8,000 = 7.94. Adding the 17,000 of stock gives 80,500 / 8,000 = 10.06, and 80,500 -
// 8,000 is the working capital of 72,500.
TEST(Ratios, SharedFixtureFirstYear) {
  const auto b = fx::books();
  const ReportModel m = ratios(b.input(fx::kYear1From, fx::kYear1To));
  // 365 days × 9,000.00 / 10,000.00 is exactly 328.5, which goes to the even 328.
  EXPECT_EQ(texts(m), (std::vector<std::string>{"72,500.00", "54,500.00", "9,000.00", "8,000.00", "10,000.00",
                                                "17,000.00", "2,500.00", "10.06 : 1", "7.94 : 1", "0.00 : 1", "40.00 %",
                                                "25.00 %", "75.00 %", "328 days", "3.45 %", "0.59 times"}));
}

TEST(Ratios, CurrentAndQuickRatio) {
  const LedgerId debtor{1}, creditor{2};
  // Closing stock of 10'000'000 paise is 1,00,000.00. It counts in the current ratio, (3,00,000 +
  // 1,00,000) / 2,00,000 = 2.00, but not in the quick ratio, 3,00,000 / 2,00,000 = 1.50.
  const Input in = year1_input({fx::ledger(creditor, "Creditor", fx::kSundryCreditors, "-200000.00"),
                                fx::ledger(debtor, "Debtor", fx::kSundryDebtors, "300000.00")},
                               {}, StockValues{0, 0, 10'000'000});
  const ReportModel m = ratios(in);
  EXPECT_EQ(text_of(m, kWorkingCapital), "2,00,000.00");
  EXPECT_EQ(text_of(m, "Current ratio"), "2.00 : 1");
  EXPECT_EQ(text_of(m, "Quick ratio"), "1.50 : 1");
  EXPECT_EQ(text_of(m, "Sundry debtors"), "3,00,000.00");
  EXPECT_EQ(text_of(m, "Sundry creditors"), "2,00,000.00");
}

TEST(Ratios, ProfitPercentagesAndTurnovers) {
  const LedgerId sales{1}, purchases{2}, debtor{3};
  // Purchases of 11,25,000 exceed sales of 10,00,000, but 2,50,000 of closing stock turns that
  // into a profit of 1,25,000. No indirect income or expense is booked, so gross and net profit
  // agree.
  const Input in = year1_input(
      {fx::ledger(debtor, "Debtor", fx::kSundryDebtors, "120000.00"),
       fx::ledger(purchases, "Purchases", fx::kPurchaseAccounts), fx::ledger(sales, "Sales", fx::kSalesAccounts)},
      {{sales, period(0, 100'000'000)}, {purchases, period(112'500'000, 0)}}, StockValues{0, 0, 25'000'000});
  const ReportModel m = ratios(in);
  EXPECT_EQ(text_of(m, "Sales"), "10,00,000.00");
  EXPECT_EQ(text_of(m, "Net profit"), "1,25,000.00");
  EXPECT_EQ(text_of(m, "Gross profit %"), "12.50 %");
  EXPECT_EQ(text_of(m, "Net profit %"), "12.50 %");
  EXPECT_EQ(text_of(m, "Operating cost %"), "87.50 %");
  EXPECT_EQ(text_of(m, "Stock turnover"), "4.00 times");
  // 365 × 1,20,000 / 10,00,000 = 43.8.
  EXPECT_EQ(text_of(m, "Receivable turnover (days)"), "44 days");
}

// Sales of 10,000 against rent of 35,000 lose 25,000, which is -250 % of sales. Rent is an
// indirect expense and leaves gross profit at the full 100 %. The return is -25,000 / 75,000.
TEST(Ratios, ALossIsNegative) {
  const LedgerId capital{1}, cash{2}, rent{3}, sales{4};
  const Input in =
      year1_input({fx::ledger(capital, "Capital", fx::kCapitalAccount, "-100000.00"),
                   fx::ledger(cash, "Cash", fx::kCashInHand, "100000.00"),
                   fx::ledger(rent, "Rent", fx::kIndirectExpenses), fx::ledger(sales, "Sales", fx::kSalesAccounts)},
                  {{rent, period(3'500'000, 0)}, {sales, period(0, 1'000'000)}, {cash, period(1'000'000, 3'500'000)}});
  const ReportModel m = ratios(in);
  EXPECT_EQ(text_of(m, "Net profit"), "-25,000.00");
  EXPECT_EQ(text_of(m, "Net profit %"), "-250.00 %");
  EXPECT_EQ(text_of(m, "Gross profit %"), "100.00 %");
  // Equity: 1,00,000.00 of capital less the loss.
  EXPECT_EQ(text_of(m, "Return on investment %"), "-33.33 %");
  EXPECT_EQ(text_of(m, "Cash and bank balances"), "75,000.00");
}

// Indexing by id minus one relies on the fixture listing its groups in id order, starting from 1.
TEST(Ratios, OnlySeededGroupsCountForTheBalanceSheetFigures) {
  const LedgerId cash{1}, creditor{2};
  Input in = year1_input({fx::ledger(cash, "Cash", fx::kCashInHand, "500.00"),
                          fx::ledger(creditor, "Creditor", fx::kSundryCreditors, "-500.00")});
  // The groups keep their names but lose the seeded flag: user groups of those names.
  in.groups[static_cast<std::size_t>(fx::kCurrentAssets.value() - 1)].seeded = false;
  in.groups[static_cast<std::size_t>(fx::kCurrentLiabilities.value() - 1)].seeded = false;
  const ReportModel m = ratios(in);
  // Both lookups by name now find no seeded group and give 0, so the working capital is nil and
  // the two ratios have a zero denominator.
  EXPECT_EQ(text_of(m, kWorkingCapital), "0.00");
  EXPECT_EQ(text_of(m, "Current ratio"), kDash);
  EXPECT_EQ(text_of(m, "Quick ratio"), kDash);
  // The seeded groups below them still count.
  EXPECT_EQ(text_of(m, "Cash and bank balances"), "500.00");
  EXPECT_EQ(text_of(m, "Sundry creditors"), "500.00");
}

// Retail's 300 arrives inside the amount of its parent, since ratios() adds up only groups without
// a parent; adding Retail by itself as well would count it twice. The twin is a second primary
// group of the same name and is added on its own.
TEST(Ratios, SalesComeFromEveryPrimarySalesAccountsGroupAndItsSubGroups) {
  const LedgerId counter{1}, sales{2}, other{3}, branch{4};
  Input in =
      year1_input({fx::ledger(counter, "Counter", GroupId{29}), fx::ledger(sales, "Sales", fx::kSalesAccounts),
                   fx::ledger(other, "Other Income", GroupId{30}), fx::ledger(branch, "Branch Sales", GroupId{31})},
                  {{counter, period(0, 30'000)},
                   {sales, period(0, 50'000)},
                   {other, period(0, 90'000)},
                   {branch, period(0, 20'000)}});
  core::group::Group retail{GroupId{29}, "Retail", fx::kSalesAccounts, core::group::Nature::Income, true};
  core::group::Group extra{GroupId{30}, "Other Sales", std::nullopt, core::group::Nature::Income, false};
  core::group::Group twin{GroupId{31}, "Sales Accounts", std::nullopt, core::group::Nature::Income, true};
  // The ledgers above already refer to these ids. That works because ratios() builds its index
  // from the input when called, after the groups are in place.
  in.groups.insert(in.groups.end(), {retail, extra, twin});
  EXPECT_EQ(text_of(ratios(in), "Sales"), "1,000.00");  // 300 + 500 + 200; "Other Sales" does not count
}

// A loan pays for all the cash, so there is neither capital nor profit. Debt / equity has a
// numerator of 1,000.00 here, which shows that the dash depends on the denominator alone.
TEST(Ratios, EquityOfZeroShowsDashes) {
  const LedgerId cash{1}, loan{2};
  const Input in = year1_input(
      {fx::ledger(cash, "Cash", fx::kCashInHand, "1000.00"), fx::ledger(loan, "Loan", GroupId{18}, "-1000.00")});
  const ReportModel m = ratios(in);
  EXPECT_EQ(text_of(m, "Debt / equity"), kDash);
  EXPECT_EQ(text_of(m, "Return on investment %"), kDash);
}

TEST(Ratios, AZeroQuotientCarriesNoSign) {
  // Sales with a net debit and a result of exactly zero: 0 × 100 / -100.00.
  const LedgerId sales{1}, rent{2};
  const Input in =
      year1_input({fx::ledger(rent, "Rent", fx::kIndirectExpenses), fx::ledger(sales, "Sales", fx::kSalesAccounts)},
                  {{sales, period(10'000, 0)}, {rent, period(0, 10'000)}});
  const ReportModel m = ratios(in);
  EXPECT_EQ(text_of(m, "Sales"), "-100.00");
  // Zero divided by a negative number is -0.0 in floating point and would print as "-0.00 %";
  // fixed() adds 0.0 first to drop the sign.
  EXPECT_EQ(text_of(m, "Net profit %"), "0.00 %");
  // The rent credit is outside gross profit, so this is -100.00 over -100.00, and the two signs
  // cancel.
  EXPECT_EQ(text_of(m, "Gross profit %"), "100.00 %");
}

// days_until gives 0 when both dates are the same, and ratios() adds 1. Without that the turnover
// would read "0 days".
TEST(Ratios, DaysCountBothEndsOfThePeriod) {
  const LedgerId debtor{1}, sales{2};
  Input in = year1_input(
      {fx::ledger(debtor, "Debtor", fx::kSundryDebtors, "100.00"), fx::ledger(sales, "Sales", fx::kSalesAccounts)},
      {{sales, period(0, 1'000)}});
  in.from = fx::day(2025, 6, 1);
  in.to = fx::day(2025, 6, 1);  // one day: 1 × 100 / 10
  EXPECT_EQ(text_of(ratios(in), "Receivable turnover (days)"), "10 days");
}

}  // namespace
}  // namespace engine::reports
