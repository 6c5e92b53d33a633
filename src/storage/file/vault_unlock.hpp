#pragma once
// Proving that a freshly opened company file can be read, with its Vault
// password or without one. Runs right after the connection is opened, before
// any other statement.

#include <optional>
#include <string_view>

#include "storage/sql/query.hpp"

namespace storage::vault {

inline constexpr std::string_view kWrongPassword = "wrong Vault password";
inline constexpr std::string_view kProtected = "this company is protected by a Vault password";

// With a password, applies it as the connection's key (through the driver's
// key call, never as SQL text; an empty password applies no key), then reads
// the schema table. A file that the key does not open, or that is no database
// at all, gives `Locked` "wrong Vault password" when a password was given and
// "this company is protected by a Vault password" when none was; any other
// failure is `Storage` with the database's text.
BooksResult<void> unlock(Conn& c, std::optional<std::string_view> password);

// `Storage` unless the database library is the encrypting build (its
// cipher_version is not empty): without it a key would silently be ignored
// and a Vault company written in the clear.
BooksResult<void> require_cipher(Conn& c);

}  // namespace storage::vault
