/*
 * Builds two errors: one for a corrupt stored row, located by table and id, and a conflict that
 * quotes the text already taken.
 */
#include "storage/masters_sql.hpp"

#include "core/text.hpp"

namespace storage {

BooksError corrupt_in(std::string_view table, int64_t id, std::string_view reason) {
  return corrupt_row(core::json::Error{std::string(table) + " id " + std::to_string(id) + ": " + std::string(reason)});
}

BooksError already_exists(std::string_view trimmed) {
  return BooksError::conflict(core::text::quoted(trimmed) + " already exists");
}

}  // namespace storage
