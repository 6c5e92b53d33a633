#pragma once
// Copies a company file's write-ahead log into the file itself on a thread
// and a connection of its own, so that a commit of the store's connection
// never waits for the copy (the engine's own copy runs inside the commit that
// filled the log past a thousand pages, with two file syncs).
//
//   auto copier = LogCopier::start(conn, path, [&] { return file_is_still_ours(); });
//
// Once started, a commit that leaves `kCopyPages` pages or more in the log
// beyond what was copied already wakes the thread, which copies what it can
// without waiting for any reader or writer (a passive checkpoint, synced as
// the store's own would be). The log starts again from its beginning at the
// first commit after everything in it was copied. A log
// that still reaches `kLogBound` pages (the thread cannot keep up, or a reader
// holds old pages) is copied by the commit itself, so the log stays
// bounded. What a posting writes is on disk in the log before its commit
// returns either way: the copy only moves it into the file.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "storage/sql/query.hpp"

struct sqlite3;

namespace storage {

class LogCopier {
 public:
  static constexpr int kCopyPages = 1000;
  static constexpr int kLogBound = 4 * kCopyPages;

  // A copy that memory running out kept from being made (std::bad_alloc,
  // or the engine's own out-of-memory code) is tried again this long after,
  // commit or not.
  static constexpr std::chrono::milliseconds kRetry{500};

  // Opens the second connection on `path` (a file without a Vault password,
  // in write-ahead logging) and puts the commit hook on `conn`. Before each
  // copy `still_ours` is asked whether the file under the connections is
  // still the store's (a file whose content was copied over must never get
  // the old content's log), and again after it. `out_of_memory`, when
  // given, is told once when memory runs out in a copy, and once more only
  // after a copy has been made since. Storage "could not start a thread:
  // {}" when the system gives no thread; `conn` is then left as it was.
  static BooksResult<std::unique_ptr<LogCopier>> start(Conn& conn, const std::filesystem::path& path,
                                                       std::function<bool()> still_ours,
                                                       std::function<void()> out_of_memory = {});

  // Stops the thread, takes the commit hook off `conn` (nothing more is
  // copied through it before it closes) and closes the second connection
  // without copying anything on close.
  ~LogCopier();
  LogCopier(const LogCopier&) = delete;
  LogCopier& operator=(const LogCopier&) = delete;

  // How many copies the thread made so far.
  int copies() const;

 private:
  LogCopier(Conn& owner, Conn own, std::function<bool()> still_ours, std::function<void()> out_of_memory);
  static int on_commit(void* self, sqlite3* db, const char* name, int pages);
  void run();

  Conn& owner_;
  Conn own_;  // used by the thread only
  std::function<bool()> still_ours_;
  std::function<void()> out_of_memory_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool due_ = false;     // guarded by mutex_
  bool ending_ = false;  // guarded by mutex_
  int copies_ = 0;       // guarded by mutex_
  int copied_ = 0;       // the log's pages copied so far; guarded by mutex_
  bool hooked_ = false;  // the commit hook on owner_ is this copier's
  std::thread thread_;
};

}  // namespace storage
