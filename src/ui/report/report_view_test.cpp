/*
 * Checks a statement's table, the choice of a column's widest texts, and the view around them. The
 * first tests build small models by hand and ask the table and `widest_texts` directly. The
 * `ReportKeys` tests put a view over the fixture's books, send it key presses, let pending events
 * run, and then read its request, history, selection, message and the events it sent. The drawing
 * tests swap in a view over a hand-made model and compare measured widths or grabbed images. The
 * closing tests hold a Day Book made row by row against the same statement computed whole.
 */
#include "ui/report/report_view.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>

#include "engine/earlier_books_test.hpp"
#include "engine/trail.hpp"
#include "storage/report_fixture_test.hpp"
#include "ui/report/cell_width_test.hpp"
#include "ui/report/day_book.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/qt_env_test.hpp"

namespace ui::report {
namespace {

namespace fs = std::filesystem;
using engine::reports::Cell;
using engine::reports::Drill;
using engine::reports::Row;
using engine::reports::RowKind;
using storage::testing::day;

// ---- the table over a model ------------------------------------------------------

TEST(ReportTableCells, ShowLabelsIndentedCellTextsAndColumnWidths) {
  // The first row has a label and two cells under five columns, so its columns 3 and 4 have
  // nothing behind them; the other two rows have no cells at all. The rows' first numbers are 2, 0
  // and 1, of which the 2 is checked below as an indent.
  auto model = std::make_shared<const Model>(Model{
      "Day Book",
      "",
      {"Date", "Particulars", "Vch Type", "Debit", "Credit"},
      {Row{2,
           "Cash",
           {Cell::amount(*core::Decimal::parse("1234567.50")), Cell::balance(*core::Decimal::parse("-5"))},
           std::nullopt,
           RowKind::Normal},
       Row{0, "Total", {}, std::nullopt, RowKind::Total}, Row{1, "Opening", {}, std::nullopt, RowKind::Heading}}});
  ReportTable t(model);
  EXPECT_EQ(t.rowCount(), 3);
  EXPECT_EQ(t.columnCount(), 5);
  struct Col {
    std::string key;
    int width;
    bool left;
  };
  // Alignment and width do not follow the kind of cell: column 1 holds an amount and column 2 a
  // balance in the first row, yet both are left-aligned and 200 wide, as their captions are those
  // of text columns.
  const Col cols[] = {{"c0", 280, true}, {"c1", 200, true}, {"c2", 200, true}, {"c3", 150, false}, {"c4", 150, false}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(t.column(i).key, cols[i].key);
    EXPECT_EQ(t.column(i).width, cols[i].width) << i;
    EXPECT_EQ(t.column(i).left, cols[i].left) << i;
  }
  EXPECT_EQ(t.column(3).title, "Debit");
  EXPECT_EQ(t.render_td(0, 0).text, "Cash");
  EXPECT_EQ(t.render_td(0, 0).indent, 32);
  // Digits are grouped the Indian way, the last three and then pairs, so 1234567.50 becomes
  // 12,34,567.50.
  EXPECT_EQ(t.render_td(0, 1).text, "12,34,567.50");
  // A balance shows its sign as a side instead of a minus: -5 is 5.00 Cr.
  EXPECT_EQ(t.render_td(0, 2).text, "5.00 Cr");
  EXPECT_EQ(t.render_td(0, 4).text, "") << "a row shorter than the columns shows blanks";
  EXPECT_FALSE(t.render_td(0, 0).bold);
  EXPECT_TRUE(t.render_td(1, 0).bold);
  EXPECT_FALSE(t.render_td(1, 0).heading);
  // Row 2 has no cells, so column 3 is blank there, but the heading flag still holds: it belongs
  // to the row's kind and not to a cell.
  EXPECT_TRUE(t.render_td(2, 3).heading);

  // With two columns instead of five, column 0 starts at 380 pixels instead of 280. The model has
  // no rows, which must leave the columns intact and the row count at 0.
  ReportTable narrow(std::make_shared<const Model>(Model{"TB", "", {"Particulars", "Debit"}, {}}));
  EXPECT_EQ(narrow.column(0).width, 380);
  EXPECT_EQ(narrow.rowCount(), 0);
}

// What the view asks of the table, cell by cell, is what render_td gives: the
// texts are formatted only when asked for, and the same every time.
TEST(ReportTableCells, TheViewsRolesAgreeWithRenderTdForEveryCellAndNoneOutsideTheRows) {
  // The heading row has one cell and the total row starts with an empty one, so the loop below
  // meets missing cells, empty cells and filled ones of several kinds, in plain, heading and total
  // rows.
  auto model = std::make_shared<const Model>(
      Model{"Stock Summary",
            "",
            {"Particulars", "Qty", "Value", "Vch Type"},
            {Row{1,
                 "Widget",
                 {Cell::qty(*core::Decimal::parse("12.5"), "Nos"), Cell::amount(*core::Decimal::parse("-73.25"))},
                 std::nullopt,
                 RowKind::Normal},
             Row{0, "Heading", {Cell::of_text("Sales")}, std::nullopt, RowKind::Heading},
             Row{3,
                 "Grand Total",
                 {Cell::empty(), Cell::balance(*core::Decimal::parse("736896835")), Cell::of_text("x")},
                 std::nullopt,
                 RowKind::Total}}});
  ReportTable t(model);
  for (int r = 0; r < t.rowCount(); ++r) {
    for (int c = 0; c < t.columnCount(); ++c) {
      const QModelIndex at = t.index(r, c);
      const Td td = t.render_td(r, c);
      // Asking twice shows that a text formatted on demand does not change between the first
      // request and a later one.
      for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(at.data(Qt::DisplayRole).toString().toStdString(), td.text) << r << "," << c;
        EXPECT_EQ(at.data(Qt::UserRole).toInt(), td.indent) << r << "," << c;
      }
      const auto align = at.data(Qt::TextAlignmentRole).value<Qt::Alignment>();
      EXPECT_EQ(align.testFlag(Qt::AlignLeft), td.left) << r << "," << c;
      EXPECT_EQ(td.left, t.column(c).left) << c;
      // The font and colour roles answer with an invalid value for a cell that is not bold or not
      // a heading, which leaves the view to its own font and colour. A valid but ordinary font
      // here would fail the test.
      EXPECT_EQ(at.data(Qt::FontRole).isValid(), td.bold) << r << "," << c;
      EXPECT_EQ(at.data(Qt::ForegroundRole).isValid(), td.heading) << r << "," << c;
    }
  }
  EXPECT_EQ(t.index(0, 1).data().toString(), "12.5 Nos");
  // The positive counterpart of the Cr case: 736896835 is a debit balance, grouped as
  // 73,68,96,835.00 and followed by Dr.
  EXPECT_EQ(t.index(2, 2).data().toString(), "73,68,96,835.00 Dr");
  EXPECT_EQ(t.index(1, 3).data().toString(), "") << "a row shorter than the columns shows blanks";
  EXPECT_EQ(t.column(3).title, "Vch Type");
  EXPECT_TRUE(t.column(3).left);
  EXPECT_FALSE(t.index(3, 0).isValid()) << "no row past the last";
  EXPECT_EQ(t.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Value");
}

// Rows a, b and "short" are plain and row c is a bold total, so each column tells which rows its
// candidates came from. "short" has no cells and must be passed over without an out-of-range read.
TEST(WidestTexts, AreTheLargestTheMostNegativeTheLongestAndBothSidesOfTheLargestBalanceOfPlainAndBoldRows) {
  auto d = [](const char* text) { return *core::Decimal::parse(text); };
  const Model m{
      "X",
      "",
      {"Particulars", "Amount", "Closing", "Qty", "Note"},
      {Row{0,
           "a",
           {Cell::amount(d("5")), Cell::balance(d("-736896835")), Cell::qty(d("2.5"), "Nos"), Cell::of_text("ab")},
           std::nullopt,
           RowKind::Normal},
       Row{0,
           "b",
           {Cell::amount(d("-12345.5")), Cell::balance(d("99")), Cell::qty(d("10000"), "Kg"), Cell::of_text("abcdef")},
           std::nullopt,
           RowKind::Normal},
       Row{0,
           "c",
           {Cell::amount(d("123456789.12")), Cell::empty(), Cell::empty(), Cell::empty()},
           std::nullopt,
           RowKind::Total},
       Row{0, "short", {}, std::nullopt, RowKind::Normal}}};
  using V = std::vector<ShownText>;
  // Among the plain rows 5 is the largest amount and -12345.5 the most negative, and both are
  // returned because a minus sign can make the smaller number the wider text. The bold
  // 123456789.12 comes after them, since it is measured in another font.
  EXPECT_EQ(widest_texts(m, 1), (V{{"5.00", false}, {"-12,345.50", false}, {"12,34,56,789.12", true}}));
  // Only the magnitude counts for a balance: 736896835 beats 99, though it is negative. It is
  // returned with both Dr and Cr, as either side may be the wider one in the font used.
  EXPECT_EQ(widest_texts(m, 2), (V{{"73,68,96,835.00 Dr", false}, {"73,68,96,835.00 Cr", false}}));
  // Quantities are compared by the length of their text, unit included: "10000 Kg" has 8
  // characters and "2.5 Nos" has 7.
  EXPECT_EQ(widest_texts(m, 3), (V{{"10000 Kg", false}}));
  EXPECT_EQ(widest_texts(m, 4), (V{{"abcdef", false}}));
  EXPECT_TRUE(widest_texts(m, 0).empty()) << "column 0 holds the labels";
  EXPECT_TRUE(widest_texts(m, 9).empty());
}

// ---- the view over a real company, driven by keys -----------------------------------------

class ReportKeys : public storage::testing::ReportFixture {
 protected:
  void SetUp() override {
    ::setenv("QUORVANTIS_NO_OPEN", "", 1);
    ReportFixture::SetUp();
    // A fatal assertion in the base `SetUp` ends only that function, so without this check the
    // view would be opened over books that were not set up.
    if (HasFatalFailure()) return;
    open(Req::TrialBalance{year2(), false});
  }
  void TearDown() override {
    delete view;
    test::settle();
  }
  // Replaces the view with one over a freshly computed statement, so history, selection and
  // message start anew. `events` is not cleared: it keeps what an earlier view of the same test
  // has sent. The old view is deleted first because nothing else owns it.
  void open(const Req& r) {
    delete view;
    view = new ReportView(store, "asha", report(r), r, dir.path() / "exports");
    // The view is also the connection's context object, so deleting the view ends the connection,
    // while the collected events live on in the fixture.
    QObject::connect(view, &ReportView::report_event, view, [this](const ReportEvent& e) { events.push_back(e); });
    view->resize(1000, 700);
    test::show(*view);
    view->focus_current();
    test::settle();
  }
  // The first row whose drill target holds T.
  template <class T>
  int row_with() const {
    // This goes through `model()`, which makes the rows of a Day Book read on demand, so it would
    // turn such a view into a whole one. When there is no match the failure is recorded, the test
    // goes on and row 0 is returned.
    const auto& rows = view->model().rows;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].drill && std::holds_alternative<T>(rows[i].drill->v)) return static_cast<int>(i);
    ADD_FAILURE() << "no such row in " << view->model().title;
    return 0;
  }
  // The view queues its events, so they are let run after the key; a test that looked at `events`
  // straight away would find it empty.
  void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    test::press(*view, key, mods);
    test::settle();
  }
  void pick(int row) { view->table()->selectRow(row); }

  // Owned by the fixture without a parent: a test that puts its own view here must delete the old
  // one first, and `TearDown` deletes the last.
  ReportView* view = nullptr;
  std::vector<ReportEvent> events;
};

