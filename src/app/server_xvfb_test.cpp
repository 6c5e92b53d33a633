// The real desktop program under Xvfb pointed at a real books server by
// QUORVANTIS_SERVER and QUORVANTIS_TOKEN: it lists the server's companies,
// opens one of them and posts a Payment through the server.
#include <memory>

#include "core/company.hpp"
#include "core/tax_id.hpp"
#include "remote/server_program_test.hpp"
#include "storage/store.hpp"
#include "xvfb_fixture_test.hpp"

namespace {

using namespace qv_xvfb;

const std::string kToken = "desk-t0ken-under-test";

class DesktopOnServer : public DesktopUnderXvfb {
 protected:
  void SetUp() override {
    DesktopUnderXvfb::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
#ifndef QV_SERVER_PROGRAM
    GTEST_SKIP() << "the books server program is not built";
#else
    served_ = root_ / "served";
    fs::create_directories(served_ / "companies");
    make("acme-traders", "Acme Traders");
    make("zen-stores", "Zen Stores");
    server_ = std::make_unique<remote::testing::ServerProgram>(QV_SERVER_PROGRAM, served_, kToken);
#endif
  }

  void TearDown() override {
    DesktopUnderXvfb::TearDown();  // the program first: it talks to the server
    server_.reset();
  }

  void make(const std::string& slug, const std::string& name) {
    auto co = core::company::Company::new_(name, *core::tax_id::StateCode::new_(27), 2026);
    auto store = storage::Store::create_with(served_ / "companies" / (slug + ".ledger"), co, "admin", std::nullopt);
    ASSERT_TRUE(store) << store.error();
    ASSERT_TRUE((*store)->create_ledger(
        core::ledger::LedgerInput::new_("Rent", group_named(**store, "Indirect Expenses")), "admin"));
  }

  fs::path served_;
  std::unique_ptr<remote::testing::ServerProgram> server_;
};

TEST_F(DesktopOnServer, ListsTheServersCompaniesAndPostsThroughIt) {
  ASSERT_FALSE(start_program({"QUORVANTIS_SERVER=" + server_->address() + "/", "QUORVANTIS_TOKEN=" + kToken}).empty())
      << "no window titled Quorvantis";
  std::string screen = shot_after_change("server-1-company-list", "");
  ASSERT_FALSE(screen.empty());
  keys("key Return");  // Acme Traders, the first
  screen = shot_after_change("server-2-home-menu", screen);
  keys("key v");  // Vouchers: a new Payment
  screen = shot_after_change("server-3-payment", screen);
  const auto type = [&](const std::string& text) { keys("type --delay 15 '" + text + "'"); };
  keys("key --delay 40 Return Return Return");  // date, reference, line 1 Dr
  type("Rent");
  keys("key Return");
  type("500");
  keys("key --delay 40 Return Return");  // the amount; line 2 Cr
  type("Cash");
  keys("key --delay 40 Return Return");  // 500.00 offered and taken: on to the narration
  type("Rent through the server");
  screen = shot_after_change("server-4-filled", screen);
  keys("key Return");  // posted on the server
  screen = shot_after_change("server-5-saved", screen);
  keys("key --delay 60 Escape ctrl+q");
  int status = 0;
  ASSERT_TRUE(wait_for([&] { return waitpid(program_, &status, WNOHANG) == program_; }, std::chrono::seconds(10)));
  program_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  server_.reset();  // the server lets go of the file
  auto store = storage::Store::open_existing(served_ / "companies" / "acme-traders.ledger", std::nullopt);
  ASSERT_TRUE(store) << store.error();
  auto vouchers = (*store)->vouchers_between(*core::Date::from_ymd(2026, 4, 1), *core::Date::from_ymd(2027, 3, 31));
  ASSERT_TRUE(vouchers);
  ASSERT_EQ(vouchers->size(), 1u);
  EXPECT_EQ(vouchers->front().draft.narration, "Rent through the server");
  ASSERT_EQ(vouchers->front().draft.entries.size(), 2u);
  EXPECT_EQ(vouchers->front().draft.entries[1].amount, core::Decimal::from_i64(-500));
}

}  // namespace
