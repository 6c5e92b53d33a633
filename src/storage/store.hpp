#pragma once
// The local books of one company file: the `Books` interface over a SQLCipher
// database. A `Store` holds the file's one connection behind the connection
// mutex and the in-memory edit-lock leases behind their own mutex; beside them
// it keeps only the stock valuation of the accounting statements
// (stock_values.hpp, under the connection mutex, checked against the file at
// every use), the masters and ledger totals that the last posting read
// (posting_lookups.hpp) and the master lists the statements read
// (kept_masters.hpp), both kept only while the file stamp shows that nothing
// else was written since, and no transaction is open between calls. It is
// shared by reference counting; the connection closes with the last user.
//
//   auto store = storage::Store::open_with(path, std::nullopt);      // creates a missing file
//   auto fresh = storage::Store::create_with(path, company, "asha", std::nullopt);
//   std::shared_ptr<engine::Books> books = *fresh;
//
// How an operation of the store is written (every one but lock and unlock):
//
//   BooksResult<void> Store::alter_ledger(LedgerId id, const LedgerInput& in, std::string_view by) {
//     QV_CHECK(check_lock(engine::Lock::Ledger{id}, by));        // 1. lease test, no connection yet
//     if (auto v = in.validate(); !v) return std::unexpected(v.error());   //    then input checks
//     return transaction([&](Conn& c) -> BooksResult<void> {     // 2. BEGIN IMMEDIATE ... COMMIT
//       QV_TRY(before, query_one<LedgerInput>(c, "SELECT data FROM ledgers WHERE id = ?1", read, id));
//       ...
//       QV_CHECK(exec(c, "UPDATE ledgers SET ... WHERE id = ?1", id, ...));
//       QV_CHECK(audit(c, by, "ledger", id.value(), "alter", json(*before), json(in)));
//       return {};                                               // any error: everything rolls back
//     });
//   }

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/company.hpp"
#include "core/expected.hpp"
#include "engine/books.hpp"
#include "engine/report_accounts.hpp"
#include "storage/file/hard_link.hpp"
#include "storage/leases.hpp"
#include "storage/reads/stock_values.hpp"
#include "storage/sql/query.hpp"

struct sqlite3;
struct sqlite3_file;

namespace storage {

class PostingLookups;  // posting_lookups.hpp
class KeptMasters;     // kept_masters.hpp
class LogCopier;       // log_copier.hpp
class CopyWatch;       // copy_watch.hpp
class Opening;         // below

class Store final : public engine::Books {
 public:
  using Lock = engine::Lock;

  // Opens a company file, creating a missing one (with the schema and no
  // company), and brings its schema up to date. The Vault password, when
  // given, is applied as the connection's key before anything is read.
  // `Locked` for a protected file without or with a wrong password, `Conflict`
  // "this file was created by a newer version of Quorvantis" for a newer file
  // (left unchanged), `Storage` "this company file has another name (a hard
  // link); copy it instead" for a file whose link count is above one (left
  // unchanged), `Storage` for any other failure. A file without an identity
  // (its header's application id) gets a random one, written into the file
  // itself at once; `identity` gives it. `clock` is the
  // monotonic clock of the edit-lock leases (the steady clock when empty).
  static BooksResult<std::shared_ptr<Store>> open_with(const std::filesystem::path& path,
                                                       std::optional<std::string_view> password,
                                                       MonotonicClock clock = {});

  // As open_with, for a file that must already exist: a missing file is a
  // `Storage` error and nothing is created (the books server never creates a
  // company file for a slug).
  static BooksResult<std::shared_ptr<Store>> open_existing(const std::filesystem::path& path,
                                                           std::optional<std::string_view> password,
                                                           MonotonicClock clock = {});

  // Makes a new company: validates it (`Validation`, no file touched), opens
  // the path as `open_with` does, and in one transaction writes the company
  // row, the seeded groups, voucher types and the ledger "Cash", and the audit
  // row of the creation. A file that already holds a company is refused with
  // `Conflict` "this file already holds a company" and left as it was.
  static BooksResult<std::shared_ptr<Store>> create_with(const std::filesystem::path& path,
                                                         core::company::Company company, std::string_view by,
                                                         std::optional<std::string_view> password,
                                                         MonotonicClock clock = {});

  ~Store() override;

  // Writes a backup file of the company file into `folder` (see backup.hpp)
  // and gives its path.
  BooksResult<std::filesystem::path> backup(const std::filesystem::path& folder);

