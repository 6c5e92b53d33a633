// The real desktop program under Xvfb pointed at a real books server by
// QUORVANTIS_SERVER and QUORVANTIS_TOKEN: it lists the server's companies and
// opens one of them.
#include <memory>

#include "core/company.hpp"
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
  }

  fs::path served_;
  std::unique_ptr<remote::testing::ServerProgram> server_;
};

TEST_F(DesktopOnServer, ListsTheServersCompaniesAndOpensOne) {
  ASSERT_FALSE(start_program({"QUORVANTIS_SERVER=" + server_->address() + "/", "QUORVANTIS_TOKEN=" + kToken}).empty())
      << "no window titled Quorvantis";
  const std::string list = shot_after_change("server-1-company-list", "");
  ASSERT_FALSE(list.empty());
  keys("key Return");
  const std::string home = shot_after_change("server-2-home-menu", list);
  EXPECT_NE(home, list);
  // The program still answers: Ctrl+Q ends it.
  keys("key ctrl+q");
  int status = 0;
  ASSERT_TRUE(wait_for([&] { return waitpid(program_, &status, WNOHANG) == program_; }, std::chrono::seconds(10)));
  program_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
