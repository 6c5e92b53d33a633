#include "storage/derived/gstr1_parts.hpp"

#include <charconv>
#include <cstdint>
#include <map>
#include <utility>

#include "core/decimal.hpp"
#include "core/expected.hpp"
#include "core/tax_id.hpp"
#include "storage/file/sha256.hpp"
#include "storage/masters/masters_sql.hpp"

namespace storage {

namespace {

using gst::returns::Gstr1Rows;

constexpr std::string_view kTable =
    "CREATE TABLE IF NOT EXISTS gstr1_parts (\n"
    "  from_date TEXT NOT NULL,\n"
    "  to_date TEXT NOT NULL,\n"
    "  masters TEXT NOT NULL,\n"
    "  data TEXT NOT NULL,\n"
    "  PRIMARY KEY (from_date, to_date)\n"
    ") WITHOUT ROWID";

// The dates of the voucher's old and new revision bound the parts it may
// change; a voucher of another type (before and after) is in no GSTR-1. The
// range between the two revisions is read straight from the key (see the
// triggers of derived.cpp).
#define QV_REVISION_DATES(agg)                                       \
  "(SELECT " agg                                                     \
  "(date) FROM voucher_revisions WHERE voucher_id = NEW.id AND rev " \
  "BETWEEN OLD.current_rev AND NEW.current_rev)"
constexpr std::string_view kTrigger =
    "CREATE TRIGGER gstr1_parts_drop AFTER UPDATE OF current_rev ON vouchers\n"
    "WHEN EXISTS (SELECT 1 FROM voucher_types WHERE id = NEW.type_id AND (base = 'Sales' OR base = 'CreditNote'))\n"
    "  OR (OLD.type_id != NEW.type_id\n"
    "      AND EXISTS (SELECT 1 FROM voucher_types WHERE id = OLD.type_id AND (base = 'Sales' OR base = 'CreditNote')))\n"
    "BEGIN\n"
    "  DELETE FROM gstr1_parts WHERE to_date >= " QV_REVISION_DATES("MIN") " AND from_date <= " QV_REVISION_DATES(
        "MAX") ";\n"
    "END";
#undef QV_REVISION_DATES

// The trigger's delete for a batch of new vouchers, ids ?1 to ?2: the parts
// that the dates of its sales and credit notes fall in.
#define QV_BATCH_DATES(agg)                                             \
  "(SELECT " agg                                                        \
  "(r.date) FROM vouchers v JOIN voucher_types t ON t.id = v.type_id\n" \
  "  JOIN voucher_revisions r ON r.voucher_id = v.id AND r.rev = 1\n"   \
  "  WHERE v.id BETWEEN ?1 AND ?2 AND (t.base = 'Sales' OR t.base = 'CreditNote'))"
constexpr std::string_view kDropOfBatch =
    "DELETE FROM gstr1_parts WHERE to_date >= " QV_BATCH_DATES("MIN") " AND from_date <= " QV_BATCH_DATES("MAX");
#undef QV_BATCH_DATES

constexpr std::string_view kObjects = "'gstr1_parts', 'gstr1_parts_drop'";

BooksResult<int64_t> parts_present(Conn& c, std::string_view names) {
  return query_int(c, "SELECT COUNT(*) FROM sqlite_master WHERE name IN (" + std::string(names) + ")");
}

// ---- the text form: each field as its length, a colon and its bytes -------------

void put(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}
void put(std::string& out, const core::Decimal& d) { put(out, d.to_string()); }
void put(std::string& out, uint64_t n) { put(out, std::to_string(n)); }
void put(std::string& out, const gst::returns::Tax& t) {
  put(out, t.taxable);
  put(out, t.cgst);
  put(out, t.sgst);
  put(out, t.igst);
}

struct Reader {
  std::string_view rest;
  bool ok = true;

  std::string_view field() {
    std::size_t len = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), len);
    if (ec != std::errc() || end == rest.data() + rest.size() || *end != ':' ||
        len > static_cast<std::size_t>(rest.data() + rest.size() - end - 1)) {
      ok = false;
      rest = {};
      return {};
    }
    const std::string_view out(end + 1, len);
    rest.remove_prefix(static_cast<std::size_t>(end + 1 - rest.data()) + len);
    return out;
  }
  uint64_t count() {
    const std::string_view f = field();
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), n);
    if (ec != std::errc() || end != f.data() + f.size()) ok = false;
    return n;
  }
  bool flag() { return count() != 0; }
  core::Decimal decimal() {
    const std::string_view f = field();
    auto d = core::Decimal::parse(f);
    // Only the text this form writes reads back: the same digits, scale kept.
    if (!d || d->to_string() != f) {
      ok = false;
      return core::Decimal();
    }
    return *d;
  }
  gst::returns::Tax tax() {
    gst::returns::Tax t;
    t.taxable = decimal();
    t.cgst = decimal();
    t.sgst = decimal();
    t.igst = decimal();
    return t;
  }
  // A count no larger than the fields left could hold.
  uint64_t entries() {
    const uint64_t n = count();
    if (n > rest.size()) ok = false;
    return ok ? n : 0;
  }
};

