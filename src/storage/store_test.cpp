// Opening and creating company files, the Vault password at opening, the
// transaction frame, and the edit-lock operations of the store.

#include "storage/store.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "core/expected.hpp"
#include "storage/masters/audit_log.hpp"
#include "storage/store_fixture_test.hpp"

namespace storage {
namespace {

namespace fs = std::filesystem;
using engine::BooksError;
using engine::Lock;
using testing::raw_int;
using testing::sample_company;
using testing::slurp;
using testing::StoreFixture;
using testing::TempDir;

// An unreadable file gives one of two answers, depending on the call: kProtected when no password
// was passed, kWrong when one was. The tests below rely on that split, even for files that were
// never encrypted.
const BooksError kProtected = BooksError::locked("this company is protected by a Vault password");
const BooksError kWrong = BooksError::locked("wrong Vault password");

// Gives tests without a fixture the store's own transaction, so a body can work on the Conn
// directly. What the body returns, value or error, comes back as the result.
template <class F>
auto in_tx(Store& s, F&& body) {
  return StoreTestAccess::transaction(s, std::forward<F>(body));
}

std::string pragma(Store& s, std::string_view sql) {
  auto v = in_tx(s, [&](Conn& c) { return db(c.query_text(sql)); });
  EXPECT_TRUE(v) << v.error();
  return v && *v ? **v : "<none>";
}

// ---- opening ----------------------------------------------------------------------

TEST(Open, AMissingFileBecomesACompanyFileWithoutACompany) {
  TempDir dir;
  const auto path = dir.path() / "new.ledger";
  auto store = Store::open_with(path, std::nullopt);
  ASSERT_TRUE(store) << store.error();
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(pragma(**store, "PRAGMA user_version"), "4");
  EXPECT_EQ(pragma(**store, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(pragma(**store, "PRAGMA synchronous"), "2");  // FULL
  EXPECT_EQ(pragma(**store, "PRAGMA foreign_keys"), "1");
  auto cache = in_tx(**store, [](Conn& c) -> BooksResult<std::size_t> { return c.cache_capacity(); });
  EXPECT_EQ(cache, 128u);
  store->reset();
  EXPECT_EQ(raw_int(path, "SELECT COUNT(*) FROM company"), 0);
  EXPECT_EQ(raw_int(path, "SELECT COUNT(*) FROM groups"), 0);
  // The one godown is there before any company is, while groups arrive with the company. Later
  // tests count from it: one added godown makes 2.
  EXPECT_EQ(raw_int(path, "SELECT COUNT(*) FROM godowns"), 1);
}

// Deferred syncs: a commit is still a commit (another connection sees it at
// once), only the wait for the disk moves to the return to EachCommit, which
// syncs the log. A store in memory has no log and takes both.
TEST(Open, CommitSyncsDeferredThenEachCommitAgain) {
  TempDir dir;
  const auto path = dir.path() / "a.ledger";
  auto store = Store::create_with(path, sample_company(), "admin", std::nullopt);
  ASSERT_TRUE(store) << store.error();
  ASSERT_TRUE((*store)->commit_syncs(Store::CommitSyncs::Deferred));
  EXPECT_EQ(pragma(**store, "PRAGMA synchronous"), "1");  // NORMAL
  ASSERT_TRUE((*store)->create_cost_category("Projects", "admin"));
  EXPECT_EQ(raw_int(path, "SELECT COUNT(*) FROM cost_categories WHERE name = 'Projects'"), 1);
  ASSERT_TRUE((*store)->commit_syncs(Store::CommitSyncs::EachCommit));
  EXPECT_EQ(pragma(**store, "PRAGMA synchronous"), "2");                // FULL
  ASSERT_TRUE((*store)->commit_syncs(Store::CommitSyncs::EachCommit));  // again: nothing to wait for

  auto memory = Store::open_with(":memory:", std::nullopt);
  ASSERT_TRUE(memory) << memory.error();
  EXPECT_TRUE((*memory)->commit_syncs(Store::CommitSyncs::Deferred));
  EXPECT_EQ(pragma(**memory, "PRAGMA synchronous"), "1");
  EXPECT_TRUE((*memory)->commit_syncs(Store::CommitSyncs::EachCommit));
  EXPECT_EQ(pragma(**memory, "PRAGMA synchronous"), "2");
}

// SQLite cannot keep a write-ahead log for a database in memory, so its journal mode reads
// "memory" where a file on disk has "wal". The other settings must match those of a file.
TEST(Open, InMemoryKeepsFullSynchronousWithoutWriteAheadLogging) {
  auto store = Store::open_with(":memory:", std::nullopt);
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ(pragma(**store, "PRAGMA journal_mode"), "memory");
  EXPECT_EQ(pragma(**store, "PRAGMA synchronous"), "2");
  EXPECT_EQ(pragma(**store, "PRAGMA user_version"), "4");
  EXPECT_TRUE(pragma(**store, "PRAGMA cipher_version").starts_with("4.14.0"));
}

TEST(Open, AFileThatIsNoDatabaseIsTakenForAVaultFile) {
  TempDir dir;
  const auto path = dir.path() / "notes.ledger";
  // There is no SQLite header here, so the bytes look the same to the store as an encrypted file
  // would. It cannot tell the two apart and answers in terms of the password.
  const std::string text(4096, 'x');
  testing::write_file(path, text);
  auto without = Store::open_with(path, std::nullopt);
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error(), kProtected);
  auto with = Store::open_with(path, "any password");
  ASSERT_FALSE(with);
  EXPECT_EQ(with.error(), kWrong);
  // Neither refused opening may have written to the file, since it could be something of the
  // user's that is no company file at all.
  EXPECT_EQ(slurp(path), text);
}

// SQLite takes a file of zero length for a new database, so creation goes ahead here, unlike with
// the file of other content above.
TEST(Open, AnEmptyFileIsAnEmptyDatabase) {
  TempDir dir;
  const auto path = dir.path() / "empty.ledger";
  testing::write_file(path, "");
  auto created = Store::create_with(path, sample_company(), "admin", std::nullopt);
  ASSERT_TRUE(created) << created.error();
  created->reset();
  EXPECT_EQ(raw_int(path, "SELECT COUNT(*) FROM company"), 1);
}

TEST(Open, AFolderThatDoesNotExistIsAStorageError) {
  TempDir dir;
  auto store = Store::open_with(dir.path() / "no" / "such" / "a.ledger", std::nullopt);
  ASSERT_FALSE(store);
  EXPECT_TRUE(store.error().is<BooksError::Storage>()) << store.error();
}

TEST(Open, APathWithANulCharacterIsRefused) {
  TempDir dir;
  // The NUL is added as a counted string because a literal would end at it. A C interface would
  // cut the path there and open "a", so the last check makes sure that no such file appeared.
  const std::string name = (dir.path() / "a").string() + std::string(1, '\0') + "b.ledger";
  auto store = Store::open_with(fs::path(name), std::nullopt);
  ASSERT_FALSE(store);
  EXPECT_TRUE(store.error().is<BooksError::Storage>());
  EXPECT_FALSE(fs::exists(dir.path() / "a"));
}

// ---- the Vault password at opening ----------------------------------------------

TEST(Vault, AProtectedFileOpensOnlyWithItsPassword) {
  TempDir dir;
  const auto path = dir.path() / "vault.ledger";
  // Quotes and a semicolon: the password is a key, never SQL text.
  const std::string password = "it's \"secret\"; DROP TABLE company; --";
  {
    // The store lives only within this block. Closing the last connection folds the write-ahead
    // log into the main file, so the bytes read next are the whole database.
    auto created = Store::create_with(path, sample_company(), "admin", password);
    ASSERT_TRUE(created) << created.error();
  }
  const std::string bytes = slurp(path);
  // An unencrypted SQLite file begins with exactly these 15 characters.
  EXPECT_NE(bytes.substr(0, 15), "SQLite format 3");
  EXPECT_EQ(bytes.find("Acme Traders"), std::string::npos);

  auto none = Store::open_with(path, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), kProtected);
  // This is the right password cut off before its semicolon. It would be accepted if the key were
  // ever passed on as SQL text and ended there.
  auto wrong = Store::open_with(path, "it's \"secret\"");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), kWrong);
  auto empty = Store::open_with(path, "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), kWrong);

  auto right = Store::open_with(path, password);
  ASSERT_TRUE(right) << right.error();
  // Counting rows makes SQLite read real pages with the key, which shows more than a successful
  // opening would. The 28 groups are those seeded at creation.
  EXPECT_EQ(pragma(**right, "SELECT COUNT(*) FROM groups"), "28");
  EXPECT_EQ(pragma(**right, "PRAGMA user_version"), "4");
}

TEST(Vault, APlainFileOpenedWithAPasswordIsAWrongPassword) {
  TempDir dir;
  const auto path = dir.path() / "plain.ledger";
  // The returned store is a temporary and is closed at the end of this statement, so the file is
  // free before it is opened with a password.
  ASSERT_TRUE(Store::create_with(path, sample_company(), "admin", std::nullopt));
  auto keyed = Store::open_with(path, "password1");
  ASSERT_FALSE(keyed);
  EXPECT_EQ(keyed.error(), kWrong);
  EXPECT_TRUE(Store::open_with(path, std::nullopt));
}

// ---- creating -----------------------------------------------------------------------

TEST(Create, AnInvalidCompanyTouchesNoFile) {
  TempDir dir;
  const auto path = dir.path() / "bad.ledger";
  auto company = sample_company();
  // A name of nothing but spaces counts as missing. The check must come before the file is opened,
  // because opening alone would already create it.
  company.name = "   ";
  auto store = Store::create_with(path, company, "admin", std::nullopt);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error(), BooksError(core::ValidationError::required("name")));
  EXPECT_FALSE(fs::exists(path));
}

