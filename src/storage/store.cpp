#include "storage/store.hpp"

#include <sqlite3.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "core/expected.hpp"
#include "storage/file/backup.hpp"

#include "storage/derived/derived.hpp"
#include "storage/file/copy_watch.hpp"
#include "storage/file/log_copier.hpp"
#include "storage/file/vault_unlock.hpp"
#include "storage/journal/posting_lookups.hpp"
#include "storage/masters/audit_log.hpp"
#include "storage/reads/kept_masters.hpp"
#include "storage/schema/schema.hpp"
#include "storage/schema/write_stamp.hpp"

namespace storage {

namespace {

// The connection's settings, applied once when the file is opened.
constexpr std::size_t kStatementCache = 128;

bool is_memory(const std::filesystem::path& path) { return path.native() == ":memory:"; }

BooksResult<void> set_pragma(Conn& c, std::string_view sql) {
  // These pragmas report their new value as a row; it is read and not checked.
  auto st = c.prepare(sql);
  if (!st) return std::unexpected(db_error(st.error()));
  return db(st->run());
}

// A file with a second name would be opened under each name with a log of
// its own, and the two logs would destroy it.
BooksResult<void> refuse_hard_link(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1)
    return std::unexpected(BooksError::storage(std::string(kHardLinkText)));
  return {};
}

uint32_t random_identity() {
  uint32_t id = 0;
  while (id == 0) {
    if (::getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) {
      if (errno == EINTR) continue;
      // Without the system's randomness the address of a local still varies
      // from run to run; an identity only has to differ from a copy's.
      id = static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(&id) ^ static_cast<std::uintptr_t>(::time(nullptr)));
    }
  }
  return id;
}

// The file's identity, the application id of its header. A file without one
// gets a random one in a write transaction (so two programs opening it at
// once agree on the value), and the log is copied into the file, so that the
// header bytes of the file itself carry it as soon as no reader prevents it.
BooksResult<uint32_t> ensure_identity(Conn& c) {
  QV_TRY(id, query_int(c, "PRAGMA application_id"));
  if (id != 0) return static_cast<uint32_t>(id);
  QV_CHECK(db(c.exec("BEGIN IMMEDIATE")));
  auto body = [&]() -> BooksResult<uint32_t> {
    QV_TRY(now, query_int(c, "PRAGMA application_id"));
    uint32_t value = static_cast<uint32_t>(now);
    if (value == 0) {
      value = random_identity();
      // A pragma takes no parameters; the number is a 32-bit integer of ours.
      QV_CHECK(db(c.exec("PRAGMA application_id = " + std::to_string(static_cast<int32_t>(value)))));
    }
    QV_CHECK(db(c.exec("COMMIT")));
    return value;
  };
  auto r = body();
  if (!r) {
    if (!c.autocommit()) (void)c.exec("ROLLBACK");
    return r;
  }
  (void)query_int(c, "PRAGMA wal_checkpoint(PASSIVE)");
  return r;
}

// The device and inode that `path` names now.
std::optional<std::pair<uint64_t, uint64_t>> file_id_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::pair<uint64_t, uint64_t>(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
}

}  // namespace

Store::Store(Conn conn, MonotonicClock clock) : conn_(std::move(conn)), locks_(std::move(clock)) {}

