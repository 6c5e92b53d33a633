/*
 * Checks slugs and turns company entries into JSON and back, with write_company_list making the
 * whole list's text.
 */
#include "remote/company_entry.hpp"

#include <algorithm>

#include "core/expected.hpp"

namespace remote {

using core::json::Json;

bool valid_slug(std::string_view slug) {
  if (slug.empty()) return false;
  return std::all_of(slug.begin(), slug.end(), [](char c) {
    // The ranges are compared directly, so the locale has no say and a byte of a multi-byte UTF-8
    // character fails.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

Json encode(const CompanyEntry& e) {
  Json j = Json::object();
  j["slug"] = e.slug;
  j["name"] = e.name;
  return j;
}

core::json::Result<CompanyEntry> decode(const Json& j, core::json::As<CompanyEntry>) {
  QV_TRY(o, core::json::Object::of(j, "struct CompanyEntry"));
  QV_TRY(slug, o.req<std::string>("slug"));
  QV_TRY(name, o.req<std::string>("name"));
  return CompanyEntry{std::move(slug), std::move(name)};
}

std::string write_company_list(const std::vector<CompanyEntry>& entries) {
  // An indent of -1 gives one line; the default strict handler would throw on invalid UTF-8.
  return core::json::write(entries).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace remote
