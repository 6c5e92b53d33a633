/*
 * Checks the connection and statement wrapper against the real SQLCipher library, using in-memory
 * databases where no file is needed and a temporary directory where the file itself matters. A
 * test opens a connection, asserts that this worked, and then reads results through nested
 * wrappers: the outer one says whether the call succeeded, the inner one whether there was a row
 * or a value. ASSERT guards each dereference that follows it, because going on after a failure
 * would read an empty result. The cache test also counts the library's own live statements, so a
 * leaked or doubly prepared statement shows up even when the cache's count looks right.
 */
#include "storage/sql/sqlite.hpp"
#include "storage/store_fixture_test.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using storage::sql::Db;
using storage::sql::OpenMode;

namespace {

// Gives one running test a fresh directory and removes it at the end. Declare it before any
// connection to a file inside it, so that the connection is destroyed, and the file closed, first.
class TempDir {
 public:
  TempDir() {
    // Process id plus test name keeps test programs running side by side apart. Two of these in
    // one test would share a path, and the second would wipe the first.
    path_ = fs::temp_directory_path() / ("qv-sqlite-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

using storage::testing::slurp;

}  // namespace

TEST(SqlCipher, IsTheCipherBuild) {
  auto db = Db::open(":memory:", OpenMode::ReadWriteCreate);
  ASSERT_TRUE(db);
  auto version = db->query_text("PRAGMA cipher_version");
  ASSERT_TRUE(version);
  ASSERT_TRUE(version->has_value());
  // The trailing space ends the number: "4.14.0 " does not match a version such as 4.14.01.
  EXPECT_TRUE(version->value().starts_with("4.14.0 ")) << version->value();
  EXPECT_EQ(std::string(sqlite3_libversion()), "3.51.3");
}

TEST(SqlCipher, KeyedFileIsEncryptedAndAWrongKeyIsRefused) {
  TempDir dir;
  auto file = dir.path() / "books.ledger";
  {
    // The inner scope closes the connection before the file's bytes are read below.
    auto db = Db::open(file, OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db);
    // Both kinds of quote are in the passphrase, so a key spliced into SQL text would break here.
    ASSERT_TRUE(db->key("it's a \"secret\""));
    ASSERT_TRUE(db->exec("CREATE TABLE t(x TEXT); INSERT INTO t VALUES('plain words inside');"));
  }
  // Nothing of the header or the rows is readable in the file.
  std::string bytes = slurp(file);
  EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);
  EXPECT_EQ(bytes.find("plain words inside"), std::string::npos);

  {
    auto db = Db::open(file, OpenMode::ReadWrite);
    ASSERT_TRUE(db);
    // Setting a wrong key succeeds, since nothing is decrypted yet; the query below is the first
    // to read a page, and it fails.
    ASSERT_TRUE(db->key("wrong"));
    auto count = db->query_int("SELECT count(*) FROM sqlite_master");
    ASSERT_FALSE(count);
    EXPECT_EQ(count.error().code, SQLITE_NOTADB);
    EXPECT_EQ(count.error().message, "file is not a database");
  }
  {
    auto db = Db::open(file, OpenMode::ReadWrite);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->key("it's a \"secret\""));
    auto text = db->query_text("SELECT x FROM t");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->value_or(""), "plain words inside");
  }
}

TEST(SqlCipher, StatementsBindAndReadBack) {
  auto db = Db::open(":memory:", OpenMode::ReadWriteCreate);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE t(a INTEGER, b TEXT, c INTEGER)"));
  auto ins = db->prepare("INSERT INTO t VALUES(?1, ?2, ?3)");
  ASSERT_TRUE(ins);
  // Written as a subtraction because 9223372036854775808 does not fit in int64_t, so the minimum
  // cannot be a negated literal.
  ASSERT_TRUE(ins->bind(1, int64_t{-9223372036854775807 - 1}));
  // Would end the statement and drop the table if it were pasted into the SQL; as a bound value it
  // must come back unchanged.
  ASSERT_TRUE(ins->bind(2, std::string_view("x'); DROP TABLE t; --")));
  ASSERT_TRUE(ins->bind(3, nullptr));
  ASSERT_TRUE(ins->run());
  auto sel = db->prepare("SELECT a, b, c FROM t");
  ASSERT_TRUE(sel);
  auto row = sel->step();
  ASSERT_TRUE(row && *row);
  // Columns count from 0 while parameters count from 1, so parameter ?1 is read back as column 0.
  EXPECT_EQ(sel->int64(0), INT64_MIN);
  EXPECT_EQ(sel->text(1), "x'); DROP TABLE t; --");
  EXPECT_FALSE(sel->int64_or_null(2).has_value());

  auto bad = db->prepare("SELEC nonsense");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("syntax error"), std::string::npos);
}

