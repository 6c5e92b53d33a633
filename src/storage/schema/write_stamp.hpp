#pragma once
// The company file's write stamp: a counter in a one-row table of the file
// (`write_stamp`), outside the file's user_version, raised by every commit of
// this build that changes the books and at every opening. A copy of the
// log into the file can only bring the file's own copy of the counter
// forward; a copy of the same company's file taken earlier, written onto the
// file, brings it back. Programs of earlier builds leave the table alone:
// their commits do not raise it, and their copies of the log move it forward
// like any other page.
//
//   QV_CHECK(ensure_write_stamp(conn));               // at opening, its own transaction
//   QV_CHECK(raise_write_stamp(c));                   // inside a transaction that changed the books
//   QV_TRY(place, write_stamp_place(conn));           // where the counter lies in the file
//   auto n = decode_write_stamp(page_bytes);          // the counter, read from that page of the file

#include <cstdint>
#include <optional>
#include <span>

#include "core/expected.hpp"
#include "storage/sql/errors.hpp"
#include "storage/sql/query.hpp"

namespace storage {

// Makes the table with its one row when the file lacks it and raises the
// counter, in one transaction of its own.
BooksResult<void> ensure_write_stamp(Conn& c);

// Raises the counter inside the caller's transaction (a file that has the
// table).
BooksResult<void> raise_write_stamp(Conn& c);

// The page of the file that holds the counter (the table's root page, a
// leaf while it has its one row) and the file's page size.
struct StampPlace {
  uint32_t page = 0;
  uint32_t page_size = 0;
};
BooksResult<std::optional<StampPlace>> write_stamp_place(Conn& c);

// The counter as the bytes of its page hold it; nothing when the bytes are
// no leaf page of the table with its one row (another page, another file).
std::optional<int64_t> decode_write_stamp(std::span<const unsigned char> page);

}  // namespace storage