TEST(Create, AFileThatHoldsACompanyIsLeftAsItWas) {
  TempDir dir;
  const auto path = dir.path() / "twice.ledger";
  ASSERT_TRUE(Store::create_with(path, sample_company(), "admin", std::nullopt));
  auto other = sample_company();
  other.name = other.mailing_name = "Other Traders";
  auto again = Store::create_with(path, other, "ravi", std::nullopt);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), BooksError::conflict("this file already holds a company"));
  EXPECT_EQ(raw_int(path, "SELECT COUNT(*) FROM groups"), 28);
  EXPECT_EQ(raw_int(path, "SELECT COUNT(*) FROM voucher_types"), 16);
  EXPECT_EQ(raw_int(path, "SELECT COUNT(*) FROM ledgers"), 1);
  EXPECT_EQ(raw_int(path, "SELECT COUNT(*) FROM audit_log"), 1);
  // The stored company must still be the first one. The single audit row above likewise shows that
  // the refused creation by "ravi" left no entry.
  EXPECT_EQ(testing::raw_text(path, "SELECT data FROM company"), json(sample_company()));
}

TEST(Create, AFailedSeedingLeavesNoCompany) {
  TempDir dir;
  const auto path = dir.path() / "half.ledger";
  {
    auto opened = Store::open_with(path, std::nullopt);
    ASSERT_TRUE(opened);
    // A group of the name of a seeded one is in the way.
    ASSERT_TRUE(in_tx(**opened, [](Conn& c) -> BooksResult<void> {
      QV_CHECK(exec(c,
                    "INSERT INTO groups (id, name, nature, affects_gross_profit, subledger) "
                    "VALUES (99, 'cash-in-hand', 'Asset', 0, 0)"));
      return {};
    }));
  }
  auto store = Store::create_with(path, sample_company(), "admin", std::nullopt);
  ASSERT_FALSE(store);
  // The clash is on the name and not on id 99. It comes in the middle of seeding, so everything
  // written before it must go too: the one group left is the row inserted above.
  EXPECT_EQ(store.error(), BooksError::storage("UNIQUE constraint failed: groups.name"));
  EXPECT_EQ(raw_int(path, "SELECT COUNT(*) FROM company"), 0);
  EXPECT_EQ(raw_int(path, "SELECT COUNT(*) FROM groups"), 1);
  EXPECT_EQ(raw_int(path, "SELECT COUNT(*) FROM audit_log"), 0);
}

