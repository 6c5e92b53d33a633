/*
 * Turns driver and JSON failures into the store's errors; is_corrupt_row recognises them by text,
 * so its phrase must match the one corrupt_row writes.
 */
#include "storage/sql/errors.hpp"

namespace storage {

BooksError db_error(const sql::DbError& e) { return BooksError::storage(e.message); }

BooksError corrupt_row(const core::json::Error& e) { return BooksError::storage("corrupt row: " + e.message); }

bool is_corrupt_row(const BooksError& e) {
  return e.is<BooksError::Storage>() && e.text().find("corrupt row") != std::string::npos;
}

BooksError conflict() { return BooksError::conflict("period starts after it ends"); }

}  // namespace storage