// Follows the history as a stack. Two drills leave two entries, the trial balance at row `g` and
// the group summary at row `l`. Each of the first two Escapes takes one off and selects its row
// again, and the third finds none left and asks to be closed.
TEST_F(ReportKeys, DrillsIntoGroupsAndLedgersAndComesBackToTheRowDrilledOn) {
  const int g = row_with<Drill::Group>();
  // The id is copied out before the key press, because a successful drill replaces the model this
  // row belongs to.
  const auto group = std::get<Drill::Group>(view->model().rows[g].drill->v).id;
  pick(g);
  press(Qt::Key_Return);
  ASSERT_EQ(view->request(), Req(Req::GroupSummary{group, year2()})) << view->message().value_or("");
  ASSERT_EQ(view->history().size(), 1u);
  EXPECT_EQ(view->selected(), 0);

  const int l = row_with<Drill::Ledger>();
  const auto ledger = std::get<Drill::Ledger>(view->model().rows[l].drill->v).id;
  pick(l);
  press(Qt::Key_Return);
  EXPECT_EQ(view->request(), Req(Req::LedgerAccount{ledger, year2()}));
  EXPECT_EQ(view->model().title.empty(), false);

  press(Qt::Key_Escape);
  EXPECT_EQ(view->request(), Req(Req::GroupSummary{group, year2()}));
  EXPECT_EQ(view->selected(), l);
  press(Qt::Key_Escape);
  EXPECT_EQ(view->request(), Req(Req::TrialBalance{year2(), false}));
  EXPECT_EQ(view->selected(), g);
  EXPECT_TRUE(events.empty());
  press(Qt::Key_Escape);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<events::Close>(events[0].what));
  EXPECT_EQ(view->request(), Req(Req::TrialBalance{year2(), false})) << "Close changes nothing else";
}