// ---- the transaction frame ------------------------------------------------------

class Transactions : public StoreFixture {};

TEST_F(Transactions, ASuccessfulBodyCommitsAndAFailingOneLeavesNothing) {
  ASSERT_TRUE(tx([](Conn& c) -> BooksResult<void> {
    QV_CHECK(exec(c, "INSERT INTO godowns (name) VALUES ('Shop')"));
    QV_CHECK(audit(c, "admin", "godowns", c.last_insert_rowid(), "create", std::nullopt, json("Shop")));
    return {};
  }));
  EXPECT_EQ(raw_int(path(), "SELECT COUNT(*) FROM godowns"), 2);

  auto failed = tx([](Conn& c) -> BooksResult<int64_t> {
    QV_CHECK(exec(c, "INSERT INTO godowns (name) VALUES ('Store room')"));
    QV_CHECK(audit(c, "admin", "godowns", c.last_insert_rowid(), "create", std::nullopt, json("Store room")));
    return std::unexpected(BooksError::conflict("refused by the body"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), BooksError::conflict("refused by the body"));
  // Still 2, the godown of a new file and 'Shop'. The audit log also stays at 2, the company's
  // creation and 'Shop', because a change and its audit entry share one transaction and are undone
  // together.
  EXPECT_EQ(raw_int(path(), "SELECT COUNT(*) FROM godowns"), 2);
  EXPECT_EQ(raw_int(path(), "SELECT COUNT(*) FROM audit_log"), 2);

  auto inside = tx([](Conn& c) -> BooksResult<bool> { return c.autocommit(); });
  // Compared with false on purpose: the truth of the result itself would only tell whether it
  // holds a value, not what the value is.
  EXPECT_EQ(inside, false) << "a body runs inside the transaction";
}

TEST_F(Transactions, AFailedCommitRollsBack) {
  // A deferred constraint is checked only at COMMIT.
  ASSERT_TRUE(tx([](Conn& c) -> BooksResult<void> {
    QV_CHECK(exec(c, "CREATE TABLE parent_rows (id INTEGER PRIMARY KEY)"));
    QV_CHECK(exec(c, "CREATE TABLE child_rows (p INTEGER REFERENCES parent_rows(id) DEFERRABLE INITIALLY DEFERRED)"));
    return {};
  }));
  // No parent row 5 exists, yet both inserts succeed and the body returns success, so the error
  // can only come from COMMIT. SQLite leaves the transaction open after such a failure, so without
  // a rollback 'Shop' would stay pending on the connection.
  auto r = tx([](Conn& c) -> BooksResult<void> {
    QV_CHECK(exec(c, "INSERT INTO godowns (name) VALUES ('Shop')"));
    QV_CHECK(exec(c, "INSERT INTO child_rows (p) VALUES (5)"));
    return {};
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), BooksError::storage("FOREIGN KEY constraint failed"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM godowns"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM child_rows"), 0);
}

TEST_F(Transactions, ABodyThatThrowsPoisonsTheConnection) {
  EXPECT_THROW(tx([](Conn& c) -> BooksResult<void> {
                 (void)exec(c, "INSERT INTO godowns (name) VALUES ('Shop')");
                 throw std::runtime_error("stopped abnormally");
               }),
               std::runtime_error);
  // This body would succeed by itself; it is refused because of the exception before it. A
  // returned error, by contrast, leaves the store usable.
  auto after = tx([](Conn&) -> BooksResult<int> { return 1; });
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), BooksError::storage("connection lock poisoned"));
  EXPECT_EQ(after.error().text(), "storage: connection lock poisoned");
  EXPECT_EQ(raw_int(path(), "SELECT COUNT(*) FROM godowns"), 1);
  // The edit locks do not depend on the connection.
  EXPECT_TRUE(store->lock(Lock::Company{}, "admin"));
}

