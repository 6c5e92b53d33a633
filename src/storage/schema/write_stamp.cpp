/*
 * Keeps a counter in a one-row SQLite table and can also read it from the raw bytes of that
 * table's page, without a connection. Opening creates and raises the row in a transaction of its
 * own, later raises join the caller's, and the page number and size looked up through SQL tell a
 * caller which bytes to hand to the decoder.
 */
#include "storage/schema/write_stamp.hpp"

#include "core/expected.hpp"

namespace storage {

namespace {

// The id column is the row id: the record holds NULL for it and the counter.
constexpr std::string_view kCreate =
    "CREATE TABLE IF NOT EXISTS write_stamp (id INTEGER PRIMARY KEY CHECK (id = 1), n INTEGER NOT NULL)";
constexpr std::string_view kRaise = "UPDATE write_stamp SET n = n + 1 WHERE id = 1";

// A SQLite variable-length integer at `at`; nothing past the end.
std::optional<uint64_t> varint(std::span<const unsigned char> b, std::size_t& at) {
  uint64_t v = 0;
  for (int i = 0; i < 9; ++i) {
    if (at >= b.size()) return std::nullopt;
    const unsigned char byte = b[at++];
    // The ninth byte gives all eight bits, making 8 * 7 + 8 = 64; earlier ones give seven, so 0x81
    // 0x00 reads as 128.
    if (i == 8) return (v << 8) | byte;
    v = (v << 7) | (byte & 0x7f);
    if ((byte & 0x80) == 0) return v;
  }
  return v;
}

uint32_t be16(std::span<const unsigned char> b, std::size_t at) { return (uint32_t{b[at]} << 8) | b[at + 1]; }

}  // namespace

BooksResult<void> ensure_write_stamp(Conn& c) {
  QV_CHECK(db(c.exec("BEGIN IMMEDIATE")));
  auto body = [&]() -> BooksResult<void> {
    QV_CHECK(db(c.exec(kCreate)));
    // An existing row keeps its count; a new one starts at 0 and leaves this transaction at 1.
    QV_CHECK(db(c.exec("INSERT OR IGNORE INTO write_stamp (id, n) VALUES (1, 0)")));
    QV_CHECK(db(c.exec(kRaise)));
    return db(c.exec("COMMIT"));
  };
  auto r = body();
  // SQLite may already have rolled back by itself after some errors, so ROLLBACK runs only while a
  // transaction is open; the first error is what returns.
  if (!r && !c.autocommit()) (void)c.exec("ROLLBACK");
  return r;
}

BooksResult<void> raise_write_stamp(Conn& c) {
  QV_CHECK(exec(c, kRaise));
  return {};
}

BooksResult<std::optional<StampPlace>> write_stamp_place(Conn& c) {
  QV_TRY(size, query_int(c, "PRAGMA page_size"));
  QV_TRY(pages, query_all<int64_t>(c,
                                   "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = "
                                   "'write_stamp'",
                                   read_int));
  if (pages.empty() || pages.front() < 2 || size <= 0) return std::optional<StampPlace>{};
  return std::optional<StampPlace>{StampPlace{static_cast<uint32_t>(pages.front()), static_cast<uint32_t>(size)}};
}

std::optional<int64_t> decode_write_stamp(std::span<const unsigned char> page) {
  // A table leaf page (never page 1, so no file header before it) with one cell.
  if (page.size() < 512 || page[0] != 13 || be16(page, 3) != 1) return std::nullopt;
  std::size_t at = be16(page, 8);
  // The 8-byte leaf header and one 2-byte cell pointer fill bytes 0 to 9, so no cell starts before
  // 10.
  if (at < 10 || at >= page.size()) return std::nullopt;
  const auto payload = varint(page, at);
  const auto rowid = varint(page, at);
  if (!payload || !rowid || *rowid != 1 || *payload > page.size() - at) return std::nullopt;
  const auto record = page.subspan(at, static_cast<std::size_t>(*payload));
  std::size_t h = 0;
  const auto header = varint(record, h);
  const auto id_type = varint(record, h);
  const auto n_type = varint(record, h);
  // The header length counts its own varint, so it must end exactly after the two column types.
  if (!header || !id_type || !n_type || *id_type != 0 || h != *header || *header > record.size()) return std::nullopt;
  static constexpr int kBytes[] = {0, 1, 2, 3, 4, 6, 8};
  // Types 8 and 9 mean the values 0 and 1 themselves, with no bytes stored.
  if (*n_type == 8) return 0;
  if (*n_type == 9) return 1;
  if (*n_type < 1 || *n_type > 6) return std::nullopt;
  const int bytes = kBytes[*n_type];
  if (record.size() - h < static_cast<std::size_t>(bytes)) return std::nullopt;
  // Big-endian two's complement of that many bytes.
  int64_t v = (record[h] & 0x80) ? -1 : 0;
  // Starting from -1 extends the sign: 0xFF stays -1, while 0x01 0x2C gives 300.
  for (int i = 0; i < bytes; ++i) v = static_cast<int64_t>((static_cast<uint64_t>(v) << 8) | record[h + i]);
  return v;
}

}  // namespace storage