// Alt+F1 runs the same report in its other form in place of the shown one. It leaves nothing in
// the history, so a later Escape does not step back through the forms.
TEST_F(ReportKeys, ToggleSwitchesTheDetailedFormAndKeepsTheRow) {
  const std::size_t condensed = view->model().rows.size();
  pick(1);
  press(Qt::Key_F1, Qt::AltModifier);
  EXPECT_EQ(view->request(), Req(Req::TrialBalance{year2(), true}));
  EXPECT_GT(view->model().rows.size(), condensed);
  EXPECT_EQ(view->selected(), 1);
  EXPECT_TRUE(view->history().empty());

  // A Day Book has no detailed form, so the same key must leave both the request and the selected
  // row as they are.
  open(Req::DayBook{year2()});
  pick(2);
  press(Qt::Key_F1, Qt::AltModifier);
  EXPECT_EQ(view->request(), Req(Req::DayBook{year2()}));
  EXPECT_EQ(view->selected(), 2);
}

// A voucher is not a report, so this drill ends in an event for the owner of the view instead of a
// new request. Nothing is pushed on the history, as the view never left its statement.
TEST_F(ReportKeys, AVoucherRowAsksTheWorkspaceToOpenItAndKeepsTheHistory) {
  open(Req::DayBook{year2()});
  const int v = row_with<Drill::Voucher>();
  const auto id = std::get<Drill::Voucher>(view->model().rows[v].drill->v).id;
  pick(v);
  press(Qt::Key_Return);
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<events::OpenVoucher>(events[0].what));
  EXPECT_EQ(std::get<events::OpenVoucher>(events[0].what).voucher, id);
  EXPECT_TRUE(view->history().empty());
  EXPECT_EQ(view->request(), Req(Req::DayBook{year2()}));
}

