// A local company file of an earlier build picked from the company list is
// converted on a thread while the workspace stays as it was, the status line
// telling how far it has come; then it opens. A conversion still running when
// the workspace goes is stopped and leaves the file as it was.

#include "ui/workspace/conversion.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "storage/derived/derived.hpp"
#include "storage/sql/sqlite.hpp"
#include "ui/lists/pick_list.hpp"
#include "ui/toolkit/qt_env_test.hpp"
#include "ui/workspace/workspace.hpp"

namespace ui::workspace::conversion_testing {
namespace {

namespace fs = std::filesystem;

const fs::path kEarlierFile = fs::path(QV_STORAGE_TESTDATA) / "earlier-derived-plain.ledger";

class DesktopConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    data = fs::temp_directory_path() / ("qv-ui-conversion-" + std::to_string(::getpid()));
    fs::remove_all(data);
    fs::create_directories(data / "companies");
    fs::copy_file(kEarlierFile, file());
  }
  void TearDown() override { fs::remove_all(data); }
  fs::path file() const { return data / "companies" / "acme.ledger"; }

  bool current() const {
    auto db = storage::sql::Db::open(file(), storage::sql::OpenMode::ReadWrite);
    if (!db) return false;
    auto is = storage::derived_current(*db);
    return is && *is;
  }

  fs::path data;
};

TEST_F(DesktopConversion, AFilePickedFromTheListOpensOnceConvertedTellingHowFarItHasCome) {
  Workspace ws(data, "asha", std::nullopt, std::nullopt);
  std::vector<std::string> said;
  QObject::connect(&ws, &Workspace::changed, [&] {
    if (said.empty() || said.back() != ws.status()) said.push_back(ws.status());
  });
  auto* list = ws.stack().back().view->findChild<PickList*>("companyList");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 1u);
  emit list->chosen(0);

  // At once: the screen as it was, the progress in the status line.
  EXPECT_EQ(ws.status(), converting_text(0));
  EXPECT_EQ(ws.status(), "Bringing the company file up to date\u2026 0 %");
  EXPECT_FALSE(ws.status_is_error());
  EXPECT_EQ(ws.stack().back().kind, ScreenKind::Companies);
  EXPECT_FALSE(ws.books());
  // Another file is not opened meanwhile.
  ws.open_file(file());
  EXPECT_EQ(ws.status(), "Wait: acme is being brought up to date (0 %)");
  EXPECT_TRUE(ws.status_is_error());

  EXPECT_TRUE(QTest::qWaitFor([&] { return ws.books() != nullptr; }, 60000));
  EXPECT_EQ(ws.status(), "Opened Acme Traders");
  EXPECT_EQ(ws.title(), "Home Menu");
  EXPECT_TRUE(current());
  std::vector<int> shares;
  for (const auto& s : said)
    if (s.starts_with("Bringing the company file up to date\u2026 "))
      shares.push_back(std::stoi(s.substr(std::string("Bringing the company file up to date\u2026 ").size())));
  ASSERT_GE(shares.size(), 2u);
  EXPECT_TRUE(std::ranges::is_sorted(shares));
  EXPECT_EQ(shares.back(), 100);
}

TEST_F(DesktopConversion, AConversionStillRunningWhenTheWorkspaceGoesLeavesTheFileAsItWas) {
  // Another program holds the file's write lock: the conversion waits for it.
  auto holder = storage::sql::Db::open(file(), storage::sql::OpenMode::ReadWrite);
  ASSERT_TRUE(holder && holder->exec("BEGIN IMMEDIATE"));
  QElapsedTimer timer;
  timer.start();
  {
    Workspace ws(data, "asha", std::nullopt, std::nullopt);
    ws.open_file(file());
    EXPECT_EQ(ws.status(), converting_text(0));
    ui::test::settle();
  }
  EXPECT_LT(timer.elapsed(), storage::sql::kBusyTimeoutMs) << "the workspace did not wait out the busy time-out";
  ASSERT_TRUE(holder->exec("ROLLBACK"));
  EXPECT_FALSE(current());
}

}  // namespace
}  // namespace ui::workspace::conversion_testing