TEST_F(Transactions, OperationsOfOneStoreRunOneAtATime) {
  ASSERT_TRUE(tx([](Conn& c) -> BooksResult<void> {
    QV_CHECK(exec(c, "CREATE TABLE counter (n INTEGER NOT NULL)"));
    QV_CHECK(exec(c, "INSERT INTO counter VALUES (0)"));
    return {};
  }));
  // The read and the write of n must fall in one transaction. If two threads both read 7, both
  // would write 8 and one step would be lost; three threads of 50 steps reach 150 only if none
  // overlap.
  auto work = [this] {
    for (int i = 0; i < 50; ++i) {
      auto r = tx([](Conn& c) -> BooksResult<void> {
        QV_TRY(n, query_int(c, "SELECT n FROM counter"));
        QV_CHECK(exec(c, "UPDATE counter SET n = ?1", n + 1));
        return {};
      });
      EXPECT_TRUE(r) << r.error();
    }
  };
  std::thread a(work), b(work), c(work);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(count("SELECT n FROM counter"), 150);
}

// ---- edit locks through the store ------------------------------------------------

class StoreLocks : public StoreFixture {};

TEST_F(StoreLocks, LockUnlockAndTheCheckOfAChange) {
  const Lock ledger = Lock::Ledger{core::LedgerId{7}};
  ASSERT_TRUE(store->lock(ledger, "asha"));
  auto other = store->lock(ledger, "ravi");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), BooksError::conflict("ledger 7 is being altered by asha"));
  // The check answers with the very same error as the attempt to lock, naming the holder.
  EXPECT_EQ(store->check_lock(ledger, "ravi"), other);
  EXPECT_TRUE(store->check_lock(ledger, "asha"));

  // The lock holds at 179 seconds and has lapsed at 180. The clock is moved by hand, so the limit
  // is tested to the second without waiting.
  clock.advance(std::chrono::seconds(179));
  EXPECT_FALSE(store->check_lock(ledger, "ravi"));
  clock.advance(std::chrono::seconds(1));
  EXPECT_TRUE(store->check_lock(ledger, "ravi"));
  ASSERT_TRUE(store->lock(ledger, "ravi"));

  EXPECT_TRUE(store->unlock(ledger, "asha"));  // not asha's any more: nothing happens
  // Asha's unlock reported success but must not have released the lock that ravi took over after
  // hers lapsed.
  EXPECT_FALSE(store->check_lock(ledger, "asha"));
  EXPECT_TRUE(store->unlock(ledger, "ravi"));
  // With no holder the check passes for anyone: it asks whether somebody else has the lock, not
  // whether the caller does.
  EXPECT_TRUE(store->check_lock(ledger, "asha"));
}

