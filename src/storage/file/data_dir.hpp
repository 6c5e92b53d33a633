#pragma once
// The data directory: the folder in which both programs keep "companies" and
// their other files, and how its folders are made.

#include <filesystem>
#include <system_error>

namespace storage {

// The first that applies: the value of "QUORVANTIS_DATA" unchanged; the value
// of "XDG_DATA_HOME" joined with "quorvantis"; the value of "HOME" (empty when
// unset) joined with ".local/share" and "quorvantis". A variable counts as set
// even when its value is empty. The folder is neither created nor checked.
std::filesystem::path default_data_dir();

// Creates `folder` and each missing folder above it with the mode 0700,
// whatever the umask: the data folder and its "companies", "backups",
// "drafts" and "exports" hold the books, so they are their owner's only.
// Folders that exist are left as they are. The error of the first folder that
// could not be made, or none (also when everything existed).
std::error_code create_private_folders(const std::filesystem::path& folder);

}  // namespace storage
