// One company file used by two processes at once (the desktop and the books
// server share a data folder): each waits for the other's write instead of
// failing with "database is locked", and the books stay whole.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "storage/backup.hpp"
#include "storage/store_vouchers_fixture_test.hpp"
#include "storage/vault.hpp"

namespace storage {
namespace {

namespace fs = std::filesystem;
using testing::sample_company;
using testing::vouchers::amt;
using testing::vouchers::error_of;
using testing::vouchers::line;
using testing::vouchers::VoucherTest;

class SharedFile : public VoucherTest {};

TEST_F(SharedFile, TwoProcessesPostingAtOnceAllSucceed) {
  constexpr int kEach = 40;
  const auto draft = payment("2026-04-05", "10.00");
  // No connection may cross the fork: each process opens its own.
  store.reset();

  auto post_all = [&]() -> int {
    auto own = Store::open_existing(path(), std::nullopt);
    if (!own) return kEach;
    int failed = 0;
    for (int i = 0; i < kEach; ++i)
      if (!(*own)->post_voucher(draft, "asha")) ++failed;
    return failed;
  };
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(std::min(post_all(), 100));
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "postings that failed in one process";
  }

  auto reopened = Store::open_existing(path(), std::nullopt);
  ASSERT_TRUE(reopened) << reopened.error();
  store = *reopened;
  EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers"), 2 * kEach);
  auto mismatches = store->verify();
  ASSERT_TRUE(mismatches) << mismatches.error();
  EXPECT_TRUE(mismatches->empty());
}

// A posting reuses the masters and ledger totals that the store's last
// posting read only while nothing else was written to the file: a change by
// this store or by another connection on the same file is seen at once.
TEST_F(SharedFile, APostingSeesMastersChangedSinceTheLastPosting) {
  for (const bool another : {false, true}) {
    SCOPED_TRACE(another ? "another connection" : "this store");
    post(payment("2026-04-05", "10.00"));
    std::shared_ptr<Store> other = store;
    if (another) {
      auto opened = Store::open_existing(path(), std::nullopt);
      ASSERT_TRUE(opened) << opened.error();
      other = *opened;
    }
    auto ledgers = other->ledgers();
    ASSERT_TRUE(ledgers) << ledgers.error();
    auto found = std::find_if(ledgers->begin(), ledgers->end(), [&](const auto& l) { return l.id == rent; });
    ASSERT_NE(found, ledgers->end());
    auto billwise = found->input;
    billwise.bill_wise = true;
    ASSERT_TRUE(other->alter_ledger(rent, billwise, "ravi"));
    other.reset();
    auto refused = store->post_voucher(payment("2026-04-06", "10.00"), "asha");
    ASSERT_FALSE(refused) << "a posting without bills to a bill-wise ledger";
    EXPECT_TRUE(refused.error().is<BooksError::Rule>()) << refused.error();
    EXPECT_NE(refused.error().text().find("allocate Rent to bills"), std::string::npos) << refused.error();
    auto again = found->input;
    ASSERT_TRUE(store->alter_ledger(rent, again, "ravi"));
  }
}

TEST_F(SharedFile, APostingSeesLedgerTotalsMovedByAnotherConnection) {
  post(payment("2026-04-05", "1.00"));
  auto other = Store::open_existing(path(), std::nullopt);
  ASSERT_TRUE(other) << other.error();
  // Rent's debits reach the largest total the journal can hold.
  ASSERT_TRUE((*other)->post_voucher(payment("2026-04-06", "92233720368547757.07"), "ravi"));
  other->reset();
  EXPECT_EQ(error_of(store->post_voucher(payment("2026-04-07", "0.01"), "asha")),
            BooksError(core::money::MoneyError::overflow(amt("0.01"))));
}

// A refused posting rolls back, and what it had added to the kept totals
// goes with it: the next posting is checked against the file's totals.
TEST_F(SharedFile, ARefusedPostingLeavesNothingInTheKeptTotals) {
  post(draft(type("Receipt"), "2026-04-05",
             {line(bank, "92233720368547757.07"), line(cash, "-92233720368547757.07")}));
  // Rent takes its amount, then Cash's credits pass the limit.
  EXPECT_EQ(error_of(store->post_voucher(payment("2026-04-06", "2.00"), "asha")),
            BooksError(core::money::MoneyError::overflow(amt("-2.00"))));
  // Rent still has no debits: it can take the largest total there is.
  post(draft(type("Journal"), "2026-04-07",
             {line(rent, "92233720368547758.07"), line(capital, "-92233720368547758.07")}));
}

// Company files, their side files, backups and restored files are readable
// and writable by their owner only, whatever the process's mask allows.
// The file stamp moves with every write to the file, by this store or by
// another connection, and stands still over reads and edit locks.
TEST_F(SharedFile, TheFileStampMovesWithEveryWriteAndOnlyThen) {
  auto stamp = [&] {
    auto s = store->file_stamp();
    EXPECT_TRUE(s) << s.error();
    return s ? *s : Store::FileStamp{};
  };
  const auto start = stamp();
  ASSERT_TRUE(store->vouchers_between(testing::vouchers::on("2026-04-01"), testing::vouchers::on("2027-03-31")));
  ASSERT_TRUE(store->report(engine::reports::ReportRequest::DayBook{{testing::vouchers::on("2026-04-01"), testing::vouchers::on("2027-03-31")}}));
  ASSERT_TRUE(store->lock(engine::Lock::Company{}, "asha"));
  ASSERT_TRUE(store->unlock(engine::Lock::Company{}, "asha"));
  EXPECT_EQ(stamp(), start) << "reads and edit locks";

  auto posted = store->post_voucher(payment("2026-04-05", "10.00"), "asha");
  ASSERT_TRUE(posted) << posted.error();
  const auto own = stamp();
  EXPECT_NE(own, start) << "its own posting";
  EXPECT_EQ(stamp(), own);

  auto other = Store::open_existing(path(), std::nullopt);
  ASSERT_TRUE(other) << other.error();
  ASSERT_TRUE((*other)->post_voucher(payment("2026-04-06", "12.00"), "ravi"));
  const auto theirs = stamp();
  EXPECT_NE(theirs, own) << "another connection's posting";
  EXPECT_EQ(stamp(), theirs);
}

TEST_F(SharedFile, CompanyFilesAndTheirCopiesAreTheOwnersOnly) {
  const mode_t old_mask = ::umask(022);
  post(payment());
  auto copy = store->backup(dir.path() / "backups");
  ASSERT_TRUE(copy) << copy.error();
  auto restored = vault::restore(*copy, dir.path() / "restored");
  ASSERT_TRUE(restored) << restored.error();
  const fs::path made = companies() / "made-here.ledger";
  ASSERT_TRUE(Store::create_with(made, sample_company(), "admin", std::nullopt));
  ASSERT_TRUE(vault::set_vault_password(made, std::nullopt, "s3cret-pass"));
  auto vaulted = Store::open_existing(made, "s3cret-pass");
  ASSERT_TRUE(vaulted) << vaulted.error();
  ::umask(old_mask);

  for (const fs::path& p : {path(), fs::path(path().string() + "-wal"), fs::path(path().string() + "-shm"), *copy,
                            restored->path, made, fs::path(made.string() + "-wal")}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
  }
}

}  // namespace
}  // namespace storage
