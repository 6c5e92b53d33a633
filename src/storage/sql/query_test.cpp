// The store's shared routines: statements through the cache with bound
// values, row readers, the JSON and variant-name encoders, the existence
// probe and the error mapping.

#include "storage/sql/query.hpp"

#include <gtest/gtest.h>

#include "core/expected.hpp"
#include "core/group.hpp"
#include "core/voucher_kind.hpp"
#include "storage/store_fixture_test.hpp"

namespace storage {
namespace {

using engine::BooksError;

// Gives each test a database of its own that vanishes with the connection, so no test sees
// another's rows. Both a and b may be NULL. The checks are EXPECT because gtest's ASSERT macros
// need a function that returns void.
Conn memory() {
  auto db = sql::Db::open(":memory:", sql::OpenMode::CompanyFile);
  EXPECT_TRUE(db);
  EXPECT_TRUE(db->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER, b TEXT)"));
  return std::move(*db);
}

TEST(Exec, BindsValuesInOrderAndCountsChangedRows) {
  Conn c = memory();
  const std::optional<std::string> none;
  // The second value would end the statement and drop the table if it were pasted into the SQL;
  // bound, it is plain text and comes back unchanged in the rows read below.
  ASSERT_EQ(exec(c, "INSERT INTO t (a, b) VALUES (?1, ?2)", int64_t{5}, "x'); DROP TABLE t; --"), 1);
  // A bool binds as an integer, so true is stored as 1, and an empty optional binds as NULL.
  ASSERT_EQ(exec(c, "INSERT INTO t (a, b) VALUES (?1, ?2)", true, none), 1);
  ASSERT_EQ(exec(c, "INSERT INTO t (a, b) VALUES (?1, ?2)", core::LedgerId{9}, std::string("z")), 1);
  ASSERT_EQ(exec(c, "INSERT INTO t (a, b) VALUES (?1, ?2)", std::optional<core::GroupId>{}, std::string_view("w")), 1);
  // The row with NULL in a is left out, so three of the four change: 5 to 6, 1 to 2 and 9 to 10.
  EXPECT_EQ(exec(c, "UPDATE t SET a = a + ?1 WHERE a IS NOT NULL", 1), 3);
  // SQLite keeps the last change count across a SELECT, so the 3 of the UPDATE must not show up
  // here.
  EXPECT_EQ(exec(c, "SELECT a FROM t"), 0);

  using Row = std::pair<std::optional<int64_t>, std::optional<std::string>>;
  auto rows = query_all<Row>(c, "SELECT a, b FROM t ORDER BY id", [](const sql::Stmt& s) -> BooksResult<Row> {
    return Row{s.int64_or_null(0), s.text_or_null(1)};
  });
  ASSERT_TRUE(rows) << rows.error();
  const std::vector<Row> expected = {{6, "x'); DROP TABLE t; --"}, {2, std::nullopt}, {10, "z"}, {std::nullopt, "w"}};
  EXPECT_EQ(*rows, expected);
}

TEST(Exec, AWrongNumberOfValuesIsADriverErrorAndRunsNothing) {
  Conn c = memory();
  // SQLite itself would run this with ?2 as NULL and insert a row, so the count has to be checked
  // before the first step.
  auto few = exec(c, "INSERT INTO t (a, b) VALUES (?1, ?2)", 1);
  ASSERT_FALSE(few);
  EXPECT_TRUE(few.error().is<BooksError::Storage>());
  EXPECT_EQ(few.error().text(), "storage: wrong number of parameters: the statement takes 2, 1 given");
  EXPECT_FALSE(exec(c, "INSERT INTO t (a) VALUES (1)", 1));
  // Neither the call with too few values nor the one with too many has left a row.
  EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM t"), 0);
}

TEST(Exec, DriverFailuresBecomeStorageWithTheDriversText) {
  Conn c = memory();
  auto r = exec(c, "INSERT INTO nowhere VALUES (1)");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), BooksError::storage("no such table: nowhere"));
  ASSERT_TRUE(c.exec("CREATE TRIGGER no_delete BEFORE DELETE ON t BEGIN SELECT RAISE(ABORT, 'kept forever'); END"));
  // The trigger fires once for each row deleted, so the table needs a row for the DELETE to fail.
  // This failure comes while stepping, the missing table above while preparing.
  ASSERT_TRUE(exec(c, "INSERT INTO t (a) VALUES (1)"));
  auto d = exec(c, "DELETE FROM t");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), BooksError::storage("kept forever"));
  EXPECT_EQ(d.error().text(), "storage: kept forever");
}

TEST(Queries, ReadersStopAtTheFirstFailingRow) {
  Conn c = memory();
  // Column b holds JSON strings, quotes included. The second names no Nature, so the good rows
  // around it don't save the read: the result is the error, not a partial list.
  ASSERT_TRUE(exec(c, "INSERT INTO t (a, b) VALUES (1, '\"Asset\"'), (2, '\"Equity\"'), (3, '\"Income\"')"));
  auto read = [](const sql::Stmt& s) { return decode_row<core::group::Nature>(s.text(0)); };
  auto all = query_all<core::group::Nature>(c, "SELECT b FROM t ORDER BY a", read);
  ASSERT_FALSE(all);
  EXPECT_TRUE(all.error().is<BooksError::Storage>());
  // rfind from position 0 matches only at the start, so this checks the prefix and leaves the
  // decoder's own wording free.
  EXPECT_EQ(all.error().text().rfind("storage: corrupt row: ", 0), 0u) << all.error();

  auto first = query_one<core::group::Nature>(c, "SELECT b FROM t WHERE a = ?1", read, 3);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, core::group::Nature::Income);
  // No matching row is a success holding nothing, distinct from a row that fails to decode.
  auto none = query_one<core::group::Nature>(c, "SELECT b FROM t WHERE a = ?1", read, 99);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  auto garbage = decode_row<core::group::Nature>("{not json");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().text().rfind("storage: corrupt row: ", 0), 0u);
}

