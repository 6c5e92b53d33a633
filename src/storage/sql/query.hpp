#pragma once
// The store's small shared routines over its one connection. They run on a
// connection the caller already holds, inside the caller's transaction, and
// every statement goes through the connection's statement cache.
//
//   QV_TRY(changed, exec(c, "UPDATE ledgers SET name = ?1 WHERE id = ?2", name, id));
//   QV_TRY(list, query_all<Group>(c, "SELECT id, data FROM t ORDER BY id", read_group));
//   QV_TRY(one, query_one<int64_t>(c, "SELECT COUNT(*) FROM company", read_int));
//   std::string text = json(company);
//
// Values bind to the numbered parameters ?1, ?2 ... in order: integers, yes/no
// (as 0 and 1), texts, record ids, and optionals of these (none binds NULL).
// A number of values other than the statement's number of parameters is a
// driver error, and nothing is executed.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/expected.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/local_time.hpp"
#include "storage/sql/errors.hpp"
#include "storage/sql/sqlite.hpp"

namespace storage {

// The store's connection to its company file.
using Conn = sql::Db;

namespace detail {

inline sql::Result<void> bind_value(sql::Stmt& s, int i, std::nullptr_t) { return s.bind(i, nullptr); }
inline sql::Result<void> bind_value(sql::Stmt& s, int i, std::nullopt_t) { return s.bind(i, nullptr); }
inline sql::Result<void> bind_value(sql::Stmt& s, int i, std::string_view v) { return s.bind(i, v); }
inline sql::Result<void> bind_value(sql::Stmt& s, int i, const std::string& v) {
  return s.bind(i, std::string_view(v));
}
inline sql::Result<void> bind_value(sql::Stmt& s, int i, const char* v) { return s.bind(i, std::string_view(v)); }
inline sql::Result<void> bind_value(sql::Stmt& s, int i, bool v) { return s.bind(i, int64_t{v ? 1 : 0}); }

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
sql::Result<void> bind_value(sql::Stmt& s, int i, I v) {
  static_assert(sizeof(I) < sizeof(int64_t) || std::is_signed_v<I>, "64-bit unsigned values do not fit an SQL integer");
  return s.bind(i, static_cast<int64_t>(v));
}

template <class Tag>
sql::Result<void> bind_value(sql::Stmt& s, int i, core::Id<Tag> id) {
  return s.bind(i, id.value());
}

template <class T>
sql::Result<void> bind_value(sql::Stmt& s, int i, const std::optional<T>& v) {
  if (!v) return s.bind(i, nullptr);
  return bind_value(s, i, *v);
}

sql::DbError wrong_parameter_count(int expected, std::size_t given);

template <class... A>
BooksResult<sql::CachedStmt> prepare_bound(Conn& c, std::string_view sql, const A&... args) {
  auto st = c.prepare_cached(sql);
  if (!st) return std::unexpected(db_error(st.error()));
  if ((*st)->parameter_count() != static_cast<int>(sizeof...(A)))
    return std::unexpected(db_error(wrong_parameter_count((*st)->parameter_count(), sizeof...(A))));
  [[maybe_unused]] int index = 0;
  sql::Result<void> bound;
  ((bound = bound ? bind_value(**st, ++index, args) : bound), ...);
  if (!bound) return std::unexpected(db_error(bound.error()));
  return std::move(*st);
}

}  // namespace detail

// Prepares one statement through the cache, binds the values, executes it to
// the end and returns the number of rows it changed itself (not counting the
// changes of triggers; 0 for a statement that writes nothing).
template <class... A>
BooksResult<int64_t> exec(Conn& c, std::string_view sql, const A&... args) {
  QV_TRY(st, detail::prepare_bound(c, sql, args...));
  if (auto r = st->run(); !r) return std::unexpected(db_error(r.error()));
  return st->readonly() ? 0 : c.changes();
}

// A row reader takes the statement at its current row, reads the columns in
// the order of the query, decodes a JSON column through `decode_row`, and
// returns BooksResult<T>.
//
// Every row of a query handed to `each` (which returns BooksResult<void>) in
// order, as it is read; the first failing row, or the first error of
// `each`, ends the read with its error.
template <class Each, class... A>
BooksResult<void> query_each(Conn& c, std::string_view sql, Each&& each, const A&... args) {
  QV_TRY(st, detail::prepare_bound(c, sql, args...));
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(db_error(row.error()));
    if (!*row) return {};
    BooksResult<void> done = each(static_cast<const sql::Stmt&>(*st));
    if (!done) return std::unexpected(std::move(done.error()));
  }
}

