#pragma once
// The company host: the companies folder of the data folder, the access token
// and the company stores opened so far, one shared store per slug.
//
//   auto host = server::Hosted::new_(data_dir, token);
//   auto store = host->store("acme");       // companies/acme.ledger, opened once
//   auto list = host->companies();           // every company the folder offers, read only

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/books_error.hpp"
#include "remote/company_entry.hpp"
#include "storage/store.hpp"

namespace server {

// A slug names a company on the wire and in the cache; the protocol's rule
// (remote::valid_slug) holds here too. Only a valid slug ever becomes part of
// a path.
using remote::valid_slug;

// The name listed for a company file that cannot be opened without its Vault
// password: "{slug} (Vault: open it on the server machine)".
std::string vault_entry_name(std::string_view slug);

class Hosted {
 public:
  // A host for the "companies" folder of `data_dir`; touches no file. The
  // files of the open stores are looked at every `watch` (see `store`); a
  // call that starts a file's conversion waits up to `conversion_grace` for
  // it to end once it has begun.
  static std::shared_ptr<Hosted> new_(const std::filesystem::path& data_dir, std::string token,
                                      std::chrono::milliseconds watch = std::chrono::milliseconds(500),
                                      std::chrono::milliseconds conversion_grace = std::chrono::seconds(1));
  ~Hosted();
  Hosted(const Hosted&) = delete;
  Hosted& operator=(const Hosted&) = delete;

  const std::filesystem::path& companies_dir() const { return companies_; }
  const std::string& token() const { return token_; }

  // The store of the company file "{slug}.ledger". `NotFound` ("company", 0)
  // for an invalid slug, for a path that is not a regular file (missing, a
  // folder, a symbolic link ...) and for a file that holds no company (an
  // empty file, another program's database: left byte-identical), tested on
  // every call; `Storage` "this company file has another name (a hard link);
  // copy it instead" for a file of more than one name, under each of them.
  // The file is tested on every call, and every `watch` while a store is
  // open on it: its identity (device and inode) and the identity in its
  // header (the application id at byte 68). A file renamed over or removed
  // takes its store out of the cache, closed once the calls in flight on it
  // are done, and the file that is there now is opened on the next call. A
  // file copied onto (same inode, another identity in its header, or the
  // store finds it `replaced`: an earlier copy of the same company, or an
  // earlier log copied over the live one) is let go the same way, without
  // anything of its log copied into the file, and the call that finds it (or
  // the first after the watcher found it) is answered `Storage` "the company
  // file was replaced by a copy; try again". The old content's log and its
  // index are then set aside beside the file (log_aside.hpp); while another
  // process holds the file open they stay, every call is answered the same,
  // and they are set aside once the server is alone with the file. The next
  // call serves the file as it stands. No file (device and inode) is ever
  // open in two stores. A
  // first use opens the file without a Vault password (and brings its schema
  // up to date) while holding the cache lock, so a file is opened at most once; a failed open is returned unchanged and not
  // remembered. A file whose derived objects are another build's form is
  // converted (Opening) on a thread of its own, outside the cache
  // lock, logged at info as it goes ("{slug}: bringing the company file up
  // to date… N %"): the call that starts it waits for another program's
  // write as every write does (it is answered `Storage` "the company file is
  // busy (another program is writing it); try again" past the busy
  // time-out), then up to the conversion grace for the conversion to end;
  // every call until it has ended is answered `Storage` "the company file is
  // being brought up to date (N %); try again shortly", and the first call
  // after it takes its outcome: the store, or its error (once; the next call
  // starts again). Blocks on files and the database.
  engine::BooksResult<std::shared_ptr<storage::Store>> store(std::string_view slug);

  // The companies of the folder, sorted by name byte by byte (stably, in the
  // folder's order for equal names): for every "{slug}.ledger" regular file
  // with a valid slug, the slug and the company's name, or the Vault name for
  // a file that cannot be read without a password (`Locked`). Files that fail
  // otherwise (no company in them, a second name, a newer file ...), and an
  // unreadable folder, are left out. Reads each file without changing it (no
  // schema made or migrated) and opens no store.
  std::vector<remote::CompanyEntry> companies();

  // The slugs whose store is open now.
  std::size_t open_stores();

 private:
  Hosted(std::filesystem::path companies, std::string token)
      : companies_(std::move(companies)), token_(std::move(token)) {}

  // Set once a store handed out by the host has closed.
  struct Closed {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    // The old content's log still waits to be set aside (another process
    // held the file open when the store closed); guarded by mutex.
    bool aside_pending = false;
    // The watcher found the copy: the next call on the slug is told so;
    // guarded by the host's mutex_.
    bool untold = false;
    // The file's content was replaced under the store: its log belongs to
    // the old content and is set aside instead of copied into the file.
    std::atomic<bool> drop_log{false};
  };
  // An open store and the identity of the file it was opened on.
  struct Cached {
    std::shared_ptr<storage::Store> store;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t header_id = 0;       // the store's identity
    bool header_pending = false;  // the file's header still read 0 at open
    std::shared_ptr<Closed> closed;
  };
  enum class Seen { Same, Copied, Gone };

  // A company file being brought up to date on a thread of its own.
  struct Converting {
    std::shared_ptr<storage::Opening> opening;
    std::mutex mutex;
    std::condition_variable cv;
    int percent = -1;                  // -1 until its transaction has begun; guarded by mutex
    bool ended = false;                // guarded by mutex
    engine::BooksResult<void> result;  // set before `ended`
    std::thread thread;                // guarded by the host's mutex_
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  };
  // Converts the file `opening` opened, on a thread when one can be had
  // (else on this one), registered under `slug`; guarded by mutex_.
  std::shared_ptr<Converting> start_conversion(const std::string& slug, std::shared_ptr<storage::Opening> opening);

  // What the file under `slug` is now, against its cached store.
  Seen look(const std::string& slug, Cached& cached);
  // Takes the store out of the cache (guarded by mutex_).
  void retire(std::map<std::string, Cached, std::less<>>::iterator it, bool drop_log);
  // Sets aside the old content's log of a closed store whose file was
  // replaced by a copy, when that still waits; false while it must wait on.
  static bool settle(Closed& closed, const std::filesystem::path& file);
  // Looks at every open store's file; runs on the watcher thread.
  // One look of the watcher at every open store and every retired one.
  void look_round();
  void watch(std::chrono::milliseconds every);
  // Starts the watcher thread unless it runs (or the host is ending).
  void start_watcher();

  std::filesystem::path companies_;
  std::string token_;

  std::mutex mutex_;  // guards cache_, retired_ and converting_
  std::map<std::string, Cached, std::less<>> cache_;
  // The stores taken out of the cache whose calls may still be running: the
  // file now under the slug (or the same file under another name) is opened
  // only once such a store has closed (the engine finds a file's log by name,
  // so an old store still open would share it with the new file). Entries
  // whose store closed are dropped.
  std::map<std::string, std::shared_ptr<Closed>, std::less<>> retired_;
  // The conversions running, or ended and not yet taken by a call.
  std::map<std::string, std::shared_ptr<Converting>, std::less<>> converting_;  // guarded by mutex_
  std::chrono::milliseconds conversion_grace_{1000};

  std::mutex watch_mutex_;
  std::condition_variable watch_cv_;
  bool ending_ = false;  // guarded by watch_mutex_
  std::chrono::milliseconds watch_every_{500};
  std::thread watcher_;  // guarded by watch_mutex_
};

}  // namespace server