TEST(SqlCipher, OpenWithoutCreateRefusesAMissingFile) {
  TempDir dir;
  auto db = Db::open(dir.path() / "absent.ledger", OpenMode::ReadWrite);
  ASSERT_FALSE(db);
  // The low byte is the primary code: an extended code such as 526 (14 + 2 * 256) masks to 14,
  // SQLITE_CANTOPEN.
  EXPECT_EQ(db.error().code & 0xff, SQLITE_CANTOPEN);
  EXPECT_FALSE(fs::exists(dir.path() / "absent.ledger"));
}

TEST(SqlCipher, AnEmptyTextBindsAsTextNotNull) {
  auto db = Db::open(":memory:", OpenMode::ReadWriteCreate);
  ASSERT_TRUE(db);
  auto st = db->prepare("SELECT ?1 IS NULL, typeof(?1)");
  ASSERT_TRUE(st);
  // A default string_view has a null data() pointer, which SQLite's text binding takes as NULL;
  // the test demands an empty text instead. One bind serves both uses of ?1.
  ASSERT_TRUE(st->bind(1, std::string_view{}));
  auto row = st->step();
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(st->int64(0), 0);
  EXPECT_EQ(st->text(1), "text");
}

// The statements the connection has prepared and not finalized.
int live_statements(const Db& db) {
  int n = 0;
  // A null statement asks for the connection's first one; each later call continues from the one
  // before until null ends the list.
  for (sqlite3_stmt* s = sqlite3_next_stmt(db.raw(), nullptr); s; s = sqlite3_next_stmt(db.raw(), s)) ++n;
  return n;
}

// The statement cache: a statement given back is the one taken next, reset
// and with its bindings cleared; one asked for while taken is a second
// statement, of which only one rests afterwards; the least recently used
// leave beyond the capacity; a text that does not prepare leaves nothing
// behind; clearing finalizes the resting ones while a taken one still works
// and goes back afterwards.
TEST(SqlCipher, TheStatementCacheHandsBackWhatRests) {
  auto opened = Db::open(":memory:", OpenMode::ReadWriteCreate);
  ASSERT_TRUE(opened);
  Db& db = *opened;
  db.set_cache_capacity(2);
  const std::string_view select = "SELECT ?1 + 1";
  {
    auto st = db.prepare_cached(select);
    ASSERT_TRUE(st);
    ASSERT_TRUE((*st)->bind(1, int64_t{41}));
    auto row = (*st)->step();
    // The statement is left on its row, not stepped to the end, so giving it back has to reset it.
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*st)->int64(0), 42);
  }
  EXPECT_EQ(db.cached_count(), 1u);
  EXPECT_EQ(live_statements(db), 1);
  {
    auto again = db.prepare_cached(std::string(select));  // the same text from another buffer
    ASSERT_TRUE(again);
    EXPECT_EQ(live_statements(db), 1) << "the resting statement is taken, none prepared";
    EXPECT_EQ(db.cached_count(), 0u) << "taken out while held";
    auto row = (*again)->step();  // reset, the binding cleared: NULL + 1
    ASSERT_TRUE(row && *row);
    EXPECT_TRUE((*again)->is_null(0));
    auto second = db.prepare_cached(select);
    ASSERT_TRUE(second);
    EXPECT_EQ(live_statements(db), 2);
  }
  EXPECT_EQ(db.cached_count(), 1u) << "one of the two copies rests";
  EXPECT_EQ(live_statements(db), 1);

  EXPECT_FALSE(db.prepare_cached("SELECT FROM nowhere"));
  EXPECT_EQ(db.cached_count(), 1u);
  // Each handle is a temporary, given back before the next text is asked for. With room for two,
  // the resting texts go from ?1 + 1 to ?1 + 1 and 2, then 2 and 3, then 3 and 4.
  for (std::string_view sql : {"SELECT 2", "SELECT 3", "SELECT 4"}) ASSERT_TRUE(db.prepare_cached(sql));
  EXPECT_EQ(db.cached_count(), 2u);
  EXPECT_EQ(live_statements(db), 2) << "SELECT ?1 + 1 and SELECT 2 left, the least recently used";
  {
    auto st = db.prepare_cached("SELECT 4");
    ASSERT_TRUE(st);
    EXPECT_EQ(db.cached_count(), 1u);
    // SELECT 3 is the one resting here, and capacity 0 finalizes it; the held SELECT 4 must
    // survive and still step.
    db.set_cache_capacity(0);
    EXPECT_EQ(live_statements(db), 1) << "only the taken one is left";
    // Raised again before the handle goes out of scope, so that SELECT 4 has a place to rest.
    db.set_cache_capacity(2);
    auto row = (*st)->step();
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*st)->int64(0), 4);
  }
  EXPECT_EQ(db.cached_count(), 1u);
  auto three = db.prepare_cached("SELECT 3");
  ASSERT_TRUE(three);
  // One is the resting SELECT 4, the other the newly prepared SELECT 3.
  EXPECT_EQ(live_statements(db), 2) << "SELECT 3 was finalized when the capacity was 0";
}