TEST_F(ReportKeys, ChangePeriodChecksTheDatesAndRerunsTheReport) {
  pick(0);
  press(Qt::Key_F2, Qt::AltModifier);
  MasterForm* form = view->period_form();
  ASSERT_TRUE(form);
  EXPECT_EQ(form->title(), "Change Period");
  // The form opens with the period of the shown request, here the second year.
  EXPECT_EQ(form->value(0), "1-Apr-2026");
  EXPECT_EQ(form->value(1), "31-Mar-2027");
  EXPECT_FALSE(view->table()->isVisibleTo(view)) << "only the form is drawn";

  // To one day before From is refused on To; the form stays.
  press(Qt::Key_Return);
  // The Return above accepted From unchanged and moved on to To. Selecting the whole field makes
  // the typed date replace the offered one instead of being added to it.
  form->input(1)->selectAll();
  test::type(*view, "31-3-2026");
  press(Qt::Key_Return);
  test::settle();
  // The pointer is compared to show that the very same form is still open, with To active for
  // correction, and that no new one was built after the refusal.
  ASSERT_EQ(view->period_form(), form);
  EXPECT_EQ(form->active(), 1u);
  EXPECT_NE(form->message_line().find("must not be before From"), std::string::npos) << form->message_line();
  EXPECT_EQ(view->request(), Req(Req::TrialBalance{year2(), false}));

  // Equal dates are a period of one day.
  form->input(1)->selectAll();
  test::type(*view, "1-4-2026");
  press(Qt::Key_Return);
  test::settle();
  EXPECT_FALSE(view->period_form());
  // Both ends of a period belong to it, so 1 April to 1 April is one day and passes the check that
  // refused 31 March.
  const Period day1{storage::testing::day(2026, 4, 1), storage::testing::day(2026, 4, 1)};
  EXPECT_EQ(view->request(), Req(Req::TrialBalance{day1, false}));
  EXPECT_TRUE(view->history().empty());
  // Focus must go back to the table when the form closes, or the next key would not reach the
  // report.
  EXPECT_TRUE(view->table()->hasFocus());
}

TEST_F(ReportKeys, EscapeLeavesAnUntouchedPeriodFormAndTheReportStays) {
  press(Qt::Key_F2, Qt::AltModifier);
  ASSERT_TRUE(view->period_form());
  MasterForm* first = view->period_form();
  press(Qt::Key_F2, Qt::AltModifier);  // a fresh form replaces it
  ASSERT_TRUE(view->period_form());
  EXPECT_NE(view->period_form(), first);
  press(Qt::Key_Escape);
  test::settle();
  EXPECT_FALSE(view->period_form());
  EXPECT_TRUE(events.empty()) << "Escape went to the form, not to Back";
  EXPECT_EQ(view->request(), Req(Req::TrialBalance{year2(), false}));
  EXPECT_TRUE(view->table()->isVisibleTo(view));
}

// This report is as at a single date and has no period to offer. The form therefore opens with the
// default period, not with the 31 May of the request, and of the two dates entered only To is
// used.
TEST_F(ReportKeys, GodownsOfferTheDefaultPeriodAsAtAndTakeItsToDate) {
  open(Req::Godowns{day(2026, 5, 31)});
  press(Qt::Key_F2, Qt::AltModifier);
  MasterForm* form = view->period_form();
  ASSERT_TRUE(form);
  const Period d = ReportView::default_period(*store);
  EXPECT_EQ(d.from, day(2025, 4, 1)) << "the company's books-from date";
  EXPECT_EQ(form->value(0), d.from.display());
  EXPECT_EQ(form->value(1), d.to.display());
  press(Qt::Key_Return);
  form->input(1)->selectAll();
  test::type(*view, "30-4-2026");
  press(Qt::Key_Return);
  test::settle();
  // From stayed at 1 April 2025 and leaves no trace in the request; 30 April 2026 has become the
  // date of the report.
  EXPECT_EQ(view->request(), Req(Req::Godowns{day(2026, 4, 30)}));
}

TEST_F(ReportKeys, ExportAndPrintSayWhereAndTheMessageOutlivesADrill) {
  press(Qt::Key_E, Qt::AltModifier);
  ASSERT_TRUE(view->message());
  EXPECT_FALSE(view->message_is_error()) << *view->message();
  // Searching backwards from position 0 can only match at the very start, so this tests for a
  // prefix. The rest of the message is then taken as a path that must exist.
  EXPECT_EQ(view->message()->rfind("Exported CSV, Excel and JSON to ", 0), 0u) << *view->message();
  EXPECT_TRUE(fs::exists(view->message()->substr(std::string("Exported CSV, Excel and JSON to ").size())));
  press(Qt::Key_P, Qt::AltModifier);
  ASSERT_TRUE(view->message());
  EXPECT_EQ(view->message()->rfind("Printed to ", 0), 0u) << *view->message();
  const std::string printed = *view->message();
  auto* line = view->findChild<QLabel*>("reportMessage");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text().toStdString(), printed);

  // The drill succeeds and shows another report, yet the message stays, so the user can still read
  // where the printout went.
  pick(row_with<Drill::Group>());
  press(Qt::Key_Return);
  EXPECT_EQ(view->history().size(), 1u);
  EXPECT_EQ(view->message(), printed);
}

TEST_F(ReportKeys, AFailedReportKeepsTheShownOneAndDropsNoHistory) {
  // `auto` makes a copy here. A reference to the view's model would be compared with itself below
  // and could not show a change.
  const auto before = view->model();
  EXPECT_FALSE(view->show(Req::LedgerAccount{core::LedgerId{999}, year2()}, 0));
  ASSERT_TRUE(view->message());
  EXPECT_TRUE(view->message_is_error());
  EXPECT_EQ(view->model(), before);
  EXPECT_EQ(view->request(), Req(Req::TrialBalance{year2(), false}));
  // The second failure is of another kind: the first names a ledger that does not exist, this one
  // a period that starts on 1 May and ends on 1 April. Both must leave the shown statement alone.
  EXPECT_FALSE(view->show(Req::TrialBalance{Period{day(2026, 5, 1), day(2026, 4, 1)}, false}, 0));
  EXPECT_EQ(view->model(), before);
}

