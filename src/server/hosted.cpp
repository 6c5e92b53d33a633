#include "server/hosted.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>

#include "storage/peek.hpp"

namespace server {

namespace {

struct Identity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const Identity&, const Identity&) = default;
};

// The identity of a regular file (a symbolic link is not followed, so it is
// no regular file); nothing for anything else or a missing path.
std::optional<Identity> identity_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

engine::BooksError no_company() { return engine::BooksError::not_found("company", 0); }

}  // namespace

std::string vault_entry_name(std::string_view slug) {
  return std::string(slug) + " (Vault: open it on the server machine)";
}

std::shared_ptr<Hosted> Hosted::new_(const std::filesystem::path& data_dir, std::string token) {
  return std::shared_ptr<Hosted>(new Hosted(data_dir / "companies", std::move(token)));
}

namespace {

// How long a call waits for the calls still running on the store of a
// replaced file before it gives up.
constexpr std::chrono::seconds kRetireWait{30};

}  // namespace

engine::BooksResult<std::shared_ptr<storage::Store>> Hosted::store(std::string_view slug) {
  if (!valid_slug(slug)) return std::unexpected(no_company());
  const auto path = companies_ / (std::string(slug) + ".ledger");
  const auto id = identity_of(path);

  std::unique_lock guard(mutex_);
  auto it = cache_.find(slug);
  if (it != cache_.end()) {
    if (id && Identity{it->second.device, it->second.inode} == *id) return it->second.store;
    // Replaced or removed: the cache lets go of the store, which closes once
    // the calls in flight on it are done.
    retired_[it->first] = it->second.closed;
    cache_.erase(it);
  }
  if (!id) return std::unexpected(no_company());

  if (auto r = retired_.find(slug); r != retired_.end()) {
    std::shared_ptr<Closed> closed = r->second;
    std::unique_lock wait(closed->mutex);
    if (!closed->cv.wait_for(wait, kRetireWait, [&] { return closed->done; }))
      return std::unexpected(engine::BooksError::storage(
          "the company file was replaced while calls on the old file were still running; try again"));
    retired_.erase(r);
  }

  // Only a file that holds a company is opened: opening migrates, and a file
  // of another program (or an empty one) must stay as it is.
  if (auto peeked = storage::peek_company(path, std::nullopt); !peeked) return std::unexpected(peeked.error());

  // Never create a file for a slug: a file that vanished since the test
  // above fails to open instead.
  auto opened = storage::Store::open_existing(path, std::nullopt);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // The file may have been replaced while it was being opened.
  if (identity_of(path) != id)
    return std::unexpected(
        engine::BooksError::storage("the company file was replaced while it was being opened; try again"));

  // Every holder shares one handle; when the last lets go the store closes
  // and then `closed` is set. The log goes into the file first: the engine
  // itself skips that on closing a file that was moved or replaced, and would
  // leave the log under the name for the next file there to replay.
  auto closed = std::make_shared<Closed>();
  std::shared_ptr<storage::Store> handle(opened->get(), [real = *opened, closed](storage::Store*) mutable {
    (void)real->checkpoint();
    real.reset();
    std::lock_guard lock(closed->mutex);
    closed->done = true;
    closed->cv.notify_all();
  });
  cache_.emplace(std::string(slug), Cached{handle, id->device, id->inode, closed});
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
    if (company)
      entries.push_back({slug, company->name});
    else if (company.error().is<engine::BooksError::Locked>())
      entries.push_back({slug, vault_entry_name(slug)});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const remote::CompanyEntry& a, const remote::CompanyEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace server
