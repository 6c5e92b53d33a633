#pragma once
// Setting aside the write-ahead log of a company file whose content was
// replaced by a copy while a store had it open: the log (and its index)
// belong to the old content, and opening the copy with them beside it would
// replay the old content's pages into it. They are renamed, never deleted:
// they may hold pages of what was acknowledged before the copy was noticed.
//
//   if (set_log_aside(file) == Aside::Held) ...   // another process has the file open: try again later
//
// "{file}-wal" becomes "{file}-wal.replaced-YYYYMMDDTHHMMSS" (local time; a
// name taken already gets "-2", "-3" ... after it), and "-shm" alike; each
// is made readable by its owner alone (0600) before it gets its new name.

#include <filesystem>

namespace server {

enum class Aside {
  Done,    // nothing of the old log is left under the file's name
  Held,    // another process holds the file open; nothing was renamed
  Failed,  // a rename failed; what is left stays under the file's name
};

// Whether a process other than this one holds `file` open as a database:
// every connection of the engine holds a read lock on byte 128 of the
// "-shm" file from its opening to its closing (what the engine itself asks
// on closing, to know whether it is the last). The locks of this process
// never show here.
bool held_by_another_process(const std::filesystem::path& file);

// Sets the log of `file` aside, unless another process holds the file open.
Aside set_log_aside(const std::filesystem::path& file);

}  // namespace server
