#pragma once
// The data directory: the folder in which both programs keep "companies" and
// their other files.

#include <filesystem>

namespace storage {

// The first that applies: the value of "QUORVANTIS_DATA" unchanged; the value
// of "XDG_DATA_HOME" joined with "quorvantis"; the value of "HOME" (empty when
// unset) joined with ".local/share" and "quorvantis". A variable counts as set
// even when its value is empty. The folder is neither created nor checked.
std::filesystem::path default_data_dir();

}  // namespace storage
