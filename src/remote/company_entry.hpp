#pragma once
// One company that a books server offers: its slug (the company file's stem,
// which names the company in the call route) and its name.

#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace remote {

struct CompanyEntry {
  std::string slug;
  std::string name;
  friend bool operator==(const CompanyEntry&, const CompanyEntry&) = default;
};

// The slug rule of the protocol: at least one character, each an ASCII
// letter, an ASCII digit, "_" or "-". Only a valid slug is ever put into a
// call route or a file name, on either side.
bool valid_slug(std::string_view slug);

// JSON: {"slug": ..., "name": ...}; the reader needs both (as strings) and
// skips other keys. The company list is a bare array of entries.
core::json::Json encode(const CompanyEntry& e);
core::json::Result<CompanyEntry> decode(const core::json::Json& j, core::json::As<CompanyEntry>);

// The company list as compact JSON text. A byte that is not UTF-8 in a name
// read from a company file is replaced, so the list is always written.
std::string write_company_list(const std::vector<CompanyEntry>& entries);

}  // namespace remote
