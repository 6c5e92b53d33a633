/*
 * Turns rows of the voucher journal into checked vouchers, and is the step between SQLite's text
 * columns and the typed values callers use. The readers of vouchers pass each body through
 * read_body, which decodes it and then has check_stored compare it with the row it came from.
 * Single-voucher and whole-journal reads share one statement and one row reader, while a period is
 * read in batches whose bodies are decoded together. Nothing is kept between calls except one
 * constant SQL string, and failures come back as error values.
 */
#include "storage/journal/revisions.hpp"

#include <string>
#include <vector>

#include "core/expected.hpp"
#include "core/inventory.hpp"
#include "core/money.hpp"
#include "core/voucher_compact.hpp"
#include "storage/sql/decode_slices.hpp"

namespace storage {

namespace {

// read_current takes these columns by position, so the order here and the indexes there must
// change together. The joins are inner: a voucher appears only when its current_rev names a stored
// revision and its type exists.
constexpr std::string_view kCurrentSql =
    "SELECT r.body, t.base, v.id, r.rev, t.id FROM vouchers v\n"
    "  JOIN voucher_revisions r ON r.voucher_id = v.id AND r.rev = v.current_rev\n"
    "  JOIN voucher_types t ON t.id = v.type_id";

}  // namespace

BooksError corrupt_revision(int64_t voucher_id, int64_t rev, std::string_view reason) {
  return corrupt_row(core::json::Error{"voucher " + std::to_string(voucher_id) + " revision " + std::to_string(rev) +
                                       ": " + std::string(reason)});
}

// The body of a revision row, decoded and checked: read straight from the
// compact text the store writes, or, when it is of another form or damaged,
// through the JSON layer, which gives the error.
BooksResult<Voucher> read_body(std::string_view text, int64_t voucher_id, int64_t rev) {
  // A failed compact read is no error yet; the text simply goes on to the JSON layer. A failed
  // check is final, since the body did decode and a second decoding would not change which row it
  // names.
  if (auto fast = core::voucher::read_compact(text)) {
    QV_CHECK(check_stored(*fast, voucher_id, rev));
    return std::move(*fast);
  }
  auto v = core::json::read_text<Voucher>(text);
  if (!v) return std::unexpected(corrupt_revision(voucher_id, rev, v.error().message));
  QV_CHECK(check_stored(*v, voucher_id, rev));
  return std::move(*v);
}

namespace {

// A voucher with its base kind from a row of the current-revision statement.
BooksResult<KindedVoucher> read_current(const sql::Stmt& s) {
  const int64_t voucher_id = s.int64(2);
  const int64_t rev = s.int64(3);
  QV_TRY(v, read_body(s.text(0), voucher_id, rev));
  // The body's voucher type is the type that the voucher row names.
  if (v.draft.voucher_type.value() != s.int64(4))
    return std::unexpected(corrupt_revision(voucher_id, rev,
                                            "the body is of voucher type " +
                                                std::to_string(v.draft.voucher_type.value()) + ", the voucher of " +
                                                std::to_string(s.int64(4))));
  // The kind comes from the voucher_types row, not from the body, so an unknown name is reported
  // against the type's id rather than the voucher's.
  const std::string base_name = s.text(1);
  auto base = core::json::enum_from_name<BaseKind>(base_name);
  if (!base)
    return std::unexpected(corrupt_row(
        core::json::Error{"voucher_types id " + std::to_string(s.int64(4)) + ": " +
                          core::json::unknown_variant_message(base_name, variant_names(core::json::As<BaseKind>{}))}));
  return KindedVoucher{std::move(v), *base};
}

}  // namespace

// The converted amounts are thrown away; only whether each conversion succeeds matters here. The
// first failure ends the check, so a body with several bad lines reports the earliest one, entries
// before item lines.
BooksResult<void> check_stored(const Voucher& v, int64_t voucher_id, int64_t rev) {
  if (v.id.value() != voucher_id)
    return std::unexpected(corrupt_revision(voucher_id, rev, "the body is of voucher " + std::to_string(v.id.value())));
  // Compared as 64-bit numbers, so the row's revision is never narrowed to fit the body's type.
  if (static_cast<int64_t>(v.rev) != rev)
    return std::unexpected(corrupt_revision(voucher_id, rev, "the body is of revision " + std::to_string(v.rev)));
  std::size_t line = 0;
  for (const auto& e : v.draft.entries) {
    ++line;
    // Captures the line counter by reference, so it reports the entry being checked. A bad bill or
    // centre amount is reported under the line of the entry that holds it.
    auto bad = [&](const core::money::MoneyError& err) {
      return std::unexpected(corrupt_revision(voucher_id, rev, "line " + std::to_string(line) + ": " + err.text()));
    };
    if (auto p = core::money::to_paise(e.amount); !p) return bad(p.error());
    for (const auto& b : e.bills)
      if (auto p = core::money::to_paise(b.amount); !p) return bad(p.error());
    for (const auto& cc : e.centres)
      if (auto p = core::money::to_paise(cc.amount); !p) return bad(p.error());
  }
  line = 0;
  for (const auto& l : v.draft.inventory) {
    ++line;
    if (auto p = core::money::to_paise(l.amount); !p)
      return std::unexpected(
          corrupt_revision(voucher_id, rev, "item line " + std::to_string(line) + ": " + p.error().text()));
    if (auto q = core::inventory::to_milli(l.qty); !q)
      return std::unexpected(
          corrupt_revision(voucher_id, rev, "item line " + std::to_string(line) + ": " + q.error().text()));
  }
  return {};
}

BooksResult<VoucherTypeInfo> voucher_type_of(Conn& c, core::VoucherTypeId id) {
  auto read = [&](const sql::Stmt& s) -> BooksResult<VoucherTypeInfo> {
    const std::string base_name = s.text(0);
    auto base = core::json::enum_from_name<BaseKind>(base_name);
    if (!base)
      return std::unexpected(corrupt_row(core::json::Error{
          "voucher_types id " + std::to_string(id.value()) + ": " +
          core::json::unknown_variant_message(base_name, variant_names(core::json::As<BaseKind>{}))}));
    auto numbering = core::json::read_text<Numbering>(s.text(1));
    if (!numbering)
      return std::unexpected(corrupt_row(
          core::json::Error{"voucher_types id " + std::to_string(id.value()) + ": " + numbering.error().message}));
    return VoucherTypeInfo{*base, std::move(*numbering)};
  };
  QV_TRY(row, query_one<VoucherTypeInfo>(c, "SELECT base, numbering FROM voucher_types WHERE id = ?1", read, id));
  if (!row) return std::unexpected(BooksError::not_found("voucher type", id));
  return std::move(*row);
}

BooksResult<KindedVoucher> current(Conn& c, core::VoucherId id) {
  // Built on the first call and reused afterwards; the id is bound as ?1, so the text is the same
  // for every voucher.
  static const std::string sql = std::string(kCurrentSql).append(" WHERE v.id = ?1");
  QV_TRY(row, query_one<KindedVoucher>(c, sql, read_current, id));
  if (!row) return std::unexpected(BooksError::not_found("voucher", id));
  return std::move(*row);
}

BooksResult<std::vector<KindedVoucher>> current_journal(Conn& c) {
  return query_all<KindedVoucher>(c, kCurrentSql, read_current);
}

BooksResult<std::vector<engine::audit::Revision>> revisions(Conn& c, core::VoucherId id) {
  auto read = [&](const sql::Stmt& s) -> BooksResult<engine::audit::Revision> {
    // Read ahead of the other columns because every error below names the revision.
    const int64_t rev = s.int64(5);
    QV_TRY(v, read_body(s.text(0), id.value(), rev));
    const std::string kind_name = s.text(1);
    auto kind = core::json::enum_from_name<RevisionKind>(kind_name);
    if (!kind)
      return std::unexpected(corrupt_revision(
          id.value(), rev,
          core::json::unknown_variant_message(kind_name, variant_names(core::json::As<RevisionKind>{}))));
    // The column holds a JSON array, "[]" when nothing changed, which reads as an empty list.
    auto changes = core::json::read_text<std::vector<engine::audit::Change>>(s.text(4));
    if (!changes) return std::unexpected(corrupt_revision(id.value(), rev, changes.error().message));
    return engine::audit::Revision{std::move(v), *kind, s.text(2), s.text(3), std::move(*changes)};
  };
  QV_TRY(list,
         query_all<engine::audit::Revision>(
             c, "SELECT body, kind, user, at, changes, rev FROM voucher_revisions WHERE voucher_id = ?1 ORDER BY rev",
             read, id));
  // An unknown id gives no rows rather than a failed query, so the empty list is what tells it
  // apart.
  if (list.empty()) return std::unexpected(BooksError::not_found("voucher", id));
  return list;
}

// The body of one revision, decoded and checked.
BooksResult<Voucher> revision_body(Conn& c, int64_t voucher_id, int64_t rev) {
  QV_TRY(text, query_one<std::string>(c, "SELECT body FROM voucher_revisions WHERE voucher_id = ?1 AND rev = ?2",
                                      read_text, voucher_id, rev));
  if (!text) return std::unexpected(corrupt_revision(voucher_id, rev, "the revision is missing"));
  return read_body(*text, voucher_id, rev);
}

// Decodes the bodies in their order, on a few threads when the list is long
// (decode_slices.hpp).
BooksResult<std::vector<Voucher>> decode_bodies(std::vector<StoredBody>& rows) {
  // The callback may run on several threads at once, so it only reads its own element of the list
  // and uses no connection; the list must stay unchanged until the call returns.
  return decode_slices<Voucher>(
      rows.size(), [&](std::size_t i) { return read_body(rows[i].body, rows[i].voucher_id, rows[i].rev); });
}

// The current revisions dated within [?1, ?2] are read through the index on
// the revisions' date (derived.hpp), in its own order (date, then voucher id):
// no other revision is looked at and nothing is sorted.
constexpr std::string_view kVouchersInSql =
    "SELECT r.body, r.voucher_id, r.rev FROM voucher_revisions r\n"
    "CROSS JOIN vouchers v ON v.id = r.voucher_id AND v.current_rev = r.rev\n"
    "WHERE r.date BETWEEN ?1 AND ?2 ORDER BY r.date, r.voucher_id";

BooksResult<void> each_voucher_in(Conn& c, core::Date from, core::Date to, const std::function<bool(Voucher&&)>& each) {
  // A batch is decoded at once (on a few threads when long), then handed
  // out and dropped before the next is read.
  constexpr std::size_t kBatch = 4096;
  // ISO dates sort as text in calendar order, which lets BETWEEN compare them directly. Both ends
  // are included, and a first day after the last matches nothing.
  const std::string first = from.iso();
  const std::string last = to.iso();
  QV_TRY(st, detail::prepare_bound(c, kVouchersInSql, first, last));
  std::vector<StoredBody> rows;
  rows.reserve(kBatch);
  // With 5000 vouchers the first pass takes 4096 and the second 904 before the rows run out. With
  // exactly 4096, the second pass finds no row, decodes an empty list and ends.
  for (bool more = true; more;) {
    rows.clear();
    while (rows.size() < kBatch) {
      auto row = st->step();
      // The rows gathered so far in this batch are dropped undecoded; earlier batches have already
      // been handed out.
      if (!row) return std::unexpected(db_error(row.error()));
      if (!*row) {
        more = false;
        break;
      }
      // The body is copied out of the row because SQLite's column text does not outlive the next
      // step.
      rows.push_back(StoredBody{st->text(0), st->int64(1), st->int64(2)});
    }
    QV_TRY(list, decode_bodies(rows));
    // Stopping early returns success, just as reaching the end does, so a caller that needs to
    // know which happened must remember its own answer.
    for (auto& v : list)
      if (!each(std::move(v))) return {};
  }
  return {};
}

}  // namespace storage