  // Copies everything the write-ahead log holds into the file the store has
  // open and empties the log (`Storage` "the company file was replaced by a
  // copy; try again" without copying anything when `replaced`). Closing does that only while the file is still
  // under the name it was opened by; a holder that lets go of the store of a
  // file moved or replaced since calls this first, so the log left under the
  // name holds nothing that could be replayed into another file.
  BooksResult<void> checkpoint();

  // From now on the write-ahead log is copied into the file by a thread and
  // a connection of the store's own (log_copier.hpp) instead of inside the
  // commit that filled it, so that no posting waits for the copy; a log that
  // still grows past its bound is copied by the commit itself. For a file
  // opened without a Vault password (the books server's); `Storage` for one
  // opened with a password or in memory, which keep the copy in the commit.
  // Memory running out in a copy is told to `out_of_memory` (once, and again
  // only after a copy was made since), and the copy is tried again shortly.
  BooksResult<void> copy_log_aside(std::function<void()> out_of_memory = {});

  // The file's identity: the random application id in its header (0 for an
  // in-memory store, and for a file whose identity could not be written at
  // open because another program held its write lock throughout).
  uint32_t identity() const { return identity_; }
  // The identity that the file's header holds now (its bytes 68 to 71, read
  // from the file the store has open, through the store's own handle so that
  // no lock of the store is disturbed); nothing when it cannot be read. It
  // differs from `identity` once another file's content was copied onto the
  // file, and reads 0 while the header is still only in the log.
  std::optional<uint32_t> header_identity() const;

  // Closing will leave the write-ahead log as it is, not copied into the
  // file: for a file whose content was replaced under the store, where the
  // log belongs to the old content.
  void keep_log_on_close();

  // Whether something other than a database connection wrote onto the file
  // or its write-ahead log since the store opened it: a copy of an earlier
  // state of the same company (its write stamp, write_stamp.hpp, went back)
  // or of an earlier log (the log no longer matches its index), see
  // copy_watch.hpp. Reads through the store's own file handles without any
  // lock of the store, from any thread. False for an in-memory store; for a
  // file opened with a Vault password only the log is judged. The store
  // itself copies nothing of its log into a file found so: `checkpoint`
  // refuses, and closing leaves the log as it is.
  bool replaced();

  // The edit-lock test that a changing operation makes first, before it
  // validates its input and before it takes the connection: `Conflict` "{} is
  // being altered by {}" while another user's lease on `what` is alive.
  BooksResult<void> check_lock(const Lock& what, std::string_view by) const;

  // What tells a screen that the company file changed since it read it: the
  // count of commits by other connections as this one sees them (SQLite's
  // `PRAGMA data_version`) and the rows this store's own statements changed.
  // Two equal stamps mean that nothing was written to the file between them,
  // by this program or another; a change may also move a stamp without
  // changing the books (a write that was rolled back).
  struct FileStamp {
    int64_t others = 0;
    int64_t own = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
  };
  BooksResult<FileStamp> file_stamp();

  // The vouchers of `vouchers_between`, in its order, handed to `each` as
  // they are read (a batch of a few thousand at a time), so that a caller
  // writing them out never holds the whole list; `each` answers false to
  // stop. Memory running out is thrown (std::bad_alloc) once the read has
  // ended, the transaction rolled back; `each` must not call the store.
  BooksResult<void> each_voucher_between(core::Date from, core::Date to, const std::function<bool(Voucher&&)>& each);

  // ---- Books ----------------------------------------------------------------
  // Every operation of the list (engine/books_operations.hpp). The lists'
  // compact reading is made from the file's columns without decoding the
  // vouchers' bodies whole: `voucher_list` (register_sql.hpp) and
  // `day_book_vouchers` (day_book_sql.hpp); `ledger_names` from the kept
  // ledgers, or from the name column without decoding every ledger.
  // QV_BOOKS_OPERATIONS expanded: Store::company to Store::notes_to_invoice, declared (store_*.cpp define them).
  QV_BOOKS_OPERATIONS(QV_BOOKS_OVERRIDE)
  BooksResult<void> commit_syncs(CommitSyncs syncs) override;

 private:
  // Test access to the transaction frame (store_fixture_test.hpp).
  friend struct StoreTestAccess;
  // Makes the store of a file it opened.
  friend class Opening;

  Store(Conn conn, MonotonicClock clock);

