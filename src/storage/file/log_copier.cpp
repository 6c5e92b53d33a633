#include "storage/file/log_copier.hpp"

#include <sqlite3.h>

#include <new>
#include <utility>

#include "core/expected.hpp"
#include "core/on_threads.hpp"

namespace storage {

BooksResult<std::unique_ptr<LogCopier>> LogCopier::start(Conn& conn, const std::filesystem::path& path,
                                                         std::function<bool()> still_ours,
                                                         std::function<void()> out_of_memory) {
  QV_TRY(own, db(Conn::open(path, sql::OpenMode::ExistingCompanyFile)));
  // The store's connection copies the log on its close; this one never does.
  sqlite3_db_config(own.raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // The copy syncs the log before and the file after it, as the store's own.
  QV_CHECK(db(own.exec("PRAGMA synchronous = FULL")));
  // Reads the schema, which opens the log: a file that does not read without
  // a key fails here, not at the first copy.
  QV_TRY(mode, db(own.query_text("PRAGMA journal_mode")));
  if (mode.value_or("") != "wal") return std::unexpected(BooksError::storage("the company file is not in WAL mode"));
  std::unique_ptr<LogCopier> copier(
      new LogCopier(conn, std::move(own), std::move(still_ours), std::move(out_of_memory)));
  // Without its thread the copier is not made, and the hook already on
  // `conn` stays.
  auto thread = core::start_thread([c = copier.get()] { c->run(); });
  if (!thread) return std::unexpected(engine::thread_start_failed(thread.error()));
  copier->thread_ = std::move(*thread);
  sqlite3_wal_hook(conn.raw(), &LogCopier::on_commit, copier.get());
  copier->hooked_ = true;
  return copier;
}

LogCopier::LogCopier(Conn& owner, Conn own, std::function<bool()> still_ours, std::function<void()> out_of_memory)
    : owner_(owner),
      own_(std::move(own)),
      still_ours_(std::move(still_ours)),
      out_of_memory_(std::move(out_of_memory)) {}

LogCopier::~LogCopier() {
  // Nothing more of the log goes into the file through `conn` (it closes
  // next, or its file was replaced).
  if (hooked_) sqlite3_wal_hook(owner_.raw(), nullptr, nullptr);
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

int LogCopier::copies() const {
  std::lock_guard lock(mutex_);
  return copies_;
}

int LogCopier::on_commit(void* self, sqlite3* db, const char* name, int pages) {
  auto* c = static_cast<LogCopier*>(self);
  if (pages >= kLogBound) {
    // What the engine's own hook does: copy without waiting for anyone. No
    // exception may leave the hook (the engine's C code is under it): memory
    // running out in the check leaves the copy to the next commit.
    bool ours = false;
    try {
      ours = c->still_ours_();
    } catch (const std::bad_alloc&) {}
    if (ours) (void)sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  } else {
    bool wake = false;
    {
      std::lock_guard lock(c->mutex_);
      // A log shorter than what was copied of it started again.
      if (pages < c->copied_) c->copied_ = 0;
      wake = pages - c->copied_ >= kCopyPages;
      c->due_ = c->due_ || wake;
    }
    if (wake) c->wake_.notify_one();
  }
  return SQLITE_OK;
}

void LogCopier::run() {
  std::unique_lock lock(mutex_);
  // Memory ran out in the last round: the copy is tried again after kRetry
  // whether or not a commit asks for it; told once until a copy is made.
  bool starved = false;
  bool told = false;
  for (;;) {
    if (starved) wake_.wait_for(lock, kRetry, [&] { return ending_; });
    else wake_.wait(lock, [&] { return due_ || ending_; });
    if (ending_) return;
    due_ = false;
    lock.unlock();
    int log = 0, copied = 0;
    bool ok = false;
    starved = false;
    try {
      if (still_ours_()) {
        const int rc = sqlite3_wal_checkpoint_v2(own_.raw(), "main", SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
        ok = rc == SQLITE_OK;
        starved = rc == SQLITE_NOMEM;
        // Asked again, so that what the copy brought into the file counts
        // as the file's state from now on.
        if (ok) (void)still_ours_();
      }
    } catch (const std::bad_alloc&) {
      starved = !ok;
    }
    if (starved) {
      if (!told && out_of_memory_) {
        try {
          out_of_memory_();
        } catch (...) {}
      }
      told = true;
    } else if (ok) {
      told = false;
    }
    lock.lock();
    if (ok) {
      ++copies_;
      copied_ = copied;
    }
  }
}

}  // namespace storage
