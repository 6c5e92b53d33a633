#include "server/hosted.hpp"

#include <algorithm>
#include <system_error>

namespace server {

bool valid_slug(std::string_view slug) {
  if (slug.empty()) return false;
  return std::all_of(slug.begin(), slug.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::string vault_entry_name(std::string_view slug) {
  return std::string(slug) + " (Vault: open it on the server machine)";
}

std::shared_ptr<Hosted> Hosted::new_(const std::filesystem::path& data_dir, std::string token) {
  return std::shared_ptr<Hosted>(new Hosted(data_dir / "companies", std::move(token)));
}

engine::BooksResult<std::shared_ptr<storage::Store>> Hosted::store(std::string_view slug) {
  const auto not_found = [] { return std::unexpected(engine::BooksError::not_found("company", 0)); };
  if (!valid_slug(slug)) return not_found();
  const auto path = companies_ / (std::string(slug) + ".ledger");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return not_found();

  std::lock_guard guard(mutex_);
  if (auto it = cache_.find(slug); it != cache_.end()) return it->second;
  // Never create a file for a slug: a file that vanished since the test
  // above fails to open instead.
  auto opened = storage::Store::open_existing(path, std::nullopt);
  if (!opened) return std::unexpected(std::move(opened.error()));
  cache_.emplace(std::string(slug), *opened);
  return *opened;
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
    auto store = this->store(slug);  // also refuses invalid slugs and non-files
    if (store) {
      auto company = (*store)->company();
      if (company) entries.push_back({slug, company->name});
    } else if (store.error().is<engine::BooksError::Locked>()) {
      entries.push_back({slug, vault_entry_name(slug)});
    }
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const remote::CompanyEntry& a, const remote::CompanyEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace server
