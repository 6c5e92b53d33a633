#pragma once
// Tells whether a company file under an open store was written by something
// other than a database connection since the store opened it: a copy of an
// earlier state of the file, or of its write-ahead log, written onto it. Its
// connection would go on over pages of two contents and destroy both.
//
//   CopyWatch watch(main_file, log_file, place);   // the connection's own handles
//   if (watch.copied()) ...                        // any thread, any time
//
// Two signals, both read through the connection's own file handles (plain
// reads at an offset, which disturb none of its locks) without any lock:
// - the write stamp (write_stamp.hpp), read from its page of the file itself:
//   every copy of the log into the file leaves it where it was or higher, so
//   a lower value than the highest seen, or a page that no longer holds it
//   once it did, is a copy of an earlier state;
// - the log against its index (the "-shm" file, shared by every connection
//   of the file): the last frame the index counts must lie in the log with
//   the salts and checksum the index holds for it. A log copied over the
//   live one from an earlier moment is shorter, or of another generation.
//   Readings made while a writer changed the index are not judged.
// The stamp is judged (and the highest kept) only when two readings in a row
// agree, and a suspicious reading is taken again a few times before it
// counts, so that a page read while another connection wrote it is neither
// taken for a copy nor kept as a value the file never held.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <optional>

#include "storage/schema/write_stamp.hpp"

namespace storage {

class CopyWatch {
 public:
  // `file` is the main file's handle, `log` the log's (either may be null:
  // that signal is then not read); `stamp` where the counter lies (none for a
  // file without it, or one whose pages cannot be read as they are, such as
  // an encrypted one).
  CopyWatch(sqlite3_file* file, sqlite3_file* log, std::optional<StampPlace> stamp);

  // True when a copy was written onto the file or its log. Raises the
  // highest stamp seen when it is not.
  bool copied();

  // The counter as the file itself holds it now; nothing when its page does
  // not hold it (not yet copied from the log, or another file's page).
  std::optional<int64_t> stamp_in_file() const;

 private:
  enum class Reading { Ours, Copied, Unsure };
  Reading read_stamp();
  Reading read_log() const;

  sqlite3_file* file_;
  sqlite3_file* log_;
  std::optional<StampPlace> stamp_;
  std::atomic<int64_t> highest_{-1};  // the highest counter seen in the file, -1 before the first
};

}  // namespace storage