  // The commit hook of a store without a log copier: copies the log into the
  // file once it holds LogCopier::kLogBound pages (the bound a copier keeps),
  // unless the file was replaced. Not at the engine's thousand pages: a batch
  // of postings on a company of many ledgers fills about that many, and the
  // pages that several batches write again (the busy ledgers' daily and
  // monthly rows, the indexes' upper levels) are then copied once for them
  // all, with one pair of file syncs.
  static int copy_in_commit(void* store, sqlite3* db, const char* name, int pages);

  // The one transaction frame: takes the connection mutex (refusing with
  // `Storage` "connection lock poisoned" once a holder left it by an
  // exception), begins with "BEGIN IMMEDIATE", runs `body` on the connection,
  // commits on success and rolls back on any failure (also a failed COMMIT).
  // `body` is called as BooksResult<T> body(Conn&). It must not call another
  // operation of the store (the connection mutex is not recursive), nor take
  // an edit lock: lease checks come before the frame.
  template <class F>
  std::invoke_result_t<F&, Conn&> transaction(F&& body);

  // Marks the store poisoned and rolls back when the body of a transaction
  // leaves by an exception.
  class PoisonGuard {
   public:
    explicit PoisonGuard(Store& s) : s_(s), exceptions_(std::uncaught_exceptions()) {}
    ~PoisonGuard();
    PoisonGuard(const PoisonGuard&) = delete;
    PoisonGuard& operator=(const PoisonGuard&) = delete;

   private:
    Store& s_;
    int exceptions_;
  };

  // Begins the transaction; when the file's schema changed since the store
  // last looked (another program may have made the derived triggers its
  // own), brings the derived objects back to this build's form inside it,
  // as an opening does (create_derived of derived.hpp).
  BooksResult<void> begin();
  BooksResult<void> commit();
  template <class T>
  BooksResult<T> finish(BooksResult<T> result);
  void rollback_if_open();

  // The posting lookups for a posting that begins now, inside its
  // transaction: the ones the last posting left when the file is unchanged
  // since (its stamp as that posting left it), else fresh ones. A rollback
  // drops them; `keep_lookups` keeps them past a posting about to commit.
  BooksResult<PostingLookups*> posting_lookups(Conn& c);
  void keep_lookups(Conn& c);
  // The file stamp as `c` sees the file now (inside a transaction: as the
  // transaction began).
  static BooksResult<FileStamp> stamp_of(Conn& c);
  // Another connection on the file that reads what the transaction on `c`
  // reads, in a read transaction of its own; none when there is none to
  // open (gst_load.hpp: OpenReader).
  BooksResult<std::optional<Conn>> open_reader(Conn& c);
  // Whether the path still names the file the store opened.
  bool path_names_the_file() const;

  // The master lists the statements read, inside a transaction: the kept ones
  // when the file is unchanged since they were read (its stamp as it was
  // then), else fresh ones, read at their first use. A rollback drops them.
  BooksResult<KeptMasters*> kept_masters(Conn& c);
  // Carries the kept masters, not the kept movements, past the writes of this
  // transaction, which changed no master, when they were current at its start
  // (`at_start`, the stamp as it began); a statement carries its movements too.
  void keep_masters(Conn& c, const FileStamp& at_start);
  // Carries what is kept in memory (the masters with their movements, the
  // posting lookups) past the writes of a read that wrote only the kept stock
  // values (a statement, a voucher read that valued a transfer), when it was
  // current at its start.
  void keep_past_stock_values(Conn& c, const FileStamp& at_start);