constexpr std::string_view kFormat = "gstr1-rows 2";

void put_rows(std::string& out, const std::vector<gst::returns::InvoiceRow>& rows) {
  put(out, static_cast<uint64_t>(rows.size()));
  for (const auto& r : rows) {
    put(out, r.label);
    put(out, r.tax);
  }
}

void read_rows(Reader& in, std::vector<gst::returns::InvoiceRow>& rows) {
  const uint64_t n = in.entries();
  rows.reserve(n);
  for (uint64_t i = 0; i < n && in.ok; ++i) {
    std::string label(in.field());
    rows.push_back({std::move(label), in.tax()});
  }
}

}  // namespace

std::string gstr1_rows_text(const Gstr1Rows& rows) {
  std::string out;
  out.reserve(64 + 96 * (rows.b2b.size() + rows.b2cl.size() + rows.cdnr.size()));
  put(out, kFormat);
  put_rows(out, rows.b2b);
  put_rows(out, rows.b2cl);
  put_rows(out, rows.cdnr);
  put_rows(out, rows.cdnur);
  put(out, static_cast<uint64_t>(rows.b2cs.size()));
  for (const auto& [key, tax] : rows.b2cs) {
    put(out, static_cast<uint64_t>(key.inter_state));
    put(out, static_cast<uint64_t>(key.place_of_supply.code()));
    put(out, key.rate);
    put(out, tax);
  }
  put(out, static_cast<uint64_t>(rows.nil.size()));
  for (const auto& [key, sums] : rows.nil) {
    put(out, static_cast<uint64_t>(key.inter_state));
    put(out, static_cast<uint64_t>(key.registered));
    put(out, sums.nil_rated);
    put(out, sums.exempt);
    put(out, sums.non_gst);
  }
  for (const auto* hsn : {&rows.hsn_b2b, &rows.hsn_b2c}) {
    put(out, static_cast<uint64_t>(hsn->size()));
    for (const auto& [key, entry] : *hsn) {
      put(out, key.hsn);
      put(out, key.uqc);
      put(out, key.rate);
      put(out, entry.description);
      put(out, entry.qty);
      put(out, entry.tax);
    }
  }
  return out;
}

std::optional<Gstr1Rows> gstr1_rows_from_text(std::string_view text) {
  Reader in{text};
  if (in.field() != kFormat) return std::nullopt;
  Gstr1Rows rows;
  read_rows(in, rows.b2b);
  read_rows(in, rows.b2cl);
  read_rows(in, rows.cdnr);
  read_rows(in, rows.cdnur);
  for (uint64_t i = 0, n = in.entries(); i < n && in.ok; ++i) {
    const bool inter_state = in.flag();
    const uint64_t code = in.count();
    auto state = code <= 255 ? core::tax_id::StateCode::new_(static_cast<uint8_t>(code)) : std::nullopt;
    if (!state) return std::nullopt;
    gst::returns::B2csKey key{inter_state, *state, in.decimal()};
    auto tax = in.tax();
    rows.b2cs.emplace(std::move(key), std::move(tax));
  }
  for (uint64_t i = 0, n = in.entries(); i < n && in.ok; ++i) {
    gst::returns::NilKey key;
    key.inter_state = in.flag();
    key.registered = in.flag();
    gst::returns::NilSums sums;
    sums.nil_rated = in.decimal();
    sums.exempt = in.decimal();
    sums.non_gst = in.decimal();
    rows.nil.emplace(key, std::move(sums));
  }
  for (auto* hsn : {&rows.hsn_b2b, &rows.hsn_b2c})
    for (uint64_t i = 0, n = in.entries(); i < n && in.ok; ++i) {
      gst::returns::HsnKey key;
      key.hsn = std::string(in.field());
      key.uqc = std::string(in.field());
      key.rate = in.decimal();
      gst::returns::HsnEntry entry;
      entry.description = std::string(in.field());
      entry.qty = in.decimal();
      entry.tax = in.tax();
      hsn->emplace(std::move(key), std::move(entry));
    }
  if (!in.ok || !in.rest.empty()) return std::nullopt;
  return rows;
}

BooksResult<void> create_gstr1_parts(Conn& c) {
  QV_TRY(had, parts_present(c, kObjects));
  QV_CHECK(exec(c, kTable));
  QV_TRY(stored, query_one<std::string>(c, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?1",
                                        read_text, std::string_view("gstr1_parts_drop")));
  if (!stored || *stored != kTrigger) {
    if (stored) QV_CHECK(exec(c, "DROP TRIGGER gstr1_parts_drop"));
    QV_CHECK(exec(c, kTrigger));
  }
  // Vouchers may have moved while the trigger was missing.
  if (had != 2) QV_CHECK(clear_gstr1_parts(c));
  return {};
}

BooksResult<bool> gstr1_parts_kept(Conn& c) {
  QV_TRY(n, parts_present(c, kObjects));
  return n == 2;
}