TEST_F(ReportKeys, AnEmptyReportIgnoresDrillAndToggles) {
  // The two days hold no vouchers, so there is no row to select. Enter and Alt+F1 must then do
  // nothing at all, without even a message.
  open(Req::DayBook{Period{day(2027, 1, 1), day(2027, 1, 2)}});
  ASSERT_TRUE(view->model().rows.empty());
  press(Qt::Key_Return);
  press(Qt::Key_F1, Qt::AltModifier);
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(view->message());
  EXPECT_FALSE(view->selected());
}

TEST_F(ReportKeys, OutstandingDrillsForTheDefaultPeriod) {
  open(Req::Outstanding{true, day(2026, 5, 31)});
  // A reference into the shown model, good only until the drill below replaces that model; only
  // the row number is carried further.
  const auto& rows = view->model().rows;
  int found = -1;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].drill && !std::holds_alternative<Drill::Voucher>(rows[i].drill->v)) found = static_cast<int>(i);
  // Skipping tells the reader of the results that the case was not exercised, where a plain return
  // would count as a pass.
  if (found < 0) GTEST_SKIP() << "the outstanding report drills only to vouchers";
  pick(found);
  press(Qt::Key_Return);
  const Period d = ReportView::default_period(*store);
  std::visit(
      [&](const auto& k) {
        // The test for a `period` member is made at compile time for every kind of request,
        // because not all of them have one. Only the kind actually shown runs, and one without a
        // period is a failure here.
        if constexpr (requires { k.period; }) EXPECT_EQ(k.period, d);
        else ADD_FAILURE() << "no period";
      },
      view->request().v);
}

// There is no text column besides column 0, so only the long name can give way to the figures. It
// may shrink to `kNarrowestFirstColumn` and no further, after which the table has to scroll.
TEST_F(ReportKeys, FiguresOfCroresKeepTheirSideAndTheNamesStayReadable) {
  auto d = [](const char* text) { return *core::Decimal::parse(text); };
  Model m{"Trial Balance", "", {"Particulars", "Opening", "Debit", "Credit", "Closing"}, {}};
  m.rows.push_back(Row{0,
                       "Sundry Debtors (6,464 ledgers of customers in every state)",
                       {Cell::balance(d("-736896835")), Cell::amount(d("1234567890.12")),
                        Cell::amount(d("987654321.5")), Cell::balance(d("-7368968351.25"))},
                       std::nullopt,
                       RowKind::Normal});
  m.rows.push_back(
      Row{0,
          "Grand Total",
          {Cell::empty(), Cell::amount(d("12345678901.12")), Cell::amount(d("12345678901.12")), Cell::empty()},
          std::nullopt,
          RowKind::Total});
  delete view;
  // The constructor shows the model as given and runs no report, so figures of any size can be
  // tested; the request merely has to be a valid one.
  view = new ReportView(store, "asha", m, Req::TrialBalance{year2(), false}, dir.path() / "exports");
  view->resize(1000, 700);
  test::show(*view);
  test::settle();
  QTableView* t = view->table();
  int used = 0;
  for (int c = 0; c < 5; ++c) used += t->columnWidth(c);
  for (int c = 1; c < 5; ++c)
    for (int r = 0; r < 2; ++r) {
      const QModelIndex at = t->model()->index(r, c);
      EXPECT_LE(testing::cell_text_width(*t, at), t->columnWidth(c)) << at.data().toString().toStdString();
    }
  EXPECT_EQ(t->model()->index(0, 4).data().toString(), "7,36,89,68,351.25 Cr");
  EXPECT_GE(t->columnWidth(0), kNarrowestFirstColumn);
  // A sum equal to the viewport means that column 0 took up the slack, a larger one that the table
  // scrolls. A smaller one would leave a gap at the right.
  EXPECT_GE(used, t->viewport()->width()) << "fills the viewport or scrolls, never squeezes a figure";
}

