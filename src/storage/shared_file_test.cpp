// One company file used by two processes at once (the desktop and the books
// server share a data folder): each waits for the other's write instead of
// failing with "database is locked", and the books stay whole.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "storage/file/backup.hpp"
#include "storage/file/data_dir.hpp"
#include "storage/file/vault.hpp"
#include "storage/store_vouchers_fixture_test.hpp"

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
  // The ledgers' figures together reach the most the statements can sum.
  ASSERT_TRUE((*other)->post_voucher(payment("2026-04-06", "4999999999999999.00"), "ravi"));
  other->reset();
  EXPECT_EQ(error_of(store->post_voucher(payment("2026-04-07", "0.01"), "asha")),
            BooksError::rule("line 1: amounts this large cannot be reported (totals would exceed "
                             "10,00,00,00,00,00,00,000.00)"));
}

// A refused posting rolls back, and what it had added to the kept totals
// goes with it: the next posting is checked against the file's totals.
TEST_F(SharedFile, ARefusedPostingLeavesNothingInTheKeptTotals) {
  post(draft(type("Receipt"), "2026-04-05", {line(bank, "4999999999999999.00"), line(cash, "-4999999999999999.00")}));
  // Rent takes its amount, then Cash's credits pass the limit.
  EXPECT_EQ(error_of(store->post_voucher(payment("2026-04-06", "2.00"), "asha")),
            BooksError::rule("line 2: amounts this large cannot be reported (totals would exceed "
                             "10,00,00,00,00,00,00,000.00)"));
  // Nothing of it stayed: a voucher up to the limit exactly posts.
  post(draft(type("Journal"), "2026-04-07", {line(rent, "1.00"), line(capital, "-1.00")}));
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
  ASSERT_TRUE(store->report(engine::reports::ReportRequest::DayBook{
      {testing::vouchers::on("2026-04-01"), testing::vouchers::on("2027-03-31")}}));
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

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST_F(SharedFile, NewFilesAndFoldersAreTheOwnersOnlyWhateverTheUmask) {
  // A mask that takes the owner's own bits, and one that takes nothing.
  for (const mode_t mask : {mode_t{0277}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    const fs::path data = dir.path() / ("data-" + std::to_string(mask));
    const mode_t old_mask = ::umask(mask);
    const std::error_code made = create_private_folders(data / "companies");
    const std::error_code again = create_private_folders(data / "companies");
    const fs::path file = data / "companies" / "new.ledger";
    auto created = Store::create_with(file, sample_company(), "admin", std::nullopt);
    auto copy =
        created ? (*created)->backup(data / "backups") : BooksResult<fs::path>(std::unexpected(created.error()));
    std::optional<BooksResult<vault::Restored>> restored;
    if (copy) restored = vault::restore(*copy, data / "restored");
    ::umask(old_mask);
    ASSERT_FALSE(made) << made.message();
    EXPECT_FALSE(again) << again.message();
    ASSERT_TRUE(created) << created.error();
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_EQ(mode_of(*copy), 0600u);
    ASSERT_TRUE(restored && *restored);
    EXPECT_EQ(mode_of((*restored)->path), 0600u);
    for (const fs::path& folder : {data, data / "companies", data / "backups", data / "restored"})
      EXPECT_EQ(mode_of(folder), 0700u) << folder;
    EXPECT_EQ(mode_of(file), 0600u);
  }

  // What exists is left as it is.
  const fs::path open_folder = dir.path() / "shared";
  fs::create_directories(open_folder);
  fs::permissions(open_folder, fs::perms(0755));
  const fs::path open_file = open_folder / "old.ledger";
  ASSERT_TRUE(Store::create_with(open_file, sample_company(), "admin", std::nullopt));
  fs::permissions(open_file, fs::perms(0644));
  EXPECT_FALSE(create_private_folders(open_folder / "drafts"));
  ASSERT_TRUE(Store::open_existing(open_file, std::nullopt));
  EXPECT_EQ(mode_of(open_folder), 0755u);
  EXPECT_EQ(mode_of(open_folder / "drafts"), 0700u);
  EXPECT_EQ(mode_of(open_file), 0644u);
  // A file in the way is no folder.
  EXPECT_TRUE(create_private_folders(open_file));
}

}  // namespace
}  // namespace storage