// Every row of a query, read in order; the first failing row ends the read
// with its error and no partial list.
template <class T, class Reader, class... A>
BooksResult<std::vector<T>> query_all(Conn& c, std::string_view sql, Reader&& read, const A&... args) {
  std::vector<T> out;
  auto kept = query_each(
      c, sql,
      [&](const sql::Stmt& s) -> BooksResult<void> {
        BooksResult<T> v = read(s);
        if (!v) return std::unexpected(std::move(v.error()));
        out.push_back(std::move(*v));
        return {};
      },
      args...);
  if (!kept) return std::unexpected(std::move(kept.error()));
  return out;
}

// The first row of a query, or none when it gives no row.
template <class T, class Reader, class... A>
BooksResult<std::optional<T>> query_one(Conn& c, std::string_view sql, Reader&& read, const A&... args) {
  QV_TRY(st, detail::prepare_bound(c, sql, args...));
  auto row = st->step();
  if (!row) return std::unexpected(db_error(row.error()));
  if (!*row) return std::optional<T>{};
  BooksResult<T> v = read(*st);
  if (!v) return std::unexpected(std::move(v.error()));
  return std::optional<T>{std::move(*v)};
}

// Readers of a first column that is an integer, or a text.
BooksResult<int64_t> read_int(const sql::Stmt& s);
BooksResult<std::string> read_text(const sql::Stmt& s);

// The single integer of a query that always gives one row (COUNT, EXISTS);
// a query that gives none is reported as a driver error.
template <class... A>
BooksResult<int64_t> query_int(Conn& c, std::string_view sql, const A&... args) {
  QV_TRY(v, query_one<int64_t>(c, sql, read_int, args...));
  if (!v) return std::unexpected(BooksError::storage("query returned no rows"));
  return *v;
}

[[noreturn]] void fatal(std::string_view message);

// The refusal of a write that waited the whole busy time-out (sqlite.hpp)
// for another program's write on the company file.
inline constexpr std::string_view kFileBusyText = "the company file is busy (another program is writing it); try again";

// Begins a write transaction at once ("BEGIN IMMEDIATE"), waiting up to the
// busy time-out while another connection writes the file; `Storage`
// kFileBusyText past it. A deferred transaction that read first could not
// wait at its first write: it would fail at once whenever another program
// wrote in between.
BooksResult<void> begin_write(Conn& c);

// The compact JSON text of a record of the system (a `Company`, `Group`,
// `LedgerInput`, `UnitInput`, `StockItemInput` ...) or of a plain value (a text
// becomes a JSON string, a count a JSON number). Encoding these cannot fail.
template <class T>
std::string json(const T& record) {
  return core::json::dump_compact(core::json::write(record));
}
inline std::string json(std::string_view text) { return core::json::dump_compact(core::json::Json(text)); }
inline std::string json(const char* text) { return json(std::string_view(text)); }

// The variant name of a unit enumeration value as stored in a text column
// (a `Nature`: "Asset", "Liability", "Income", "Expense"). A value without a
// name stops the program.
template <core::json::NamedEnum E>
std::string_view tag(E value) {
  auto names = variant_names(core::json::As<E>{});
  auto i = static_cast<std::size_t>(value);
  if (i >= names.size())
    fatal("internal error: entered unreachable code: not a unit enum: " + std::to_string(static_cast<long long>(i)));
  return names[i];
}

// The tables that have an `id` column, for `exists`. The table name in the
// SQL comes only from this list, never from input.
enum class Table {
  Groups,
  Ledgers,
  VoucherTypes,
  Vouchers,
  CostCategories,
  CostCentres,
  Units,
  StockGroups,
  StockCategories,
  Godowns,
  StockItems,
};

std::string_view table_name(Table t);

// Whether a row with this id exists in the table.
BooksResult<bool> exists(Conn& c, Table table, int64_t id);
template <class Tag>
BooksResult<bool> exists(Conn& c, Table table, core::Id<Tag> id) {
  return exists(c, table, id.value());
}

// A stored UTC time stamp in local time as "%-d-%b-%Y %H:%M"; a text that is
// not an RFC 3339 time stamp comes back unchanged.
inline std::string local_time(std::string_view stamp) { return core::local_time(stamp); }

}  // namespace storage
