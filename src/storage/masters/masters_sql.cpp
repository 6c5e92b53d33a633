#include "storage/masters/masters_sql.hpp"

#include "core/text.hpp"

namespace storage {

BooksResult<std::vector<StoredRow>> stored_rows(Conn& c, std::string_view sql) {
  return query_all<StoredRow>(c, sql, [](const sql::Stmt& s) -> BooksResult<StoredRow> {
    return StoredRow{s.int64(0), s.text(1)};
  });
}

BooksError corrupt_in(std::string_view table, int64_t id, std::string_view reason) {
  return corrupt_row(core::json::Error{std::string(table) + " id " + std::to_string(id) + ": " + std::string(reason)});
}

BooksError already_exists(std::string_view trimmed) {
  return BooksError::conflict(core::text::quoted(trimmed) + " already exists");
}

}  // namespace storage
