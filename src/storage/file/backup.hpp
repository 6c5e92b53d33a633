#pragma once
// The backup file of a local company file: a self-checking copy that a
// restore turns back into a company file, byte for byte. A Vault-protected
// company is backed up and restored still encrypted: neither needs the
// password, and nothing here opens, decrypts or re-keys a database.
//
// Layout, in this order:
//   "QUORVANTIS-BACKUP" and a line feed;
//   one line of compact JSON, the `BackupInfo`, and a line feed;
//   the company file's bytes as one gzip stream (level 6), to the end.
//
//   QV_TRY(file, storage::vault::backup(conn, data_dir / "backups"));
//   QV_TRY(restored, storage::vault::restore(file, data_dir / "companies"));
//   if (!restored.info.vault) open restored.path at once;

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "core/json.hpp"
#include "storage/sql/query.hpp"

namespace storage::vault {

inline constexpr std::string_view kBackupMagic = "QUORVANTIS-BACKUP\n";
inline constexpr uint32_t kBackupFormat = 1;
inline constexpr int kBackupLevel = 6;
// The size of the one buffered writer a backup goes through.
inline constexpr std::size_t kBackupWriteBuffer = 8192;

inline constexpr std::string_view kInMemoryCompany = "an in-memory company can't be backed up";

// The reasons of "{} is not a usable backup: {}".
inline constexpr std::string_view kNotBackup = "not a backup file";
inline constexpr std::string_view kNoHeader = "no header";
inline constexpr std::string_view kUnreadableHeader = "unreadable header";
inline constexpr std::string_view kNewerFormat = "made by a newer version";
inline constexpr std::string_view kDecompressionFailed = "damaged (decompression failed)";
inline constexpr std::string_view kChecksumMismatch = "damaged (checksum mismatch)";

// The header of a backup file. JSON keys in this order: "format", "file",
// "created", "bytes", "sha256", "vault"; all six are required when reading
// (a repeated key makes the header unreadable), unknown keys are ignored.
struct BackupInfo {
  uint32_t format = kBackupFormat;
  std::string file;     // the company file's name, such as acme.ledger
  std::string created;  // local time, RFC 3339 with the local offset
  uint64_t bytes = 0;   // the company file's length
  std::string sha256;   // its digest, 64 lower-case hex digits
  bool vault = false;   // the bytes do not begin with the plain database header
  friend bool operator==(const BackupInfo&, const BackupInfo&) = default;
};

core::json::Json encode(const BackupInfo& info);
core::json::Result<BackupInfo> decode(const core::json::Json& j, core::json::As<BackupInfo>);

// A restored company file and the header it was restored from.
struct Restored {
  std::filesystem::path path;
  BackupInfo info;
};

// Writes a backup of the connection's company file into `folder` (created
// with its parents) as "{stem}-{%Y%m%d-%H%M%S}.qvbk" in local time, and
// returns its path; a backup of the same name (same second) is overwritten.
// The write-ahead log is first folded into the file, and the file is read
// whole. The caller holds the connection for the whole call and has no
// transaction open on it.
//
// `Conflict` "an in-memory company can't be backed up" for a connection
// without a file (nothing written); `Storage` with the database's text when
// the log cannot be folded in (also when another connection keeps it from
// being folded in completely); `Storage` "backup: {}" for a file-system failure.
BooksResult<std::filesystem::path> backup(Conn& c, const std::filesystem::path& folder,
                                          std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Restores a backup file into `folder` (created with its parents) as
// "{stem}.ledger", or "{stem}-restored-{n}.ledger" with the first free n from 1
// when that is taken; the stem is that of the header's file name, so the
// header can never direct the file elsewhere. An existing file is never
// overwritten.
//
// `Conflict` "{} is not a usable backup: {}" with the backup's path and one of
// the reasons above, with nothing written: checked in the order magic line,
// header line, header JSON, format, decompression, then length and digest.
// Decompression stops as soon as the output passes the header's length.
// `Storage` "restore: {}" for a file-system failure.
BooksResult<Restored> restore(const std::filesystem::path& backup_file, const std::filesystem::path& folder);

// ---- the pieces, for tests --------------------------------------------------

// A time in local time as RFC 3339: "2026-04-05T14:03:09+05:30", with
// fractional seconds of 3, 6 or 9 digits only when they are not zero.
std::string rfc3339_local(std::chrono::system_clock::time_point t);

// True when `bytes` are shorter than 16 or do not begin with the plain
// database header.
bool looks_encrypted(std::string_view bytes);

// The stem a restore names its file after, from the header's recorded file
// name: the last component whether separated by "/" or "\", without its final
// extension, a NUL written as "_"; "company" when nothing is left.
std::string restore_stem(std::string_view recorded);

}  // namespace storage::vault