Store::~Store() {
  // The copier's thread and connection go before the store's connection.
  copier_.reset();
  // The engine copies the log into the file when its last connection closes;
  // never into a file whose content was replaced by a copy.
  if (conn_.is_open() && replaced()) sqlite3_db_config(conn_.raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

int Store::copy_in_commit(void* store, sqlite3* db, const char* name, int pages) {
  if (pages >= LogCopier::kLogBound && !static_cast<Store*>(store)->replaced())
    (void)sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return SQLITE_OK;
}

bool Store::path_names_the_file() const { return file_id_ && file_id_of(path_) == file_id_; }

bool Store::replaced() {
  // Another company's file carries another identity in its header (0 only
  // while the header is still in the log); an encrypted header reads as
  // nothing of the kind.
  if (const auto header = header_identity();
      !keyed_ && identity_ != 0 && header && *header != 0 && *header != identity_)
    return true;
  return copy_watch_ && copy_watch_->copied();
}

BooksResult<std::shared_ptr<Store>> Store::open_with(const std::filesystem::path& path,
                                                     std::optional<std::string_view> password, MonotonicClock clock) {
  QV_TRY(opening, Opening::with(path, password, std::move(clock)));
  return opening->finish();
}

BooksResult<std::shared_ptr<Store>> Store::open_existing(const std::filesystem::path& path,
                                                         std::optional<std::string_view> password,
                                                         MonotonicClock clock) {
  QV_TRY(opening, Opening::existing(path, password, std::move(clock)));
  return opening->finish();
}

BooksResult<std::filesystem::path> Store::backup(const std::filesystem::path& folder) {
  std::unique_lock guard(conn_mutex_);
  if (poisoned_) return std::unexpected(BooksError::storage("connection lock poisoned"));
  // No transaction: the backup checkpoints the log and copies the file.
  return vault::backup(conn_, folder);
}

BooksResult<void> Store::checkpoint() {
  std::unique_lock guard(conn_mutex_);
  if (poisoned_) return std::unexpected(BooksError::storage("connection lock poisoned"));
  if (replaced()) return std::unexpected(BooksError::storage("the company file was replaced by a copy; try again"));
  QV_TRY(busy, query_int(conn_, "PRAGMA wal_checkpoint(TRUNCATE)"));
  if (busy != 0) return std::unexpected(BooksError::storage("the log could not be checkpointed: the file is busy"));
  // The highest write stamp seen is now the one just copied into the file.
  (void)replaced();
  return {};
}

std::optional<uint32_t> Store::header_identity() const {
  if (!file_ || !file_->pMethods) return std::nullopt;
  unsigned char bytes[4] = {};
  // A plain read at an offset: safe beside the connection's own work.
  if (file_->pMethods->xRead(file_, bytes, sizeof bytes, 68) != SQLITE_OK) return std::nullopt;
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
}

BooksResult<void> Store::copy_log_aside(std::function<void()> out_of_memory) {
  std::unique_lock guard(conn_mutex_);
  if (poisoned_) return std::unexpected(BooksError::storage("connection lock poisoned"));
  if (copier_) return {};
  if (keyed_ || is_memory(path_))
    return std::unexpected(BooksError::storage("the log of this company file is copied by its commits"));
  QV_TRY(copier, LogCopier::start(
                     conn_, path_,
                     [this] {
                       // A file whose content was copied over carries another identity (0 only
                       // while the header is still in the log), or an earlier write stamp.
                       const auto header = header_identity();
                       return header && (*header == identity_ || *header == 0) && !replaced();
                     },
                     std::move(out_of_memory)));
  copier_ = std::move(copier);
  return {};
}

void Store::keep_log_on_close() {
  std::unique_lock guard(conn_mutex_);
  // Nothing more of the log may reach the file.
  copier_.reset();
  sqlite3_db_config(conn_.raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

BooksResult<std::shared_ptr<Opening>> Opening::existing(const std::filesystem::path& path,
                                                        std::optional<std::string_view> password,
                                                        MonotonicClock clock) {
  return open(path, password, std::move(clock), sql::OpenMode::ExistingCompanyFile);
}

BooksResult<std::shared_ptr<Opening>> Opening::with(const std::filesystem::path& path,
                                                    std::optional<std::string_view> password, MonotonicClock clock) {
  return open(path, password, std::move(clock), sql::OpenMode::CompanyFile);
}

BooksResult<std::shared_ptr<Opening>> Opening::open(const std::filesystem::path& path,
                                                    std::optional<std::string_view> password, MonotonicClock clock,
                                                    sql::OpenMode mode) {
  // 1. The driver takes the path as a C string: one with a NUL inside would
  //    silently name another file.
  if (path.native().find('\0') != std::string::npos)
    return std::unexpected(BooksError::storage("the file name contains a NUL character"));

  // 2. Open (a missing file is created, empty, unless it must exist).
  QV_TRY(conn, db(Conn::open(path, mode)));
  std::optional<std::pair<uint64_t, uint64_t>> file_id;
  if (!is_memory(path)) {
    QV_CHECK(refuse_hard_link(path));
    file_id = file_id_of(path);
  }

  // 3. The key goes first, then the proof that the file reads with it.
  QV_CHECK(vault::unlock(conn, password));
  QV_CHECK(vault::require_cipher(conn));

  // 4, 5. Connection settings that write nothing.
  QV_CHECK(db(conn.exec("PRAGMA foreign_keys = 1")));
  // A page cache of up to 64 MiB (the default is 2 MiB): posting reads a
  // party's whole bill history, whose revision rows hold the voucher bodies.
  QV_CHECK(db(conn.exec("PRAGMA cache_size = -65536")));
  conn.set_cache_capacity(kStatementCache);

  // A newer file is refused before anything can write to it: switching to
  // write-ahead logging rewrites the file header.
  QV_TRY(version, user_version(conn));
  QV_CHECK(refuse_newer(version));

  // 6, 7.
  if (!is_memory(path)) QV_CHECK(set_pragma(conn, "PRAGMA journal_mode = WAL"));
  QV_CHECK(db(conn.exec("PRAGMA synchronous = FULL")));

  // 8. The schema, in one transaction; the derived objects kept for speed,
  //    outside user_version, are only looked at.
  QV_CHECK(migrate(conn));
  QV_TRY(current, derived_current(conn));

  std::shared_ptr<Opening> opening(new Opening());
  opening->conn_ = std::move(conn);
  opening->path_ = path;
  opening->keyed_ = password.has_value();
  opening->clock_ = std::move(clock);
  opening->file_id_ = file_id;
  opening->needs_conversion_ = !current;
  return opening;
}

int Opening::busy_wait(void* opening, int tries) {
  // The busy time-out of every connection (sqlite.hpp), in steps short
  // enough for a stop to be seen.
  constexpr int kStepMs = 10;
  if (static_cast<Opening*>(opening)->stop_ || tries >= sql::kBusyTimeoutMs / kStepMs) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
  return 1;
}

int Opening::interrupt_when_stopped(void* opening) { return static_cast<Opening*>(opening)->stop_ ? 1 : 0; }

BooksResult<void> Opening::convert(const Progress& progress) {
  if (finished_) return std::unexpected(BooksError::storage("the company file is already open"));
  if (!needs_conversion_) return {};
  const BooksError stopped = BooksError::storage(std::string(kConversionStopped));
  if (stop_) return std::unexpected(stopped);
  // A stop ends the wait for another program's write, interrupts the
  // statement running and ends the conversion at its next step; the
  // transaction then rolls back.
  sqlite3* raw = conn_.raw();
  sqlite3_busy_handler(raw, &Opening::busy_wait, this);
  sqlite3_progress_handler(raw, 1000, &Opening::interrupt_when_stopped, this);
  auto converted = ensure_derived(conn_, [&](int percent) {
    if (progress) progress(percent);
    return !stop_;
  });
  sqlite3_progress_handler(raw, 0, nullptr, nullptr);
  sqlite3_busy_timeout(raw, sql::kBusyTimeoutMs);
  if (!converted) return std::unexpected(stop_ ? stopped : converted.error());
  needs_conversion_ = false;
  return {};
}

BooksResult<std::shared_ptr<Store>> Opening::finish() {
  if (finished_) return std::unexpected(BooksError::storage("the company file is already open"));
  QV_CHECK(convert());
  finished_ = true;
  Conn& conn = conn_;
  const std::filesystem::path& path = path_;

  // A file that cannot take an identity now (another program holding its
  // write lock past the busy time-out) still opens, without one; so does one
  // that cannot take its write stamp.
  uint32_t identity = 0;
  bool stamped = false;
  std::optional<StampPlace> place;
  if (!is_memory(path)) {
    stamped = ensure_write_stamp(conn).has_value();
    if (auto id = ensure_identity(conn)) identity = *id;
    // The raised stamp goes into the file at once, so that a copy of the
    // file taken before this opening reads as earlier from now on.
    (void)query_int(conn, "PRAGMA wal_checkpoint(PASSIVE)");
    // An encrypted page cannot be read as it lies in the file.
    if (stamped && !keyed_)
      if (auto p = write_stamp_place(conn)) place = *p;
  }
  // The schema as this opening left the derived objects: a later change is
  // looked at by the next transaction (Store::begin).
  QV_TRY(schema, query_int(conn, "PRAGMA schema_version"));

  // 9.
  auto store = std::shared_ptr<Store>(new Store(std::move(conn_), std::move(clock_)));
  store->identity_ = identity;
  store->path_ = path;
  store->keyed_ = keyed_;
  store->file_id_ = file_id_;
  store->stamped_ = stamped;
  store->schema_seen_ = schema;
  if (!is_memory(path)) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(store->conn_.raw(), "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK)
      store->file_ = file;
    // The log's handle lives as long as the connection keeps the log open,
    // which it does until it closes.
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(store->conn_.raw(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log ||
        !log->pMethods)
      log = nullptr;
    store->copy_watch_ = std::make_unique<CopyWatch>(store->file_, log, place);
    sqlite3_wal_hook(store->conn_.raw(), &Store::copy_in_commit, store.get());
  }
  return store;
}

BooksResult<std::shared_ptr<Store>> Store::create_with(const std::filesystem::path& path,
                                                       core::company::Company company, std::string_view by,
                                                       std::optional<std::string_view> password, MonotonicClock clock) {
  if (auto v = company.validate(); !v) return std::unexpected(BooksError(v.error()));
  QV_TRY(store, open_with(path, password, std::move(clock)));
  QV_CHECK(store->transaction([&](Conn& c) -> BooksResult<void> {
    QV_TRY(companies, query_int(c, "SELECT COUNT(*) FROM company"));
    if (companies > 0) return std::unexpected(BooksError::conflict("this file already holds a company"));
    const std::string data = json(company);
    QV_CHECK(exec(c, "INSERT INTO company (id, data) VALUES (1, ?1)", data));
    QV_CHECK(seed_company(c));
    QV_CHECK(audit(c, by, "company", 1, "create", std::nullopt, data));
    return {};
  }));
  return store;
}

BooksResult<void> Store::check_lock(const Lock& what, std::string_view by) const { return locks_.check(what, by); }

BooksResult<void> Store::lock(const Lock& what, std::string_view by) { return locks_.take(what, by); }

BooksResult<void> Store::unlock(const Lock& what, std::string_view by) {
  locks_.give_back(what, by);
  return {};
}

// ---- the transaction frame ---------------------------------------------------

BooksResult<void> Store::begin() {
  // IMMEDIATE takes the file's write lock at the start, waiting (the busy
  // time-out) while another process holds it. A deferred transaction that
  // read first could not wait at its first write: it would fail at once with
  // "database is locked" whenever another process wrote in between.
  QV_CHECK(exec(conn_, "BEGIN IMMEDIATE"));
  changes_at_begin_ = conn_.total_changes();
  // The schema's version is read from the file's header, which the
  // transaction has read anyway: the derived triggers' texts are read only
  // when it moved.
  auto looked = [&]() -> BooksResult<void> {
    QV_TRY(schema, query_int(conn_, "PRAGMA schema_version"));
    schema_looked_ = schema;
    if (schema == schema_seen_) return {};
    QV_CHECK(create_derived(conn_));
    QV_TRY(after, query_int(conn_, "PRAGMA schema_version"));
    schema_looked_ = after;
    return {};
  }();
  if (!looked) rollback_if_open();
  return looked;
}

BooksResult<void> Store::commit() {
  // A commit that changes the books raises the write stamp with it.
  if (stamped_ && conn_.total_changes() != changes_at_begin_) {
    const int64_t before = conn_.total_changes();
    QV_CHECK(raise_write_stamp(conn_));
    // Posting lookups and master lists kept over this commit still describe
    // the file: the write stamp is no master and no ledger total.
    if (lookups_ && lookups_stamp_.own == before) lookups_stamp_.own = conn_.total_changes();
    if (masters_ && masters_stamp_.own == before) masters_stamp_.own = conn_.total_changes();
  }
  QV_CHECK(exec(conn_, "COMMIT"));
  schema_seen_ = schema_looked_;
  return {};
}

BooksResult<void> Store::commit_syncs(CommitSyncs syncs) {
  std::unique_lock guard(conn_mutex_);
  if (poisoned_) return std::unexpected(BooksError::storage("connection lock poisoned"));
  if (syncs == CommitSyncs::Deferred) {
    // With the write-ahead log, NORMAL syncs the log only when it is copied
    // into the file; the file itself is never at risk.
    QV_CHECK(db(conn_.exec("PRAGMA synchronous = NORMAL")));
    return {};
  }
  QV_CHECK(db(conn_.exec("PRAGMA synchronous = FULL")));
  // The commits made meanwhile lie in the log, one file: one sync of it puts
  // them all on the disk. A connection that has not opened a log (nothing
  // written yet, or a file in memory) has nothing to sync.
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(conn_.raw(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log ||
      !log->pMethods)
    return {};
  if (const int rc = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL); rc != SQLITE_OK)
    return std::unexpected(
        BooksError::storage("the write-ahead log could not be written to the disk (error " + std::to_string(rc) + ")"));
  return {};
}

void Store::rollback_if_open() {
  // What a posting kept in memory (the ledger totals it added to) may now
  // be ahead of the file; the kept masters are dropped with it.
  lookups_.reset();
  masters_.reset();
  if (!conn_.autocommit()) (void)exec(conn_, "ROLLBACK");
}

BooksResult<PostingLookups*> Store::posting_lookups(Conn& c) {
  // Inside the transaction the pragma gives the state that it began on.
  QV_TRY(now, stamp_of(c));
  if (!lookups_ || now != lookups_stamp_) lookups_ = std::make_unique<PostingLookups>(c);
  lookups_stamp_.others = now.others;
  return lookups_.get();
}

void Store::keep_lookups(Conn& c) {
  // The file's commit count stands still over this connection's own commit.
  lookups_stamp_.own = c.total_changes();
}

BooksResult<KeptMasters*> Store::kept_masters(Conn& c) {
  QV_TRY(now, stamp_of(c));
  if (!masters_ || now != masters_stamp_) masters_ = std::make_unique<KeptMasters>();
  masters_stamp_ = now;
  return masters_.get();
}

void Store::keep_masters(Conn& c, const FileStamp& at_start) {
  if (!masters_ || masters_stamp_ != at_start) return;
  masters_stamp_.own = c.total_changes();
  masters_->drop_sums();
}

void Store::keep_past_stock_values(Conn& c, const FileStamp& at_start) {
  if (masters_ && masters_stamp_ == at_start) masters_stamp_.own = c.total_changes();
  if (lookups_ && lookups_stamp_ == at_start) keep_lookups(c);
}

Store::PoisonGuard::~PoisonGuard() {
  if (std::uncaught_exceptions() > exceptions_) {
    s_.poisoned_ = true;
    s_.rollback_if_open();
  }
}

}  // namespace storage
