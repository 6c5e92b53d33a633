#include "storage/file/peek.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <string>
#include <system_error>

#include "core/expected.hpp"
#include "storage/file/hard_link.hpp"
#include "storage/file/vault_unlock.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/schema/schema.hpp"

namespace storage {

namespace {

BooksError no_company() { return BooksError::not_found("company", 0); }

// The path as an SQLite URI file name: every byte but the unreserved ones
// and "/" percent-encoded, so "?", "#" and "%" in a name stay part of it.
std::string file_uri(const std::filesystem::path& path, bool immutable) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char ch : path.native()) {
    const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                       ch == '.' || ch == '_' || ch == '~' || ch == '/';
    if (plain) {
      uri += static_cast<char>(ch);
    } else {
      uri += '%';
      uri += kHex[ch >> 4];
      uri += kHex[ch & 0xf];
    }
  }
  if (immutable) uri += "?immutable=1";
  return uri;
}

}  // namespace

BooksResult<core::company::Company> peek_company(const std::filesystem::path& file,
                                                 std::optional<std::string_view> password) {
  if (file.native().find('\0') != std::string::npos)
    return std::unexpected(BooksError::storage("the file name contains a NUL character"));

  // Regular files only: a symbolic link could point at any file of the user.
  // Should a link take the file's place during the read, the answer is
  // dropped (the check after the read).
  struct stat before {};
  if (::lstat(file.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return std::unexpected(no_company());
  // A file with a second name is never opened (see Store::open_with).
  if (before.st_nlink > 1) return std::unexpected(BooksError::storage(std::string(kHardLinkText)));

  // Without a write-ahead log beside it, everything committed is in the file
  // itself: read it as immutable, which creates no side file and takes no
  // lock. With a log (a store has the file open, or one ended without closing
  // it), read through the log, which already has its side files.
  std::filesystem::path wal = file;
  wal += "-wal";
  std::error_code ec;
  const bool has_log = std::filesystem::symlink_status(wal, ec).type() != std::filesystem::file_type::not_found;
  QV_TRY(conn, db(Conn::open(file_uri(file, !has_log), sql::OpenMode::ReadOnlyCompanyFile)));
  // A read-only connection never checkpoints the log into the file on close.
  sqlite3_db_config(conn.raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

  QV_CHECK(vault::unlock(conn, password));
  QV_CHECK(vault::require_cipher(conn));

  QV_TRY(version, user_version(conn));
  QV_CHECK(refuse_newer(version));
  // Every migration step sets the version; a database at 0 was never a company file.
  if (version == 0) return std::unexpected(no_company());
  QV_TRY(tables, query_int(conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'company'"));
  if (tables == 0) return std::unexpected(no_company());
  QV_TRY(rows, query_int(conn, "SELECT COUNT(*) FROM company WHERE id = 1"));
  if (rows == 0) return std::unexpected(no_company());
  QV_TRY(record, company(conn));

  struct stat after {};
  if (::lstat(file.c_str(), &after) != 0 || !S_ISREG(after.st_mode) || after.st_dev != before.st_dev ||
      after.st_ino != before.st_ino)
    return std::unexpected(no_company());
  return record;
}

}  // namespace storage
