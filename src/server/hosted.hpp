#pragma once
// The company host: the companies folder of the data folder, the access token
// and the company stores opened so far, one shared store per slug.
//
//   auto host = server::Hosted::new_(data_dir, token);
//   auto store = host->store("acme");       // companies/acme.ledger, opened once
//   auto list = host->companies();           // every company the folder offers, read only

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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
  // A host for the "companies" folder of `data_dir`; touches no file.
  static std::shared_ptr<Hosted> new_(const std::filesystem::path& data_dir, std::string token);

  const std::filesystem::path& companies_dir() const { return companies_; }
  const std::string& token() const { return token_; }

  // The store of the company file "{slug}.ledger". `NotFound` ("company", 0)
  // for an invalid slug, for a path that is not a regular file (missing, a
  // folder, a symbolic link ...) and for a file that holds no company (an
  // empty file, another program's database: left byte-identical), tested on
  // every call. The file's identity (device and inode) is tested on every
  // call too: when the file was replaced or removed, the cached store is
  // taken out of the cache, closed once the calls in flight on it are done,
  // and the file that is there now is opened: no call starts on a store
  // whose file was replaced. A first use opens the file without a Vault password (and
  // brings its schema up to date) while holding the cache lock, so a file is
  // opened at most once; a failed open is returned unchanged and not
  // remembered. Blocks on files and the database.
  engine::BooksResult<std::shared_ptr<storage::Store>> store(std::string_view slug);

  // The companies of the folder, sorted by name byte by byte (stably, in the
  // folder's order for equal names): for every "{slug}.ledger" regular file
  // with a valid slug, the slug and the company's name, or the Vault name for
  // a file that cannot be read without a password (`Locked`). Files that fail
  // otherwise (no company in them, a newer file ...), and an unreadable
  // folder, are left out. Reads each file without changing it (no schema
  // made or migrated) and opens no store.
  std::vector<remote::CompanyEntry> companies();

 private:
  Hosted(std::filesystem::path companies, std::string token)
      : companies_(std::move(companies)), token_(std::move(token)) {}

  std::filesystem::path companies_;
  std::string token_;
  // Set once a store handed out by the host has closed.
  struct Closed {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  // An open store and the identity of the file it was opened on.
  struct Cached {
    std::shared_ptr<storage::Store> store;
    uint64_t device = 0;
    uint64_t inode = 0;
    std::shared_ptr<Closed> closed;
  };

  std::mutex mutex_;  // guards cache_ and retired_
  std::map<std::string, Cached, std::less<>> cache_;
  // The stores taken out of the cache whose calls may still be running: the
  // file now under the slug is opened only once such a store has closed
  // (the engine finds a file's log by name, so an old store still open would
  // share it with the new file).
  std::map<std::string, std::shared_ptr<Closed>, std::less<>> retired_;
};

}  // namespace server
