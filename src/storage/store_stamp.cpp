// The stamp by which a screen tells whether the company file changed.

#include "core/expected.hpp"
#include "storage/store.hpp"

namespace storage {

BooksResult<Store::FileStamp> Store::stamp_of(Conn& c) {
  QV_TRY(version, query_int(c, "PRAGMA data_version"));
  return FileStamp{version, c.total_changes()};
}

BooksResult<Store::FileStamp> Store::file_stamp() {
  std::unique_lock guard(conn_mutex_);
  if (poisoned_) return std::unexpected(BooksError::storage("connection lock poisoned"));
  // Outside a transaction the pragma reads the file's state afresh.
  return stamp_of(conn_);
}

}  // namespace storage
