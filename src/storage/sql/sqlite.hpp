#pragma once
// A thin RAII layer over the SQLCipher C interface: one connection (`Db`) and
// its prepared statements (`Stmt`), with every failure returned as a `DbError`
// value carrying the database's own code and text. The store is the only user.
//
// A connection also keeps a cache of prepared statements keyed by their SQL
// text (`prepare_cached`): a statement is prepared once per connection and
// reused; the least recently used one is finalized when the cache is full.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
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

// How long a connection waits for another connection's lock on the file
// before a statement fails with "database is locked".
inline constexpr int kBusyTimeoutMs = 5000;

enum class OpenMode {
  ReadWrite,
  ReadWriteCreate,
  // A company file: read and write, created when missing, URI file names
  // accepted, and the engine's own per-connection mutex off (the caller
  // serialises every use of the connection).
  CompanyFile,
  // The same for a company file that must already exist (never created).
  ExistingCompanyFile,
  // A company file read without any change: read-only, never created, URI
  // file names accepted (for "immutable").
  ReadOnlyCompanyFile,
};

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

  // The number of the highest numbered parameter ("?3" makes 3).
  int parameter_count() const;
  // True when the statement writes nothing to the database.
  bool readonly() const;
  int column_count() const;
  bool is_null(int column) const;  // 0-based
  int64_t int64(int column) const;
  double real(int column) const;
  std::string text(int column) const;  // empty for NULL
  // The same without a copy, valid until the next step or reset.
  std::string_view text_view(int column) const;
  std::optional<std::string> text_or_null(int column) const;
  std::optional<int64_t> int64_or_null(int column) const;

 private:
  friend class Db;
  friend class CachedStmt;
  friend class StmtCache;
  Stmt(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  DbError error(int rc) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

class StmtCache;
struct StmtCacheEntry;

// A statement taken from a connection's cache. It goes back to the cache,
// reset and with its bindings cleared, when the handle is destroyed; while
// taken, asking the cache for the same SQL prepares a second statement. A
// handle must not outlive the connection it came from.
class CachedStmt {
 public:
  CachedStmt(CachedStmt&& o) noexcept;
  CachedStmt& operator=(CachedStmt&&) = delete;
  CachedStmt(const CachedStmt&) = delete;
  CachedStmt& operator=(const CachedStmt&) = delete;
  ~CachedStmt();

  Stmt& operator*() { return stmt_; }
  Stmt* operator->() { return &stmt_; }

 private:
  friend class Db;
  CachedStmt(StmtCache* cache, StmtCacheEntry* entry, Stmt stmt)
      : cache_(cache), entry_(entry), stmt_(std::move(stmt)) {}
  StmtCache* cache_;
  StmtCacheEntry* entry_;  // the cache's place for the statement (its SQL text)
  Stmt stmt_;
};

class Db {
 public:
  Db();
  Db(Db&& o) noexcept;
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
  // A statement from the connection's cache, prepared on first use.
  Result<CachedStmt> prepare_cached(std::string_view sql);
  // How many statements the cache keeps (default 16); 0 keeps none.
  void set_cache_capacity(std::size_t capacity);
  std::size_t cache_capacity() const;
  // Statements now resting in the cache (not those taken out).
  std::size_t cached_count() const;

  // The single integer (or NULL as nothing) of a one-row query without parameters.
  Result<std::optional<int64_t>> query_int(std::string_view sql);
  Result<std::optional<std::string>> query_text(std::string_view sql);

  int64_t last_insert_rowid() const;
  int64_t changes() const;
  // The rows changed by this connection's own statements since it opened
  // (triggers' changes not counted, rolled-back ones counted).
  int64_t total_changes() const;
  // False while a transaction is open on the connection.
  bool autocommit() const;
  bool is_open() const { return db_ != nullptr; }
  sqlite3* raw() const { return db_; }

 private:
  explicit Db(sqlite3* db);
  DbError error(int rc) const;
  // Emptied (its statements finalized) before the connection is closed.
  std::unique_ptr<StmtCache> cache_;
  sqlite3* db_ = nullptr;
};

}  // namespace storage::sql
