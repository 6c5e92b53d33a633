/*
 * Wraps the SQLite C calls so that handles are released by destructors and failures come back as
 * values. A connection is opened, keyed if the file is encrypted, and then prepares statements,
 * which are bound, stepped and read column by column. Each statement owns its own handle but
 * merely borrows the connection's, which it needs for error texts. The one-value queries run that
 * whole path in a single call and copy the result out before their statement is finalized.
 */
#include "storage/sqlite.hpp"

#include <sqlite3.h>

#include <utility>

namespace storage::sql {

namespace {
// The text is copied into the result, so it outlives later calls and the closing of the
// connection. For rc 2067 the connection's message is used if its extended code is 2067 or its
// plain code is 19 (2067 & 0xff).
DbError make_error(sqlite3* db, int rc) {
  DbError e;
  e.code = rc;
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  // sqlite3_errmsg describes the connection's last error; when it was not this
  // one (or there is no connection), fall back to the text of the code itself.
  if (msg && db && (sqlite3_extended_errcode(db) == rc || sqlite3_errcode(db) == (rc & 0xff)))
    e.message = msg;
  else
    e.message = sqlite3_errstr(rc);
  return e;
}
}  // namespace

// ---- Stmt -----------------------------------------------------------------

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  // Moving a statement onto itself would otherwise finalize the handle it is about to keep.
  if (this != &o) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = o.db_;
    stmt_ = std::exchange(o.stmt_, nullptr);
  }
  return *this;
}

Stmt::~Stmt() {
  if (stmt_) sqlite3_finalize(stmt_);
}

DbError Stmt::error(int rc) const { return make_error(db_, rc); }

// An index outside the statement's parameters fails with SQLITE_RANGE. A statement that has been
// stepped needs reset() before it can be bound again.
Result<void> Stmt::bind(int index, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

Result<void> Stmt::bind(int index, double value) {
  int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

Result<void> Stmt::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view's buffer may go away before the
  // statement runs. The length is passed, so no terminating NUL is needed.
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

Result<void> Stmt::bind(int index, std::nullptr_t) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

Result<void> Stmt::bind(int index, const std::optional<int64_t>& value) {
  return value ? bind(index, *value) : bind(index, nullptr);
}

Result<void> Stmt::bind(int index, const std::optional<std::string>& value) {
  // The explicit string_view picks the text overload; a plain std::string would convert equally
  // well to the optional one, and the call would be ambiguous.
  return value ? bind(index, std::string_view(*value)) : bind(index, nullptr);
}

Result<bool> Stmt::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error(rc));
}

// Keeps stepping past rows because a statement such as INSERT ... RETURNING is not finished until
// it reports done.
Result<void> Stmt::run() {
  for (;;) {
    auto r = step();
    if (!r) return std::unexpected(r.error());
    if (!*r) return {};
  }
}

Result<void> Stmt::reset() {
  // sqlite3_reset repeats the error of the last failed step, so an error here does not mean that
  // the reset failed. The bindings are cleared either way.
  int rc = sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

int Stmt::column_count() const { return sqlite3_column_count(stmt_); }
// Ask this before reading the column as another type: SQLite leaves the reported type undefined
// after a conversion. The _or_null readers keep that order.
bool Stmt::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
int64_t Stmt::int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double Stmt::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Stmt::text(int column) const {
  // The text is fetched before its length, because the fetch may convert the value and the byte
  // count must be that of the converted form. Using the count keeps NUL characters inside the
  // text.
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Stmt::text_or_null(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::optional<int64_t> Stmt::int64_or_null(int column) const {
  if (is_null(column)) return std::nullopt;
  return int64(column);
}

// ---- Db -------------------------------------------------------------------

Db& Db::operator=(Db&& o) noexcept {
  if (this != &o) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(o.db_, nullptr);
  }
  return *this;
}

Db::~Db() {
  // With statements still alive, close_v2 puts off the real close until the last is finalized, so
  // a statement may be destroyed after its connection object.
  if (db_) sqlite3_close_v2(db_);
}

DbError Db::error(int rc) const { return make_error(db_, rc); }

Result<Db> Db::open(const std::filesystem::path& path, OpenMode mode) {
  // FULLMUTEX serializes single calls on the connection, not a sequence of them.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
  if (mode == OpenMode::ReadWriteCreate) flags |= SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle that holds the error text, so the error is built
    // before the handle is closed.
    DbError e = make_error(db, rc);
    if (db) sqlite3_close_v2(db);
    return std::unexpected(std::move(e));
  }
  // From here on, failures carry the detailed code, for example 2067 for a broken UNIQUE
  // constraint instead of the general 19.
  sqlite3_extended_result_codes(db, 1);
  return Db(db);
}

// Call it right after opening, before any statement touches the file.
Result<void> Db::key(std::string_view passphrase) {
  int rc = sqlite3_key_v2(db_, "main", passphrase.data(), static_cast<int>(passphrase.size()));
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

Result<void> Db::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating NUL, which a view does not promise.
  std::string text(sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    // SQLite allocated the message, so it is copied first and then freed. Statements ahead of the
    // failing one have already run and stay in effect unless a transaction is rolled back.
    DbError e{rc, msg ? msg : sqlite3_errstr(rc)};
    sqlite3_free(msg);
    return std::unexpected(std::move(e));
  }
  return {};
}

Result<Stmt> Db::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Compiles the first statement in the text; with no tail pointer, anything after it is ignored.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return Stmt(db_, stmt);
}

Result<std::optional<int64_t>> Db::query_int(std::string_view sql) {
  auto st = prepare(sql);
  if (!st) return std::unexpected(st.error());
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  // No row and a NULL in the first column both come back as an empty optional; rows after the
  // first are not looked at.
  if (!*row) return std::optional<int64_t>{};
  return st->int64_or_null(0);
}

Result<std::optional<std::string>> Db::query_text(std::string_view sql) {
  auto st = prepare(sql);
  if (!st) return std::unexpected(st.error());
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>{};
  return st->text_or_null(0);
}

int64_t Db::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int64_t Db::changes() const { return sqlite3_changes64(db_); }

}  // namespace storage::sql
