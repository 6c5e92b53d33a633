// The write-ahead log copied into the file by the store's own thread: the log
// stays bounded, nothing posted is lost across a reopen, and stores that
// cannot hand the copy over keep it in their commits.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "core/test_time_test.hpp"
#include "storage/file/log_copier.hpp"
#include "storage/store_vouchers_fixture_test.hpp"

namespace storage {

int StoreTestAccess::log_copies(Store& s) { return s.copier_ ? s.copier_->copies() : 0; }

namespace {

namespace fs = std::filesystem;
using testing::vouchers::VoucherTest;

class LogAside : public VoucherTest {};

TEST_F(LogAside, TheThreadCopiesTheLogWhichStaysBoundedAndNothingIsLost) {
  ASSERT_TRUE(store->copy_log_aside());
  ASSERT_TRUE(store->copy_log_aside()) << "asking twice";
  const fs::path log = path().string() + "-wal";
  constexpr int kPostings = 1500;
  // A frame is a page and its header; a posting of this books writes far
  // fewer than a hundred pages.
  constexpr std::uintmax_t kFrame = 4096 + 24;
  constexpr std::uintmax_t kMost = 32 + (LogCopier::kLogBound + 100) * kFrame;
  std::uintmax_t largest = 0;
  const auto file_before = fs::file_size(path());
  for (int i = 0; i < kPostings; ++i) {
    auto v = store->post_voucher(payment(i % 2 ? "2026-04-05" : "2026-05-06", "10.00"), "asha");
    ASSERT_TRUE(v) << v.error();
    std::error_code ec;
    largest = std::max(largest, fs::file_size(log, ec));
  }
  EXPECT_LE(largest, kMost);
  for (int wait = 0; wait < 500 && StoreTestAccess::log_copies(*store) == 0; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(StoreTestAccess::log_copies(*store), 0);
  EXPECT_GT(fs::file_size(path()), file_before) << "the copies reached the file";

  store.reset();
  auto reopened = Store::open_existing(path(), std::nullopt);
  ASSERT_TRUE(reopened) << reopened.error();
  store = *reopened;
  EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers"), kPostings);
  auto balance = store->ledger_balance(rent, testing::vouchers::on("2026-05-31"));
  ASSERT_TRUE(balance) << balance.error();
  EXPECT_EQ(balance->to_string(), "15000.00");
}

TEST_F(LogAside, BatchesPostedWhileTheThreadCopiesAreAllThereAfterAReopen) {
  // The books server's setting for a file without a Vault password: batches
  // of a transaction each, the log copied on the thread meanwhile.
  ASSERT_TRUE(store->copy_log_aside());
  constexpr int kBatches = 30;
  constexpr int kPerBatch = 50;
  for (int b = 0; b < kBatches; ++b) {
    std::vector<VoucherDraft> drafts;
    for (int i = 0; i < kPerBatch; ++i) drafts.push_back(payment(i % 2 ? "2026-04-05" : "2026-05-06", "10.00"));
    auto posted = store->post_vouchers(drafts, "asha");
    ASSERT_TRUE(posted) << posted.error();
    EXPECT_EQ(*posted, static_cast<uint64_t>(kPerBatch));
  }
  const auto deadline = std::chrono::steady_clock::now() + qv_test::scaled(std::chrono::seconds(20));
  while (StoreTestAccess::log_copies(*store) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(StoreTestAccess::log_copies(*store), 0);

  store.reset();
  auto reopened = Store::open_existing(path(), std::nullopt);
  ASSERT_TRUE(reopened) << reopened.error();
  store = *reopened;
  EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers"), kBatches * kPerBatch);
  auto balance = store->ledger_balance(rent, testing::vouchers::on("2026-05-31"));
  ASSERT_TRUE(balance) << balance.error();
  EXPECT_EQ(balance->to_string(), "15000.00");
}

TEST_F(LogAside, MemoryRunningOutInACopyIsToldOnceAndTheCopyIsMadeWithoutAnotherCommit) {
  auto conn = db(Conn::open(path(), sql::OpenMode::ExistingCompanyFile));
  ASSERT_TRUE(conn) << conn.error();
  std::atomic<int> asked{0};
  std::atomic<int> told{0};
  // The check before a copy runs out of memory three times, then finds the
  // file still the store's.
  auto copier = LogCopier::start(
      *conn, path(),
      [&] {
        if (asked++ < 3) throw std::bad_alloc();
        return true;
      },
      [&] { ++told; });
  ASSERT_TRUE(copier) << copier.error();
  // One commit of more than a copy's worth of pages wakes the copier once.
  ASSERT_TRUE(conn->exec("CREATE TABLE padding (b BLOB)"));
  ASSERT_TRUE(conn->exec("INSERT INTO padding VALUES (zeroblob(6000000))"));
  const auto deadline = std::chrono::steady_clock::now() + qv_test::scaled(std::chrono::seconds(20));
  while ((*copier)->copies() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ((*copier)->copies(), 1) << "no copy after " << asked << " checks";
  EXPECT_GE(asked, 4);
  EXPECT_EQ(told, 1) << "memory running out is told once";
}

TEST_F(LogAside, StoresWithAKeyOrInMemoryKeepTheCopyInTheirCommits) {
  struct Case {
    const char* name;
    fs::path path;
    std::optional<std::string_view> password;
  };
  const std::vector<Case> cases{{"in memory", ":memory:", std::nullopt},
                                {"a Vault password", dir.path() / "vault.ledger", "correct horse"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto other = Store::create_with(c.path, testing::sample_company(), "admin", c.password);
    ASSERT_TRUE(other) << other.error();
    auto copying = (*other)->copy_log_aside();
    ASSERT_FALSE(copying);
    EXPECT_TRUE(copying.error().is<BooksError::Storage>()) << copying.error();
  }
}

}  // namespace
}  // namespace storage
