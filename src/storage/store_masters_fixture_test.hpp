#pragma once
// The fixture of the master-record tests: a freshly created company, plus
// small helpers to look names up, to run raw SQL inside the store's frame
// (for journal rows that the tests need and for damaging a file on purpose),
// to read audit rows, and to run a table of cases against expected errors.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.hpp"
#include "core/text.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/store_fixture_test.hpp"

namespace storage::testing {

// The error of a result, none for success.
template <class T>
std::optional<BooksError> error_of(const BooksResult<T>& r) {
  if (r) return std::nullopt;
  return r.error();
}

// One row of a table of cases: what is done and the error it must give (none: success).
struct Case {
  std::string name;
  std::function<std::optional<BooksError>()> run;
  std::optional<BooksError> want;
};

inline void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(), c.want);
  }
}

inline BooksError conflict(std::string text) { return BooksError::conflict(std::move(text)); }
inline BooksError required(std::string_view field) { return BooksError(core::ValidationError::required(field)); }
inline BooksError invalid(std::string_view field, std::string reason) {
  return BooksError(core::ValidationError::invalid(field, std::move(reason)));
}
inline BooksError exists_already(std::string_view name) {
  return conflict(core::text::quoted(name) + " already exists");
}

inline core::Date day(std::string_view iso) { return *core::Date::parse_iso(iso); }

// One row of the audit log.
struct AuditRow {
  std::string user, entity;
  int64_t entity_id = 0;
  std::string action, before, after;  // "<null>" for NULL
};

inline const BooksError kPoisoned = BooksError::storage("connection lock poisoned");

class MastersTest : public StoreFixture {
 protected:
  // Raw SQL run inside the store's frame; fails the test when refused.
  void sql(std::string_view text) {
    auto r = tx([&](Conn& c) { return db(c.exec(text)); });
    ASSERT_TRUE(r) << text << ": " << r.error();
  }

  // One text read inside the store's frame; "<null>" for NULL.
  std::string text(std::string_view query) {
    auto r = tx([&](Conn& c) {
      return query_one<std::string>(c, query, [](const sql::Stmt& s) -> BooksResult<std::string> {
        return s.text_or_null(0).value_or("<null>");
      });
    });
    if (!r) ADD_FAILURE() << query << ": " << r.error();
    return r && *r ? **r : "<no row>";
  }

  // The newest audit row.
  AuditRow last_audit() {
    auto r = tx([&](Conn& c) {
      return query_one<AuditRow>(
          c, "SELECT user, entity, entity_id, action, before, after FROM audit_log ORDER BY id DESC LIMIT 1",
          [](const sql::Stmt& s) -> BooksResult<AuditRow> {
            return AuditRow{s.text(0),
                            s.text(1),
                            s.int64(2),
                            s.text(3),
                            s.text_or_null(4).value_or("<null>"),
                            s.text_or_null(5).value_or("<null>")};
          });
    });
    if (!r || !*r) {
      ADD_FAILURE() << "no audit row";
      return {};
    }
    return **r;
  }

  int64_t audit_rows() { return count("SELECT COUNT(*) FROM audit_log"); }

  core::GroupId group(std::string_view name) {
    auto gs = store->groups();
    if (gs)
      for (const auto& g : *gs)
        if (g.name == name) return g.id;
    ADD_FAILURE() << "no group " << name;
    return core::GroupId{};
  }

  // A group as stored, read through the store's own reader.
  core::group::Group stored_group(core::GroupId id) {
    auto g = tx([&](Conn& c) { return get_group(c, id); });
    if (!g) ADD_FAILURE() << g.error();
    return g ? *g : core::group::Group{};
  }

  core::LedgerId ledger(std::string_view name) {
    auto ls = store->ledgers();
    if (ls)
      for (const auto& l : *ls)
        if (l.input.name == name) return l.id;
    ADD_FAILURE() << "no ledger " << name;
    return core::LedgerId{};
  }

  core::GroupId make_group(std::string name, std::optional<core::GroupId> parent,
                           std::optional<core::group::Nature> nature = std::nullopt, bool gross_profit = false) {
    auto id =
        store->create_group(core::group::GroupInput{std::move(name), parent, nature, gross_profit, false}, "admin");
    EXPECT_TRUE(id) << id.error();
    return id ? *id : core::GroupId{};
  }

  core::LedgerId make_ledger(std::string name, core::GroupId under) {
    auto id = store->create_ledger(core::ledger::LedgerInput::new_(std::move(name), under), "admin");
    EXPECT_TRUE(id) << id.error();
    return id ? *id : core::LedgerId{};
  }

  // A voucher written straight into the journal (type 4, Journal): one
  // revision per element of `revisions`, each a list of (ledger, paise) lines
  // that must balance, all dated `date`; `extra` runs after the lines of each
  // revision and before its sealing row (for item lines and allocations).
  int64_t raw_voucher(std::string_view date,
                      const std::vector<std::vector<std::pair<core::LedgerId, int64_t>>>& revisions,
                      std::string_view status = "Posted",
                      const std::function<BooksResult<void>(Conn&, int64_t voucher, int64_t rev)>& extra = {}) {
    auto r = tx([&](Conn& c) -> BooksResult<int64_t> {
      QV_CHECK(exec(c,
                    "INSERT INTO vouchers (type_id, current_rev, fy_start, number) VALUES (4, ?1, '2026-04-01', '1')",
                    static_cast<int64_t>(revisions.size())));
      const int64_t v = c.last_insert_rowid();
      int64_t rev = 0;
      for (const auto& lines : revisions) {
        ++rev;
        int64_t line = 0;
        for (const auto& [ledger, paise] : lines)
          QV_CHECK(exec(
              c, "INSERT INTO voucher_entries (voucher_id, rev, line, ledger_id, amount) VALUES (?1, ?2, ?3, ?4, ?5)",
              v, rev, ++line, ledger, paise));
        if (extra) QV_CHECK(extra(c, v, rev));
        QV_CHECK(exec(c,
                      "INSERT INTO voucher_revisions (voucher_id, rev, kind, user, date, status, body, changes) "
                      "VALUES (?1, ?2, ?3, 'admin', ?4, ?5, '{}', '[]')",
                      v, rev, rev == 1 ? "Created" : (status == "Cancelled" ? "Cancelled" : "Amended"), date,
                      rev == static_cast<int64_t>(revisions.size()) ? status : "Posted"));
      }
      return v;
    });
    EXPECT_TRUE(r) << r.error();
    return r ? *r : 0;
  }

  // Leaves the store's connection poisoned: a holder of the connection
  // stopped by an exception, so every later transaction is refused.
  void poison() {
    EXPECT_THROW((void)tx([](Conn&) -> BooksResult<int> { throw std::runtime_error("stopped"); }), std::runtime_error);
    ASSERT_EQ(error_of(tx([](Conn&) -> BooksResult<int> { return 1; })), kPoisoned);
  }
};

}  // namespace storage::testing
