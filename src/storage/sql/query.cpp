/*
 * Holds the non-template parts behind the query helpers: what they share for errors and row
 * reading, the start of a write transaction, and a lookup by id.
 */
#include "storage/sql/query.hpp"

#include <sqlite3.h>

#include <array>

#include "core/expected.hpp"

namespace storage {

namespace detail {

sql::DbError wrong_parameter_count(int expected, std::size_t given) {
  return sql::DbError{SQLITE_RANGE, "wrong number of parameters: the statement takes " + std::to_string(expected) +
                                        ", " + std::to_string(given) + " given"};
}

}  // namespace detail

BooksResult<int64_t> read_int(const sql::Stmt& s) { return s.int64(0); }
BooksResult<std::string> read_text(const sql::Stmt& s) { return s.text(0); }

void fatal(std::string_view message) {
  // The view need not end in a NUL, so the precision bounds what is printed.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

// The enum value is the index, so the names must keep the order of Table: Units is 6 and gives
// "units".
std::string_view table_name(Table t) {
  static constexpr std::array<std::string_view, 11> kNames = {
      "groups", "ledgers",      "voucher_types",    "vouchers", "cost_categories", "cost_centres",
      "units",  "stock_groups", "stock_categories", "godowns",  "stock_items",
  };
  return kNames[static_cast<std::size_t>(t)];
}

BooksResult<void> begin_write(Conn& c) {
  auto begun = c.exec("BEGIN IMMEDIATE");
  // The low byte of an extended SQLite code is its primary code, so SQLITE_BUSY_SNAPSHOT (517)
  // also counts as 5, busy.
  if (!begun && (begun.error().code & 0xff) == SQLITE_BUSY)
    return std::unexpected(BooksError::storage(std::string(kFileBusyText)));
  return db(std::move(begun));
}

BooksResult<bool> exists(Conn& c, Table table, int64_t id) {
  // One fixed statement per table, so each is prepared once and cached.
  const std::string sql = "SELECT EXISTS (SELECT 1 FROM " + std::string(table_name(table)) + " WHERE id = ?1)";
  QV_TRY(v, query_int(c, sql, id));
  return v != 0;
}

}  // namespace storage
