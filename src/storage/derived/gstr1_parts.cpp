#include "storage/derived/gstr1_parts.hpp"

#include <charconv>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "core/decimal.hpp"
#include "core/expected.hpp"
#include "core/tax_id.hpp"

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
    "WHEN EXISTS (SELECT 1 FROM voucher_types WHERE id = NEW.type_id\n"
    "    AND (base = 'Sales' OR base = 'CreditNote' OR base = 'DebitNote'))\n"
    "  OR (OLD.type_id != NEW.type_id\n"
    "      AND EXISTS (SELECT 1 FROM voucher_types WHERE id = OLD.type_id\n"
    "        AND (base = 'Sales' OR base = 'CreditNote' OR base = 'DebitNote')))\n"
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
  "  WHERE v.id BETWEEN ?1 AND ?2 AND (t.base = 'Sales' OR t.base = 'CreditNote' OR t.base = 'DebitNote'))"
constexpr std::string_view kDropOfBatch =
    "DELETE FROM gstr1_parts WHERE to_date >= " QV_BATCH_DATES("MIN") " AND from_date <= " QV_BATCH_DATES("MAX");
#undef QV_BATCH_DATES

// The masters the invoices are built from, with the columns of each that
// they read: a change of one of them moves the masters' change count.
struct MasterTable {
  std::string_view table;
  std::vector<std::string_view> columns;
};
const std::vector<MasterTable>& master_tables() {
  static const std::vector<MasterTable> tables{
      {"company", {"id", "data"}},
      {"groups", {"id", "name", "parent_id", "nature", "affects_gross_profit", "subledger", "seeded"}},
      {"ledgers", {"id", "data"}},
      {"voucher_types", {"id", "name", "base", "numbering"}},
      {"units", {"id", "data"}},
      {"stock_items", {"id", "data"}},
  };
  return tables;
}

// One row: the count of changes to the masters that were there (raised by
// the triggers below), started at a random number whenever the table is
// made or its count restarted, and per master table the largest id it has
// had, which tells a new master (a larger id) from a row put in the place of
// one (an INSERT OR REPLACE, which fires no delete trigger).
std::string masters_table() {
  std::string sql =
      "CREATE TABLE IF NOT EXISTS gstr1_masters (\n  id INTEGER PRIMARY KEY CHECK (id = 1),\n"
      "  changes INTEGER NOT NULL";
  for (const MasterTable& t : master_tables()) sql += ",\n  last_" + std::string(t.table) + " INTEGER NOT NULL";
  return sql + "\n)";
}

// The count's row made afresh: a random start, each table's largest id now.
std::string masters_start() {
  std::string columns = "id, changes", values = "1, abs(random() % 4611686018427387904)";
  for (const MasterTable& t : master_tables()) {
    columns += ", last_" + std::string(t.table);
    values += ", (SELECT COALESCE(MAX(id), 0) FROM " + std::string(t.table) + ")";
  }
  return "INSERT OR REPLACE INTO gstr1_masters (" + columns + ") VALUES (" + values + ")";
}

// The triggers that keep the count, as SQLite keeps their text: per master
// table one for a row added (a change when its id is not beyond every id the
// table had), one for a row whose read columns change and one for a row
// deleted.
struct Trigger {
  std::string name, sql;
};
const std::vector<Trigger>& masters_triggers() {
  static const std::vector<Trigger> triggers = [] {
    std::vector<Trigger> out;
    for (const MasterTable& t : master_tables()) {
      const std::string table(t.table), last = "last_" + table, name = "gstr1_masters_" + table;
      out.push_back({name + "_add", "CREATE TRIGGER " + name + "_add AFTER INSERT ON " + table + "\nBEGIN\n" +
                                        "  UPDATE gstr1_masters SET changes = changes + (NEW.id <= " + last + "), " +
                                        last + " = MAX(" + last + ", NEW.id) WHERE id = 1;\nEND"});
      std::string columns, changed;
      for (std::string_view col : t.columns) {
        if (!columns.empty()) {
          columns += ", ";
          changed += " OR ";
        }
        columns += col;
        changed += "OLD." + std::string(col) + " IS NOT NEW." + std::string(col);
      }
      out.push_back({name + "_alter", "CREATE TRIGGER " + name + "_alter AFTER UPDATE OF " + columns + " ON " + table +
                                          "\nWHEN " + changed + "\nBEGIN\n" +
                                          "  UPDATE gstr1_masters SET changes = changes + 1, " + last + " = MAX(" +
                                          last + ", NEW.id) WHERE id = 1;\nEND"});
      out.push_back(
          {name + "_drop", "CREATE TRIGGER " + name + "_drop AFTER DELETE ON " + table +
                               "\nBEGIN\n  UPDATE gstr1_masters SET changes = changes + 1 WHERE id = 1;\nEND"});
    }
    return out;
  }();
  return triggers;
}

// The names of the table of parts, the masters' count and their triggers.
const std::string& objects() {
  static const std::string names = [] {
    std::string out = "'gstr1_parts', 'gstr1_parts_drop', 'gstr1_masters'";
    for (const Trigger& t : masters_triggers()) out += ", '" + t.name + "'";
    return out;
  }();
  return names;
}
int64_t object_count() { return static_cast<int64_t>(3 + masters_triggers().size()); }

BooksResult<int64_t> parts_present(Conn& c, std::string_view names) {
  return query_int(c, "SELECT COUNT(*) FROM sqlite_master WHERE name IN (" + std::string(names) + ")");
}

