/*
 * Works out the data folder from environment variables alone, reading them afresh on each call.
 */
#include "storage/data_dir.hpp"

#include <cstdlib>

namespace storage {

std::filesystem::path default_data_dir() {
  namespace fs = std::filesystem;
  if (const char* data = std::getenv("QUORVANTIS_DATA")) return fs::path(data);
  if (const char* xdg = std::getenv("XDG_DATA_HOME")) return fs::path(xdg) / "quorvantis";
  const char* home = std::getenv("HOME");
  // A path cannot be built from null; with HOME unset the result is the relative
  // .local/share/quorvantis.
  return fs::path(home ? home : "") / ".local/share" / "quorvantis";
}

}  // namespace storage
