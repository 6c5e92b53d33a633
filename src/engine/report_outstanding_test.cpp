#include "engine/report_outstanding.hpp"

#include <gtest/gtest.h>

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

NameLists names() {
  static const std::vector<core::ledger::Ledger> ledgers = [] {
    std::vector<core::ledger::Ledger> out;
    for (auto [id, name] :
         {std::pair<int64_t, const char*>{4, "Ravi Stores"}, {5, "Mehta Suppliers"}, {6, "Anand & Sons"}})
      out.push_back(core::ledger::Ledger{LedgerId{id}, core::ledger::LedgerInput::new_(name, core::GroupId{20})});
    return out;
  }();
  NameLists n;
  n.ledgers = ledgers;
  return n;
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
  ReportModel m = outstanding(acme(), true, kAsOf, list, names());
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
  ReportModel m = outstanding(acme(), false, kAsOf, list, names());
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
    ReportModel m = outstanding(acme(), true, kAsOf, list, names());
    ASSERT_EQ(m.rows.size(), 8u) << c.days_overdue;
    EXPECT_EQ(m.rows[1].cells[2], Cell::of_text(c.shown)) << c.days_overdue;
    for (std::size_t b = 0; b < 4; ++b)
      EXPECT_EQ(m.rows[4 + b].cells[3], Cell::amount(dec(b == c.band ? "10.00" : "0.00")))
          << c.days_overdue << " band " << b;
  }
}

TEST(Outstanding, NoBillsLeavesTheTotalAndTheBands) {
  for (bool receivable : {true, false}) {
    ReportModel m = outstanding(acme(), receivable, kAsOf, {}, NameLists{});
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

TEST(OutstandingDeathTest, APendingAmountThatIsNotWholePaiseStops) {
  std::vector<BillRow> list = {bill(4, "B", day(2025, 4, 1), std::nullopt, "10.005")};
  EXPECT_DEATH(outstanding(acme(), true, kAsOf, list, names()), "stored amounts are exact paise");
}

}  // namespace
}  // namespace engine::reports
