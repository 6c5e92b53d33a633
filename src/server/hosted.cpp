#include "server/hosted.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>

#include "core/on_threads.hpp"
#include "server/log_aside.hpp"
#include "server/logging.hpp"
#include "storage/file/peek.hpp"

namespace server {

namespace {

struct Identity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t links = 0;
  bool same_file(const Identity& o) const { return device == o.device && inode == o.inode; }
};

// The identity of a regular file (a symbolic link is not followed, so it is
// no regular file); nothing for anything else or a missing path. Only looked
// at, never opened: closing a descriptor of a file would drop the locks that
// the engine holds on it in this process.
std::optional<Identity> identity_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                  static_cast<uint64_t>(st.st_nlink)};
}

engine::BooksError hard_link() { return engine::BooksError::storage(std::string(storage::kHardLinkText)); }

engine::BooksError copied_over() {
  return engine::BooksError::storage("the company file was replaced by a copy; try again");
}

engine::BooksError no_company() { return engine::BooksError::not_found("company", 0); }

engine::BooksError being_converted(int percent) {
  return engine::BooksError::storage("the company file is being brought up to date (" +
                                     std::to_string(std::max(percent, 0)) + " %); try again shortly");
}

// Waits (up to a few seconds) until nothing wrote to `path` for a moment: a
// copy found while it was still being written is opened only once written.
void wait_until_quiet(const std::filesystem::path& path) {
  constexpr auto kQuiet = std::chrono::milliseconds(200);
  for (int round = 0; round < 50; ++round) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    const auto written =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (std::chrono::system_clock::now() - written >= kQuiet) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

std::string vault_entry_name(std::string_view slug) {
  return std::string(slug) + " (Vault: open it on the server machine)";
}

std::shared_ptr<Hosted> Hosted::new_(const std::filesystem::path& data_dir, std::string token,
                                     std::chrono::milliseconds watch, std::chrono::milliseconds conversion_grace) {
  std::shared_ptr<Hosted> host(new Hosted(data_dir / "companies", std::move(token)));
  host->watch_every_ = watch;
  host->conversion_grace_ = conversion_grace;
  host->start_watcher();
  return host;
}

void Hosted::start_watcher() {
  std::lock_guard guard(watch_mutex_);
  if (watcher_.joinable() || ending_) return;
  // A thread the system will not give leaves the looking to the calls,
  // which look at their file each time, until a later call starts it.
  auto t = core::start_thread([this] { watch(watch_every_); });
  if (t) watcher_ = std::move(*t);
}

Hosted::~Hosted() {
  {
    std::lock_guard guard(watch_mutex_);
    ending_ = true;
  }
  watch_cv_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  // A conversion still running is stopped: its file stays as it was.
  std::vector<std::shared_ptr<Converting>> converting;
  {
    std::lock_guard guard(mutex_);
    for (auto& [slug, c] : converting_) converting.push_back(c);
  }
  for (const auto& c : converting) {
    c->opening->stop();
    if (c->thread.joinable()) c->thread.join();
  }
}

std::shared_ptr<Hosted::Converting> Hosted::start_conversion(const std::string& slug,
                                                             std::shared_ptr<storage::Opening> opening) {
  auto c = std::make_shared<Converting>();
  c->opening = std::move(opening);
  auto run = [c, slug] {
    int logged = -1;
    auto converted = c->opening->convert([&](int percent) {
      {
        std::lock_guard lock(c->mutex);
        c->percent = percent;
      }
      c->cv.notify_all();
      if (logged >= 0 && percent / 10 == logged / 10 && percent != 100) return;
      logged = percent;
      logging::logger()->info("{}: bringing the company file up to date\u2026 {} %", slug, percent);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - c->started).count();
    if (converted) logging::logger()->info("{}: brought up to date in {:.1f} s", slug, seconds);
    else logging::logger()->warn("{}: not brought up to date: {}", slug, converted.error().text());
    {
      std::lock_guard lock(c->mutex);
      c->result = std::move(converted);
      c->ended = true;
    }
    c->cv.notify_all();
  };
  converting_[slug] = c;
  // Without a thread the conversion runs on the call's own.
  if (auto t = core::start_thread(run)) c->thread = std::move(*t);
  else run();
  return c;
}

namespace {

// How long a call waits for the calls still running on the store of a
// replaced file before it gives up.
constexpr std::chrono::seconds kRetireWait{30};

}  // namespace

Hosted::Seen Hosted::look(const std::string& slug, Cached& cached) {
  const auto id = identity_of(companies_ / (slug + ".ledger"));
  if (!id || id->device != cached.device || id->inode != cached.inode || id->links > 1) return Seen::Gone;
  const auto header = cached.store->header_identity();
  // The header reaches the file itself at the log's next copy into it.
  if (!header || (*header != cached.header_id && !(*header == 0 && cached.header_pending))) return Seen::Copied;
  if (*header == cached.header_id) cached.header_pending = false;
  // The same company's file, but an earlier state of it or of its log.
  return cached.store->replaced() ? Seen::Copied : Seen::Same;
}

bool Hosted::settle(Closed& closed, const std::filesystem::path& file) {
  std::lock_guard lock(closed.mutex);
  if (!closed.aside_pending) return true;
  if (set_log_aside(file) != Aside::Done) return false;
  closed.aside_pending = false;
  return true;
}

void Hosted::retire(std::map<std::string, Cached, std::less<>>::iterator it, bool drop_log) {
  if (drop_log) it->second.closed->drop_log = true;
  retired_[it->first] = it->second.closed;
  cache_.erase(it);
}

void Hosted::watch(std::chrono::milliseconds every) {
  std::unique_lock wait(watch_mutex_);
  bool told_out_of_memory = false;
  while (!watch_cv_.wait_for(wait, every, [&] { return ending_; })) {
    wait.unlock();
    try {
      look_round();
    } catch (const std::bad_alloc&) {
      // Memory ran out in this round: said once, and the next round looks again.
      if (!told_out_of_memory) logging::logger()->error("watcher: out of memory; looking again at the next round");
      told_out_of_memory = true;
    }
    wait.lock();
  }
}

void Hosted::look_round() {
  std::unique_lock guard(mutex_);
  for (auto it = cache_.begin(); it != cache_.end();) {
    auto next = std::next(it);
    if (const Seen seen = look(it->first, it->second); seen != Seen::Same) {
      // No call found the copy: the next one is told.
      if (seen == Seen::Copied) it->second.closed->untold = true;
      retire(it, seen == Seen::Copied);
    }
    it = next;
  }
  std::erase_if(retired_, [&](const auto& r) {
    {
      std::lock_guard lock(r.second->mutex);
      if (!r.second->done) return false;
    }
    return settle(*r.second, companies_ / (r.first + ".ledger")) && !r.second->untold;
  });
}

std::size_t Hosted::open_stores() {
  std::lock_guard guard(mutex_);
  return cache_.size();
}

engine::BooksResult<std::shared_ptr<storage::Store>> Hosted::store(std::string_view slug) {
  if (!valid_slug(slug)) return std::unexpected(no_company());
  const auto path = companies_ / (std::string(slug) + ".ledger");
  start_watcher();

  std::unique_lock guard(mutex_);
  auto it = cache_.find(slug);
  if (it != cache_.end()) {
    const Seen seen = look(it->first, it->second);
    if (seen == Seen::Same) return it->second.store;
    // Replaced or removed: the cache lets go of the store, which closes once
    // the calls in flight on it are done.
    retire(it, seen == Seen::Copied);
    if (seen == Seen::Copied) return std::unexpected(copied_over());
  }
  // A conversion on a thread: answered while it runs; its outcome goes to
  // the first call after it (a converted file then opens below).
  std::shared_ptr<storage::Opening> opening;
  if (auto c = converting_.find(slug); c != converting_.end()) {
    const auto conversion = c->second;
    {
      std::lock_guard lock(conversion->mutex);
      if (!conversion->ended) return std::unexpected(being_converted(conversion->percent));
    }
    if (conversion->thread.joinable()) conversion->thread.join();
    converting_.erase(c);
    if (!conversion->result) return std::unexpected(conversion->result.error());
    opening = conversion->opening;
  }
  const auto id = identity_of(path);
  if (!id) return std::unexpected(no_company());
  if (id->links > 1) return std::unexpected(hard_link());

  // The stores to wait for: the last one under this name, and one still open
  // on this file under a name it no longer has (renamed to this one).
  std::vector<std::shared_ptr<Closed>> pending;
  if (auto r = retired_.find(slug); r != retired_.end()) pending.push_back(r->second);
  for (auto c = cache_.begin(); c != cache_.end();) {
    auto next = std::next(c);
    if (c->second.device == id->device && c->second.inode == id->inode) {
      pending.push_back(c->second.closed);
      retire(c, false);
    }
    c = next;
  }
  for (const auto& closed : pending) {
    std::unique_lock wait(closed->mutex);
    if (!closed->cv.wait_for(wait, kRetireWait, [&] { return closed->done; }))
      return std::unexpected(engine::BooksError::storage(
          "the company file was replaced while calls on the old file were still running; try again"));
  }
  // The copied file is opened only once the old content's log is out of
  // its way; a copy the watcher found is told to the first call after it.
  if (auto r = retired_.find(slug); r != retired_.end()) {
    if (!settle(*r->second, path)) return std::unexpected(copied_over());
    if (r->second->untold) {
      r->second->untold = false;
      return std::unexpected(copied_over());
    }
    if (r->second->drop_log) wait_until_quiet(path);
  }
  std::erase_if(retired_, [](const auto& r) {
    std::lock_guard lock(r.second->mutex);
    return r.second->done && !r.second->aside_pending && !r.second->untold;
  });

  // Only a file that holds a company is opened: opening migrates, and a file
  // of another program (or an empty one) must stay as it is.
  if (auto peeked = storage::peek_company(path, std::nullopt); !peeked) return std::unexpected(peeked.error());

  // Never create a file for a slug: a file that vanished since the test
  // above fails to open instead.
  if (!opening) {
    auto fresh = storage::Opening::existing(path, std::nullopt);
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    opening = std::move(*fresh);
  }
  if (opening->needs_conversion()) {
    // Converted on a thread, the cache lock let go meanwhile: this call
    // waits for the file's write lock, then a moment for the end.
    const auto conversion = start_conversion(std::string(slug), opening);
    guard.unlock();
    bool ended = false;
    int percent = -1;
    {
      std::unique_lock lock(conversion->mutex);
      conversion->cv.wait(lock, [&] { return conversion->ended || conversion->percent >= 0; });
      conversion->cv.wait_for(lock, conversion_grace_, [&] { return conversion->ended; });
      ended = conversion->ended;
      percent = conversion->percent;
    }
    guard.lock();
    auto c = converting_.find(slug);
    // Another call on the slug took the outcome meanwhile: it is asked again.
    if (c == converting_.end() || c->second != conversion) {
      guard.unlock();
      return store(slug);
    }
    if (!ended) return std::unexpected(being_converted(percent));
    if (conversion->thread.joinable()) conversion->thread.join();
    converting_.erase(c);
    if (!conversion->result) return std::unexpected(conversion->result.error());
  }
  auto opened = opening->finish();
  if (!opened) return std::unexpected(std::move(opened.error()));
  // The file may have been replaced while it was being opened.
  const auto now = identity_of(path);
  const auto header = (*opened)->header_identity();
  if (!now || !now->same_file(*id) || !header || (*header != 0 && *header != (*opened)->identity()))
    return std::unexpected(
        engine::BooksError::storage("the company file was replaced while it was being opened; try again"));

  // Postings never wait for the log's copy into the file; a store that
  // cannot hand it to a thread of its own keeps copying in its commits.
  // Memory running out in a copy is said once, and the copy tried again.
  (void)(*opened)->copy_log_aside([slug = std::string(slug)] {
    logging::logger()->error("log copier of {}: out of memory; copying again at the next round", slug);
  });

  // Every holder shares one handle; when the last lets go the store closes
  // and then `closed` is set. The log goes into the file first: the engine
  // itself skips that on closing a file that was moved or replaced, and would
  // leave the log under the name for the next file there to replay. The log
  // of a file whose content was copied over belongs to the old content: it
  // is set aside (log_aside.hpp), never copied into the new one.
  auto closed = std::make_shared<Closed>();
  std::shared_ptr<storage::Store> handle(opened->get(), [real = *opened, closed, path](storage::Store*) mutable {
    // A copy that no look found yet (the server ending) is found here.
    const bool drop = closed->drop_log || real->replaced();
    if (drop) real->keep_log_on_close();
    else (void)real->checkpoint();
    real.reset();
    std::lock_guard lock(closed->mutex);
    if (drop) closed->aside_pending = set_log_aside(path) != Aside::Done;
    closed->done = true;
    closed->cv.notify_all();
  });
  cache_.emplace(std::string(slug), Cached{handle, id->device, id->inode, (*opened)->identity(), *header == 0, closed});
  return handle;
}

std::vector<remote::CompanyEntry> Hosted::companies() {
  std::vector<remote::CompanyEntry> entries;
  std::error_code ec;
  std::filesystem::directory_iterator it(companies_, ec);
  if (ec) return entries;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto name = it->path().filename();
    if (name.extension() != ".ledger") continue;
    const std::string slug = name.stem().string();
    if (!valid_slug(slug)) continue;
    // Read without changing the file; peek refuses anything but a regular file.
    auto company = storage::peek_company(it->path(), std::nullopt);
    if (company) entries.push_back({slug, company->name});
    else if (company.error().is<engine::BooksError::Locked>()) entries.push_back({slug, vault_entry_name(slug)});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const remote::CompanyEntry& a, const remote::CompanyEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace server
