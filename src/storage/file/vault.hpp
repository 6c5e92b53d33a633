#pragma once
// The Vault password of a company file: the whole file encrypted page by page
// with a key made from the password. `unlock` (vault_unlock.hpp) applies a
// password to a fresh connection and proves the file reads with it;
// `set_vault_password` sets, changes or removes the password by exporting the
// database into a newly keyed copy and putting the copy in the file's place;
// `is_vault` tells an encrypted file from a plain one without opening it.
//
//   QV_CHECK(storage::vault::set_vault_password(path, std::nullopt, "s3cret-pass"));  // set
//   QV_CHECK(storage::vault::set_vault_password(path, "s3cret-pass", "n3w-pass!"));   // change
//   QV_CHECK(storage::vault::set_vault_password(path, "n3w-pass!", std::nullopt));    // remove
//
// These work on files, not on a `Store`: every connection to the file must be
// closed first, because the file is replaced underneath. The password is
// never stored and never written into SQL text.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "core/text.hpp"
#include "storage/file/vault_unlock.hpp"
#include "storage/sql/query.hpp"

namespace storage::vault {

inline constexpr std::string_view kPasswordTooShort = "a Vault password needs at least 8 characters";
// The fewest characters (Unicode characters, not bytes) of a new password.
inline constexpr std::size_t kMinPasswordChars = 8;

// The first 16 bytes of every plain database file: "SQLite format 3" and a zero byte.
inline constexpr std::string_view kPlainHeader{"SQLite format 3\0", 16};

// Sets (`current` none, `next` given), changes (both given) or removes (`next`
// none) the password of a company file.
//
// A new password of fewer than 8 characters is refused with `Conflict` before
// anything on disk is touched. Otherwise the database is exported into the
// temporary file `rekey_path(path)`, keyed with the new password (a plain file
// when removing), with the schema version and write-ahead logging of the
// original. The copy is then opened again without creating anything and must
// read with the new password and hold the original's schema version and
// company rows; only then is it renamed over the company file, and the old
// file's write-ahead side files are deleted.
//
// Errors: `Locked` "wrong Vault password" or "this company is protected by a
// Vault password" for the current password; `Storage` with the database's
// text for a failure of the database (the company file unchanged, the
// temporary file possibly left beside it until the next attempt); `Storage`
// "replacing {}: {}" when the rename fails (the finished copy left as the
// temporary file).
BooksResult<void> set_vault_password(const std::filesystem::path& path, std::optional<std::string_view> current,
                                     std::optional<std::string_view> next);

// Whether the file is encrypted: its first 16 bytes differ from the plain
// database header. False when the file cannot be opened or read, or is
// shorter than 16 bytes.
bool is_vault(const std::filesystem::path& path);

// The temporary file of a password change: the company file's path with its
// extension replaced by "ledger.rekey" (acme.ledger gives acme.ledger.rekey).
std::filesystem::path rekey_path(const std::filesystem::path& path);

// A path as text for messages: its bytes as UTF-8, ill-formed sequences replaced.
inline std::string path_text(const std::filesystem::path& path) { return core::text::lossy_utf8(path.native()); }

}  // namespace storage::vault
