#pragma once
// A thin RAII layer over the SQLCipher C interface: one connection (`Db`) and
// its prepared statements (`Stmt`), with every failure returned as a `DbError`
// value carrying the database's own code and text. The store is the only user.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace storage::sql {

struct DbError {
  int code = 0;         // SQLite result code (extended when available)
  std::string message;  // the database's text
};

template <class T>
using Result = std::expected<T, DbError>;

enum class OpenMode { ReadWrite, ReadWriteCreate };

class Stmt {
 public:
  Stmt() = default;
  Stmt(Stmt&& o) noexcept : db_(o.db_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  // Parameters are 1-based, as in SQL ("?1").
  Result<void> bind(int index, int64_t value);
  Result<void> bind(int index, double value);
  Result<void> bind(int index, std::string_view text);
  Result<void> bind(int index, std::nullptr_t);
  Result<void> bind(int index, const std::optional<int64_t>& value);
  Result<void> bind(int index, const std::optional<std::string>& value);
  Result<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }

  // Steps once: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to completion, ignoring any rows.
  Result<void> run();
  Result<void> reset();

  int column_count() const;
  bool is_null(int column) const;           // 0-based
  int64_t int64(int column) const;
  double real(int column) const;
  std::string text(int column) const;       // empty for NULL
  std::optional<std::string> text_or_null(int column) const;
  std::optional<int64_t> int64_or_null(int column) const;

 private:
  friend class Db;
  Stmt(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  DbError error(int rc) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

class Db {
 public:
  Db() = default;
  Db(Db&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Db& operator=(Db&& o) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  static Result<Db> open(const std::filesystem::path& path, OpenMode mode);

  // Applies a passphrase to the connection (sqlite3_key_v2: the passphrase is
  // never pasted into SQL text). A wrong key is only noticed at the first read.
  Result<void> key(std::string_view passphrase);

  // Runs one or more statements without parameters.
  Result<void> exec(std::string_view sql);
  Result<Stmt> prepare(std::string_view sql);

  // The single integer (or NULL as nothing) of a one-row query without parameters.
  Result<std::optional<int64_t>> query_int(std::string_view sql);
  Result<std::optional<std::string>> query_text(std::string_view sql);

  int64_t last_insert_rowid() const;
  int64_t changes() const;
  bool is_open() const { return db_ != nullptr; }
  sqlite3* raw() const { return db_; }

 private:
  explicit Db(sqlite3* db) : db_(db) {}
  DbError error(int rc) const;
  sqlite3* db_ = nullptr;
};

}  // namespace storage::sql