std::string_view stamp_bound(std::string_view stamp) {
  const auto space = stamp.rfind(' ');
  return space == std::string_view::npos ? std::string_view() : stamp.substr(0, space);
}

namespace {

// The masters' tables with the columns the invoices are built from.
struct MasterTable {
  std::string_view table;
  std::string_view columns;
  int count;
};
constexpr MasterTable kMasterTables[] = {
    {"groups", kGroupColumns, 7}, {"ledgers", "id, data", 2},     {"voucher_types", "id, base", 2},
    {"units", "id, data", 2},     {"stock_items", "id, data", 2},
};

}  // namespace

BooksResult<std::string> gstr1_masters_stamp(Conn& c, std::optional<std::string_view> bound) {
  std::string limits;
  if (bound) {
    limits = std::string(*bound);
  } else {
    for (const MasterTable& t : kMasterTables) {
      QV_TRY(last, query_int(c, "SELECT COALESCE(MAX(id), 0) FROM " + std::string(t.table)));
      if (!limits.empty()) limits += ' ';
      limits += std::to_string(last);
    }
  }
  // Each table's rows up to its bound, each column as its length and bytes
  // (a NULL as "-"); the company's record whole.
  std::string all;
  auto add = [&](const std::string& sql, int columns, int64_t last) -> BooksResult<void> {
    put(all, sql);
    QV_CHECK(query_all<bool>(
        c, sql,
        [&](const sql::Stmt& s) -> BooksResult<bool> {
          for (int i = 0; i < columns; ++i) {
            if (auto v = s.text_or_null(i)) put(all, *v);
            else all += '-';
          }
          return true;
        },
        last));
    return {};
  };
  QV_CHECK(add("SELECT id, data FROM company WHERE id <= ?1 ORDER BY id", 2, 1));
  std::string_view rest = limits;
  for (const MasterTable& t : kMasterTables) {
    int64_t last = 0;
    const auto space = rest.find(' ');
    const std::string_view number = rest.substr(0, space);
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), last);
    // A bound that does not read matches no stamp the store makes.
    if (ec != std::errc() || end != number.data() + number.size()) return std::string("-");
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    QV_CHECK(add("SELECT " + std::string(t.columns) + " FROM " + std::string(t.table) + " WHERE id <= ?1 ORDER BY id",
                 t.count, last));
  }
  if (!rest.empty()) return std::string("-");
  return limits + " " + sha256_hex(all);
}

BooksResult<std::optional<Gstr1Rows>> kept_gstr1_part(Conn& c, core::Date from, core::Date to,
                                                      const StampOf& stamp_of) {
  QV_TRY(kept, gstr1_parts_kept(c));
  if (!kept) return std::optional<Gstr1Rows>{};
  struct Row {
    std::string masters, data;
  };
  QV_TRY(row, query_one<Row>(
                  c, "SELECT masters, data FROM gstr1_parts WHERE from_date = ?1 AND to_date = ?2",
                  [](const sql::Stmt& s) -> BooksResult<Row> {
                    return Row{s.text(0), s.text(1)};
                  },
                  from.iso(), to.iso()));
  if (!row) return std::optional<Gstr1Rows>{};
  QV_TRY(now, stamp_of(stamp_bound(row->masters)));
  if (now != row->masters) return std::optional<Gstr1Rows>{};
  return gstr1_rows_from_text(row->data);
}

BooksResult<void> keep_gstr1_part(Conn& c, core::Date from, core::Date to, std::string_view masters,
                                  const Gstr1Rows& rows) {
  QV_TRY(kept, gstr1_parts_kept(c));
  if (!kept) return {};
  // A month keeps its whole and at most one part cut by a period's end.
  const std::string month = from.iso().substr(0, 7);
  QV_CHECK(exec(c,
                "DELETE FROM gstr1_parts WHERE substr(from_date, 1, 7) = ?1 AND NOT (from_date = ?2 AND to_date = ?3)\n"
                "  AND NOT (substr(from_date, 9) = '01' AND substr(to_date, 1, 7) = ?1\n"
                "           AND date(to_date, '+1 day') = date(from_date, '+1 month'))",
                month, from.iso(), to.iso()));
  QV_CHECK(exec(c, "INSERT OR REPLACE INTO gstr1_parts (from_date, to_date, masters, data) VALUES (?1, ?2, ?3, ?4)",
                from.iso(), to.iso(), masters, gstr1_rows_text(rows)));
  return {};
}

BooksResult<void> drop_gstr1_parts_of(Conn& c, core::VoucherId first, core::VoucherId last) {
  QV_CHECK(exec(c, kDropOfBatch, first.value(), last.value()));
  return {};
}

BooksResult<void> clear_gstr1_parts(Conn& c) {
  QV_TRY(n, parts_present(c, "'gstr1_parts'"));
  if (n == 1) QV_CHECK(exec(c, "DELETE FROM gstr1_parts"));
  return {};
}

}  // namespace storage