// Makes the trigger when the file lacks it or has another text (another
// build's); answers whether it did.
BooksResult<bool> make_trigger(Conn& c, std::string_view name, std::string_view sql) {
  QV_TRY(stored, query_one<std::string>(c, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?1",
                                        read_text, name));
  if (stored && *stored == sql) return false;
  if (stored) QV_CHECK(exec(c, "DROP TRIGGER " + std::string(name)));
  QV_CHECK(exec(c, sql));
  return true;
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
  int64_t signed_() {
    const std::string_view f = field();
    int64_t n = 0;
    auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), n);
    if (ec != std::errc() || end != f.data() + f.size()) ok = false;
    return n;
  }
  core::Date date() {
    const std::string_view f = field();
    auto d = core::Date::parse_iso(f);
    if (!d || d->iso() != f) {
      ok = false;
      return core::Date::from_days(0);
    }
    return *d;
  }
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

// The form's name and version, its first field: a text of another version
// does not read. The masters stamp names it too, so that parts kept in
// another version are stale, neither read nor checked, until built again.
constexpr std::string_view kFormat = "gstr1-rows 5";

void put_rows(std::string& out, const std::vector<gst::returns::InvoiceRow>& rows) {
  put(out, static_cast<uint64_t>(rows.size()));
  for (const auto& r : rows) {
    put(out, r.label);
    put(out, r.tax);
  }
}

// An edge of a series: its number, whether it has a sequence number and the
// number (0 when not), its date and its order.
void put_edge(std::string& out, const gst::returns::DocEdge& e) {
  put(out, e.number);
  put(out, static_cast<uint64_t>(e.seq.has_value()));
  put(out, std::to_string(e.seq.value_or(0)));
  put(out, e.date.iso());
  put(out, std::to_string(e.order));
}

gst::returns::DocEdge read_edge(Reader& in) {
  gst::returns::DocEdge e;
  e.number = std::string(in.field());
  const bool has_seq = in.flag();
  const int64_t seq = in.signed_();
  if (has_seq) e.seq = seq;
  e.date = in.date();
  e.order = in.signed_();
  return e;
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
  put(out, static_cast<uint64_t>(rows.docs.size()));
  for (const gst::returns::DocEdges& d : rows.docs) {
    put(out, static_cast<uint64_t>(d.doc_num));
    put(out, d.type);
    put(out, d.total);
    put(out, d.cancelled);
    put(out, static_cast<uint64_t>(d.by_seq));
    put_edge(out, d.first);
    put_edge(out, d.last);
    if (d.by_seq) {
      put_edge(out, d.first_seq);
      put_edge(out, d.last_seq);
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
  for (uint64_t i = 0, n = in.entries(); i < n && in.ok; ++i) {
    gst::returns::DocEdges d;
    const uint64_t doc_num = in.count();
    if (doc_num != 1 && doc_num != 4 && doc_num != 5) return std::nullopt;
    d.doc_num = static_cast<unsigned>(doc_num);
    d.type = std::string(in.field());
    d.total = in.count();
    d.cancelled = in.count();
    d.by_seq = in.flag();
    d.first = read_edge(in);
    d.last = read_edge(in);
    if (d.by_seq) {
      d.first_seq = read_edge(in);
      d.last_seq = read_edge(in);
    }
    rows.docs.push_back(std::move(d));
  }
  if (!in.ok || !in.rest.empty()) return std::nullopt;
  return rows;
}

BooksResult<void> create_gstr1_parts(Conn& c) {
  QV_TRY(had, parts_present(c, objects()));
  QV_TRY(counted, parts_present(c, "'gstr1_masters'"));
  QV_CHECK(exec(c, kTable));
  QV_CHECK(exec(c, masters_table()));
  QV_TRY(remade, make_trigger(c, "gstr1_parts_drop", kTrigger));
  for (const Trigger& t : masters_triggers()) {
    QV_TRY(made, make_trigger(c, t.name, t.sql));
    remade = remade || made;
  }
  QV_TRY(rows, query_int(c, "SELECT COUNT(*) FROM gstr1_masters WHERE id = 1"));
  // Vouchers or masters may have moved while a trigger was missing or was
  // another build's; a count made now, or one whose row is gone, starts
  // afresh.
  if (remade || had != object_count() || counted != 1 || rows != 1) QV_CHECK(clear_gstr1_parts(c));
  return {};
}

BooksResult<bool> gstr1_parts_kept(Conn& c) {
  QV_TRY(n, parts_present(c, objects()));
  return n == object_count();
}

BooksResult<std::optional<std::string>> gstr1_masters_stamp(Conn& c) {
  QV_TRY(kept, gstr1_parts_kept(c));
  if (!kept) return std::optional<std::string>{};
  QV_TRY(changes, query_one<int64_t>(c, "SELECT changes FROM gstr1_masters WHERE id = 1", read_int));
  if (!changes) return std::optional<std::string>{};
  return std::optional<std::string>("changes " + std::to_string(*changes) + ", " + std::string(kFormat));
}

BooksResult<std::optional<Gstr1Rows>> kept_gstr1_part(Conn& c, core::Date from, core::Date to, std::string_view stamp) {
  struct Row {
    std::string masters, data;
  };
  QV_TRY(row, query_one<Row>(
                  c, "SELECT masters, data FROM gstr1_parts WHERE from_date = ?1 AND to_date = ?2",
                  [](const sql::Stmt& s) -> BooksResult<Row> {
                    return Row{s.text(0), s.text(1)};
                  },
                  from.iso(), to.iso()));
  if (!row || row->masters != stamp) return std::optional<Gstr1Rows>{};
  return gstr1_rows_from_text(row->data);
}

BooksResult<void> keep_gstr1_part(Conn& c, core::Date from, core::Date to, std::string_view masters,
                                  const Gstr1Rows& rows) {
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
  QV_TRY(counted, parts_present(c, "'gstr1_masters'"));
  if (counted == 1) QV_CHECK(exec(c, masters_start()));
  return {};
}

}  // namespace storage
