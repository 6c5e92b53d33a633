/*
 * Settles the access token by trying three sources in order: the environment variable, the token
 * file in the data folder, and finally 16 random bytes spelled as hex. The first usable text wins,
 * and only the last source writes to disk. A new token goes through a temporary file that is
 * renamed into place, so the token file is never seen half written. Failures to get random bytes
 * or to store the token come back as a Fatal instead of a token.
 */
#include "server/token.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/text.hpp"
#include "storage/file/data_dir.hpp"

namespace server {

namespace {

std::string os_error(int err) { return std::system_category().message(err); }

Fatal os_fatal(int err, const std::filesystem::path& path) {
  return Fatal{os_error(err) + ": " + path.string(), std::nullopt};
}

// The trimmed text when it is UTF-8 and not blank.
std::optional<std::string> usable(std::string_view text) {
  // The encoding is checked first, so trim only sees valid UTF-8.
  if (!core::text::is_utf8(text)) return std::nullopt;
  auto t = core::text::trim(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}

std::expected<std::string, Fatal> random_hex() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Fatal{"no randomness for a token: " + os_error(errno), std::nullopt});
    }
    // getrandom may return fewer bytes than asked, so the loop goes on from where it stopped.
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High half first: the byte 0x9f becomes "9f", and 16 bytes give 32 characters.
    out += kHex[b >> 4];
    out += kHex[b & 0x0f];
  }
  return out;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write is no error; the rest goes out in the next round.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes the token into a new file of mode 0600 beside the token file and
// renames it over the token file.
std::expected<void, Fatal> write_token(const std::filesystem::path& dir, const std::filesystem::path& file,
                                       std::string_view value) {
  // An empty data folder names the working folder.
  const std::filesystem::path folder = dir.empty() ? std::filesystem::path(".") : dir;
  const std::error_code ec = storage::create_private_folders(folder);
  if (ec) return std::unexpected(os_fatal(ec.value(), folder));

  // The temporary file shares the token file's folder because rename cannot cross filesystems.
  std::string pattern(kTokenFile);
  pattern.append(".XXXXXX");
  std::string temp = (folder / pattern).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // made with mode 0600
  if (fd < 0) return std::unexpected(os_fatal(errno, file));
  // Takes the error number by value, since close and unlink may overwrite errno.
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(os_fatal(err, file));
  };
  if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) return fail(errno);
  // Flushed before the rename, so the final name is not given to data still unwritten.
  if (!write_all(fd, value) || ::fsync(fd) != 0) return fail(errno);
  // Does not use fail, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(os_fatal(err, file));
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(os_fatal(err, file));
  }
  return {};
}

}  // namespace

std::expected<Token, Fatal> token(const std::filesystem::path& data_dir) {
  if (const char* env = std::getenv("QUORVANTIS_TOKEN"))
    if (auto t = usable(env)) return Token{std::move(*t), false};

  const auto file = data_dir / std::string(kTokenFile);
  if (auto content = read_file(file))
    if (auto t = usable(*content)) {
      struct stat st {};
      // Mode 0644 sets the flag through its group and other read bits, 0600 does not; a failed
      // stat counts as not open.
      const bool open_to_others = ::stat(file.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
      return Token{std::move(*t), false, open_to_others};
    }

  auto fresh = random_hex();
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  if (auto w = write_token(data_dir, file, *fresh); !w) return std::unexpected(std::move(w.error()));
  return Token{std::move(*fresh), true};
}

}  // namespace server