// A figure column is as wide as its widest figure needs and no wider: each
// figure is drawn as it is in a column 60 px wider (nothing cut, no
// ellipsis), while 2 px narrower cuts at least one; a column of small counts
// is as wide as its caption. The table's rows in the shape of GSTR-1's at a
// distributor's size: bold section totals of crores, invoice rows with an
// empty count, a credit note's negative figures, a balance with its side.
TEST_F(ReportKeys, FigureColumnsAreAsWideAsTheirWidestFigureDrawnWhole) {
  // The result of the parse is used unchecked, so the literals passed to it must be valid numbers.
  auto d = [](const char* text) { return *core::Decimal::parse(text); };
  Model m{"GSTR-1", "", {"Section", "Count", "Taxable", "IGST", "CGST", "Total tax"}, {}};
  m.rows.push_back(Row{0,
                       "B2B invoices (4A)",
                       {Cell::of_text("14197"), Cell::amount(d("111498600.00")), Cell::amount(d("2638188.00")),
                        Cell::amount(d("7941881.50")), Cell::amount(d("18521951.00"))},
                       std::nullopt,
                       RowKind::Group});
  m.rows.push_back(Row{
      1,
      "4 \u00b7 1-Apr-2026 \u00b7 Retailer 5181 27AACPA5181A1ZR",
      {Cell::empty(), Cell::amount(d("2200.00")), Cell::empty(), Cell::amount(d("260.00")), Cell::amount(d("520.00"))},
      std::nullopt,
      RowKind::Normal});
  m.rows.push_back(Row{1,
                       "CN/7 \u00b7 30-Nov-2026 \u00b7 Retailer 426 27AACPA0426A1ZR",
                       {Cell::empty(), Cell::amount(d("-1234567.89")), Cell::amount(d("-0.5")),
                        Cell::balance(d("7368968.25")), Cell::amount(d("-1.00"))},
                       std::nullopt,
                       RowKind::Normal});
  delete view;
  view = new ReportView(store, "asha", m, Req::TrialBalance{year2(), false}, dir.path() / "exports");
  view->resize(1000, 500);
  test::show(*view);
  test::settle();
  QTableView* t = view->table();
  // A selected or current cell is painted differently from the others, so both are cleared before
  // images are compared.
  t->clearSelection();
  t->setCurrentIndex({});
  test::settle();
  auto* head = t->horizontalHeader();
  // The cell's rightmost `width` pixels, where a right-aligned figure lies.
  auto cell = [&](int r, int c, int width) {
    // `right()` is the last pixel inside the rectangle, hence the 1. A cell from 300 that is 150
    // wide has `right()` 449, and 450 - 150 gives 300, the whole cell; in a wider cell the same
    // sum skips the extra pixels on the left.
    const QImage image = t->viewport()->grab().toImage();
    const QRect rect = t->visualRect(t->model()->index(r, c));
    return image.copy(rect.right() + 1 - width, rect.top(), width, rect.height());
  };
  for (int c = 1; c < 6; ++c) {
    SCOPED_TRACE("column " + std::to_string(c));
    const int width = t->columnWidth(c);
    std::vector<QImage> drawn;
    for (int r = 0; r < 3; ++r) drawn.push_back(cell(r, c, width));
    // Column 0 gives up what column c takes, so that the table still fits.
    const int first = t->columnWidth(0);
    // Column 0 shrinks before column c grows, and the way back runs in the opposite order. The
    // columns thus never add up to more than at the start, and the table does not begin to scroll
    // and shift the cells.
    head->resizeSection(0, first - 60);
    head->resizeSection(c, width + 60);
    test::settle();
    for (int r = 0; r < 3; ++r) EXPECT_EQ(drawn[r], cell(r, c, width)) << "row " << r << " is cut";
    head->resizeSection(c, width - 2);
    head->resizeSection(0, first);
    test::settle();
    bool cut = false;
    // Two pixels are dropped from the left of the earlier image to match the narrower cell. With a
    // width of 120, pixels 2 to 119 are compared with the new 118, and as figures are
    // right-aligned they agree unless the text was cut.
    for (int r = 0; r < 3; ++r) cut = cut || cell(r, c, width - 2) != drawn[r].copy(2, 0, width - 2, drawn[r].height());
    // The count column is set by its caption, which is wider than "14197", so losing 2 pixels need
    // not cut a figure. Its width is checked exactly instead: the caption in the header's font
    // plus 14 pixels.
    if (c == 1) EXPECT_EQ(width, QFontMetrics(head->font()).horizontalAdvance("Count") + 14) << "the caption's width";
    else EXPECT_TRUE(cut) << "wider than its widest figure needs";
    head->resizeSection(c, width);
    test::settle();
  }
}

// With most of the table empty, no label, text or figure is cut: a stock
// item's statement (dates first, bold opening and closing rows, a long party
// name) and the data checks (long check names, a long detail).
TEST_F(ReportKeys, NoTextIsCutWhileTheTableHasRoom) {
  auto d = [](const char* text) { return *core::Decimal::parse(text); };
  // "Value" is the caption of three columns, so widths have to be kept by position and not by
  // title.
  Model item{
      "Stock Item: Ceiling Fan",
      "",
      {"Date", "Particulars", "Vch Type", "Vch No.", "Inwards", "Value", "Outwards", "Value", "Closing", "Value"},
      {}};
  item.rows.push_back(Row{0,
                          "Opening Balance",
                          {Cell::empty(), Cell::empty(), Cell::empty(), Cell::empty(), Cell::empty(), Cell::empty(),
                           Cell::empty(), Cell::qty(d("10"), "Nos"), Cell::amount(d("15000"))},
                          std::nullopt,
                          RowKind::Total});
  item.rows.push_back(Row{0,
                          "9-Dec-2026",
                          {Cell::of_text("Deccan Distributors Private Limited"), Cell::of_text("Delivery Note"),
                           Cell::of_text("DN/2026-27/118"), Cell::empty(), Cell::empty(), Cell::qty(d("4"), "Nos"),
                           Cell::amount(d("6000")), Cell::qty(d("6"), "Nos"), Cell::amount(d("9000"))},
                          std::nullopt,
                          RowKind::Normal});
  item.rows.push_back(Row{0,
                          "Closing Balance",
                          {Cell::empty(), Cell::empty(), Cell::empty(), Cell::empty(), Cell::empty(), Cell::empty(),
                           Cell::empty(), Cell::qty(d("6"), "Nos"), Cell::amount(d("9000"))},
                          std::nullopt,
                          RowKind::Total});
  // Here the long texts sit at both ends of the table: the names of the checks become labels in
  // column 0, and the last detail is far longer than the others.
  const std::vector<engine::trail::CheckResult> checks{
      {"Database file integrity", 0, "ok"},
      {"Every voucher balances (Dr = Cr)", 0, "15 voucher(s)"},
      {"Ledger balances match the journal", 0, "match"},
      {"Opening balances", 0, "ledger openings differ by 500.00 (shown in the Trial Balance)"}};
  for (const Model& m : {item, engine::trail::data_check("Sahyadri Traders", checks)}) {
    SCOPED_TRACE(m.title);
    delete view;
    view = new ReportView(store, "asha", m, Req::TrialBalance{year2(), false}, dir.path() / "exports");
    test::show(*view);
    // The size changes after the view is on screen, so the widths fitted at first must be worked
    // out again for the new viewport.
    view->resize(1280, 800);
    test::settle();
    QTableView* t = view->table();
    int used = 0;
    for (int c = 0; c < t->model()->columnCount(); ++c) {
      used += t->columnWidth(c);
      for (int r = 0; r < t->model()->rowCount(); ++r) {
        const QModelIndex at = t->model()->index(r, c);
        // The text is drawn after its indent, so the two together have to fit into the column.
        const double indent = at.data(Qt::UserRole).toInt();
        EXPECT_LE(indent + testing::cell_text_width(*t, at), t->columnWidth(c))
            << at.data().toString().toStdString() << " in column " << c;
      }
    }
    // With room to spare column 0 takes the exact remainder, so the widths add up to the viewport
    // to the pixel and the scroll bar has no range.
    EXPECT_EQ(used, t->viewport()->width());
    EXPECT_EQ(t->horizontalScrollBar()->maximum(), 0);
  }
}

