#pragma once
// How the store reports failures as `BooksError`s: every failure of the
// database driver becomes `Storage` with the driver's text (a trigger's abort
// message passes through unchanged), a stored JSON text that does not decode
// becomes `Storage` "corrupt row: {}" with the reader's message.
//
//   QV_TRY(n, db(conn.query_int("PRAGMA user_version")));
//   QV_CHECK(exec(conn, "DELETE FROM ledger_daily"));
//   QV_TRY(company, decode_row<core::company::Company>(stmt.text(0)));

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/json.hpp"
#include "engine/books_error.hpp"
#include "storage/sql/sqlite.hpp"

namespace storage {

using engine::BooksError;
using engine::BooksResult;

// `Storage` with the driver's message text.
BooksError db_error(const sql::DbError& e);

// A driver result as a result of the books.
template <class T>
BooksResult<T> db(sql::Result<T> r) {
  if (!r) return std::unexpected(db_error(r.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

// `Storage` "corrupt row: {}" with the JSON reader's message.
BooksError corrupt_row(const core::json::Error& e);
// Whether `e` is such an error: a stored row that does not read or breaks its
// own rules, as against a failure of the driver.
bool is_corrupt_row(const BooksError& e);

// Reads a record of type T from a JSON text stored in a column.
template <class T>
BooksResult<T> decode_row(std::string_view text) {
  auto v = core::json::read_text<T>(text);
  if (!v) return std::unexpected(corrupt_row(v.error()));
  return std::move(*v);
}

// `Conflict` "period starts after it ends": a report period whose start is
// after its end.
BooksError conflict();

}  // namespace storage
