// The window at the program's own 1280 by 800: the report tables show every
// column inside their viewport (the left-aligned columns shrinking, down to
// their narrowest, before a table scrolls sideways), also after a resize,
// Alt+F1 and a drill; and no screen's content changes the window's size.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QMainWindow>
#include <QScrollBar>
#include <QTableView>

#include <string>

#include "storage/report_fixture_test.hpp"
#include "ui/items/items_fixture_test.hpp"
#include "ui/report/cell_width_test.hpp"
#include "ui/report/report_view.hpp"
#include "ui/toolkit/choice_list.hpp"
#include "ui/toolkit/qt_env_test.hpp"
#include "ui/workspace/frame.hpp"
#include "ui/workspace/workspace.hpp"

namespace ui::workspace {
namespace {

using Req = engine::reports::ReportRequest;

// The desktop's window: a main window of 1280 by 800 around the workspace and its frame.
struct Window {
  explicit Window(const std::filesystem::path& data) {
    window.resize(1280, 800);
    ws = new Workspace(data, "asha", std::nullopt, std::nullopt, &window);
    build_frame(*ws, test::router());
    window.setCentralWidget(ws);
    test::show(window);
    window.resize(1280, 800);
    test::settle();
  }
  QSize size() const { return window.size(); }
  void resize(int w, int h) {
    window.resize(w, h);
    test::settle();
  }
  void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    test::press(window, key, mods);
    test::settle();
    test::settle();
  }
  report::ReportView* report() const {
    if (ws->stack().empty() || ws->stack().back().kind != ScreenKind::Report) return nullptr;
    return qobject_cast<report::ReportView*>(ws->stack().back().view.data());
  }

