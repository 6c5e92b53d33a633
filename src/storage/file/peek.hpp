#pragma once
// Reading the company record of a company file without opening a store on it:
// for lists of the companies of a folder, which must never change a file they
// merely look at (no file created, no schema made or migrated, no switch of
// the journal mode, no side file left behind).
//
//   auto company = storage::peek_company(dir / "acme.ledger", std::nullopt);
//   if (company) list.push_back(company->name);
//   else if (company.error().is<engine::BooksError::Locked>()) list.push_back("acme (Vault)");

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/company.hpp"
#include "engine/books_error.hpp"

namespace storage {

// The company record of a company file, read through a read-only connection.
// The Vault password, when given, is applied as the key before anything is
// read. Errors:
//   - `NotFound` ("company", 0) for a path that is missing, a symbolic link or
//     anything but a regular file, and for a file that holds no company: no
//     company schema (an empty file, a database of another program) or the
//     schema without its company row;
//   - `Locked` "this company is protected by a Vault password" or "wrong Vault
//     password" for a file the key does not open (a file that is no database
//     at all reads the same as a Vault file without its password);
//   - `Conflict` "this file was created by a newer version of Quorvantis";
//   - `Storage` for any other failure (the driver's text).
engine::BooksResult<core::company::Company> peek_company(const std::filesystem::path& file,
                                                         std::optional<std::string_view> password);

}  // namespace storage
