#include "storage/sql/errors.hpp"

namespace storage {

BooksError db_error(const sql::DbError& e) { return BooksError::storage(e.message); }

BooksError corrupt_row(const core::json::Error& e) { return BooksError::storage("corrupt row: " + e.message); }

BooksError conflict() { return BooksError::conflict("period starts after it ends"); }

}  // namespace storage
