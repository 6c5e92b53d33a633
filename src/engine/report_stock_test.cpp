/*
 * Pins the figures, row order and cell layout of the stock summary, the stock item statement and
 * the godown summary. Small builders make dates, moves, items and groups; books() assembles them
 * into one input, and a test changes the period or the moves before it calls a report. Results are
 * checked mostly as CSV text, which shows the whole table at once, and then cell by cell for what
 * CSV leaves out, such as units, row kinds, depths and drill targets. Each test builds its own
 * input, so no test depends on another having run.
 */
#include "engine/report_stock.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine::reports {
namespace {

using core::Date;
using core::GodownId;
using core::StockGroupId;
using core::StockItemId;
using core::UnitId;
using core::VoucherId;
using core::inventory::Costing;
using stock::Move;
using stock::MoveKind;

// The result of from_ymd is dereferenced without a check, so pass real calendar dates only.
Date day(int y, unsigned m, unsigned d) { return *Date::from_ymd(y, m, d); }

// Opening-stock moves in these fixtures carry this date, and books() also starts its period here.
const Date kBooksFrom = day(2025, 4, 1);
const GodownId kMain{1};

// A move of whole units (values in paise); voucher 0 makes an opening-stock move.
Move mv(int64_t voucher, Date date, MoveKind kind, int64_t units_milli, int64_t paise = 0, GodownId godown = kMain) {
  Move m;
  if (voucher != 0) m.voucher = VoucherId{voucher};
  m.date = date;
  m.godown = godown;
  m.kind = kind;
  // Quantities are held in thousandths of a unit, so 12500 stands for 12.5. Whole numbers go
  // through units(), while fractions are written out directly.
  m.qty = units_milli;
  m.value = paise;
  return m;
}
int64_t units(int64_t n) { return n * 1000; }

// Without a costing argument an item is costed by FIFO; in books() only Copper Wire asks for the
// average method. An item given no group is listed after the group tree in the summary.
core::inventory::StockItem item(int64_t id, std::string name, int64_t unit, std::optional<int64_t> group,
                                Costing costing = Costing::Fifo) {
  core::inventory::StockItem it{StockItemId{id}, core::inventory::StockItemInput::new_(std::move(name), UnitId{unit})};
  if (group) it.input.group = StockGroupId{*group};
  it.input.costing = costing;
  return it;
}

// A group without a parent is a root of the tree. The parent id is not checked here, which lets
// the damaged-tree test build a group that names itself.
core::inventory::Node<StockGroupId> group(int64_t id, std::string name, std::optional<int64_t> parent) {
  core::inventory::Node<StockGroupId> g{StockGroupId{id}, std::move(name), std::nullopt};
  if (parent) g.parent = StockGroupId{*parent};
  return g;
}

// The books of the stock statements: two stock groups under "Raw Materials",
// one group whose only item moves after the period, one empty group, and two
// items without a group (one of them with a unit that is not in the books).
// An input of Acme Traders without any stock records.
StockInput acme() {
  return StockInput{core::company::Company::new_("Acme Traders", *core::tax_id::StateCode::new_(29), 2025),
                    {},
                    {},
                    {},
                    {},
                    {},
                    {},
                    {}};
}

// The figures are chosen so that each row of the summary shows a different effect: FIFO layers,
// average cost, a rate that does not divide evenly, a rate on the rounding boundary, and a move
// outside the period. Changing a quantity or value here shifts the expected text of several tests,
// grand totals included.
StockInput books() {
  StockInput in = acme();
  // Metals sits inside Raw Materials, so its values must reach the grand total through two levels
  // without being counted twice.
  in.stock_groups = {group(1, "Raw Materials", std::nullopt), group(2, "Metals", 1), group(3, "Packing", std::nullopt),
                     group(4, "Unused", std::nullopt)};
  in.units = {{UnitId{2}, core::inventory::UnitInput::simple("Kg", 3)},
              {UnitId{1}, core::inventory::UnitInput::simple("Nos", 0)}};
  // Bolt is in Metals, Box in Packing and Copper Wire directly in Raw Materials. Unit 99 of Zinc
  // has no entry in the list of units above, and its quantities must still be reported.
  in.items = {item(10, "Bolt", 1, 2), item(11, "Box", 1, 3), item(12, "Copper Wire", 2, 1, Costing::Average),
              item(13, "Widget", 1, std::nullopt), item(14, "Zinc", 99, std::nullopt)};
  // Bolt (FIFO): opening 100 at 2.00, bought 50 at 2.50, sold 10 and 120.
  in.moves[StockItemId{10}] = {
      mv(0, kBooksFrom, MoveKind::In, units(100), 20000), mv(2, day(2025, 4, 10), MoveKind::In, units(50), 12500),
      mv(4, day(2025, 5, 12), MoveKind::Out, units(10)), mv(3, day(2025, 5, 20), MoveKind::Out, units(120))};
  // The date is five days after the period ends on 30 June, so Box, and with it Packing, has
  // nothing to show in the default period.
  in.moves[StockItemId{11}] = {mv(5, day(2025, 7, 5), MoveKind::In, units(40), 4000)};
  // Copper Wire (average): 12.5 Kg for 1,000.00, 2.5 Kg used.
  in.moves[StockItemId{12}] = {mv(6, day(2025, 4, 2), MoveKind::In, 12500, 100000),
                               mv(7, day(2025, 6, 3), MoveKind::Out, 2500)};
  // 1,000.00 over 3 units gives 333.33 with a remainder. The closing value must stay 1000.00 and
  // not be rebuilt from the rounded rate, which would give 999.99.
  in.moves[StockItemId{13}] = {mv(8, day(2025, 4, 15), MoveKind::In, units(3), 100000)};
  // 1,000.01 over 2 units is 500.005, exactly half a paisa above 500.00, so the expected rate of
  // 500.01 shows which way a half is rounded.
  in.moves[StockItemId{14}] = {mv(9, day(2025, 4, 16), MoveKind::In, units(2), 100001)};
  in.from = kBooksFrom;
  in.to = day(2025, 6, 30);
  return in;
}

// Splits at each newline and drops it, so the newline that closes the last row adds no empty
// entry. Entry 0 is the header, which puts row k of the report at index k + 1.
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

// ---- stock summary ------------------------------------------------------------------

TEST(StockSummary, GroupsItemsAndGrandTotal) {
  // Uses the default period from 1 April to 30 June, which takes in both Bolt sales and the Copper
  // Wire issue but not the receipt of Box.
  ReportModel m = stock_summary(books());
  EXPECT_EQ(m.title, "Stock Summary");
  EXPECT_EQ(m.subtitle, "Acme Traders · 1-Apr-2025 to 30-Jun-2025");
  // Opening stock on the books-from date stands as opening, not inward; the
  // group "Packing" (only moves after the period) and "Unused" are left out;
  // items without a group follow the groups at depth 0.
  EXPECT_EQ(lines(m.to_csv()), (std::vector<std::string>{
                                   "Particulars,Opening Qty,Opening Value,Inward Qty,Inward Value,Outward Qty,"
                                   "Outward Value,Closing Qty,Rate,Closing Value",
                                   "Raw Materials,,200.00,,1125.00,,475.00,,,850.00",
                                   "  Metals,,200.00,,125.00,,275.00,,,50.00",
                                   "    Bolt,100,200.00,50,125.00,130,275.00,20,2.50,50.00",
                                   "  Copper Wire,0,0.00,12.5,1000.00,2.5,200.00,10,80.00,800.00",
                                   "Widget,0,0.00,3,1000.00,0,0.00,3,333.33,1000.00",
                                   "Zinc,0,0.00,2,1000.01,0,0.00,2,500.01,1000.01",
                                   "Grand Total,,200.00,,3125.01,,475.00,,,2850.01",
                               }));

  ASSERT_EQ(m.rows.size(), 7u);
  const std::vector<RowKind> kinds = {RowKind::Group,  RowKind::Group,  RowKind::Normal, RowKind::Normal,
                                      RowKind::Normal, RowKind::Normal, RowKind::Total};
  const std::vector<uint8_t> depths = {0, 1, 2, 1, 0, 0, 0};
  // The label is kept apart from the cells, so the ten CSV columns make nine cells: 0 is the
  // opening quantity, 6 the closing quantity, 7 the rate and 8 the closing value.
  for (std::size_t k = 0; k < m.rows.size(); ++k) {
    EXPECT_EQ(m.rows[k].kind, kinds[k]) << k;
    EXPECT_EQ(m.rows[k].depth, depths[k]) << k;
    EXPECT_EQ(m.rows[k].cells.size(), 9u) << k;
  }
  EXPECT_EQ(m.rows[0].drill, std::nullopt);
  // Item rows lead to the statement of their item, while the group row and the grand total checked
  // here lead nowhere.
  EXPECT_EQ(m.rows[2].drill, Drill::stock_item(StockItemId{10}));
  EXPECT_EQ(m.rows[6].drill, std::nullopt);
  // Units and display: a zero opening shows blank; the unknown unit is empty text.
  EXPECT_EQ(m.rows[2].cells[0], Cell::qty(core::Decimal(100, 0), "Nos"));
  EXPECT_EQ(m.rows[3].cells[2].text(), "12.5 Kg");
  // The CSV text of the same row has 0 and 0.00 in these two columns: only the display text blanks
  // a zero.
  EXPECT_EQ(m.rows[4].cells[0].text(), "");
  EXPECT_EQ(m.rows[4].cells[1].text(), "");
  EXPECT_EQ(m.rows[5].cells[6], Cell::qty(core::Decimal(2, 0), ""));
  EXPECT_EQ(m.rows[4].cells[7].text(), "333.33");
}

// With May as the period, the April moves fold into the opening: Bolt starts at 100 + 50 = 150
// worth 200.00 + 125.00 = 325.00. FIFO layers from before the period must survive, since the May
// sales still cost 275.00. The Copper Wire issue of 3 June lies after the period, so all 12.5 Kg
// remain.
TEST(StockSummary, MovesBeforeThePeriodMakeTheOpening) {
  StockInput in = books();
  in.from = day(2025, 5, 1);
  in.to = day(2025, 5, 31);
  ReportModel m = stock_summary(in);
  EXPECT_EQ(lines(m.to_csv()), (std::vector<std::string>{
                                   "Particulars,Opening Qty,Opening Value,Inward Qty,Inward Value,Outward Qty,"
                                   "Outward Value,Closing Qty,Rate,Closing Value",
                                   "Raw Materials,,1325.00,,0.00,,275.00,,,1050.00",
                                   "  Metals,,325.00,,0.00,,275.00,,,50.00",
                                   "    Bolt,150,325.00,0,0.00,130,275.00,20,2.50,50.00",
                                   "  Copper Wire,12.5,1000.00,0,0.00,0,0.00,12.5,80.00,1000.00",
                                   "Widget,3,1000.00,0,0.00,0,0.00,3,333.33,1000.00",
                                   "Zinc,2,1000.01,0,0.00,0,0.00,2,500.01,1000.01",
                                   "Grand Total,,3325.01,,0.00,,275.00,,,3050.01",
                               }));
}

// The rate is the closing value divided by the closing quantity, in rupees to two places. With the
// raw numbers that is paise times 1000 over thousandths: 100 * 1000 / 2500 = 40 paise, shown as
// 0.40.
TEST(StockSummary, RateCell) {
  struct Case {
    int64_t qty_milli;
    int64_t value;
    std::string rate;  // CSV text; empty for an Empty cell
  } cases[] = {
      {units(3), 100000, "333.33"},  // 33333.33 paise
      {units(2), 100001, "500.01"},  // 50000.5 paise rounds away from zero
      {units(2), 100003, "500.02"},  // 50001.5
      {2500, 100, "0.40"},           // 2.5 units for 1.00
  };
  for (const Case& c : cases) {
    StockInput in = books();
    // One receipt for the ungrouped Widget replaces all other moves, so its row comes first and
    // only the grand total follows.
    in.moves = {{StockItemId{13}, {mv(8, day(2025, 4, 15), MoveKind::In, c.qty_milli, c.value)}}};
    ReportModel m = stock_summary(in);
    ASSERT_EQ(m.rows.size(), 2u);
    EXPECT_EQ(m.rows[0].cells[7], Cell::amount(*core::Decimal::parse(c.rate))) << c.rate;
  }
  // Everything sold: the rate is empty, the row stays for its movements.
  StockInput in = books();
  // 3 units come in and 3 go out, leaving no quantity to divide by. The rate must then be an empty
  // cell, not a zero amount, because a zero rate means stock on hand without value.
  in.moves = {
      {StockItemId{13},
       {mv(8, day(2025, 4, 15), MoveKind::In, units(3), 3000), mv(9, day(2025, 4, 16), MoveKind::Out, units(3))}}};
  ReportModel m = stock_summary(in);
  ASSERT_EQ(m.rows.size(), 2u);
  EXPECT_EQ(m.rows[0].label, "Widget");
  EXPECT_EQ(m.rows[0].cells[7], Cell::empty());
  EXPECT_EQ(m.rows[0].cells[6].text(), "");
}

// Items and groups remain in the input, but without moves none of them earns a row. The grand
// total is still written, with zero values.
TEST(StockSummary, NoMovesGivesOnlyTheGrandTotal) {
  StockInput in = books();
  in.moves.clear();
  ReportModel m = stock_summary(in);
  EXPECT_EQ(lines(m.to_csv()).back(), "Grand Total,,0.00,,0.00,,0.00,,,0.00");
  EXPECT_EQ(m.rows.size(), 1u);
}

// All four value sums of Packing are zero although 40 boxes came in, so whether a group is shown
// cannot be decided from its totals. With 40 on hand the rate is 0.00 and not empty.
TEST(StockSummary, AGroupWithQuantitiesButNoValueIsShown) {
  StockInput in = books();
  in.moves = {{StockItemId{11}, {mv(5, day(2025, 4, 5), MoveKind::In, units(40), 0)}}};
  ReportModel m = stock_summary(in);
  EXPECT_EQ(lines(m.to_csv()), (std::vector<std::string>{
                                   "Particulars,Opening Qty,Opening Value,Inward Qty,Inward Value,Outward Qty,"
                                   "Outward Value,Closing Qty,Rate,Closing Value",
                                   "Packing,,0.00,,0.00,,0.00,,,0.00",
                                   "  Box,0,0.00,40,0.00,0,0.00,40,0.00,0.00",
                                   "Grand Total,,0.00,,0.00,,0.00,,,0.00",
                               }));
}

TEST(StockSummary, ADamagedGroupTreeEnds) {
  StockInput in = books();
  // A group that is its own parent, and a second node with the id of a group
  // that names that group as parent: each group is entered once.
  in.stock_groups = {group(1, "Loop", 1), group(2, "Metals", std::nullopt), group(2, "Metals again", 2)};
  ReportModel m = stock_summary(in);
  std::vector<std::string> got = lines(m.to_csv());
  // Six lines are the header, Metals, Bolt, Widget, Zinc and the grand total. Loop is its own
  // parent, so no root leads to it, and its Copper Wire appears nowhere.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[1], "Metals,,200.00,,125.00,,275.00,,,50.00");
  EXPECT_EQ(got[2], "  Bolt,100,200.00,50,125.00,130,275.00,20,2.50,50.00");
  EXPECT_EQ(got[3], "Widget,0,0.00,3,1000.00,0,0.00,3,333.33,1000.00");
  // Inward is 125.00 + 1000.00 + 1000.01 = 2125.01: the 1000.00 of Copper Wire is missing here
  // too, so the grand total agrees with the rows that are shown.
  EXPECT_EQ(got[5], "Grand Total,,200.00,,2125.01,,275.00,,,2050.01");

  std::vector<Row> rows;
  // Called directly, the function appends the rows below the group but not a row for the group
  // itself, starting at the depth it is given. It returns the sums in paise as opening, inward,
  // outward and closing.
  StockTotals t = stock_group_rows(in, StockGroupId{2}, 3, rows);
  EXPECT_EQ(t, (StockTotals{20000, 12500, 27500, 5000}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label, "Bolt");
  EXPECT_EQ(rows[0].depth, 3);
}

TEST(StockSummary, OpeningStockOfAPeriodBeforeTheBooksIsAlsoItsClosing) {
  // The period ends before the books begin: the opening stock is on hand
  // throughout, so opening + inward - outward = closing, as in the item statement.
  StockInput in = books();
  in.moves = {{StockItemId{10}, {mv(0, kBooksFrom, MoveKind::In, units(100), 20000)}}};
  in.from = day(2025, 1, 1);
  in.to = day(2025, 3, 31);
  // Index 3 skips the header, Raw Materials and Metals. The opening move is dated after the period
  // ends, yet it fills both the opening and the closing columns.
  EXPECT_EQ(lines(stock_summary(in).to_csv())[3], "    Bolt,100,200.00,0,0.00,0,0.00,100,2.00,200.00");
  // Index 2 directly follows the header and the opening balance, so the opening-stock move gets no
  // line of its own.
  EXPECT_EQ(lines(stock_item(in, StockItemId{10}, {}).to_csv())[2], ",Closing Balance,,,0,0.00,0,0.00,100,200.00");
}

// ---- stock item statement ---------------------------------------------------------------

TEST(StockItemStatement, MovesOfThePeriodBetweenTheBalances) {
  StockInput in = books();
  // The period starts after the opening stock and ends one day before the sale of 120, so one
  // purchase and one sale fall inside it.
  in.from = day(2025, 4, 5);
  in.to = day(2025, 5, 19);
  // Voucher 3 has an entry although its move lies outside the period, so its texts must not turn
  // up in the report.
  VoucherInfos infos = {{VoucherId{2}, VoucherInfo{"Purchase", "P-1", "Steel Traders"}},
                        {VoucherId{3}, VoucherInfo{"Sales", "S-9", "Ravi & Co"}}};
  ReportModel m = stock_item(in, StockItemId{10}, infos);
  EXPECT_EQ(m.title, "Stock Item: Bolt");
  EXPECT_EQ(m.subtitle, "Acme Traders · 5-Apr-2025 to 19-May-2025");
  // Voucher 4 has no entry in the map: three empty texts. The sale of
  // 20-May-2025 lies after the period and ends the list.
  EXPECT_EQ(lines(m.to_csv()), (std::vector<std::string>{
                                   "Date,Particulars,Vch Type,Vch No.,Inward Qty,Inward Value,Outward Qty,"
                                   "Outward Value,Closing Qty,Closing Value",
                                   ",Opening Balance,,,,,,,100,200.00",
                                   "10-Apr-2025,Steel Traders,Purchase,P-1,50,125.00,0,0.00,150,325.00",
                                   "12-May-2025,,,,0,0.00,10,20.00,140,305.00",
                                   ",Closing Balance,,,50,125.00,10,20.00,140,305.00",
                               }));
  // The date is the row's label, so cell 0 holds the particulars, 3 to 6 the movements, and 7 and
  // 8 the running balance. The 10 sold on 12 May leave at the opening rate of 2.00, taking 325.00
  // down to 305.00.
  ASSERT_EQ(m.rows.size(), 4u);
  EXPECT_EQ(m.rows[0].kind, RowKind::Heading);
  EXPECT_EQ(m.rows[0].drill, std::nullopt);
  EXPECT_EQ(m.rows[1].kind, RowKind::Normal);
  EXPECT_EQ(m.rows[1].drill, Drill::voucher(VoucherId{2}));
  EXPECT_EQ(m.rows[2].cells[0], Cell::of_text(""));
  EXPECT_EQ(m.rows[3].kind, RowKind::Total);
  EXPECT_EQ(m.rows[3].cells[7], Cell::qty(core::Decimal(140, 0), "Nos"));
  for (const Row& r : m.rows) EXPECT_EQ(r.cells.size(), 9u);
}

// The statement relies on moves sorted by date. The issue of 20 April lies within the period but
// stands behind the one of 2 May, so it is neither listed nor taken off the closing 3.
TEST(StockItemStatement, AMoveAfterThePeriodEndsTheList) {
  StockInput in = books();
  in.to = day(2025, 4, 30);
  // Out of date order on purpose: the walk stops at the first move after the
  // period and does not look further.
  in.moves[StockItemId{13}] = {mv(8, day(2025, 4, 15), MoveKind::In, units(3), 3000),
                               mv(9, day(2025, 5, 2), MoveKind::Out, units(1)),
                               mv(10, day(2025, 4, 20), MoveKind::Out, units(1))};
  ReportModel m = stock_item(in, StockItemId{13}, {});
  EXPECT_EQ(lines(m.to_csv()), (std::vector<std::string>{
                                   "Date,Particulars,Vch Type,Vch No.,Inward Qty,Inward Value,Outward Qty,"
                                   "Outward Value,Closing Qty,Closing Value",
                                   ",Opening Balance,,,,,,,0,0.00",
                                   "15-Apr-2025,,,,3,30.00,0,0.00,3,30.00",
                                   ",Closing Balance,,,3,30.00,0,0.00,3,30.00",
                               }));
}

TEST(StockItemStatement, NoMovesOrUnknownItem) {
  StockInput in = books();
  // Built before the erase below, so Copper Wire still has its receipt and its issue: two move
  // rows between two balances make the four rows expected at the end.
  ReportModel none = stock_item(in, StockItemId{12}, {});
  in.moves.erase(StockItemId{12});
  ReportModel empty = stock_item(in, StockItemId{12}, {});
  EXPECT_EQ(empty.title, "Stock Item: Copper Wire");
  ASSERT_EQ(empty.rows.size(), 2u);
  // The unit comes from the item and not from its moves, so a zero balance still carries Kg.
  EXPECT_EQ(empty.rows[0].cells[7], Cell::qty(core::Decimal(0, 0), "Kg"));
  EXPECT_EQ(empty.rows[1].cells[8], Cell::amount(core::Decimal(0, 2)));
  EXPECT_EQ(none.rows.size(), 4u);

  // An id that is not among the items gives a complete but empty statement instead of a failure:
  // the name becomes a question mark and the unit an empty text.
  ReportModel unknown = stock_item(books(), StockItemId{77}, {});
  EXPECT_EQ(unknown.title, "Stock Item: ?");
  EXPECT_EQ(lines(unknown.to_csv()), (std::vector<std::string>{
                                         "Date,Particulars,Vch Type,Vch No.,Inward Qty,Inward Value,Outward Qty,"
                                         "Outward Value,Closing Qty,Closing Value",
                                         ",Opening Balance,,,,,,,0,0.00",
                                         ",Closing Balance,,,0,0.00,0,0.00,0,0.00",
                                     }));
  EXPECT_EQ(unknown.rows[1].cells[3], Cell::qty(core::Decimal(0, 0), ""));
}

// ---- godown summary -------------------------------------------------------------------------

TEST(GodownSummary, QuantitiesPerGodownAsAtTheDate) {
  StockInput in = acme();
  const GodownId annex{2}, spare{3};
  // Annex has Main as its parent, yet the report lists both at the same level and Main does not
  // include what lies in Annex.
  in.godowns = {{kMain, "Main", std::nullopt}, {annex, "Annex", kMain}, {spare, "Empty Store", std::nullopt}};
  in.units = {{UnitId{1}, core::inventory::UnitInput::simple("Nos", 0)}};
  // Axle has a higher id than Nut but stands before it in the list and in the report, so rows do
  // not follow item ids. Pin has no moves and must not appear.
  in.items = {item(21, "Axle", 1, std::nullopt), item(20, "Nut", 1, std::nullopt), item(22, "Pin", 1, std::nullopt)};
  // The Count move of 5 is not added to the 10 received: Main reports 5. Annex takes in 4 and
  // gives out 4, so it has no Nut row until the receipt of 1 July counts.
  in.moves[StockItemId{20}] = {mv(1, day(2025, 4, 1), MoveKind::In, units(10), 1000, kMain),
                               mv(2, day(2025, 4, 2), MoveKind::Count, units(5), 0, kMain),
                               mv(3, day(2025, 4, 3), MoveKind::In, units(4), 400, annex),
                               mv(4, day(2025, 4, 4), MoveKind::Out, units(4), 0, annex),
                               mv(5, day(2025, 7, 1), MoveKind::In, units(7), 700, annex)};
  // The 2 units in the spare godown leave again, so that godown loses its heading as well as its
  // row. The InAtCost move adds its 3 units to Annex like an ordinary receipt.
  in.moves[StockItemId{21}] = {mv(0, kBooksFrom, MoveKind::In, units(1), 100, kMain),
                               mv(7, day(2025, 4, 1), MoveKind::In, units(2), 200, spare),
                               mv(8, day(2025, 4, 2), MoveKind::Out, units(2), 0, spare),
                               mv(6, day(2025, 4, 5), MoveKind::InAtCost, units(3), 0, annex)};
  // Only the end date matters to this report: the April moves count although the period starts on
  // 30 June.
  in.from = in.to = day(2025, 6, 30);
  ReportModel m = godown_summary(in);
  EXPECT_EQ(m.title, "Godown Summary");
  EXPECT_EQ(m.subtitle, "Acme Traders · as at 30-Jun-2025");
  EXPECT_EQ(m.to_csv(), "Godown / Item,Quantity\nMain,\n  Axle,1\n  Nut,5\nAnnex,\n  Axle,3\n");
  ASSERT_EQ(m.rows.size(), 5u);
  EXPECT_EQ(m.rows[0], (Row{0, "Main", {Cell::empty()}, std::nullopt, RowKind::Group}));
  EXPECT_EQ(
      m.rows[2],
      (Row{1, "Nut", {Cell::qty(core::Decimal(5, 0), "Nos")}, Drill::stock_item(StockItemId{20}), RowKind::Normal}));

  // The end date is inclusive: moved on by one day, it brings in the 7 nuts received in Annex that
  // day.
  in.to = day(2025, 7, 1);
  EXPECT_EQ(godown_summary(in).to_csv(),
            "Godown / Item,Quantity\nMain,\n  Axle,1\n  Nut,5\nAnnex,\n  Axle,3\n  Nut,7\n");
  in.moves.clear();
  EXPECT_EQ(godown_summary(in).to_csv(), "Godown / Item,Quantity\n");
}

}  // namespace
}  // namespace engine::reports