TEST(StatementCache, ReusesStatementsAndEvictsTheLeastRecentlyUsed) {
  // Declared before the handles below, so it is destroyed after them: their destructors give the
  // statements back to the cache it owns.
  Conn c = memory();
  c.set_cache_capacity(2);
  ASSERT_TRUE(query_int(c, "SELECT 1"));
  ASSERT_TRUE(query_int(c, "SELECT 1"));
  EXPECT_EQ(c.cached_count(), 1u);
  ASSERT_TRUE(query_int(c, "SELECT 2"));
  ASSERT_TRUE(query_int(c, "SELECT 1"));  // 1 is now the most recent
  // From least to most recently used, the cache goes 1, then 1 2, then 2 1; adding 3 exceeds the
  // capacity of 2 and drops the front.
  ASSERT_TRUE(query_int(c, "SELECT 3"));  // evicts 2
  EXPECT_EQ(c.cached_count(), 2u);

  // A statement in use is out of the cache; the same SQL meanwhile gets its own.
  auto outer = c.prepare_cached("SELECT a FROM t");
  ASSERT_TRUE(outer);
  EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM t"), 0);
  auto inner = c.prepare_cached("SELECT a FROM t");
  ASSERT_TRUE(inner);
  EXPECT_NE(&**outer, &**inner);
}

TEST(StatementCache, AStatementComesBackResetAndUnbound) {
  Conn c = memory();
  ASSERT_TRUE(exec(c, "INSERT INTO t (a) VALUES (1), (2), (3)"));
  {
    // The block ends the handle's life before the query below, which puts the statement back in
    // the cache.
    auto st = c.prepare_cached("SELECT a FROM t WHERE a >= ?1 ORDER BY a");
    ASSERT_TRUE(st);
    ASSERT_TRUE((*st)->bind(1, int64_t{2}));
    ASSERT_TRUE((*st)->step());  // left in the middle of its rows
  }
  // The same SQL text finds the statement left mid-row with 2 bound. Without the reset SQLite
  // would refuse the new binding; with it, binding 1 returns all three rows from the start.
  auto again = query_all<int64_t>(c, "SELECT a FROM t WHERE a >= ?1 ORDER BY a", read_int, 1);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, (std::vector<int64_t>{1, 2, 3}));
}

TEST(Encoders, JsonAndVariantNames) {
  EXPECT_EQ(json(std::string_view("Sri \"Ram\"")), "\"Sri \\\"Ram\\\"\"");
  EXPECT_EQ(json(uint64_t{3}), "3");
  EXPECT_EQ(tag(core::group::Nature::Asset), "Asset");
  EXPECT_EQ(tag(core::group::Nature::Expense), "Expense");
  EXPECT_EQ(tag(core::voucher::BaseKind::ReversingJournal), "ReversingJournal");
  // The death test runs the call in a child process, so the abort doesn't end the test program; 9
  // matches no enumerator.
  EXPECT_DEATH((void)tag(static_cast<core::group::Nature>(9)),
               "internal error: entered unreachable code: not a unit enum: 9");
}

TEST(Exists, ProbesARowById) {
  testing::TempDir dir;
  auto store = Store::create_with(dir.path() / "a.ledger", testing::sample_company(), "admin", std::nullopt);
  ASSERT_TRUE(store) << store.error();
  auto r = StoreTestAccess::transaction(**store, [](Conn& c) -> BooksResult<std::vector<bool>> {
    std::vector<bool> out;
    // The first element spells out std::pair because the list's element type is deduced from it;
    // the bare braces after it then convert.
    for (auto [table, id] : {std::pair{Table::Groups, 28},
                             {Table::Groups, 29},
                             {Table::Ledgers, 1},
                             {Table::VoucherTypes, 16},
                             {Table::Godowns, 1},
                             {Table::CostCategories, 2},
                             {Table::StockItems, 1}}) {
      QV_TRY(e, exists(c, table, int64_t{id}));
      out.push_back(e);
    }
    return out;
  });
  ASSERT_TRUE(r) << r.error();
  // A new company has group 28 but no 29, and starts without a second cost category or a stock
  // item.
  EXPECT_EQ(*r, (std::vector<bool>{true, false, true, true, true, false, false}));
}

TEST(Errors, PeriodConflict) { EXPECT_EQ(conflict(), BooksError::conflict("period starts after it ends")); }

TEST(LocalTime, AnUnparsableStampComesBackUnchanged) {
  // The \xff byte is not valid UTF-8, yet it must come back as it is.
  EXPECT_EQ(local_time("yesterday, \xff"), "yesterday, \xff");
  // The tests run with TZ=UTC.
  const char* tz = std::getenv("TZ");
  if (tz && std::string_view(tz) == "UTC") {
    // Seconds and fraction are dropped, not rounded, and the day has no leading zero.
    EXPECT_EQ(local_time("2026-04-05T14:07:10.123Z"), "5-Apr-2026 14:07");
  }
}

}  // namespace
}  // namespace storage
