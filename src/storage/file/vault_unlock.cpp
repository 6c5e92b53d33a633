/*
 * Judges a key by the first read of the file, and separately checks that the linked library can
 * encrypt.
 */
#include "storage/file/vault_unlock.hpp"

#include <sqlite3.h>

#include <string>

#include "core/expected.hpp"

namespace storage::vault {

BooksResult<void> unlock(Conn& c, std::optional<std::string_view> password) {
  if (password && !password->empty()) QV_CHECK(db(c.key(*password)));
  // Setting a key reads nothing from the file, so a wrong one first shows here.
  auto count = c.query_int("SELECT COUNT(*) FROM sqlite_master");
  if (count) return {};
  // The low byte is SQLite's primary result code; extended codes add higher bits.
  if ((count.error().code & 0xff) == SQLITE_NOTADB)
    return std::unexpected(BooksError::locked(std::string(password ? kWrongPassword : kProtected)));
  return std::unexpected(db_error(count.error()));
}

BooksResult<void> require_cipher(Conn& c) {
  QV_TRY(version, db(c.query_text("PRAGMA cipher_version")));
  if (!version || version->empty())
    return std::unexpected(BooksError::storage("the database library cannot encrypt company files"));
  return {};
}

}  // namespace storage::vault
