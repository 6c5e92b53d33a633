#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QTableView>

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
  friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.action; }
};

const CommandCase kCases[] = {
    {aw::kTrialBalance, [](const Period& p) -> Req { return Req::TrialBalance{p, false}; }},
    {aw::kProfitLoss, [](const Period& p) -> Req { return Req::ProfitLoss{p, false}; }},
    {aw::kBalanceSheet, [](const Period& p) -> Req { return Req::BalanceSheet{p, false}; }},
    {aw::kDayBook, [](const Period& p) -> Req { return Req::DayBook{p}; }},
    {aw::kCashFlow, [](const Period& p) -> Req { return Req::CashFlow{p}; }},
    {aw::kFundsFlow, [](const Period& p) -> Req { return Req::FundsFlow{p}; }},
    {aw::kRatios, [](const Period& p) -> Req { return Req::Ratios{p}; }},
    {aw::kAuditTrail, [](const Period& p) -> Req { return Req::AuditTrail{p}; }},
    {aw::kStockSummary, [](const Period& p) -> Req { return Req::StockSummary{p}; }},
    {aw::kGodownSummary, [](const Period& p) -> Req { return Req::Godowns{p.to}; }},
    {aw::kReceivables, [](const Period& p) -> Req { return Req::Outstanding{true, p.to}; }},
    {aw::kPayables, [](const Period& p) -> Req { return Req::Outstanding{false, p.to}; }},
    {aw::kGstr1, [](const Period& p) -> Req { return Req::Gstr1{p}; }},
    {aw::kGstr3b, [](const Period& p) -> Req { return Req::Gstr3b{p}; }},
    {aw::kVerifyData, [](const Period&) -> Req { return Req::DataCheck{}; }},
};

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
  void TearDown() override {
    ws_.reset();
    test::settle();
  }
  void install() {
    ws_->install_company(books_, nullptr, remote::testing::sample_company(), dir_.path() / "acme.ledger");
    ws_->clear_stack();
    ws_->place(Screen{.kind = ScreenKind::Home});
  }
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
  const std::size_t depth = ws_->stack().size();
  run(c.action);
  EXPECT_EQ(ws_->status(), kNoCompany);
  EXPECT_TRUE(ws_->status_is_error());
  EXPECT_EQ(ws_->stack().size(), depth);

  install();
  const auto period = ws_->default_period();
  ASSERT_TRUE(period);
  books_->log.clear();
  run(c.action);
  const Req expected = c.request(*period);
  ASSERT_FALSE(books_->log.empty());
  core::json::Json args = core::json::Json::array();
  args.push_back(engine::reports::encode(expected));
  EXPECT_EQ(books_->log.front(), "report " + args.dump());
  ASSERT_EQ(ws_->stack().back().kind, ScreenKind::Report) << ws_->status();
  auto* view = qobject_cast<report::ReportView*>(ws_->stack().back().view.data());
  ASSERT_TRUE(view);
  EXPECT_EQ(view->request(), expected);
  EXPECT_EQ(ws_->title(), "Trial Balance") << "the fake books' model title";

  // Refused by the books: the error shows and the report stays on top alone.
  const std::size_t shown = ws_->stack().size();
  books_->fail = engine::BooksError::storage("disk gone");
  run(c.action);
  EXPECT_TRUE(ws_->status_is_error());
  EXPECT_NE(ws_->status().find("disk gone"), std::string::npos) << ws_->status();
  EXPECT_EQ(ws_->stack().size(), shown);
}

INSTANTIATE_TEST_SUITE_P(Actions, ReportCommands, ::testing::ValuesIn(kCases), case_name);

// ---- a real company: the ledger list, Close, and a voucher drilled on ---------------------

class ReportScreens : public storage::testing::ReportFixture {
 protected:
  void SetUp() override {
    ::setenv("QUORVANTIS_NO_OPEN", "", 1);
    ReportFixture::SetUp();
    if (HasFatalFailure()) return;
    ws_ = std::make_unique<Workspace>(dir.path(), "asha", std::nullopt, std::nullopt);
    build_frame(*ws_, test::router());
    ws_->resize(1280, 800);
    ASSERT_TRUE(ws_->open_company(store, store, dir.path() / "companies" / "acme.ledger")) << ws_->status();
    test::show(*ws_);
    ws_->focus_top();
    test::settle();
  }
  void TearDown() override {
    ws_.reset();
    test::settle();
  }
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
  const auto chosen = list->row<lists::LedgerChoice>(0);
  EXPECT_EQ(chosen.name, "Ravi Stores");
  test::press(*ws_, Qt::Key_Return);
  test::settle();
  auto* view = top_report();
  ASSERT_TRUE(view) << ws_->status();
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
  int row = -1;
  for (std::size_t i = 0; i < view->model().rows.size(); ++i)
    if (view->model().rows[i].drill && view->model().rows[i].drill->v ==
                                           engine::reports::Drill::Variant(engine::reports::Drill::Voucher{ids.v[12]}))
      row = static_cast<int>(i);
  ASSERT_GE(row, 0) << "the rent payment of 10-Apr-2026";
  view->table()->selectRow(row);
  test::press(*ws_, Qt::Key_Return);
  test::settle();
  test::settle();
  ASSERT_EQ(ws_->stack().size(), depth + 1) << ws_->status();
  EXPECT_EQ(ws_->stack().back().kind, ScreenKind::Voucher);
  EXPECT_TRUE(view->history().empty());

  ws_->pop();
  test::settle();
  ASSERT_EQ(top_report(), view) << "the report is on top again, shown afresh";
  EXPECT_EQ(view->selected(), row);
  EXPECT_EQ(view->request(), Req(Req::DayBook{year2()}));
}

TEST_F(ReportScreens, NoCompanyRecordMeansNoReportAndNoMessage) {
  ws_->close_company();
  ws_->install_company(store, store, std::nullopt, dir.path() / "companies" / "acme.ledger");
  ws_->say("", false);
  const std::size_t depth = ws_->stack().size();
  ASSERT_TRUE(actions::dispatch(ws_.get(), aw::kVerifyData));
  test::settle();
  EXPECT_EQ(ws_->stack().size(), depth);
  EXPECT_EQ(ws_->status(), "");
}

}  // namespace
}  // namespace ui::workspace
