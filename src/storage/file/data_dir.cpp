#include "storage/file/data_dir.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace storage {

std::filesystem::path default_data_dir() {
  namespace fs = std::filesystem;
  if (const char* data = std::getenv("QUORVANTIS_DATA")) return fs::path(data);
  if (const char* xdg = std::getenv("XDG_DATA_HOME")) return fs::path(xdg) / "quorvantis";
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "") / ".local/share" / "quorvantis";
}

std::error_code create_private_folders(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  if (folder.empty()) return {};
  // The missing folders, from the deepest up to the first that exists.
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    // Anything there (or that cannot be looked at) ends the walk; making
    // the folder below it then says what is wrong.
    std::error_code looked;
    if (fs::symlink_status(at, looked).type() != fs::file_type::not_found) break;
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0) {
      const int err = errno;
      // Made meanwhile by someone else: left as it is, like any folder that exists.
      if (err == EEXIST && fs::is_directory(*it, ec)) continue;
      return std::error_code(err, std::generic_category());
    }
    // The umask may have taken bits away; the owner needs all three.
    if (::chmod(it->c_str(), 0700) != 0) return std::error_code(errno, std::generic_category());
  }
  if (!fs::is_directory(folder, ec) && !ec) return std::make_error_code(std::errc::not_a_directory);
  return ec;
}

}  // namespace storage
