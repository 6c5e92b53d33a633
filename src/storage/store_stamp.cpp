// The stamp by which a screen tells whether the company file changed.

#include "storage/store.hpp"

namespace storage {

BooksResult<Store::FileStamp> Store::file_stamp() {
  std::unique_lock guard(conn_mutex_);
  if (poisoned_) return std::unexpected(BooksError::storage("connection lock poisoned"));
  // Outside a transaction the pragma reads the file's state afresh.
  QV_TRY(version, db(conn_.query_int("PRAGMA data_version")));
  return FileStamp{version.value_or(0), conn_.total_changes()};
}

}  // namespace storage
