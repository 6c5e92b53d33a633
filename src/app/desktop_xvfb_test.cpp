// The real desktop program under Xvfb: create a company by keys, see the home
// menu, open the Go To palette and the company list, quit with Ctrl+Q.
#include <string>

#include "xvfb_fixture_test.hpp"

namespace {

using namespace qv_xvfb;

TEST_F(DesktopUnderXvfb, CreatesACompanyByKeysAndQuitsWithCtrlQ) {
#ifdef QV_DESKTOP_PROGRAM
  ASSERT_FALSE(start_program().empty()) << "no window titled Quorvantis";
  std::string list = shot_after_change("1-company-list", "");
  ASSERT_FALSE(list.empty());

  keys("key alt+c");
  std::string form = shot_after_change("2-company-form", list);
  keys("type --delay 20 'Acme Traders'");
  form = shot_after_change("2-company-form", form);  // the name typed in
  keys("key ctrl+a");
  const fs::path file = root_ / "data" / "companies" / "acme-traders.ledger";
  ASSERT_TRUE(wait_for([&] { return fs::exists(file); }, std::chrono::seconds(10))) << "no company file";
  std::string home = shot_after_change("3-home-menu", form);

  keys("key alt+g");
  std::string palette = shot_after_change("4-goto-palette", home);
  keys("key Escape");
  std::string back = shot_after_change("5-home-again", palette);
  keys("key F3");
  shot_after_change("6-company-list-with-acme", back);

  keys("key ctrl+q");
  int status = 0;
  ASSERT_TRUE(wait_for([&] { return waitpid(program_, &status, WNOHANG) == program_; }, std::chrono::seconds(10)))
      << "Ctrl+Q did not end the program";
  program_ = -1;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
