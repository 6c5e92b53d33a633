#include "storage/file/vault.hpp"

#include "core/expected.hpp"
#include "core/text.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace storage::vault {

namespace {

namespace fs = std::filesystem;

// The name of the copy while it is attached to the original's connection.
constexpr std::string_view kAttachRekeyed = "ATTACH DATABASE ?1 AS rekeyed KEY ?2";

bool has_nul(const fs::path& p) { return p.native().find('\0') != std::string::npos; }

// The path with `suffix` appended to its whole name, as the database engine
// names its side files ("acme.ledger-wal").
fs::path with_suffix(const fs::path& p, std::string_view suffix) { return fs::path(p.native() + std::string(suffix)); }

void remove_quietly(const fs::path& p) {
  std::error_code ignored;
  fs::remove(p, ignored);
}

// Runs a statement that answers one row (a pragma, a function call); the row
// is read and its values ignored.
BooksResult<void> run_for_row(Conn& c, std::string_view sql) {
  auto st = c.prepare(sql);
  if (!st) return std::unexpected(db_error(st.error()));
  return db(st->run());
}

BooksResult<int64_t> schema_version(Conn& c) {
  QV_TRY(version, db(c.query_int("PRAGMA user_version")));
  return version.value_or(0);
}

BooksResult<int64_t> company_rows(Conn& c) {
  QV_TRY(rows, db(c.query_int("SELECT COUNT(*) FROM company")));
  return rows.value_or(0);
}

}  // namespace

fs::path rekey_path(const fs::path& path) {
  fs::path p = path;
  p.replace_extension("ledger.rekey");
  return p;
}

BooksResult<void> set_vault_password(const fs::path& path, std::optional<std::string_view> current,
                                     std::optional<std::string_view> next) {
  if (next && core::text::char_count(*next) < kMinPasswordChars)
    return std::unexpected(BooksError::conflict(std::string(kPasswordTooShort)));
  // The driver takes file names as C strings: a NUL inside would name another file.
  if (has_nul(path)) return std::unexpected(BooksError::storage("the file name contains a NUL character"));

  // Every step below uses these two paths, byte for byte. They are absolute so
  // that the engine, which accepts URI file names on this connection, never
  // reads one of them as a "file:" URI.
  std::error_code ec;
  fs::path company = fs::absolute(path, ec);
  if (ec) company = path;
  const fs::path temp = rekey_path(company);

  // A copy left by an interrupted attempt goes, with any side files of its
  // own: a stale log must never be replayed into the new copy.
  remove_quietly(temp);
  remove_quietly(with_suffix(temp, "-wal"));
  remove_quietly(with_suffix(temp, "-shm"));

  // Opening would create a missing file; there is nothing to protect then.
  if (!fs::exists(company, ec)) return std::unexpected(BooksError::storage(sqlite3_errstr(SQLITE_CANTOPEN)));

  // The copy takes the company file's place: it is made readable and
  // writable by its owner only before the engine fills it.
  if (const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); fd >= 0)
    ::close(fd);

  int64_t version = 0;
  int64_t companies = 0;
  {
    QV_TRY(conn, db(Conn::open(company, sql::OpenMode::CompanyFile)));
    QV_CHECK(unlock(conn, current));
    if (next) QV_CHECK(require_cipher(conn));
    QV_CHECK(run_for_row(conn, "PRAGMA wal_checkpoint(TRUNCATE)"));
    QV_TRY(v, schema_version(conn));
    QV_TRY(n, company_rows(conn));
    version = v;
    companies = n;

    // Both the copy's name and its key are bound values, never SQL text; an
    // empty key makes the copy a plain file.
    {
      QV_TRY(attach, db(conn.prepare(kAttachRekeyed)));
      QV_CHECK(db(attach.bind(1, std::string_view(temp.native()))));
      // The empty key is "" and never a null pointer: the driver binds a
      // null pointer as NULL, and an ATTACH with a NULL key takes the
      // original's key instead.
      QV_CHECK(db(attach.bind(2, next ? *next : std::string_view(""))));
      QV_CHECK(db(attach.run()));
    }
    QV_CHECK(run_for_row(conn, "SELECT sqlcipher_export('rekeyed')"));
    // The export copies schema and rows but neither the schema version nor
    // the journal mode.
    QV_CHECK(db(conn.exec("PRAGMA rekeyed.user_version = " + std::to_string(version) +
                          "; PRAGMA rekeyed.journal_mode = WAL; DETACH DATABASE rekeyed;")));
  }  // the original's connection closes here

  // The copy must open, without being created, with the new password and
  // hold what the original held before it may take the original's place.
  {
    QV_TRY(copy, db(Conn::open(temp, sql::OpenMode::ReadWrite)));
    QV_CHECK(unlock(copy, next));
    QV_TRY(v, schema_version(copy));
    QV_TRY(n, company_rows(copy));
    if (v != version || n != companies)
      return std::unexpected(BooksError::storage("the re-keyed copy " + path_text(temp) + " is incomplete"));
  }
  if (is_vault(temp) != next.has_value())
    return std::unexpected(BooksError::storage("the re-keyed copy " + path_text(temp) + " is incomplete"));

  fs::rename(temp, company, ec);
  if (ec) return std::unexpected(BooksError::storage("replacing " + path_text(path) + ": " + ec.message()));

  // The old file's write-ahead log belongs to the old key.
  remove_quietly(with_suffix(company, "-wal"));
  remove_quietly(with_suffix(company, "-shm"));
  return {};
}

bool is_vault(const fs::path& path) {
  if (has_nul(path)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[16];
  std::size_t got = 0;
  bool ok = true;
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!ok || got < sizeof head) return false;
  return std::memcmp(head, kPlainHeader.data(), sizeof head) != 0;
}

}  // namespace storage::vault