  std::mutex conn_mutex_;
  bool poisoned_ = false;                    // guarded by conn_mutex_
  Conn conn_;                                // guarded by conn_mutex_
  StockValues stock_values_;                 // guarded by conn_mutex_
  std::unique_ptr<PostingLookups> lookups_;  // guarded by conn_mutex_
  FileStamp lookups_stamp_;                  // guarded by conn_mutex_
  std::unique_ptr<KeptMasters> masters_;     // guarded by conn_mutex_
  FileStamp masters_stamp_;                  // guarded by conn_mutex_
  std::unique_ptr<LogCopier> copier_;        // guarded by conn_mutex_
  bool stamped_ = false;                     // the file has its write stamp; set once at open
  int64_t changes_at_begin_ = 0;             // guarded by conn_mutex_
  // The file's schema_version as the store last brought its derived objects
  // to this build's form, and as the open transaction did; guarded by
  // conn_mutex_.
  int64_t schema_seen_ = 0;
  int64_t schema_looked_ = 0;
  std::unique_ptr<CopyWatch> copy_watch_;  // set once at open; its own atomics
  Leases locks_;                           // its own mutex
  uint32_t identity_ = 0;                  // set once at open
  sqlite3_file* file_ = nullptr;           // the main file's handle, set once at open
  std::filesystem::path path_;             // set once at open
  bool keyed_ = false;                     // opened with a Vault password; set once at open
  // The device and inode the path named when the file was opened (none in
  // memory); set once at open.
  std::optional<std::pair<uint64_t, uint64_t>> file_id_;
};

template <class F>
std::invoke_result_t<F&, Conn&> Store::transaction(F&& body) {
  using R = std::invoke_result_t<F&, Conn&>;
  std::unique_lock guard(conn_mutex_);
  if (poisoned_) return std::unexpected(BooksError::storage("connection lock poisoned"));
  PoisonGuard poison(*this);
  if (auto b = begin(); !b) return std::unexpected(std::move(b.error()));
  R result = body(conn_);
  return finish(std::move(result));
}

template <class T>
BooksResult<T> Store::finish(BooksResult<T> result) {
  if (!result) {
    rollback_if_open();
    return result;
  }
  if (auto c = commit(); !c) {
    rollback_if_open();
    return std::unexpected(std::move(c.error()));
  }
  return result;
}

// Opening a company file in two steps, for a caller that runs the
// conversion of a file whose derived objects are another build's
// (ensure_derived of derived.hpp: one write transaction, seconds on a
// large company) on a thread of its own and shows how far it has come:
//
//   auto opening = Opening::existing(path, std::nullopt);  // fails as open_existing does
//   if ((*opening)->needs_conversion())
//     (*opening)->convert([](int percent) { ... });              // on one thread; stop() from another
//   auto store = (*opening)->finish();                          // the store, as open_existing gives it
//
// Store::open_with and open_existing are these steps on the calling thread.
class Opening {
 public:
  // How far the conversion has come, 0 to 100 (ConversionProgress of
  // derived.hpp).
  using Progress = std::function<void(int percent)>;

  // The file opened, its key applied and its schema brought up to date,
  // failing as Store::open_existing does; the derived objects are looked at
  // (reading only) but not yet converted.
  static BooksResult<std::shared_ptr<Opening>> existing(const std::filesystem::path& path,
                                                        std::optional<std::string_view> password,
                                                        MonotonicClock clock = {});
  // The same, creating a missing file as Store::open_with does.
  static BooksResult<std::shared_ptr<Opening>> with(const std::filesystem::path& path,
                                                    std::optional<std::string_view> password,
                                                    MonotonicClock clock = {});

  // Whether the derived objects must be converted before the store opens.
  bool needs_conversion() const { return needs_conversion_; }

  // The conversion (ensure_derived), telling `progress` on this thread:
  // 0 once its write transaction has begun, 100 once it is committed. It
  // waits up to the busy time-out for another program's write (`Storage`
  // kFileBusyText past it). A failure, a stop or the death of the process
  // leaves the file as it was; convert may then be called again. Nothing
  // to do once converted.
  BooksResult<void> convert(const Progress& progress = {});

  // Ends a conversion running on another thread soon (also one still
  // waiting for another program's write): it fails with `Storage` "the
  // company file was left as it was: bringing it up to date was stopped"
  // (one that has come to its commit completes). Any thread; later
  // conversions fail the same.
  void stop() { stop_ = true; }

  // The store, converting first when that is still to do. Once only.
  BooksResult<std::shared_ptr<Store>> finish();

  Opening(const Opening&) = delete;
  Opening& operator=(const Opening&) = delete;

 private:
  Opening() = default;
  static BooksResult<std::shared_ptr<Opening>> open(const std::filesystem::path& path,
                                                    std::optional<std::string_view> password, MonotonicClock clock,
                                                    sql::OpenMode mode);
  static int busy_wait(void* opening, int tries);
  static int interrupt_when_stopped(void* opening);

  Conn conn_;
  std::filesystem::path path_;
  bool keyed_ = false;
  MonotonicClock clock_;
  std::optional<std::pair<uint64_t, uint64_t>> file_id_;
  bool needs_conversion_ = false;
  bool finished_ = false;
  std::atomic<bool> stop_{false};
};

}  // namespace storage