// The style's own drawing of an item view's cell, with the view's indent:
// what the table drew before it skipped the style's measuring of the text.
class StyleDrawn : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    // Fills the copied option with the text, font, alignment and colours that the model gives for
    // this cell; the style draws from the option and does not ask the model.
    initStyleOption(&opt, index);
    // Without this the style may add its focus mark to the current cell, and the images would
    // differ for a reason other than the text.
    opt.state &= ~QStyle::State_HasFocus;
    QStyle* style = opt.widget->style();
    const int indent = index.data(Qt::UserRole).toInt();
    if (indent > 0) {
      // The background is drawn over the full cell before the rectangle is narrowed. Otherwise the
      // band of a selected row would start only after the indent.
      style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);
      opt.rect.adjust(indent, 0, 0, 0);
    }
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
  }
};

// The table's cells are drawn pixel for pixel as the style draws them:
// plain, bold and heading rows, indents, figures right-aligned, a label cut
// with an ellipsis, blank cells, the selected row with the table focused and
// not, and a row drawn in place of another in the same cell.
TEST_F(ReportKeys, TheTablesCellsAreDrawnAsTheStyleDrawsThem) {
  auto d = [](const char* text) { return *core::Decimal::parse(text); };
  Model m{"Trial Balance", "", {"Particulars", "Vch Type", "Debit", "Credit", "Closing"}, {}};
  m.rows.push_back(Row{0, "Capital Account", {}, std::nullopt, RowKind::Heading});
  m.rows.push_back(
      Row{1,
          "Sundry Debtors (6,464 ledgers of customers in every state and union territory)",
          {Cell::of_text("Sales"), Cell::amount(d("1234567890.12")), Cell::empty(), Cell::balance(d("-7368968351.25"))},
          std::nullopt,
          RowKind::Normal});
  // The balances cross from credit to debit within these rows: i = 3 gives 370371 - 400000 =
  // -29629, a Cr, and i = 4 gives 93828, a Dr. Long and short voucher types alternate.
  for (int i = 0; i < 12; ++i)
    m.rows.push_back(Row{2,
                         "Party " + std::to_string(i * 37),
                         {Cell::of_text(i % 2 ? "Receipt" : "Payment with a long voucher type name"),
                          Cell::amount(d(std::to_string(i * 1000 + 7).c_str())), Cell::amount(d("-0.5")),
                          Cell::balance(d(std::to_string(i * 123457 - 400000).c_str()))},
                         std::nullopt,
                         RowKind::Normal});
  m.rows.push_back(
      Row{0,
          "Grand Total",
          {Cell::empty(), Cell::amount(d("12345678901.12")), Cell::amount(d("12345678901.12")), Cell::empty()},
          std::nullopt,
          RowKind::Total});
  auto make = [&] {
    auto* v = new ReportView(store, "asha", m, Req::TrialBalance{year2(), false}, dir.path() / "exports");
    v->resize(900, 500);
    test::show(*v);
    test::settle();
    return v;
  };
  // The two views have the same model and size and differ only in the delegate set on the second.
  // They are separate from the fixture's own `view`, which stays open.
  std::unique_ptr<ReportView> drawn(make());
  std::unique_ptr<ReportView> styled(make());
  // `setItemDelegate` does not take ownership; the table as parent is what deletes the delegate.
  styled->table()->setItemDelegate(new StyleDrawn(styled->table()));
  // Row 1 has the label too long for its column, row 5 is an indented party (i = 3) and row 14,
  // the last, is the bold total.
  for (const int row : {1, 5, 14}) {
    for (const bool focused : {true, false}) {
      SCOPED_TRACE("row " + std::to_string(row) + (focused ? " focused" : " not focused"));
      QImage images[2];
      int at = 0;
      for (ReportView* v : {drawn.get(), styled.get()}) {
        // Only one window is active at a time, and a selection may be painted differently in an
        // inactive one. Each view is therefore activated before its own picture is taken.
        v->activateWindow();
        v->table()->selectRow(row);
        if (focused) v->table()->setFocus();
        else v->setFocus();
        test::settle();
        images[at++] = v->table()->viewport()->grab().toImage();
      }
      // Two null images would compare equal, so a failed grab must not get as far as the
      // comparison.
      ASSERT_FALSE(images[0].isNull());
      EXPECT_EQ(images[0], images[1]);
    }
  }
}

