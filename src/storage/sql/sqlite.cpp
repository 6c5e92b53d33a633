#include "storage/sql/sqlite.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <list>
#include <unordered_map>
#include <utility>

namespace storage::sql {

namespace {

// The connection's pool of small blocks (lookaside): slot size and count.
constexpr int kLookasideSlot = 2048;
constexpr int kLookasideSlots = 1000;
DbError make_error(sqlite3* db, int rc) {
  DbError e;
  e.code = rc;
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  // sqlite3_errmsg describes the connection's last error; when it was not this
  // one (or there is no connection), fall back to the text of the code itself.
  if (msg && db && (sqlite3_extended_errcode(db) == rc || sqlite3_errcode(db) == (rc & 0xff))) e.message = msg;
  else e.message = sqlite3_errstr(rc);
  return e;
}
// Creates a missing file, empty, with the mode 0600 whatever the umask (never
// following a symbolic link). A URI or in-memory name, an existing file and
// any failure leave everything to the engine's own open.
void create_private(const std::filesystem::path& path) {
  const std::string& name = path.native();
  if (name.empty() || name == ":memory:" || name.starts_with("file:")) return;
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)::fchmod(fd, 0600);  // the umask may have taken the owner's bits
  ::close(fd);
}

}  // namespace

// ---- Stmt -----------------------------------------------------------------

Stmt& Stmt::operator=(Stmt&& o) noexcept {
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
  // An empty view may have a null data pointer, which the driver would bind as
  // SQL NULL rather than as the empty text: bind "" in that case.
  const char* data = text.data() ? text.data() : "";
  int rc = sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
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
  return value ? bind(index, std::string_view(*value)) : bind(index, nullptr);
}

Result<bool> Stmt::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error(rc));
}

Result<void> Stmt::run() {
  for (;;) {
    auto r = step();
    if (!r) return std::unexpected(r.error());
    if (!*r) return {};
  }
}

