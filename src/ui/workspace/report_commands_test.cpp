/*
 * Checks that the report commands send the right request and that reports behave well on the
 * workspace's screen stack. The first fixture uses fake books that log their calls, so a command
 * is judged by the logged request, the view on top and the error shown when the books refuse. The
 * second opens a real company file and follows screens down and back: ledger list to account, and
 * Day Book or register to a voucher. There the tests compare stack depths, view pointers and
 * signal counts to tell a screen that was kept from one that was read again. Events must be
 * settled after each key press, because screens change through queued work.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include <QApplication>
#include <QEventLoop>
#include <QTableView>
#include <QTimer>

#include "remote/fake_books_test.hpp"
#include "storage/report_fixture_test.hpp"
#include "ui/lists/pick_list.hpp"
#include "ui/report/report_view.hpp"
#include "ui/toolkit/actions.hpp"
#include "ui/toolkit/qt_env_test.hpp"
#include "ui/workspace/commands.hpp"
#include "ui/workspace/frame.hpp"
#include "ui/workspace/workspace.hpp"

namespace ui::workspace {
namespace {

namespace fs = std::filesystem;
namespace aw = ui::actions::workspace;
using remote::testing::FakeBooks;
using Req = engine::reports::ReportRequest;
using Period = engine::reports::Period;

struct CommandCase {
  std::string_view action;
  Req (*request)(const Period&);
  // GoogleTest finds this by argument-dependent lookup and prints the action in failure messages
  // instead of the struct's raw bytes.
  friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.action; }
};

// The expected requests are spelled out a second time, since kCommands is local to
// report_commands.cpp. A command changed there must be changed here too, and a new one goes
// untested until it has a row.
const CommandCase kCases[] = {
    {aw::kTrialBalance,
     [](const Period& p) -> Req {
       return Req::TrialBalance{p, false};
     }},
    {aw::kProfitLoss,
     [](const Period& p) -> Req {
       return Req::ProfitLoss{p, false};
     }},
    {aw::kBalanceSheet,
     [](const Period& p) -> Req {
       return Req::BalanceSheet{p, false};
     }},
    {aw::kDayBook, [](const Period& p) -> Req { return Req::DayBook{p}; }},
    {aw::kCashFlow, [](const Period& p) -> Req { return Req::CashFlow{p}; }},
    {aw::kFundsFlow, [](const Period& p) -> Req { return Req::FundsFlow{p}; }},
    {aw::kRatios, [](const Period& p) -> Req { return Req::Ratios{p}; }},
    {aw::kAuditTrail, [](const Period& p) -> Req { return Req::AuditTrail{p}; }},
    {aw::kStockSummary, [](const Period& p) -> Req { return Req::StockSummary{p}; }},
    {aw::kGodownSummary, [](const Period& p) -> Req { return Req::Godowns{p.to}; }},
    {aw::kReceivables,
     [](const Period& p) -> Req {
       return Req::Outstanding{true, p.to};
     }},
    {aw::kPayables,
     [](const Period& p) -> Req {
       return Req::Outstanding{false, p.to};
     }},
    {aw::kGstr1, [](const Period& p) -> Req { return Req::Gstr1{p}; }},
    {aw::kGstr3b, [](const Period& p) -> Req { return Req::Gstr3b{p}; }},
    {aw::kVerifyData, [](const Period&) -> Req { return Req::DataCheck{}; }},
};

// GoogleTest allows only letters, digits and underscores in a parameter name, so the part up to
// and including the first "::" is cut: "a::B" gives "B". An action must therefore contain "::".
std::string case_name(const ::testing::TestParamInfo<CommandCase>& info) {
  std::string name(info.param.action.substr(info.param.action.find("::") + 2));
  return name;
}

// A workspace over fake books whose every call is logged.
class ReportCommands : public ::testing::TestWithParam<CommandCase> {
 protected:
  void SetUp() override {
    ::setenv("QUORVANTIS_NO_OPEN", "", 1);
    ws_ = std::make_unique<Workspace>(dir_.path(), "asha", std::nullopt, std::nullopt);
    build_frame(*ws_, test::router());
  }
  // Settling once the workspace is gone runs what is still queued, so that it does not spill into
  // the next test.
  void TearDown() override {
    ws_.reset();
    test::settle();
  }
  // Kept out of SetUp because the parameterised test first runs its command with no company. The
  // store is null: these books have no local file behind them.
  void install() {
    ws_->install_company(books_, nullptr, remote::testing::sample_company(), dir_.path() / "acme.ledger");
    ws_->clear_stack();
    ws_->place(Screen{.kind = ScreenKind::Home});
  }
  // The dispatch must succeed even where the command refuses, because the listeners return true in
  // both cases.
  void run(std::string_view action) {
    ASSERT_TRUE(actions::dispatch(ws_.get(), action));
    test::settle();
  }
  storage::testing::TempDir dir_;
  std::shared_ptr<FakeBooks> books_ = std::make_shared<FakeBooks>();
  std::unique_ptr<Workspace> ws_;
};

TEST_P(ReportCommands, NeedACompanyThenOpenTheirRequestForTheDefaultPeriod) {
  const CommandCase& c = GetParam();
  // Taken before the command, to show that the refusal puts no screen on the stack.
  const std::size_t depth = ws_->stack().size();
  run(c.action);
  EXPECT_EQ(ws_->status(), kNoCompany);
  EXPECT_TRUE(ws_->status_is_error());
  EXPECT_EQ(ws_->stack().size(), depth);

  install();
  const auto period = ws_->default_period();
  ASSERT_TRUE(period);
  // Forgets the calls made while installing, so that the first line of the log is the command's
  // own read.
  books_->log.clear();
  run(c.action);
  const Req expected = c.request(*period);
  ASSERT_FALSE(books_->log.empty());
  // A Day Book is read as the parts of its vouchers (its rows made as they
  // are drawn, under the company's heading); any other statement whole.
  const auto* day = std::get_if<Req::DayBook>(&expected.v);
  core::json::Json args = core::json::Json::array();
  if (day) {
    args.push_back(core::json::write(day->period.from));
    args.push_back(core::json::write(day->period.to));
  } else {
    args.push_back(engine::reports::encode(expected));
  }
  // A log line is the call's name, a space and its arguments as a JSON array: two dates for a Day
  // Book, one encoded request otherwise. Only the first line is compared, so later reads do not
  // matter.
  EXPECT_EQ(books_->log.front(), (day ? "day_book_vouchers " : "report ") + args.dump());
  ASSERT_EQ(ws_->stack().back().kind, ScreenKind::Report) << ws_->status();
  auto* view = qobject_cast<report::ReportView*>(ws_->stack().back().view.data());
  ASSERT_TRUE(view);
  EXPECT_EQ(view->request(), expected);
  EXPECT_EQ(ws_->title(), day ? "Day Book" : "Trial Balance") << "the fake books' model title";

  // Refused by the books: the error shows and the report stays on top alone.
  const std::size_t shown = ws_->stack().size();
  // The same command now meets failing books. An equal stack depth afterwards means that no second
  // report was added and the first was not lost.
  books_->fail = engine::BooksError::storage("disk gone");
  run(c.action);
  EXPECT_TRUE(ws_->status_is_error());
  EXPECT_NE(ws_->status().find("disk gone"), std::string::npos) << ws_->status();
  EXPECT_EQ(ws_->stack().size(), shown);
}

INSTANTIATE_TEST_SUITE_P(Actions, ReportCommands, ::testing::ValuesIn(kCases), case_name);

// GSTR-1 opened from the menu, then Alt+E: over the financial year so far the
// view writes its three files and no portal file, and says to choose one
// month; over one month the portal file is written beside them.
TEST_F(ReportCommands, GstrExportWritesThePortalFileOnlyForOneMonth) {
  // A plain test on the parameterised fixture runs once and has no parameter, so GetParam() must
  // not be used here.
  install();
  test::show(*ws_);
  run(aw::kGstr1);
  ASSERT_EQ(ws_->stack().back().kind, ScreenKind::Report) << ws_->status();
  auto* view = qobject_cast<report::ReportView*>(ws_->stack().back().view.data());
  ASSERT_TRUE(view);
  // Counts over the whole log, which is why the loop clears it before each export.
  auto portal_asks = [&] {
    return std::count_if(books_->log.begin(), books_->log.end(),
                         [](const std::string& l) { return l.starts_with("gstr1_json "); });
  };
  // Dereferenced without a check, so it must be given days that exist in 2026.
  const auto day = [](unsigned m, unsigned d) { return *core::Date::from_ymd(2026, m, d); };
  struct Case {
    Period period;
    bool portal;
  };
  // 1 April to 16 December spans nine months and gets no portal file; 1 to 31 December is one
  // month and does. The case without comes first, so the directory scan below cannot meet a portal
  // file left by the other.
  for (const Case& c : {Case{{day(4, 1), day(12, 16)}, false}, Case{{day(12, 1), day(12, 31)}, true}}) {
    SCOPED_TRACE(c.period.from.display() + " to " + c.period.to.display());
    // Changes the period in the open view, so both cases use the same report screen.
    ASSERT_TRUE(view->show(Req::Gstr1{c.period}, 0));
    books_->log.clear();
    // Alt+E goes to the widget with the focus, so the view must have it first.
    view->focus_current();
    test::press(*ws_, Qt::Key_E, Qt::AltModifier);
    test::settle();
    ASSERT_TRUE(view->message());
    EXPECT_FALSE(view->message_is_error()) << *view->message();
    EXPECT_EQ(portal_asks(), c.portal ? 1 : 0);
    const std::string& m = *view->message();
    if (c.portal) {
      EXPECT_NE(m.find(" \u00b7 portal JSON: "), std::string::npos) << m;
    } else {
      const std::string head = "Exported CSV, Excel and JSON to ";
      const std::string tail = " \u00b7 portal file not written: choose one month (Alt+F2)";
      // Both ends must match before the path is cut out, or the lengths below would not fit the
      // message.
      ASSERT_TRUE(m.starts_with(head) && m.ends_with(tail)) << m;
      // The path is what lies between head and tail. They are 32 and 54 bytes, the middle dot
      // counting as two in UTF-8, so a message of 120 bytes holds a path of 34.
      const fs::path csv = m.substr(head.size(), m.size() - head.size() - tail.size());
      EXPECT_TRUE(fs::exists(csv)) << csv;
      for (const auto& e : fs::directory_iterator(csv.parent_path()))
        EXPECT_EQ(e.path().filename().string().find("portal"), std::string::npos) << e.path();
    }
  }
}

// ---- a real company: the ledger list, Close, and a voucher drilled on ---------------------

class ReportScreens : public storage::testing::ReportFixture {
 protected:
  void SetUp() override {
    ::setenv("QUORVANTIS_NO_OPEN", "", 1);
    ReportFixture::SetUp();
    // A fatal failure inside the base SetUp only returns from that function, so it has to be
    // noticed here before its store is used.
    if (HasFatalFailure()) return;
    ws_ = std::make_unique<Workspace>(dir.path(), "asha", std::nullopt, std::nullopt);
    build_frame(*ws_, test::router());
    ws_->resize(1280, 800);
    // The store is passed twice, as the books and as the local store, just as open_file does for a
    // company file.
    ASSERT_TRUE(ws_->open_company(store, store, dir.path() / "companies" / "acme.ledger")) << ws_->status();
    test::show(*ws_);
    ws_->focus_top();
    test::settle();
  }
  void TearDown() override {
    ws_.reset();
    test::settle();
  }
  // Null when the stack is empty or another kind of screen is on top, so a test can also use it to
  // show that no report is there.
  report::ReportView* top_report() {
    if (ws_->stack().empty() || ws_->stack().back().kind != ScreenKind::Report) return nullptr;
    return qobject_cast<report::ReportView*>(ws_->stack().back().view.data());
  }
  std::unique_ptr<Workspace> ws_;
};

TEST_F(ReportScreens, TheLedgerListOpensTheChosenMatchingLedgerAndBackSkipsTheList) {
  const std::size_t home = ws_->stack().size();
  ASSERT_TRUE(actions::dispatch(ws_.get(), aw::kLedgerReport));
  test::settle();
  ASSERT_EQ(ws_->stack().back().kind, ScreenKind::Ledgers);
  EXPECT_EQ(ws_->title(), "Select Ledger");
  // A filtered list: the chosen position counts the matching rows.
  auto* list = ws_->stack().back().view->findChild<PickList*>();
  ASSERT_TRUE(list);
  test::type(*ws_, "stores");
  test::settle();
  ASSERT_GE(list->visible().size(), 1u);
  // A copy, because Enter closes the list that owns the rows.
  const auto chosen = list->row<lists::LedgerChoice>(0);
  EXPECT_EQ(chosen.name, "Ravi Stores");
  test::press(*ws_, Qt::Key_Return);
  test::settle();
  auto* view = top_report();
  ASSERT_TRUE(view) << ws_->status();
  // The list is popped before the account is pushed, leaving Home and the report; that is why one
  // Escape below lands on Home.
  ASSERT_EQ(ws_->stack().size(), home + 1) << "the list is gone";
  ASSERT_TRUE(std::holds_alternative<Req::LedgerAccount>(view->request().v));
  EXPECT_EQ(std::get<Req::LedgerAccount>(view->request().v).ledger, ids.ravi);
  EXPECT_EQ(std::get<Req::LedgerAccount>(view->request().v).period, *ws_->default_period());

  test::press(*ws_, Qt::Key_Escape);
  test::settle();
  test::settle();
  EXPECT_EQ(ws_->stack().size(), home);
  EXPECT_FALSE(top_report());
}

TEST_F(ReportScreens, AVoucherDrilledOnOpensForAlterationAboveTheReportWhichComesBack) {
  ws_->open_report(Req::DayBook{year2()});
  auto* view = top_report();
  ASSERT_TRUE(view) << ws_->status();
  const std::size_t depth = ws_->stack().size();
  // Stays -1 if no row drills to the voucher. The index in the model is also the table's row, so
  // it can be selected below and compared after the return.
  int row = -1;
  for (std::size_t i = 0; i < view->model().rows.size(); ++i)
    if (view->model().rows[i].drill &&
        view->model().rows[i].drill->v == engine::reports::Drill::Variant(engine::reports::Drill::Voucher{ids.v[12]}))
      row = static_cast<int>(i);
  ASSERT_GE(row, 0) << "the rent payment of 10-Apr-2026";
  view->table()->selectRow(row);
  test::press(*ws_, Qt::Key_Return);
  test::settle();
  test::settle();
  ASSERT_EQ(ws_->stack().size(), depth + 1) << ws_->status();
  EXPECT_EQ(ws_->stack().back().kind, ScreenKind::Voucher);
  // The voucher is a screen of its own on the workspace's stack and not a step in the report's own
  // history.
  EXPECT_TRUE(view->history().empty());

  ws_->pop();
  test::settle();
  // The same view object returns, so its selection and request can be checked as they were left.
  ASSERT_EQ(top_report(), view) << "the report is on top again, shown afresh";
  EXPECT_EQ(view->selected(), row);
  EXPECT_EQ(view->request(), Req(Req::DayBook{year2()}));
}

// Counts the paint events a widget gets.
class Paints : public QObject {
 public:
  // Qt drops an event filter when the filter object is destroyed, so a Paints may live in a loop
  // body while the widget lives on.
  explicit Paints(QWidget* widget) { widget->installEventFilter(this); }
  int count = 0;
  // Returning false lets the event go on to the widget, which still paints as usual.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

// Escape from a voucher over the Day Book, the key delivered by a running
// event loop as a real one is: the Day Book is painted once, whole, and the
// closed screen is deleted, leaving no hidden child behind.
TEST_F(ReportScreens, BackFromAVoucherTheDayBookIsPaintedOnce) {
  ws_->open_report(Req::DayBook{year2()});
  auto* view = top_report();
  ASSERT_TRUE(view) << ws_->status();
  const std::size_t depth = ws_->stack().size();
  // An event loop run for a while: posted events, paints and deletions.
  auto run_loop = [] {
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
  };
  run_loop();
  // The count with the Day Book alone on top; returning to it later proves that the closed
  // voucher's widget was really deleted.
  const auto children = ws_->body()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size();
  for (const bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "popped by a call" : "Escape typed");
    auto rent = store->voucher(ids.v[12]);
    ASSERT_TRUE(rent) << rent.error();
    ws_->alter_voucher(*rent);
    run_loop();
    ASSERT_EQ(ws_->stack().size(), depth + 1) << ws_->status();
    // Installed once the voucher covers the Day Book, so only the paints of the way back are
    // counted. The viewport is watched because a table view draws its rows there.
    Paints paints(view->table()->viewport());
    if (direct) {
      ws_->pop();
    } else {
      // A zero timer fires inside run_loop(), so the key is handled by a running loop and not
      // ahead of it.
      QTimer::singleShot(0, ws_.get(), [this] { test::press(*ws_, Qt::Key_Escape); });
    }
    run_loop();
    ASSERT_EQ(top_report(), view);
    EXPECT_EQ(paints.count, 1);
    EXPECT_EQ(ws_->body()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), children);
  }
}

// Back from a voucher, the Day Book and the register of a local company are
// read again only when the file changed: not after a voucher left as it was,
// but after an alteration by this program and after a posting by another
// connection to the same file, whose figures they then show.
TEST_F(ReportScreens, BackFromAVoucherTheListsAreReadAgainOnlyWhenTheFileChanged) {
  using storage::testing::day;
  // Holds both vouchers the test looks for: the rent of 10 April and the posting of 25 April.
  const Period april{day(2026, 4, 1), day(2026, 4, 30)};
  ws_->open_report(Req::DayBook{april});
  auto* view = top_report();
  ASSERT_TRUE(view) << ws_->status();
  // Counts the view's shown signal, which stands for a fresh read in the checks below.
  int shown = 0;
  QObject::connect(view, &report::ReportView::shown, [&] { ++shown; });
  auto rows_of = [](const report::ReportView* v) { return v->model().to_csv(); };
  const std::size_t depth = ws_->stack().size();
  // Runs the given step while the voucher is open, then leaves with Escape. An ASSERT in a lambda
  // ends only the lambda, hence ASSERT_NO_FATAL_FAILURE around the calls.
  auto open_and_back = [&](auto&& meanwhile) {
    auto rent = store->voucher(ids.v[12]);
    ASSERT_TRUE(rent) << rent.error();
    ws_->alter_voucher(*rent);
    test::settle();
    ASSERT_EQ(ws_->stack().size(), depth + 1) << ws_->status();
    meanwhile();
    test::press(*ws_, Qt::Key_Escape);
    test::settle();
    test::settle();
    ASSERT_EQ(ws_->stack().size(), depth) << ws_->status();
  };
  auto amend_rent = [&](std::string_view amount) {
    auto rent = store->voucher(ids.v[12]);
    ASSERT_TRUE(rent) << rent.error();
    auto d = rent->draft;
    // The two entries must cancel out: "900" on rent goes with "-900" on the bank.
    d.entries = {entry(ids.rent, amount), entry(ids.bank, "-" + std::string(amount))};
    auto amended = store->amend_voucher(ids.v[12], d, "asha");
    ASSERT_TRUE(amended) << amended.error();
  };
  auto post_elsewhere = [&] {
    // A second Store on the same file is a separate connection, so the workspace's own store takes
    // no part in this posting.
    auto other = storage::Store::open_existing(dir.path() / "companies" / "acme.ledger", std::nullopt);
    ASSERT_TRUE(other) << other.error();
    auto posted = (*other)->post_voucher(
        draft(ids.payment, day(2026, 4, 25), {entry(ids.rent, "75"), entry(ids.bank, "-75")}), "ravi");
    ASSERT_TRUE(posted) << posted.error();
  };

  // Unchanged: the shown model stays, nothing is read.
  const std::string before = rows_of(view);
  ASSERT_NO_FATAL_FAILURE(open_and_back([] {}));
  ASSERT_EQ(top_report(), view);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(rows_of(view), before);
  // Altered by this program: the new amount shows.
  ASSERT_NO_FATAL_FAILURE(open_and_back([&] { amend_rent("900"); }));
  ASSERT_EQ(top_report(), view);
  EXPECT_EQ(shown, 1);
  // The commas on both sides of 900 keep an amount such as 1900 or 9000 from matching.
  EXPECT_NE(rows_of(view).find("10-Apr-2026,Rent,Payment,1,900,"), std::string::npos) << rows_of(view);
  // Posted by another connection: the new voucher shows.
  ASSERT_NO_FATAL_FAILURE(open_and_back(post_elsewhere));
  EXPECT_EQ(shown, 2);
  EXPECT_NE(rows_of(view).find("25-Apr-2026,Rent,Payment"), std::string::npos) << rows_of(view);
  // And unchanged again after that read.
  ASSERT_NO_FATAL_FAILURE(open_and_back([] {}));
  // Still 2: a change already read does not cause another read on the next return.
  EXPECT_EQ(shown, 2);

  // The register: the same screen comes back while nothing changed, a new
  // one read from the books after a change.
  ws_->pop();
  test::settle();
  auto screen = ws_->register_screen();
  ASSERT_TRUE(screen) << ws_->status();
  ws_->push(std::move(*screen));
  test::settle();
  const std::size_t register_depth = ws_->stack().size();
  // Looked up afresh at each use, as a return may put a new register screen in place of the old
  // one.
  auto register_list = [&]() -> PickList* {
    if (ws_->stack().back().kind != ScreenKind::Register) return nullptr;
    return ws_->stack().back().view->findChild<PickList*>();
  };
  // Gives an empty string when the voucher has no row, which then fails the comparison with the
  // amount.
  auto amount_of_rent = [&](PickList* list) {
    for (const auto& row : list->rows<lists::VoucherRow>())
      if (row.id == ids.v[12]) return row.amount;
    return std::string();
  };
  PickList* list = register_list();
  ASSERT_TRUE(list);
  // Counted after the first posting from elsewhere, so only the second one, made below, adds a
  // row.
  const std::size_t count = list->size();
  auto back_to_register = [&](auto&& meanwhile) {
    auto rent = store->voucher(ids.v[12]);
    ASSERT_TRUE(rent) << rent.error();
    ws_->alter_voucher(*rent);
    test::settle();
    ASSERT_EQ(ws_->stack().size(), register_depth + 1) << ws_->status();
    meanwhile();
    ws_->pop();
    test::settle();
    ASSERT_EQ(ws_->stack().size(), register_depth);
  };
  ASSERT_NO_FATAL_FAILURE(back_to_register([] {}));
  EXPECT_EQ(register_list(), list) << "the same screen";
  ASSERT_NO_FATAL_FAILURE(back_to_register([&] { amend_rent("950"); }));
  ASSERT_TRUE(register_list());
  EXPECT_NE(register_list(), list) << "read again";
  // The register writes two decimals, "950.00", where the Day Book's CSV above has a bare 900.
  EXPECT_EQ(amount_of_rent(register_list()), "950.00");
  list = register_list();
  ASSERT_NO_FATAL_FAILURE(back_to_register(post_elsewhere));
  ASSERT_TRUE(register_list());
  EXPECT_NE(register_list(), list);
  EXPECT_EQ(register_list()->size(), count + 1);
}

TEST_F(ReportScreens, NoCompanyRecordMeansNoReportAndNoMessage) {
  ws_->close_company();
  // Books without a company record: run() gets past its check for books and stops at the missing
  // default period.
  ws_->install_company(store, store, std::nullopt, dir.path() / "companies" / "acme.ledger");
  // Empties the status line, so that any message from the command would show up in the last check.
  ws_->say("", false);
  const std::size_t depth = ws_->stack().size();
  ASSERT_TRUE(actions::dispatch(ws_.get(), aw::kVerifyData));
  test::settle();
  EXPECT_EQ(ws_->stack().size(), depth);
  EXPECT_EQ(ws_->status(), "");
}

}  // namespace
}  // namespace ui::workspace