  QMainWindow window;
  Workspace* ws = nullptr;
};

// How a report's table lies in its viewport.
struct Fit {
  int viewport = 0;
  int used = 0;         // the columns' widths added up
  int scroll = 0;       // the horizontal scroll bar's range
  int narrowest = 0;    // of the left-aligned columns
  int widest_left = 0;  // of the left-aligned columns
  int column0 = 0;
  bool figures_whole = true;  // every amount column as wide as its caption and each figure it shows
  std::string widths;
};

// Whether column `c` of `t` is at least as wide as its caption and the text of
// each of its cells need, measured here cell by cell in the cell's font and
// with the margins the style draws a cell's text between.
bool whole(const QTableView& t, int c) {
  const QFontMetrics caption(t.horizontalHeader()->font());
  const int width = t.columnWidth(c);
  if (caption.horizontalAdvance(t.model()->headerData(c, Qt::Horizontal).toString()) > width) return false;
  for (int r = 0; r < t.model()->rowCount(); ++r)
    if (report::testing::cell_text_width(t, t.model()->index(r, c)) > width) return false;
  return true;
}

Fit fit_of(const report::ReportView& view) {
  Fit f;
  QTableView* t = view.table();
  f.viewport = t->viewport()->width();
  f.scroll = t->horizontalScrollBar()->maximum();
  f.column0 = t->columnWidth(0);
  f.narrowest = 1 << 20;
  for (int c = 0; c < t->model()->columnCount(); ++c) {
    const int w = t->columnWidth(c);
    f.used += w;
    f.widths += (f.widths.empty() ? "" : " ") + std::to_string(w);
    const auto column = static_cast<const report::ReportTable*>(t->model())->column(c);
    if (column.left) {
      f.narrowest = std::min(f.narrowest, w);
      f.widest_left = std::max(f.widest_left, w);
    } else if (!whole(*t, c)) {
      f.figures_whole = false;
    }
  }
  return f;
}

// Every column inside the viewport, nothing to scroll, no left column below 90 px, no figure cut.
void expect_fits(const report::ReportView* view, const char* what) {
  ASSERT_NE(view, nullptr) << what;
  const Fit f = fit_of(*view);
  SCOPED_TRACE(std::string(what) + ": widths " + f.widths + " in a viewport of " + std::to_string(f.viewport));
  EXPECT_GT(f.viewport, 800);
  EXPECT_EQ(f.used, f.viewport);
  EXPECT_EQ(f.scroll, 0);
  EXPECT_GE(f.narrowest, report::kNarrowestTextColumn);
  EXPECT_TRUE(f.figures_whole);
}

class ReportsInTheWindow : public storage::testing::ReportFixture {
 protected:
  void SetUp() override {
    ::setenv("QUORVANTIS_NO_OPEN", "1", 1);
    ReportFixture::SetUp();
    if (HasFatalFailure()) return;
    w = std::make_unique<Window>(dir.path());
    ASSERT_TRUE(w->ws->open_company(store, store, dir.path() / "companies" / "acme.ledger"));
    test::settle();
  }
  void TearDown() override {
    w.reset();
    test::settle();
  }
  report::ReportView* open(const Req& request) {
    w->ws->open_report(request);
    test::settle();
    return w->report();
  }
  std::unique_ptr<Window> w;
};

TEST_F(ReportsInTheWindow, LedgerAccountAndDayBookShowEveryColumnAtTheWindowsSize) {
  // The bank's account has receipts and payments: Credit and Balance are the last two columns.
  auto* ledger = open(Req::LedgerAccount{ids.bank, year1()});
  ASSERT_NE(ledger, nullptr) << w->ws->status();
  ASSERT_GE(ledger->model().columns.size(), 7u);
  EXPECT_EQ(ledger->model().columns.back(), "Balance");
  expect_fits(ledger, "Ledger Account");
  // Column 0 holds dates: as wide as they need, the particulars get the rest.
  const Fit f = fit_of(*ledger);
  EXPECT_LT(f.column0, 200);
  EXPECT_TRUE(whole(*ledger->table(), 0)) << "no date is cut";
  EXPECT_EQ(w->size(), QSize(1280, 800));
  w->press(Qt::Key_Escape);

  auto* day_book = open(Req::DayBook{year1()});
  ASSERT_NE(day_book, nullptr) << w->ws->status();
  expect_fits(day_book, "Day Book");
  w->press(Qt::Key_F1, Qt::AltModifier);  // runs it again
  expect_fits(w->report(), "Day Book after Alt+F1");
  w->resize(1100, 800);
  expect_fits(w->report(), "Day Book in a narrower window");
  w->resize(1280, 800);
  expect_fits(w->report(), "Day Book back at 1280");
  EXPECT_EQ(w->size(), QSize(1280, 800));
}

TEST_F(ReportsInTheWindow, ADrilledReportFitsAsWell) {
  auto* tb = open(Req::TrialBalance{year1(), false});
  ASSERT_NE(tb, nullptr) << w->ws->status();
  expect_fits(tb, "Trial Balance");
  // Drills on the first row with a target, twice: into a group, then into what it holds.
  auto drill = [this](const char* what) {
    const auto& rows = w->report()->model().rows;
    int row = -1;
    for (std::size_t i = 0; i < rows.size() && row < 0; ++i)
      if (rows[i].drill && !std::holds_alternative<engine::reports::Drill::Voucher>(rows[i].drill->v))
        row = static_cast<int>(i);
    ASSERT_GE(row, 0) << what;
    const std::size_t depth = w->report()->history().size();
    w->report()->table()->selectRow(row);
    w->press(Qt::Key_Return);
    ASSERT_EQ(w->report()->history().size(), depth + 1) << w->report()->message().value_or("");
    expect_fits(w->report(), what);
  };
  drill("drilled once");
  drill("drilled twice");
  w->press(Qt::Key_Escape);
  w->press(Qt::Key_Escape);
  expect_fits(w->report(), "Trial Balance come back to");
}

TEST_F(ReportsInTheWindow, WideStatementsShrinkTheirTextColumnsToTheNarrowestBeforeTheyScroll) {
  for (const Req& request : {Req{Req::StockSummary{year1()}}, Req{Req::Gstr1{year1()}}}) {
    auto* view = open(request);
    ASSERT_NE(view, nullptr) << w->ws->status();
    const Fit f = fit_of(*view);
    SCOPED_TRACE(view->model().title + ": widths " + f.widths + " in a viewport of " + std::to_string(f.viewport));
    EXPECT_TRUE(f.figures_whole);
    EXPECT_GE(f.narrowest, report::kNarrowestTextColumn);
    EXPECT_TRUE(f.column0 >= report::kNarrowestFirstColumn || whole(*view->table(), 0)) << "the names stay readable";
    if (f.used > f.viewport) {
      // Scrolls sideways only with every left-aligned column at its narrowest.
      EXPECT_EQ(f.column0, report::kNarrowestFirstColumn);
      for (int c = 1; c < view->table()->model()->columnCount(); ++c) {
        if (static_cast<const report::ReportTable*>(view->table()->model())->column(c).left) {
          EXPECT_EQ(view->table()->columnWidth(c), report::kNarrowestTextColumn) << c;
        }
      }
      EXPECT_GT(f.scroll, 0);
    } else {
      EXPECT_EQ(f.used, f.viewport);
      EXPECT_EQ(f.scroll, 0);
    }
    w->press(Qt::Key_Escape);
  }
  auto* gstr3b = open(Req::Gstr3b{year1()});
  ASSERT_NE(gstr3b, nullptr) << w->ws->status();
  expect_fits(gstr3b, "GSTR-3B");
  EXPECT_GT(fit_of(*gstr3b).column0, 380) << "its labels take the width the figures leave";
  EXPECT_EQ(w->size(), QSize(1280, 800));
}

TEST(FitWidths, ShareTheViewportAmongTheLeftColumns) {
  using report::Column;
  const std::vector<Column> ledger{{"c0", "Date", 280, true},     {"c1", "Particulars", 200, true},
                                   {"c2", "Vch Type", 200, true}, {"c3", "Vch No.", 200, true},
                                   {"c4", "Debit", 150, false},   {"c5", "Credit", 150, false},
                                   {"c6", "Balance", 150, false}};
  struct Case {
    int viewport;
    std::vector<int> widths;
  };
  for (const Case& c : {Case{1330, {280, 200, 200, 200, 150, 150, 150}},
                        Case{1500, {450, 200, 200, 200, 150, 150, 150}},  // column 0 takes the rest
                        Case{1040, {280, 104, 103, 103, 150, 150, 150}},  // the text columns first: 310 of 600
                        Case{1000, {280, 90, 90, 90, 150, 150, 150}},     // all three at their narrowest
                        Case{950, {230, 90, 90, 90, 150, 150, 150}},      // then column 0
                        Case{820, {200, 90, 90, 90, 150, 150, 150}},      // column 0 at its narrowest: it scrolls
                        Case{0, {280, 200, 200, 200, 150, 150, 150}}}) {  // no viewport yet
    EXPECT_EQ(report::fit_widths(ledger, c.viewport), c.widths) << c.viewport;
  }
  EXPECT_TRUE(report::fit_widths({}, 900).empty());
  // Wide amounts (ten figures of crores): the names keep 200 px and the table scrolls.
  const std::vector<Column> stock{{"c0", "Particulars", 280, true}, {"c1", "Qty", 170, false},
                                  {"c2", "Value", 190, false},      {"c3", "Rate", 170, false},
                                  {"c4", "Closing", 190, false},    {"c5", "Value", 190, false}};
  EXPECT_EQ(report::fit_widths(stock, 1000), (std::vector<int>{200, 170, 190, 170, 190, 190}));
  // Only amounts: they keep their width whatever the room.
  EXPECT_EQ(report::fit_widths({{"c0", "x", 150, false}, {"c1", "y", 150, false}}, 200), (std::vector<int>{150, 150}));
}

// Where the columns' needs fit, each gets what it needs and column 0 (the
// first text column after dates) the rest; where they do not, the order above.
TEST(FitWidths, MeasuredColumnsGetWhatTheyNeedWhileTheyFit) {
  using report::Column;
  const std::vector<Column> statement{{"c0", "Particulars", 380, true, 240},
                                      {"c1", "Status", 200, true, 70},
                                      {"c2", "Details", 200, true, 430},
                                      {"c3", "Amount", 120, false, 120}};
  const std::vector<Column> dated{{"c0", "Date", 110, true, 110},
                                  {"c1", "Particulars", 200, true, 260},
                                  {"c2", "Vch Type", 200, true, 60},
                                  {"c3", "Inwards", 130, false, 130},
                                  {"c4", "Closing", 140, false, 140}};
  struct Case {
    const char* name;
    const std::vector<Column>& columns;
    int viewport;
    std::vector<int> widths;
  };
  const Case cases[] = {
      {"room to spare goes to column 0", statement, 1240, {600, 90, 430, 120}},
      {"exactly the needs", statement, 880, {240, 90, 430, 120}},
      {"too narrow: the text columns share what is left", statement, 800, {240, 90, 350, 120}},
      {"then column 0, to its narrowest", statement, 500, {200, 90, 90, 120}},
      {"dates first: the particulars take the rest", dated, 1000, {110, 530, 90, 130, 140}},
      {"dates first, too narrow", dated, 600, {110, 130, 90, 130, 140}},
  };
  for (const Case& c : cases) EXPECT_EQ(report::fit_widths(c.columns, c.viewport), c.widths) << c.name;
}

class ItemScreenInTheWindow : public items::test::ItemsFixture {};

TEST_F(ItemScreenInTheWindow, KeepsTheWindowsSizeAtALongPartyName) {
  add_ledger("Shree Venkateshwara Hardware, Electricals and Sanitary Fittings Private Limited", "Sundry Debtors");
  Window w(dir.path());
  ASSERT_TRUE(w.ws->open_company(store, store, dir.path() / "acme.ledger"));
  w.ws->open_items(core::voucher::BaseKind::Sales, std::nullopt);
  test::settle();
  ASSERT_EQ(w.ws->stack().back().kind, ScreenKind::Items) << w.ws->status();
  w.press(Qt::Key_Return);  // date
  w.press(Qt::Key_Return);  // reference: on to the party and its list
  auto* list = w.ws->stack().back().view->findChild<ChoiceList*>("item_choices");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(w.size(), QSize(1280, 800));
  test::type(w.window, "shree");
  test::settle();
  EXPECT_EQ(w.size(), QSize(1280, 800));
  // The screen's content sets no minimum on the window: a narrower window
  // clips it inside the body instead of being widened by it (with the
  // desktop's own fonts the item screen and its list are wider than 1,090 px).
  w.resize(900, 640);
  EXPECT_EQ(w.size(), QSize(900, 640));
  w.resize(1280, 800);
  EXPECT_EQ(w.size(), QSize(1280, 800));
}

}  // namespace
}  // namespace ui::workspace