// A Day Book whose rows are made as they are drawn (read through the books'
// compact reading) shows
// what the whole statement shows: the same rows, every cell's text, alignment
// and font, the same column widths, the same statement for export and print,
// and the same drill; over the fixture's cancelled and optional vouchers and
// those without entry lines (an order and a note on the debit side, a stock
// journal on the credit side).
TEST_F(ReportKeys, ADayBookMadeAsItIsDrawnShowsWhatTheWholeOneShows) {
  // The third period spans both years, so the rows are also compared across the year's end.
  for (const Period& p : {year1(), year2(), Period{year1().from, year2().to}}) {
    const Req r = Req::DayBook{p};
    const Model whole = report(r);
    ASSERT_FALSE(whole.rows.empty());
    auto rows = read_day_book(*store, p);
    ASSERT_TRUE(rows) << rows.error();
    // Makes sure the comparison is worth making: with a reading that came back whole, both views
    // would simply show the same kind of rows.
    ASSERT_TRUE(rows->lazy());
    // The number of rows is known before they are made, which is what lets the table size its
    // scroll bar without them.
    ASSERT_EQ(rows->size(), whole.rows.size());
    auto* lazy = new ReportView(store, "asha", std::move(*rows), r, dir.path() / "exports");
    open(r);
    lazy->resize(1000, 700);
    test::show(*lazy);
    test::settle();
    EXPECT_EQ(lazy->title(), whole.title);
    const auto* a = view->table()->model();
    const auto* b = lazy->table()->model();
    ASSERT_EQ(a->rowCount(), b->rowCount());
    ASSERT_EQ(a->columnCount(), b->columnCount());
    for (int c = 0; c < a->columnCount(); ++c)
      EXPECT_EQ(view->table()->horizontalHeader()->sectionSize(c), lazy->table()->horizontalHeader()->sectionSize(c))
          << "column " << c;
    // The cells are compared before `lazy->model()` is called, because that call makes the
    // statement whole and the rows would no longer be made on demand.
    for (int row = 0; row < a->rowCount(); ++row)
      for (int c = 0; c < a->columnCount(); ++c)
        for (int role : {int(Qt::DisplayRole), int(Qt::TextAlignmentRole), int(Qt::FontRole), int(Qt::UserRole)})
          EXPECT_EQ(a->index(row, c).data(role), b->index(row, c).data(role)) << row << ", " << c << ", role " << role;
    // The drill of a row made on demand opens its voucher.
    lazy->table()->selectRow(1);
    std::vector<ReportEvent> opened;
    // The lambda writes to a local vector by reference. `lazy` is its context object and is
    // deleted at the end of this pass, before the vector goes.
    QObject::connect(lazy, &ReportView::report_event, lazy, [&](const ReportEvent& e) { opened.push_back(e); });
    lazy->drill();
    test::settle();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(std::get<events::OpenVoucher>(opened[0].what).voucher.value(),
              std::get<Drill::Voucher>(whole.rows[1].drill->v).id.value());
    // Export and print take the whole statement, equal to the books' own.
    EXPECT_EQ(lazy->model(), whole);
    EXPECT_EQ(lazy->model().to_csv(), whole.to_csv());
    delete lazy;
  }
}

// Books without the compact reading (a books server of an earlier build)
// give the Day Book whole, as `report` makes it; the books' refusal of a
// period that ends before it starts is the same either way.
TEST_F(ReportKeys, ADayBookOfBooksWithoutTheCompactReadingIsTheWholeStatement) {
  // Stands in front of the same store and records the calls made to it, so that the order of the
  // attempts can be checked as well as the result.
  engine::testing::EarlierBooks earlier(*store);
  for (const Period& p : {year1(), Period{year1().from, year2().to}}) {
    auto shown = read_day_book(earlier, p);
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_FALSE(shown->lazy());
    EXPECT_EQ(shown->whole(), report(Req::DayBook{p}));
  }
  // Each of the two periods costs a pair of calls: the compact reading is tried first, and
  // `report` follows once it is not offered. The list is checked before the reversed period is
  // read, which goes through the same recorder.
  EXPECT_EQ(earlier.calls, (std::vector<std::string>{"day_book_vouchers (not offered)", "report",
                                                     "day_book_vouchers (not offered)", "report"}));
  // From the last day of the first year to its first day, so the period ends before it starts.
  const Period reversed{year1().to, year1().from};
  auto refused = read_day_book(earlier, reversed);
  auto refused_here = read_day_book(*store, reversed);
  ASSERT_FALSE(refused);
  ASSERT_FALSE(refused_here);
  EXPECT_EQ(refused.error(), refused_here.error());
  // The two errors are equal by the line above; this pins which error it is, so that both going
  // wrong in the same way would still be noticed.
  EXPECT_EQ(refused.error(), engine::BooksError::conflict("period starts after it ends"));
}

}  // namespace
}  // namespace ui::report
