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

namespace server {

namespace {

std::string os_error(int err) { return std::system_category().message(err); }

Fatal os_fatal(int err, const std::filesystem::path& path) {
  return Fatal{os_error(err) + ": " + path.string(), std::nullopt};
}

// The trimmed text when it is UTF-8 and not blank.
std::optional<std::string> usable(std::string_view text) {
  if (!is_utf8(text)) return std::nullopt;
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
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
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
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(os_fatal(ec.value(), folder));

  std::string temp = (folder / (std::string(kTokenFile) + ".XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // made with mode 0600
  if (fd < 0) return std::unexpected(os_fatal(errno, file));
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(os_fatal(err, file));
  };
  if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) return fail(errno);
  if (!write_all(fd, value) || ::fsync(fd) != 0) return fail(errno);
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

bool is_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::expected<Token, Fatal> token(const std::filesystem::path& data_dir) {
  if (const char* env = std::getenv("QUORVANTIS_TOKEN"))
    if (auto t = usable(env)) return Token{std::move(*t), false};

  const auto file = data_dir / std::string(kTokenFile);
  if (auto content = read_file(file))
    if (auto t = usable(*content)) return Token{std::move(*t), false};

  auto fresh = random_hex();
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  if (auto w = write_token(data_dir, file, *fresh); !w) return std::unexpected(std::move(w.error()));
  return Token{std::move(*fresh), true};
}

}  // namespace server