Result<void> Stmt::reset() {
  int rc = sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

int Stmt::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }
bool Stmt::readonly() const { return sqlite3_stmt_readonly(stmt_) != 0; }
int Stmt::column_count() const { return sqlite3_column_count(stmt_); }
bool Stmt::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
int64_t Stmt::int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double Stmt::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Stmt::text(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::string_view Stmt::text_view(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  if (!p) return {};
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Stmt::text_or_null(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::optional<int64_t> Stmt::int64_or_null(int column) const {
  if (is_null(column)) return std::nullopt;
  return int64(column);
}

// ---- statement cache --------------------------------------------------------

// A place of the cache: an SQL text with its statement while the statement
// rests in the cache, or without it while a handle holds it. Places are kept
// in lists and moved between them whole (splice), so a handle's place and
// the text the map looks up stay where they are.
struct StmtCacheEntry {
  std::string sql;
  Stmt stmt;
  std::list<StmtCacheEntry>::iterator self;
};

// The resting statements least recently used first; the map finds one by its
// SQL text. Taking a statement and giving it back moves its place from list to
// list, so a statement used again and again costs no copy of its text and no
// allocation beyond the map's node.
class StmtCache {
 public:
  using Entry = StmtCacheEntry;
  std::size_t capacity = 16;

  // The place of the statement for `sql`, taken out of the cache with its
  // statement moved to `out`; a new place without one when none rests there.
  Entry* take(std::string_view sql, std::optional<Stmt>& out) {
    if (auto it = index_.find(sql); it != index_.end()) {
      const auto place = it->second;
      index_.erase(it);
      taken_.splice(taken_.end(), resting_, place);
      out = std::move(place->stmt);
      return &*place;
    }
    taken_.emplace_back().sql.assign(sql);
    taken_.back().self = std::prev(taken_.end());
    return &taken_.back();
  }

  // Puts a statement back as the most recently used, evicting the least
  // recently used beyond the capacity. A statement for an SQL text that is
  // already cached (a second copy prepared while the first was taken) is
  // dropped, and so is its place.
  void give_back(Entry* place, Stmt stmt) {
    if (capacity == 0 || !stmt.stmt_ || index_.contains(place->sql)) {
      taken_.erase(place->self);
      return;
    }
    place->stmt = std::move(stmt);
    resting_.splice(resting_.end(), taken_, place->self);
    index_.emplace(std::string_view(place->sql), place->self);
    trim();
  }

  void trim() {
    while (resting_.size() > capacity) {
      index_.erase(std::string_view(resting_.front().sql));
      resting_.pop_front();
    }
  }

  std::size_t size() const { return resting_.size(); }
  // Finalizes the resting statements; the places of taken ones stay for
  // their handles.
  void clear() {
    index_.clear();
    resting_.clear();
  }

 private:
  std::list<Entry> resting_;
  std::list<Entry> taken_;
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
};

CachedStmt::CachedStmt(CachedStmt&& o) noexcept
    : cache_(std::exchange(o.cache_, nullptr)), entry_(std::exchange(o.entry_, nullptr)), stmt_(std::move(o.stmt_)) {}

CachedStmt::~CachedStmt() {
  if (!cache_ || !entry_) return;
  if (stmt_.stmt_) {
    sqlite3_reset(stmt_.stmt_);
    sqlite3_clear_bindings(stmt_.stmt_);
  }
  cache_->give_back(entry_, std::move(stmt_));
}

// ---- Db -------------------------------------------------------------------

Db::Db() = default;

Db::Db(sqlite3* db) : cache_(std::make_unique<StmtCache>()), db_(db) {}

Db::Db(Db&& o) noexcept : cache_(std::move(o.cache_)), db_(std::exchange(o.db_, nullptr)) {}

Db& Db::operator=(Db&& o) noexcept {
  if (this != &o) {
    if (cache_) cache_->clear();
    if (db_) sqlite3_close_v2(db_);
    cache_ = std::move(o.cache_);
    db_ = std::exchange(o.db_, nullptr);
  }
  return *this;
}

Db::~Db() {
  if (cache_) cache_->clear();
  if (db_) sqlite3_close_v2(db_);
}

DbError Db::error(int rc) const { return make_error(db_, rc); }

Result<Db> Db::open(const std::filesystem::path& path, OpenMode mode) {
  int flags = mode == OpenMode::ReadOnlyCompanyFile ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  switch (mode) {
    case OpenMode::ReadWrite:
      flags |= SQLITE_OPEN_FULLMUTEX;
      break;
    case OpenMode::ReadWriteCreate:
      flags |= SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_CREATE;
      break;
    case OpenMode::CompanyFile:
      flags |= SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
      break;
    case OpenMode::ExistingCompanyFile:
      flags |= SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
      break;
    case OpenMode::ReadOnlyCompanyFile:
      flags |= SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
      break;
  }
  // A company file holds the whole books: one that is made here is made
  // readable and writable by its owner only. The engine gives its side files
  // (the write-ahead log and its index) the mode of the file itself.
  if (mode == OpenMode::CompanyFile || mode == OpenMode::ReadWriteCreate) create_private(path);
  // The engine's count of the memory it holds takes a lock on every
  // allocation; nothing here reads it. Set once, before the engine starts
  // (later it is refused and the default stays, which is only slower).
  static const bool counted = [] { return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK; }();
  (void)counted;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    DbError e = make_error(db, rc);
    if (db) sqlite3_close_v2(db);
    return std::unexpected(std::move(e));
  }
  sqlite3_extended_result_codes(db, 1);
  // A posting runs a dozen triggers, each a sub-program whose frame and
  // cursors the engine allocates afresh: a larger pool of the connection's
  // own small blocks (2 MB instead of 120 KB) serves them without the heap.
  sqlite3_db_config(db, SQLITE_DBCONFIG_LOOKASIDE, nullptr, kLookasideSlot, kLookasideSlots);
  // Another process on the same file (the desktop and the server share a data
  // folder) holds its write lock only briefly: wait for it instead of failing.
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // SQLCipher writes its own error lines to standard error (a wrong key logs an
  // HMAC failure): silence them before anything is read, so a wrong Vault
  // password never prints into a program's output. Failures are values here.
  rc = sqlite3_exec(db, "PRAGMA cipher_log_level = NONE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    DbError e = make_error(db, rc);
    sqlite3_close_v2(db);
    return std::unexpected(std::move(e));
  }
  return Db(db);
}

Result<void> Db::key(std::string_view passphrase) {
  int rc = sqlite3_key_v2(db_, "main", passphrase.data(), static_cast<int>(passphrase.size()));
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

Result<void> Db::exec(std::string_view sql) {
  std::string text(sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    DbError e{rc, msg ? msg : sqlite3_errstr(rc)};
    sqlite3_free(msg);
    return std::unexpected(std::move(e));
  }
  return {};
}

Result<Stmt> Db::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return Stmt(db_, stmt);
}

Result<CachedStmt> Db::prepare_cached(std::string_view sql) {
  if (!cache_) {
    auto st = prepare(sql);
    if (!st) return std::unexpected(st.error());
    return CachedStmt(nullptr, nullptr, std::move(*st));
  }
  std::optional<Stmt> rested;
  StmtCacheEntry* place = cache_->take(sql, rested);
  if (rested) return CachedStmt(cache_.get(), place, std::move(*rested));
  auto st = prepare(sql);
  if (!st) {
    cache_->give_back(place, Stmt());
    return std::unexpected(st.error());
  }
  return CachedStmt(cache_.get(), place, std::move(*st));
}

void Db::set_cache_capacity(std::size_t capacity) {
  if (!cache_) return;
  cache_->capacity = capacity;
  cache_->trim();
}

std::size_t Db::cache_capacity() const { return cache_ ? cache_->capacity : 0; }
std::size_t Db::cached_count() const { return cache_ ? cache_->size() : 0; }

Result<std::optional<int64_t>> Db::query_int(std::string_view sql) {
  auto st = prepare(sql);
  if (!st) return std::unexpected(st.error());
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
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
int64_t Db::total_changes() const { return sqlite3_total_changes64(db_); }
bool Db::autocommit() const { return db_ == nullptr || sqlite3_get_autocommit(db_) != 0; }

}  // namespace storage::sql