TEST_F(StoreLocks, LocksTouchNoDatabase) {
  // Even with the connection busy in another thread's transaction.
  std::mutex m;
  std::condition_variable cv;
  bool inside = false, release = false;
  std::thread holder([&] {
    (void)tx([&](Conn&) -> BooksResult<void> {
      std::unique_lock lk(m);
      inside = true;
      cv.notify_all();
      // Waiting gives up m but not the transaction, so the connection stays busy until release is
      // set.
      cv.wait(lk, [&] { return release; });
      return {};
    });
  });
  {
    std::unique_lock lk(m);
    cv.wait(lk, [&] { return inside; });
  }
  // If these calls needed the connection they would block here for good, since release is set only
  // afterwards. They are EXPECT and not ASSERT because an early return would destroy a thread that
  // is still joinable, which ends the program.
  EXPECT_TRUE(store->lock(Lock::Voucher{core::VoucherId{1}}, "asha"));
  EXPECT_TRUE(store->check_lock(Lock::Voucher{core::VoucherId{1}}, "asha"));
  EXPECT_TRUE(store->unlock(Lock::Voucher{core::VoucherId{1}}, "asha"));
  {
    // Set under m, so the change cannot slip in between the holder's look at release and its going
    // to sleep.
    std::lock_guard lk(m);
    release = true;
  }
  cv.notify_all();
  holder.join();
}

}  // namespace
}  // namespace storage
