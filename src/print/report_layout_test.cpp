/*
 * Renders small made-up models with report_pdf and reads the bytes back as positioned texts and
 * lines, so the checks see what is on the page and not the layout's inner values. The builders at
 * the top supply the models: wide varies the number of columns and rows to push the layout through
 * its choices, and trial_balance mixes row kinds and depths. Expected positions are worked out
 * from the same margins and text widths that the drawing uses, so a change to those constants must
 * be carried over here.
 */
#include "print/report_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/pdf.hpp"
#include "print/pdf_check_test.hpp"

namespace print::render {
namespace {

using core::Decimal;
using engine::reports::Cell;
using engine::reports::ReportModel;
using engine::reports::Row;
using engine::reports::RowKind;
using print::testing::PageRead;
using print::testing::read_pdf;

Row row(std::string label, std::vector<Cell> cells, RowKind kind = RowKind::Normal, uint8_t depth = 0) {
  return Row{depth, std::move(label), std::move(cells), std::nullopt, kind};
}

// A report of `columns` amount columns and `rows` ledger rows of 12,34,567.89.
ReportModel wide(std::size_t columns, std::size_t rows = 3) {
  // The label heading comes first in the list, so a model of n amount columns has n + 1 headings.
  ReportModel m{"Columnar Register", "1-Apr-2026 to 31-Mar-2027", {"Particulars"}, {}};
  for (std::size_t j = 0; j < columns; ++j) m.columns.push_back("Column " + std::to_string(j + 1));
  for (std::size_t i = 0; i < rows; ++i) {
    // Built anew for each row because the vector is moved into it. With the same amount in all
    // cells, the value columns share one width and the fit depends only on their number.
    std::vector<Cell> cells(columns, Cell::amount(Decimal(123456789, 2)));
    m.rows.push_back(row("Ledger " + std::to_string(i + 1), std::move(cells)));
  }
  return m;
}

// Covers the three styles in one table: Group rows at depth 0, a Normal row at depth 1 and a
// closing Total. The amounts are 150000 with two decimals, which print as 1,500.00.
ReportModel trial_balance() {
  ReportModel m{
      "Trial Balance", "Acme Traders \u00B7 1-Apr-2026 to 31-Mar-2027", {"Particulars", "Debit", "Credit"}, {}};
  m.rows.push_back(row("Current Assets", {Cell::amount(Decimal(150000, 2)), Cell::empty()}, RowKind::Group));
  m.rows.push_back(row("Cash", {Cell::amount(Decimal(150000, 2)), Cell::empty()}, RowKind::Normal, 1));
  m.rows.push_back(row("Capital Account", {Cell::empty(), Cell::amount(Decimal(150000, 2))}, RowKind::Group));
  m.rows.push_back(
      row("Grand Total", {Cell::amount(Decimal(150000, 2)), Cell::amount(Decimal(150000, 2))}, RowKind::Total));
  return m;
}

// The font size of the column headings (the first bold text at x 38).
float heading_size(const PageRead& p) {
  // The title starts at x 36, so it is not mistaken for a heading. Bold row labels can also stand
  // at 38, but they are drawn after the headings. A result of 0 means none was found and matches
  // no expected size.
  for (const auto& op : p.texts)
    if (op.bold && op.x == 38) return op.size;
  return 0;
}

struct FitCase {
  std::string name;
  std::size_t columns;
  bool landscape;
  float size;
};

class ReportFitTable : public ::testing::TestWithParam<FitCase> {};

TEST_P(ReportFitTable, TurnsLandscapeThenShrinks) {
  const auto& c = GetParam();
  const std::string pdf = report_pdf(wide(c.columns), "Acme Traders");
  const auto read = read_pdf(pdf);
  // Three rows are few enough for one page even in landscape, so only the width decides the
  // outcome.
  ASSERT_EQ(read.pages.size(), 1u);
  const auto& p = read.pages[0];
  EXPECT_FLOAT_EQ(p.width, c.landscape ? 842 : 595);
  EXPECT_FLOAT_EQ(heading_size(p), c.size);
  // Rows are drawn at the chosen size too.
  ASSERT_TRUE(p.has("Ledger 1"));
  EXPECT_FLOAT_EQ(p.find("Ledger 1")[0].size, c.size);
  print::testing::expect_readers_accept(pdf, c.name, 1);
}

// At 8.5 points each amount column is 59.6 points wide (12,34,567.89 in bold
// plus 10) and the label column 88: portrait holds 7 of them, landscape 11;
// 12 fit landscape at 8 points, 14 at 6.5.
INSTANTIATE_TEST_SUITE_P(Print, ReportFitTable,
                         ::testing::Values(FitCase{"TwoColumnsPortrait", 2, false, 8.5f},
                                           FitCase{"SevenColumnsStillPortrait", 7, false, 8.5f},
                                           FitCase{"EightColumnsLandscape", 8, true, 8.5f},
                                           FitCase{"ElevenColumnsLandscape", 11, true, 8.5f},
                                           FitCase{"TwelveColumnsShrinkOneStep", 12, true, 8.0f},
                                           FitCase{"FourteenColumnsShrinkMore", 14, true, 6.5f},
                                           FitCase{"TwentyColumnsSmallest", 20, true, 5.5f}),
                         [](const auto& info) { return info.param.name; });

// At 5.5 points an amount column is about 42.1 points wide, so thirty need some 1263 where
// landscape offers 770. The loop in choose then stops because of the size, not because the columns
// fit.
TEST(ReportLayout, TooWideAtTheSmallestSizeStillPrints) {
  const auto read = read_pdf(report_pdf(wide(30), "Acme"));
  ASSERT_EQ(read.pages.size(), 1u);
  const auto& p = read.pages[0];
  EXPECT_FLOAT_EQ(p.width, 842);
  EXPECT_FLOAT_EQ(heading_size(p), 5.5f);
  // The label column keeps its minimum of 60 points: the first value column
  // ends at 36 + 60 + its width - 2; the last ones run past the margin.
  const float w = pdf::text_width("12,34,567.89", true, 5.5f) + 10;
  const auto first = p.find("Column 1");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_NEAR(first[0].x + pdf::text_width("Column 1", true, 5.5f), 36 + 60 + w - 2, 0.01);
  const auto last = p.find("Column 30");
  ASSERT_EQ(last.size(), 1u);
  // The last column's right edge falls near 1357, so even the start of its heading lies beyond the
  // right margin at 806.
  EXPECT_GT(last[0].x, 842 - 36);
}

TEST(ReportLayout, TrialBalanceRowsStylesAndRules) {
  const std::string pdf = report_pdf(trial_balance(), "Acme Traders");
  const auto read = read_pdf(pdf);
  ASSERT_EQ(read.pages.size(), 1u);
  const auto& p = read.pages[0];
  EXPECT_FLOAT_EQ(p.width, 595);
  EXPECT_EQ(read.title, "Trial Balance");
  // The heading: title, company at the right, subtitle.
  ASSERT_TRUE(p.has("Trial Balance") && p.has("Acme Traders"));
  EXPECT_FLOAT_EQ(p.find("Trial Balance")[0].y, 44);
  // The x read back is the left end of the text; adding the measured width gives the right edge
  // that the alignment aims for.
  EXPECT_NEAR(p.find("Acme Traders")[0].x + pdf::text_width("Acme Traders", true, 8), 595 - 36, 0.01);
  EXPECT_TRUE(p.has("Acme Traders \xB7 1-Apr-2026 to 31-Mar-2027"));
  // Group and Total rows are bold, Normal rows regular and indented by depth.
  EXPECT_TRUE(p.find("Current Assets")[0].bold);
  const auto cash = p.find("Cash")[0];
  EXPECT_FALSE(cash.bold);
  // Labels start at 38, two points inside the margin, and depth 1 adds 10.
  EXPECT_FLOAT_EQ(cash.x, 48);
  EXPECT_FLOAT_EQ(p.find("Grand Total")[0].x, 38);
  // Values end at their columns' right edges: Credit at the right margin.
  const auto credit = p.find("Credit")[0];
  EXPECT_NEAR(credit.x + pdf::text_width("Credit", true, 8.5f), 595 - 36 - 2, 0.01);
  // A Total row's rule covers its values, not its label.
  const auto total = p.find("Grand Total")[0];
  // The heading's rules are 0.6 and 0.4 wide, so a width of 0.3 together with the height picks out
  // the Total rule. The fourth row stands at y 138.5, which puts its rule at 138.5 - 8.5 - 1 =
  // 129.
  int rules = 0;
  for (const auto& l : p.lines)
    if (l.w == 0.3f && l.y1 == total.y - 8.5f - 1) {
      ++rules;
      EXPECT_GT(l.x1, 36 + 88);
      EXPECT_FLOAT_EQ(l.x2, 595 - 36);
    }
  // Exactly one also shows that the bold Group rows get no such rule.
  EXPECT_EQ(rules, 1);
  const auto texts = print::testing::page_texts(pdf, "trial-balance");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("Acme Traders \u00B7 Trial Balance"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("Page 1 of 1"), std::string::npos);
  EXPECT_NE(texts[0].find("1,500.00"), std::string::npos);
}

TEST(ReportLayout, LongLabelsAreCutAndNestedRowsLoseRoom) {
  ReportModel m{"Ledger", "", {"Particulars", "Amount"}, {}};
  // Far wider than the page at any size tried. The 240-point cap limits only what a label asks for
  // when the layout is chosen; the column itself still grows into the free room.
  const std::string long_label(200, 'M');
  m.rows.push_back(row(long_label, {Cell::amount(Decimal(100, 0))}));
  m.rows.push_back(row(long_label, {Cell::amount(Decimal(100, 0))}, RowKind::Normal, 3));
  const auto read = read_pdf(report_pdf(m, "Acme"));
  ASSERT_EQ(read.pages.size(), 1u);
  std::vector<print::testing::TextOp> cut;
  for (const auto& op : read.pages[0].texts)
    if (op.text.starts_with("MM")) cut.push_back(op);
  ASSERT_EQ(cut.size(), 2u);
  // The label column takes the rest of the page: 523 minus the amount column.
  const float label_col = 595 - 72 - (pdf::text_width("Amount", true, 8.5f) + 10);
  for (const auto& op : cut) EXPECT_TRUE(op.text.ends_with("..."));
  EXPECT_LE(pdf::text_width(cut[0].text, false, 8.5f), label_col - 4);
  // Depth 3 moves the label 30 points to the right, from 38 to 68, and takes the same 30 points
  // from its room.
  EXPECT_FLOAT_EQ(cut[1].x, 68);
  EXPECT_LE(pdf::text_width(cut[1].text, false, 8.5f), label_col - 30 - 4);
  EXPECT_LT(cut[1].text.size(), cut[0].text.size());
}

TEST(ReportLayout, EmptyReportsAndReportsWithoutColumns) {
  // The first page is opened before the row loop, so a report without rows still gets its headings
  // and footer.
  ReportModel empty{"Day Book", "5-Apr-2026", {"Particulars", "Debit", "Credit"}, {}};
  const std::string pdf = report_pdf(empty, "Acme");
  const auto read = read_pdf(pdf);
  ASSERT_EQ(read.pages.size(), 1u);
  EXPECT_TRUE(read.pages[0].has("Particulars") && read.pages[0].has("Debit") && read.pages[0].has("Page 1 of 1"));
  print::testing::expect_readers_accept(pdf, "empty-report", 1);

  // No headings at all means zero value columns: the label column takes the full usable width and
  // the row's one cell has no place.
  ReportModel bare{"Notes", "", {}, {row("only a label", {Cell::of_text("ignored")})}};
  const auto b = read_pdf(report_pdf(bare, ""));
  ASSERT_EQ(b.pages.size(), 1u);
  EXPECT_TRUE(b.pages[0].has(""));  // the empty first heading
  EXPECT_TRUE(b.pages[0].has("only a label"));
  EXPECT_FALSE(b.pages[0].has("ignored"));  // no value column to show it in
}

TEST(ReportLayout, LongReportsRepeatTheHeadingOnEveryPage) {
  // Two columns stay in portrait at 8.5 points, with rows 13 points apart from y 99.5. The 54th
  // row stands at 788.5 and the next would be at 801.5, past 798, so it opens a new page.
  ReportModel m = wide(2, 200);
  // The Total row checks two other cell forms: a negative balance prints without its sign as Cr,
  // and a quantity of 2.500 loses its trailing zeros before the unit.
  m.rows.push_back(row("Total", {Cell::balance(Decimal(-5, 0)), Cell::qty(Decimal(2500, 3), "Kg")}, RowKind::Total));
  const std::string pdf = report_pdf(m, "Acme Traders");
  const auto read = read_pdf(pdf);
  ASSERT_GT(read.pages.size(), 2u);
  std::size_t rows = 0;
  for (std::size_t i = 0; i < read.pages.size(); ++i) {
    const auto& p = read.pages[i];
    SCOPED_TRACE("page " + std::to_string(i + 1));
    EXPECT_TRUE(p.has("Columnar Register") && p.has("Particulars") && p.has("Column 2"));
    EXPECT_TRUE(p.has("Acme Traders \xB7 Columnar Register"));
    EXPECT_TRUE(p.has("Page " + std::to_string(i + 1) + " of " + std::to_string(read.pages.size())));
    for (const auto& op : p.texts)
      if (op.text.starts_with("Ledger ")) {
        ++rows;
        EXPECT_LE(op.y, 842 - 44);  // a page ends before a row that would pass H - 44
      }
  }
  // Counted over all pages, so a row lost or drawn twice at a page break would show here.
  EXPECT_EQ(rows, 200u);
  EXPECT_TRUE(read.pages.back().has("5.00 Cr"));
  EXPECT_TRUE(read.pages.back().has("2.5 Kg"));
  print::testing::expect_readers_accept(pdf, "long-report", read.pages.size());
}

}  // namespace
}  // namespace print::render
