#pragma once
// The company host: the companies folder of the data folder, the access token
// and the company stores opened so far, one shared store per slug.
//
//   auto host = server::Hosted::new_(data_dir, token);
//   auto store = host->store("acme");       // companies/acme.ledger, opened once
//   auto list = host->companies();           // every company the folder offers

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

// A slug names a company on the wire and in the cache: at least one
// character, each an ASCII letter, an ASCII digit, "_" or "-". Only a valid
// slug ever becomes part of a path.
bool valid_slug(std::string_view slug);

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
  // for an invalid slug or a path that is not an existing regular file, tested
  // on every call (so a deleted file is not found although its store stays
  // open). A first use opens the file without a Vault password while holding
  // the cache lock, so a file is opened at most once; a failed open is
  // returned unchanged and not remembered. Blocks on files and the database.
  engine::BooksResult<std::shared_ptr<storage::Store>> store(std::string_view slug);

  // The companies of the folder, sorted by name byte by byte (stably, in the
  // folder's order for equal names): for every "{slug}.ledger" regular file
  // with a valid slug, the slug and the company's name, or the Vault name for
  // a file whose open fails with `Locked`. Files that fail otherwise, and an
  // unreadable folder, are left out. Opens every such file and keeps it open.
  std::vector<remote::CompanyEntry> companies();

 private:
  Hosted(std::filesystem::path companies, std::string token)
      : companies_(std::move(companies)), token_(std::move(token)) {}

  std::filesystem::path companies_;
  std::string token_;
  std::mutex mutex_;  // guards cache_
  std::map<std::string, std::shared_ptr<storage::Store>, std::less<>> cache_;
};

}  // namespace server
