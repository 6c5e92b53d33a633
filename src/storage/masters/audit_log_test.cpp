/*
 * Checks what the audit table holds after company creation, after direct calls of audit, and after
 * a transaction that fails. The fixture's store already contains the row of its company creation,
 * so the counts here start from one. Rows are read back in id order, which is the order of
 * writing.
 */
#include "storage/masters/audit_log.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "core/expected.hpp"
#include "storage/store_fixture_test.hpp"

namespace storage {
namespace {

using engine::BooksError;

struct AuditRow {
  int64_t id;
  std::string at, user, entity;
  int64_t entity_id;
  std::string action;
  std::optional<std::string> before, after;
};

// The positions follow the column list of the query in rows(); the two must change together.
BooksResult<AuditRow> read_row(const sql::Stmt& s) {
  return AuditRow{s.int64(0), s.text(1), s.text(2),         s.text(3),
                  s.int64(4), s.text(5), s.text_or_null(6), s.text_or_null(7)};
}

class AuditLog : public testing::StoreFixture {
 protected:
  std::vector<AuditRow> rows() {
    auto r = tx([](Conn& c) {
      return query_all<AuditRow>(
          c, "SELECT id, at, user, entity, entity_id, action, before, after FROM audit_log ORDER BY id", read_row);
    });
    // A failed read is reported here and gives an empty list, so tests assert the size before they
    // index into it.
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::vector<AuditRow>{};
  }
};

TEST_F(AuditLog, CreationWritesOneRowWithTheCompany) {
  auto all = rows();
  ASSERT_EQ(all.size(), 1u);
  const auto& r = all[0];
  EXPECT_EQ(r.user, "admin");
  EXPECT_EQ(r.entity, "company");
  EXPECT_EQ(r.entity_id, 1);
  EXPECT_EQ(r.action, "create");
  EXPECT_FALSE(r.before.has_value());
  EXPECT_EQ(r.after, json(testing::sample_company()));
  // The database's clock, in UTC.
  EXPECT_TRUE(std::regex_match(r.at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << r.at;
}

TEST_F(AuditLog, RowsAreAppendedInWritingOrderWithTheirTexts) {
  ASSERT_TRUE(tx([](Conn& c) -> BooksResult<void> {
    QV_CHECK(audit(c, "ravi", "stock_groups", 3, "create", std::nullopt, json(std::string_view("Spares"))));
    QV_CHECK(audit(c, "asha", "ledger", 9, "delete", std::string(R"({"name":"Old"})"), std::nullopt));
    QV_CHECK(audit(c, "asha", "balances", 0, "rebuild", std::nullopt, json(uint64_t{2})));
    return {};
  }));
  auto all = rows();
  // The creation row at index 0 plus the three written above.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[1].entity, "stock_groups");
  // A string becomes a JSON string, so its quotes are part of the stored text; the number 2 below
  // is stored bare.
  EXPECT_EQ(all[1].after, "\"Spares\"");
  EXPECT_EQ(all[2].user, "asha");
  EXPECT_EQ(all[2].before, R"({"name":"Old"})");
  EXPECT_FALSE(all[2].after.has_value());
  EXPECT_EQ(all[3].entity_id, 0);
  EXPECT_EQ(all[3].after, "2");
  EXPECT_LT(all[1].id, all[2].id);
  EXPECT_LT(all[2].id, all[3].id);
}

TEST_F(AuditLog, AChangeThatFailsLeavesNoAuditRow) {
  auto r = tx([](Conn& c) -> BooksResult<void> {
    // This insert succeeds by itself; it is the failure of the next statement that must undo it.
    QV_CHECK(audit(c, "ravi", "group", 40, "create", std::nullopt, "{}"));
    // The change itself is refused after its audit row was written.
    QV_CHECK(exec(c, "DELETE FROM groups WHERE id = 1"));
    return {};
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), BooksError::storage("seeded group cannot be deleted"));
  // The remaining row is that of the company creation.
  EXPECT_EQ(rows().size(), 1u);
}

}  // namespace
}  // namespace storage
