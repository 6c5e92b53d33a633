#include "storage/file/backup.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <expected>
#include <system_error>

#include "core/expected.hpp"
#include "core/text.hpp"
#include "storage/file/data_dir.hpp"
#include "storage/file/gzip.hpp"
#include "storage/file/sha256.hpp"
#include "storage/file/vault.hpp"

namespace storage::vault {

namespace fs = std::filesystem;
namespace json = core::json;

// ---- header ---------------------------------------------------------------------

json::Json encode(const BackupInfo& info) {
  json::Json j = json::Json::object();
  j["format"] = info.format;
  j["file"] = info.file;
  j["created"] = info.created;
  j["bytes"] = info.bytes;
  j["sha256"] = info.sha256;
  j["vault"] = info.vault;
  return j;
}

json::Result<BackupInfo> decode(const json::Json& j, json::As<BackupInfo>) {
  QV_TRY(o, json::Object::of(j));
  QV_TRY(format, o.req<uint32_t>("format"));
  QV_TRY(file, o.req<std::string>("file"));
  QV_TRY(created, o.req<std::string>("created"));
  QV_TRY(bytes, o.req<uint64_t>("bytes"));
  QV_TRY(sha256, o.req<std::string>("sha256"));
  QV_TRY(vault, o.req<bool>("vault"));
  return BackupInfo{format, std::move(file), std::move(created), bytes, std::move(sha256), vault};
}

// ---- small pieces -----------------------------------------------------------------

namespace {

std::string errno_text(int err) { return std::generic_category().message(err); }

// Closes a file descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Writes all of `bytes`, going on after short writes and signals; the errno
// of a failure otherwise.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int sync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// The whole file, or the errno of the failure.
std::expected<std::string, int> read_whole(const fs::path& p) {
  Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return std::unexpected(errno);
  std::string out;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// One buffered writer: small writes gather in the buffer, a write at least as
// large as the buffer goes straight to the file. The first failure is kept
// and every later call fails with it.
class BufferedWriter {
 public:
  explicit BufferedWriter(int fd) : fd_(fd) { buf_.reserve(kBackupWriteBuffer); }

  bool write(std::string_view bytes) {
    if (err_) return false;
    if (buf_.size() + bytes.size() > kBackupWriteBuffer && !flush()) return false;
    if (bytes.size() >= kBackupWriteBuffer) {
      err_ = write_all(fd_, bytes);
      return err_ == 0;
    }
    buf_.append(bytes);
    return true;
  }

  bool flush() {
    if (err_) return false;
    err_ = write_all(fd_, buf_);
    buf_.clear();
    return err_ == 0;
  }

  int error() const { return err_; }

 private:
  int fd_;
  std::string buf_;
  int err_ = 0;
};

BooksError backup_error(std::string_view text) { return BooksError::storage("backup: " + std::string(text)); }
BooksError restore_error(std::string_view text) { return BooksError::storage("restore: " + std::string(text)); }

BooksError unusable(const fs::path& backup_file, std::string_view reason) {
  return BooksError::conflict(path_text(backup_file) + " is not a usable backup: " + std::string(reason));
}

std::tm local_tm(std::time_t secs) {
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  return tm;
}

std::string format_tm(const std::tm& tm, const char* format) {
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

// Whether something (a file, a folder, a link, even a dangling one) has this name.
bool taken(const fs::path& p) {
  std::error_code ec;
  const auto status = fs::symlink_status(p, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

}  // namespace

std::string rfc3339_local(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(t);
  const auto nanos = duration_cast<nanoseconds>(t - secs).count();
  const std::tm tm = local_tm(system_clock::to_time_t(secs));
  std::string out = format_tm(tm, "%Y-%m-%dT%H:%M:%S");
  char frac[32];
  if (nanos % 1'000'000 == 0) {
    if (nanos != 0) std::snprintf(frac, sizeof frac, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    else frac[0] = '\0';
  } else if (nanos % 1'000 == 0) {
    std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(nanos / 1'000));
  } else {
    std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(nanos));
  }
  out += frac;
  const long offset = tm.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  out += zone;
  return out;
}

bool looks_encrypted(std::string_view bytes) { return !bytes.starts_with(kPlainHeader); }

std::string restore_stem(std::string_view recorded) {
  std::string name = core::text::lossy_utf8(recorded);
  if (auto cut = name.find_last_of("/\\"); cut != std::string::npos) name.erase(0, cut + 1);
  if (name == "." || name == "..") name.clear();
  // The final extension goes; a name that only starts with a dot has none.
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  for (char& ch : name)
    if (ch == '\0') ch = '_';
  return name.empty() ? std::string("company") : name;
}

// ---- backup -----------------------------------------------------------------------

BooksResult<fs::path> backup(Conn& c, const fs::path& folder, std::chrono::system_clock::time_point now) {
  // 1. The file behind the connection; an in-memory or temporary database has none.
  const char* main_file = c.is_open() ? sqlite3_db_filename(c.raw(), "main") : nullptr;
  const std::string_view file_name = main_file ? std::string_view(main_file) : std::string_view{};
  if (file_name.empty() || core::text::lossy_utf8(file_name) != file_name)
    return std::unexpected(BooksError::conflict(std::string(kInMemoryCompany)));
  const fs::path company(file_name);

  // 2. Fold the write-ahead log into the file. A checkpoint that another
  //    connection kept from finishing (busy) would leave committed changes
  //    outside the bytes copied below, so it fails the backup.
  {
    QV_TRY(st, db(c.prepare("PRAGMA wal_checkpoint(TRUNCATE)")));
    QV_TRY(row, db(st.step()));
    if (row && st.int64(0) != 0) return std::unexpected(BooksError::storage(sqlite3_errstr(SQLITE_BUSY)));
  }

  // 3.
  auto bytes = read_whole(company);
  if (!bytes) return std::unexpected(backup_error(errno_text(bytes.error())));

  // 4. Both the header's time and the file's name come from one instant.
  const std::tm local = local_tm(std::chrono::system_clock::to_time_t(now));
  BackupInfo info;
  info.format = kBackupFormat;
  info.file = core::text::lossy_utf8(company.filename().native());
  info.created = rfc3339_local(now);
  info.bytes = bytes->size();
  info.sha256 = sha256_hex(*bytes);
  info.vault = looks_encrypted(*bytes);

  // 5.
  std::error_code ec = create_private_folders(folder);
  if (ec) return std::unexpected(backup_error(ec.message()));

  // 6.
  const fs::path target =
      folder / (core::text::lossy_utf8(company.stem().native()) + "-" + format_tm(local, "%Y%m%d-%H%M%S") + ".qvbk");

  // 7. Owner only: a backup holds the whole books.
  Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.ok()) return std::unexpected(backup_error(errno_text(errno)));
  (void)::fchmod(fd.get(), 0600);  // whatever the umask took

  // 8.
  BufferedWriter out(fd.get());
  const std::string header = json::dump_compact(encode(info)) + "\n";
  bool ok = out.write(kBackupMagic) && out.write(header);
  if (ok) {
    ok = gzip::compress(*bytes, kBackupLevel, [&](std::string_view chunk) { return out.write(chunk); });
    if (!ok && out.error() == 0) return std::unexpected(backup_error("compression failed"));
  }

  // 9. The flush's error wins over the sync's.
  if (!ok || !out.flush()) return std::unexpected(backup_error(errno_text(out.error())));
  if (int err = sync_fd(fd.get()); err != 0) return std::unexpected(backup_error(errno_text(err)));

  // 10.
  return target;
}

// ---- restore ----------------------------------------------------------------------

BooksResult<Restored> restore(const fs::path& backup_file, const fs::path& folder) {
  // 1.
  auto data = read_whole(backup_file);
  if (!data) return std::unexpected(restore_error(errno_text(data.error())));
  const std::string_view all = *data;

  // 2.
  if (!all.starts_with(kBackupMagic)) return std::unexpected(unusable(backup_file, kNotBackup));

  // 3.
  const std::size_t end_of_header = all.find('\n', kBackupMagic.size());
  if (end_of_header == std::string_view::npos) return std::unexpected(unusable(backup_file, kNoHeader));

  // 4.
  auto info = json::read_text<BackupInfo>(all.substr(kBackupMagic.size(), end_of_header - kBackupMagic.size()));
  if (!info) return std::unexpected(unusable(backup_file, kUnreadableHeader));

  // 5.
  if (info->format != kBackupFormat) return std::unexpected(unusable(backup_file, kNewerFormat));

  // 6. Never more than the header's length plus one byte is produced: a body
  //    that inflates further is refused as soon as it passes the length.
  auto company = gzip::decompress(all.substr(end_of_header + 1), info->bytes);
  if (!company) {
    return std::unexpected(unusable(
        backup_file, company.error() == gzip::InflateError::TooLong ? kChecksumMismatch : kDecompressionFailed));
  }

  // 7.
  if (company->size() != info->bytes || sha256_hex(*company) != info->sha256)
    return std::unexpected(unusable(backup_file, kChecksumMismatch));

  // 8.
  std::error_code ec = create_private_folders(folder);
  if (ec) return std::unexpected(restore_error(ec.message()));

  // 9. Only a stem from the header, never a path.
  const std::string stem = restore_stem(info->file);
  fs::path target = folder / (stem + ".ledger");
  for (uint64_t n = 1; taken(target); ++n) target = folder / (stem + "-restored-" + std::to_string(n) + ".ledger");

  // 10. Created exclusively: a file that appeared meanwhile is not overwritten.
  //     Owner only, like every company file.
  Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.ok()) return std::unexpected(restore_error(errno_text(errno)));
  (void)::fchmod(fd.get(), 0600);  // whatever the umask took
  if (int err = write_all(fd.get(), *company); err != 0) return std::unexpected(restore_error(errno_text(err)));
  if (int err = sync_fd(fd.get()); err != 0) return std::unexpected(restore_error(errno_text(err)));

  // 11.
  return Restored{std::move(target), std::move(*info)};
}

}  // namespace storage::vault
