#include "storage/journal/voucher_sql.hpp"
#include "core/expected.hpp"
#include "storage/derived/voucher_rows.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/inventory.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "core/voucher_compact.hpp"
#include "storage/derived/derived.hpp"
#include "storage/derived/journal_rows.hpp"
#include "storage/sql/decode_slices.hpp"

namespace storage {

namespace {

using core::voucher::Status;

constexpr std::string_view kCurrentSql =
    "SELECT r.body, t.base, v.id, r.rev, t.id FROM vouchers v\n"
    "  JOIN voucher_revisions r ON r.voucher_id = v.id AND r.rev = v.current_rev\n"
    "  JOIN voucher_types t ON t.id = v.type_id";

BooksError corrupt_revision(int64_t voucher_id, int64_t rev, std::string_view reason) {
  return corrupt_row(core::json::Error{"voucher " + std::to_string(voucher_id) + " revision " + std::to_string(rev) +
                                       ": " + std::string(reason)});
}

// The body of a revision row, decoded and checked: read straight from the
// compact text the store writes, or, when it is of another form or damaged,
// through the JSON layer, which gives the error.
BooksResult<Voucher> read_body(std::string_view text, int64_t voucher_id, int64_t rev) {
  if (auto fast = core::voucher::read_compact(text)) {
    QV_CHECK(check_stored(*fast, voucher_id, rev));
    return std::move(*fast);
  }
  auto v = core::json::read_text<Voucher>(text);
  if (!v) return std::unexpected(corrupt_revision(voucher_id, rev, v.error().message));
  QV_CHECK(check_stored(*v, voucher_id, rev));
  return std::move(*v);
}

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
  const std::string base_name = s.text(1);
  auto base = core::json::enum_from_name<BaseKind>(base_name);
  if (!base)
    return std::unexpected(corrupt_row(
        core::json::Error{"voucher_types id " + std::to_string(s.int64(4)) + ": " +
                          core::json::unknown_variant_message(base_name, variant_names(core::json::As<BaseKind>{}))}));
  return KindedVoucher{std::move(v), *base};
}

// The movement of stock that an item line of this kind makes.
std::string_view movement(BaseKind base, const core::inventory::InventoryLine& line) {
  if (line.tracking) return "None";
  switch (base) {
    case BaseKind::Sales:
    case BaseKind::DebitNote:
    case BaseKind::DeliveryNote:
      return "Out";
    case BaseKind::Purchase:
    case BaseKind::ReceiptNote:
      return "In";
    case BaseKind::CreditNote:
      return "InAtCost";
    case BaseKind::StockJournal:
      if (line.direction == core::inventory::Direction::In) return "In";
      if (line.direction == core::inventory::Direction::Out) return "Out";
      return "None";
    case BaseKind::PhysicalStock:
      return "Count";
    default:
      return "None";
  }
}

}  // namespace

BooksResult<int64_t> paise(const core::Decimal& amount) {
  auto p = core::money::to_paise(amount);
  if (!p) return std::unexpected(BooksError(p.error()));
  return *p;
}

// ---- readers -------------------------------------------------------------------

BooksResult<void> check_stored(const Voucher& v, int64_t voucher_id, int64_t rev) {
  if (v.id.value() != voucher_id)
    return std::unexpected(corrupt_revision(voucher_id, rev, "the body is of voucher " + std::to_string(v.id.value())));
  if (static_cast<int64_t>(v.rev) != rev)
    return std::unexpected(corrupt_revision(voucher_id, rev, "the body is of revision " + std::to_string(v.rev)));
  std::size_t line = 0;
  for (const auto& e : v.draft.entries) {
    ++line;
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
    const int64_t rev = s.int64(5);
    QV_TRY(v, read_body(s.text(0), id.value(), rev));
    const std::string kind_name = s.text(1);
    auto kind = core::json::enum_from_name<RevisionKind>(kind_name);
    if (!kind)
      return std::unexpected(corrupt_revision(
          id.value(), rev,
          core::json::unknown_variant_message(kind_name, variant_names(core::json::As<RevisionKind>{}))));
    auto changes = core::json::read_text<std::vector<engine::audit::Change>>(s.text(4));
    if (!changes) return std::unexpected(corrupt_revision(id.value(), rev, changes.error().message));
    return engine::audit::Revision{std::move(v), *kind, s.text(2), s.text(3), std::move(*changes)};
  };
  QV_TRY(list,
         query_all<engine::audit::Revision>(
             c, "SELECT body, kind, user, at, changes, rev FROM voucher_revisions WHERE voucher_id = ?1 ORDER BY rev",
             read, id));
  if (list.empty()) return std::unexpected(BooksError::not_found("voucher", id));
  return list;
}

namespace {

// A revision row as read, before its body is decoded.
struct StoredBody {
  std::string body;
  int64_t voucher_id = 0;
  int64_t rev = 0;
};

// Decodes the bodies in their order, on a few threads when the list is long
// (decode_slices.hpp).
BooksResult<std::vector<Voucher>> decode_bodies(std::vector<StoredBody>& rows) {
  return decode_slices<Voucher>(
      rows.size(), [&](std::size_t i) { return read_body(rows[i].body, rows[i].voucher_id, rows[i].rev); });
}

}  // namespace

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
  const std::string first = from.iso();
  const std::string last = to.iso();
  QV_TRY(st, detail::prepare_bound(c, kVouchersInSql, first, last));
  std::vector<StoredBody> rows;
  rows.reserve(kBatch);
  for (bool more = true; more;) {
    rows.clear();
    while (rows.size() < kBatch) {
      auto row = st->step();
      if (!row) return std::unexpected(db_error(row.error()));
      if (!*row) {
        more = false;
        break;
      }
      rows.push_back(StoredBody{st->text(0), st->int64(1), st->int64(2)});
    }
    QV_TRY(list, decode_bodies(rows));
    for (auto& v : list)
      if (!each(std::move(v))) return {};
  }
  return {};
}

namespace {

// The revisions dated within [?1, ?2] in the register's order (date, then
// voucher id), from the date index alone: the current ones among them are
// the register's rows.
constexpr std::string_view kListedOrderSql =
    "SELECT voucher_id, rev FROM voucher_revisions WHERE date BETWEEN ?1 AND ?2 ORDER BY date, voucher_id, rev";

// Up to this many ids between two of the list's vouchers are read through
// rather than sought past: a period's vouchers mostly have neighbouring ids,
// and reading a few rows costs less than a search of the key.
constexpr int64_t kLinesGap = 16;

// Sorts `rows` (voucher id, position). A period's ids mostly lie close
// together, and then a table over their span orders them in one pass; ids
// spread far apart, or one id twice, are sorted.
void sort_by_id(std::vector<std::pair<int64_t, uint32_t>>& rows) {
  if (rows.empty() || std::is_sorted(rows.begin(), rows.end())) return;
  const auto [low, high] = std::minmax_element(rows.begin(), rows.end());
  const uint64_t span = static_cast<uint64_t>(high->first) - static_cast<uint64_t>(low->first);
  if (span < 4 * rows.size() + 4096) {
    constexpr uint32_t kNone = UINT32_MAX;
    const int64_t first = low->first;
    std::vector<uint32_t> at(span + 1, kNone);
    bool repeated = false;
    for (const auto& [id, position] : rows) {
      uint32_t& slot = at[static_cast<std::size_t>(id - first)];
      repeated = repeated || slot != kNone;
      slot = position;
    }
    if (!repeated) {
      std::size_t k = 0;
      for (std::size_t i = 0; i < at.size(); ++i)
        if (at[i] != kNone) rows[k++] = {first + static_cast<int64_t>(i), at[i]};
      return;
    }
  }
  std::sort(rows.begin(), rows.end());
}

// The runs of neighbouring ids in `rows` (sorted by id): `each(begin, end)`
// for each, up to kLinesGap ids lying between two of a run.
template <class Each>
BooksResult<void> for_each_run(const std::vector<std::pair<int64_t, uint32_t>>& rows, Each&& each) {
  for (std::size_t run = 0; run < rows.size();) {
    std::size_t end = run + 1;
    while (end < rows.size() && rows[end].first - rows[end - 1].first <= kLinesGap) ++end;
    QV_CHECK(each(run, end));
    run = end;
  }
  return {};
}

}  // namespace

BooksResult<CurrentRuns> plan_current_runs(Conn& c, core::Date from, core::Date to) {
  CurrentRuns plan;
  plan.first = from.iso();
  plan.last = to.iso();
  std::vector<int64_t> ids;
  QV_CHECK(query_each(
      c, kListedOrderSql,
      [&](const sql::Stmt& s) -> BooksResult<void> {
        ids.push_back(s.int64(0));
        plan.revs.push_back(s.int64(1));
        return {};
      },
      plan.first, plan.last));
  // Each revision's place in the order, by voucher id.
  plan.places.reserve(ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k) plan.places.emplace_back(ids[k], static_cast<uint32_t>(k));
  sort_by_id(plan.places);
  (void)for_each_run(plan.places, [&](std::size_t run, std::size_t end) -> BooksResult<void> {
    plan.runs.emplace_back(run, end);
    return {};
  });
  return plan;
}

std::vector<std::pair<std::size_t, std::size_t>> slices_of(CurrentRuns& plan, std::size_t n) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const std::size_t total = plan.places.size();
  n = std::max<std::size_t>(n, 1);
  // The runs cut where a share of the places ends (between two vouchers, so
  // that a voucher's revisions stay in one run), then dealt out in order.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  runs.reserve(plan.runs.size() + n);
  std::size_t share = 1;
  for (auto [run, end] : plan.runs) {
    while (share < n) {
      std::size_t cut = total * share / n;
      while (cut > run && cut < end && plan.places[cut].first == plan.places[cut - 1].first) ++cut;
      if (cut >= end) break;
      if (cut > run) {
        runs.emplace_back(run, cut);
        run = cut;
      }
      ++share;
    }
    runs.emplace_back(run, end);
  }
  plan.runs = std::move(runs);
  std::size_t run = 0;
  for (std::size_t k = 0; k < n && run < plan.runs.size(); ++k) {
    const std::size_t until = k + 1 == n ? total : total * (k + 1) / n;
    std::size_t end = run;
    while (end < plan.runs.size() && (end == run || plan.runs[end].first < until)) ++end;
    out.emplace_back(run, end);
    run = end;
  }
  return out;
}

namespace {

// The rows of `runs` (a slice of the plan's) read by `run_sql`, which gives
// the voucher id and the revision first, of current revisions only, in key
// order, with ?1, ?2 the run's first and last id and ?3, ?4 the period:
// `each(stmt, place)` for each row with its place in the period's order,
// marked in `filled` when given (the revisions that are not current stay
// unmarked). Slices apart touch places apart, so that several connections
// may each read one at once.
template <class Each>
BooksResult<void> read_runs(Conn& c, const CurrentRuns& plan, std::pair<std::size_t, std::size_t> runs,
                            std::string_view run_sql, std::vector<char>* filled, Each&& each) {
  const auto& places = plan.places;
  for (std::size_t r = runs.first; r < runs.second; ++r) {
    const auto [run, end] = plan.runs[r];
    std::size_t at = run;  // the run's revision that the rows have reached
    auto read = [&](const sql::Stmt& st) -> BooksResult<bool> {
      const int64_t id = st.int64(0), rev = st.int64(1);
      while (at < end && places[at].first < id) ++at;
      std::size_t k = at;
      while (k < end && places[k].first == id && plan.revs[places[k].second] != rev) ++k;
      if (k == end || places[k].first != id) return true;
      const uint32_t place = places[k].second;
      if (filled) (*filled)[place] = 1;
      QV_CHECK(each(st, place));
      return true;
    };
    QV_CHECK(query_all<bool>(c, run_sql, read, places[run].first, places[end - 1].first, plan.first, plan.last));
  }
  return {};
}

// The current revisions dated within [from, to] read along the revisions'
// key (plan_current_runs, then its runs in one slice). `start(n)` is called
// first with the number of the period's revisions, then `each(stmt, place)`
// for each row read, with its place among them; the result marks the places
// read (the revisions that are not current stay unmarked).
template <class Start, class Each>
BooksResult<std::vector<char>> read_current_runs(Conn& c, core::Date from, core::Date to, std::string_view run_sql,
                                                 Start&& start, Each&& each) {
  QV_TRY(plan, plan_current_runs(c, from, to));
  start(plan.revs.size());
  std::vector<char> filled(plan.revs.size(), 0);
  QV_CHECK(read_runs(c, plan, {0, plan.runs.size()}, run_sql, &filled, each));
  return filled;
}

// `out` without the places that `filled` leaves unmarked, in order.
template <class T>
void close_up(std::vector<T>& out, const std::vector<char>& filled) {
  std::size_t kept = 0;
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (!filled[k]) continue;
    if (kept != k) out[kept] = std::move(out[k]);
    ++kept;
  }
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(kept), out.end());
}

// The bodies of the current revisions of a period with their voucher and
// revision, in the vouchers' key order (read_current_runs).
constexpr std::string_view kBodiesRunSql =
    "SELECT r.voucher_id, r.rev, r.body FROM voucher_revisions r NOT INDEXED\n"
    "CROSS JOIN vouchers v ON v.id = r.voucher_id AND v.current_rev = r.rev\n"
    "WHERE r.voucher_id BETWEEN ?1 AND ?2 AND r.date BETWEEN ?3 AND ?4";

}  // namespace

BooksResult<std::vector<Voucher>> vouchers_in(Conn& c, core::Date from, core::Date to) {
  std::vector<StoredBody> rows;
  auto start = [&](std::size_t n) { rows.resize(n); };
  auto each = [&](const sql::Stmt& st, uint32_t place) -> BooksResult<void> {
    StoredBody& row = rows[place];
    row.body.assign(st.text_view(2));
    row.voucher_id = st.int64(0);
    row.rev = st.int64(1);
    return {};
  };
  QV_TRY(filled, read_current_runs(c, from, to, kBodiesRunSql, start, each));
  close_up(rows, filled);
  return decode_bodies(rows);
}

namespace {

// The first columns of a listed voucher: id, revision, date, status, type
// and number. The number of a first revision is the one it was given, kept
// in `vouchers`; a later one may carry another (a manual number altered),
// read from its body.
#define QV_LISTED_HEAD                                                                \
  "SELECT r.voucher_id, r.rev, r.date, r.status, v.type_id,\n"                        \
  "  CASE WHEN r.rev = 1 THEN v.number WHEN json_type(r.body, '$.number') = 'text'\n" \
  "    THEN r.body ->> '$.number' END,\n"

// Those columns into `v`, whose other fields are left as they are; false
// when one does not read.
bool read_listed_head(const sql::Stmt& s, ListedVoucher& v) {
  auto date = core::Date::parse_iso(s.text_view(2));
  auto status = core::json::enum_from_name<Status>(s.text_view(3));
  if (!date || !status || s.is_null(5)) return false;
  v.id = core::VoucherId{s.int64(0)};
  v.rev = static_cast<uint32_t>(s.int64(1));
  v.number.assign(s.text_view(5));
  v.voucher_type = core::VoucherTypeId{s.int64(4)};
  v.date = *date;
  v.status = *status;
  return true;
}

// Two values of a stored body found in its text, without parsing it: the
// body is the compact JSON the store writes, whose keys come in a fixed
// order, and a quote inside a string is always escaped, so a key with its
// colon and quotes can only be found where it stands. A body of another form
// (none is found) is decoded whole instead.
//
// The text of the string that starts right after `marker` (which ends with
// its opening quote); escapes are read as JSON reads them.
std::optional<std::string> string_after(std::string_view body, std::string_view marker) {
  // memmem skips ahead by the marker's length where find stops at each
  // quote, and a body holds many quotes before its narration.
  const void* found = ::memmem(body.data(), body.size(), marker.data(), marker.size());
  if (!found) return std::nullopt;
  const std::size_t start = static_cast<std::size_t>(static_cast<const char*>(found) - body.data()) + marker.size();
  bool escaped = false;
  std::size_t i = start;
  for (; i < body.size() && body[i] != '"'; ++i) {
    if (body[i] == '\\') {
      escaped = true;
      ++i;
    }
  }
  if (i >= body.size()) return std::nullopt;
  const std::string_view raw = body.substr(start, i - start);
  if (!escaped) return std::string(raw);
  auto parsed = core::json::parse("\"" + std::string(raw) + "\"");
  if (!parsed || !parsed->is_string()) return std::nullopt;
  return parsed->get<std::string>();
}

// The text of the first entry line's amount: `"entries":[{"ledger":{id},"amount":"{text}"`.
std::optional<std::string_view> first_amount_text(std::string_view body) {
  constexpr std::string_view kEntries = "\"entries\":[{\"ledger\":";
  constexpr std::string_view kAmount = ",\"amount\":\"";
  const void* found = ::memmem(body.data(), body.size(), kEntries.data(), kEntries.size());
  if (!found) return std::nullopt;
  std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - body.data()) + kEntries.size();
  while (at < body.size() && body[at] >= '0' && body[at] <= '9') ++at;
  if (body.substr(at, kAmount.size()) != kAmount) return std::nullopt;
  at += kAmount.size();
  const std::size_t end = body.find('"', at);
  if (end == std::string_view::npos) return std::nullopt;
  return body.substr(at, end - at);
}

// The rows of a list of a period whose read from the columns failed with
// `error`: a statement that fails (a later revision's body that is not JSON,
// whose number SQLite reads) decodes the bodies instead, which give their
// error, or failing that the rows from the bodies.
template <class T, class FromBody>
BooksResult<std::vector<T>> decoded_instead(Conn& c, core::Date from, core::Date to, BooksError error,
                                            FromBody&& from_body) {
  if (!error.is<BooksError::Storage>() || error.text().find("corrupt row") != std::string::npos)
    return std::unexpected(std::move(error));
  QV_TRY(vouchers, vouchers_in(c, from, to));
  std::vector<T> out;
  out.reserve(vouchers.size());
  for (const Voucher& v : vouchers) out.push_back(from_body(v));
  return out;
}

// The day book's columns of the current revisions of a period, with the body
// for the first line's amount as stored (its places are the body's alone),
// in the vouchers' key order (read_current_runs).
constexpr std::string_view kDayBookRunSql = QV_LISTED_HEAD
    "  e.ledger_id, e.amount, r.body\n"
    "FROM voucher_revisions r NOT INDEXED\n"
    "CROSS JOIN vouchers v ON v.id = r.voucher_id AND v.current_rev = r.rev\n"
    "LEFT JOIN voucher_entries e ON e.voucher_id = r.voucher_id AND e.rev = r.rev AND e.line = 1\n"
    "WHERE r.voucher_id BETWEEN ?1 AND ?2 AND r.date BETWEEN ?3 AND ?4";

// A day book's part from a row of either reading (the journal's columns or
// the kept voucher rows): both give id, date, status, type and number in
// columns 0, 2, 3, 4 and 5; the first line's ledger, its paise and its amount
// as stored are the caller's. False when a fact does not read or the amount
// disagrees with the paise.
// The date and status of the rows read last: the rows come by date, and a
// day's date and a status are read once.
struct DayBookRead {
  std::string date_text, status_text;
  core::Date date;
  Status status = Status::Posted;
  bool any = false;
};

bool fill_day_book_part(const sql::Stmt& s, int64_t ledger, int64_t paise_of_line, std::string_view amount_text,
                        DayBookVoucher& row, DayBookRead& last) {
  const std::string_view date_text = s.text_view(2), status_text = s.text_view(3);
  if (!last.any || date_text != last.date_text || status_text != last.status_text) {
    auto date = core::Date::parse_iso(date_text);
    auto status = core::json::enum_from_name<Status>(status_text);
    if (!date || !status) return false;
    last.date = *date;
    last.status = *status;
    last.date_text.assign(date_text);
    last.status_text.assign(status_text);
    last.any = true;
  }
  if (s.is_null(5)) return false;
  auto amount = core::Decimal::parse(amount_text);
  if (!amount) return false;
  auto paise = core::money::to_paise(*amount);
  if (!paise || *paise != paise_of_line) return false;
  row.id = core::VoucherId{s.int64(0)};
  row.number.assign(s.text_view(5));
  row.voucher_type = core::VoucherTypeId{s.int64(4)};
  row.date = last.date;
  row.status = last.status;
  row.first = DayBookVoucher::Line{core::LedgerId{ledger}, *amount};
  return true;
}

// The day book's row of a voucher from its columns and its first line's
// amount; none when they do not read or disagree with the body, or when the
// voucher has no entry lines (its party and item lines come from the body
// decoded whole).
bool day_book_row(const sql::Stmt& s, DayBookVoucher& row, DayBookRead& last) {
  auto ledger = s.int64_or_null(6);
  if (!ledger) return false;
  auto text = first_amount_text(s.text_view(8));
  if (!text) return false;
  return fill_day_book_part(s, *ledger, s.int64(7), *text, row, last);
}

// The rows made of the day book's parts by `row_of`, each part read from its
// columns or, when they do not read, from its body decoded whole (whose
// error a damaged body gives).
template <class T, class RowOf>
BooksResult<std::vector<T>> day_book_from_columns(Conn& c, core::Date from, core::Date to, RowOf&& row_of) {
  std::vector<T> out;
  auto start = [&](std::size_t n) { out.resize(n); };
  DayBookVoucher part;
  DayBookRead last;
  auto each = [&](const sql::Stmt& s, uint32_t place) -> BooksResult<void> {
    if (day_book_row(s, part, last)) {
      out[place] = row_of(part);
      return {};
    }
    QV_TRY(v, read_body(s.text_view(8), s.int64(0), s.int64(1)));
    out[place] = row_of(engine::reports::day_book_voucher(v));
    return {};
  };
  QV_TRY(filled, read_current_runs(c, from, to, kDayBookRunSql, start, each));
  close_up(out, filled);
  return out;
}

// The facts of the current revisions of a period as `voucher_rows`
// (voucher_rows.hpp) keeps them, by date and then voucher id.
constexpr std::string_view kRowsOfPeriodSql =
    "SELECT voucher_id, rev, date, status, type_id, number, first_ledger, first_paise, first_amount, debit,\n"
    "  narration FROM voucher_rows WHERE date BETWEEN ?1 AND ?2 ORDER BY date, voucher_id";

// The body of one revision, decoded and checked.
BooksResult<Voucher> revision_body(Conn& c, int64_t voucher_id, int64_t rev) {
  QV_TRY(text, query_one<std::string>(c, "SELECT body FROM voucher_revisions WHERE voucher_id = ?1 AND rev = ?2",
                                      read_text, voucher_id, rev));
  if (!text) return std::unexpected(corrupt_revision(voucher_id, rev, "the revision is missing"));
  return read_body(*text, voucher_id, rev);
}

// The day book's part of a voucher from its kept row; false when a fact is
// missing or does not read, or its first line's amount as stored disagrees
// with the line's paise (the body is decoded whole then).
bool day_book_kept(const sql::Stmt& s, DayBookVoucher& row, DayBookRead& last) {
  if (s.is_null(6) || s.is_null(7) || s.is_null(8)) return false;
  return fill_day_book_part(s, s.int64(6), s.int64(7), s.text_view(8), row, last);
}

// The same facts as far as the day book reads them, in the same places:
// neither the debit nor the narration.
constexpr std::string_view kDayBookRowsOfPeriodSql =
    "SELECT voucher_id, rev, date, status, type_id, number, first_ledger, first_paise, first_amount\n"
    "  FROM voucher_rows WHERE date BETWEEN ?1 AND ?2 ORDER BY date, voucher_id";

// The rows made of the day book's parts by `row_of` from the kept rows, a
// part whose row does not serve read from its body decoded whole.
template <class T, class RowOf>
BooksResult<std::vector<T>> day_book_from_kept(Conn& c, core::Date from, core::Date to, RowOf&& row_of) {
  DayBookVoucher part;
  DayBookRead last;
  return query_all<T>(
      c, kDayBookRowsOfPeriodSql,
      [&](const sql::Stmt& s) -> BooksResult<T> {
        if (day_book_kept(s, part, last)) return row_of(part);
        QV_TRY(v, revision_body(c, s.int64(0), s.int64(1)));
        return row_of(engine::reports::day_book_voucher(v));
      },
      from.iso(), to.iso());
}

// The day book's rows from the kept rows when the file keeps them, else
// from the journal's columns.
template <class T, class RowOf>
BooksResult<std::vector<T>> day_book_read(Conn& c, core::Date from, core::Date to, RowOf&& row_of) {
  QV_TRY(kept, voucher_rows_kept(c));
  if (kept) return day_book_from_kept<T>(c, from, to, row_of);
  return day_book_from_columns<T>(c, from, to, row_of);
}

}  // namespace

BooksResult<std::vector<DayBookVoucher>> day_book_vouchers_in(Conn& c, core::Date from, core::Date to) {
  auto same = [](const DayBookVoucher& v) { return v; };
  auto rows = day_book_read<DayBookVoucher>(c, from, to, same);
  if (rows) return rows;
  return decoded_instead<DayBookVoucher>(c, from, to, std::move(rows.error()), engine::reports::day_book_voucher);
}

BooksResult<std::vector<engine::reports::Row>> day_book_rows_in(
    Conn& c, core::Date from, core::Date to, const std::function<engine::reports::Row(const DayBookVoucher&)>& row_of) {
  auto rows = day_book_read<engine::reports::Row>(c, from, to, row_of);
  if (rows) return rows;
  return decoded_instead<engine::reports::Row>(c, from, to, std::move(rows.error()), [&](const Voucher& v) {
    return row_of(engine::reports::day_book_voucher(v));
  });
}

ListedVoucher listed(const Voucher& v) {
  ListedVoucher out;
  out.id = v.id;
  out.rev = v.rev;
  out.number = v.number;
  out.voucher_type = v.draft.voucher_type;
  out.date = v.draft.date;
  out.status = v.draft.status;
  out.narration = v.draft.narration;
  if (!v.draft.entries.empty()) out.first_ledger = v.draft.entries.front().ledger;
  // A stored voucher's amounts are whole paise (checked as it was read).
  for (const auto& e : v.draft.entries)
    if (!e.amount.is_negative()) out.debit += core::money::to_paise(e.amount).value_or(0);
  // A voucher without entry lines (an order, a note, a stock voucher) shows
  // its own party and counts its item lines.
  if (v.draft.entries.empty()) {
    out.party = v.draft.party;
    for (const auto& line : v.draft.inventory)
      out.debit += core::money::to_paise(core::money::round_paise(line.amount)).value_or(0);
  }
  return out;
}

namespace {

// The register's columns of the current revisions dated within [?3, ?4] of
// the vouchers with ids in [?1, ?2], with the body for the narration, in id
// order: read along the revisions' key rather than searched one by one.
constexpr std::string_view kListedRunSql = QV_LISTED_HEAD
    "  r.body\n"
    "FROM voucher_revisions r NOT INDEXED\n"
    "CROSS JOIN vouchers v ON v.id = r.voucher_id AND v.current_rev = r.rev\n"
    "WHERE r.voucher_id BETWEEN ?1 AND ?2 AND r.date BETWEEN ?3 AND ?4";

// The first and the debit entry lines of every revision of the vouchers with
// ids in [?1, ?2], in the key order (voucher id, revision, line).
constexpr std::string_view kListedLinesSql =
    "SELECT voucher_id, rev, line, ledger_id, amount FROM voucher_entries\n"
    "  WHERE voucher_id BETWEEN ?1 AND ?2 AND (line = 1 OR amount > 0)";

// Gives the rows of `out` named in `rows` (voucher id, position in `out`)
// their first entry line's ledger and the sum of their debit lines, from the
// journal's lines. The lines are read in the key order over runs of
// neighbouring voucher ids, a run at a time: one search of the key per run
// instead of one per voucher.
BooksResult<void> add_listed_lines(Conn& c, std::vector<ListedVoucher>& out,
                                   std::vector<std::pair<int64_t, uint32_t>>& rows) {
  sort_by_id(rows);
  return for_each_run(rows, [&](std::size_t run, std::size_t end) -> BooksResult<void> {
    std::size_t at = run;  // the run's voucher that the lines have reached
    auto read = [&](const sql::Stmt& st) -> BooksResult<bool> {
      const int64_t id = st.int64(0);
      while (at < end && rows[at].first < id) ++at;
      if (at == end || rows[at].first != id) return true;
      ListedVoucher& row = out[rows[at].second];
      if (st.int64(1) != row.rev) return true;
      if (st.int64(2) == 1) row.first_ledger = core::LedgerId{st.int64(3)};
      if (const int64_t amount = st.int64(4); amount > 0) row.debit += amount;
      return true;
    };
    QV_CHECK(query_all<bool>(c, kListedLinesSql, read, rows[run].first, rows[end - 1].first));
    return {};
  });
}

// The register's rows of a period from the journal's columns. The period's
// revisions come from the date index in the register's order, which gives
// each current one its place; the rows themselves are read along the
// revisions' key over runs of neighbouring ids (a row whose columns or
// narration do not read from its body's decoded whole), then their lines.
BooksResult<std::vector<ListedVoucher>> listed_from_columns(Conn& c, core::Date from, core::Date to) {
  // A row at each place of a current revision; the others stay empty.
  std::vector<ListedVoucher> out;
  // The rows read from the columns, whose lines are still to be added; a row
  // decoded whole has its own.
  std::vector<std::pair<int64_t, uint32_t>> from_columns;
  auto start = [&](std::size_t n) {
    out.resize(n);
    from_columns.reserve(n);
  };
  auto each = [&](const sql::Stmt& st, uint32_t place) -> BooksResult<void> {
    const int64_t id = st.int64(0), rev = st.int64(1);
    ListedVoucher& row = out[place];
    const std::string_view body = st.text_view(6);
    auto narration = string_after(body, "\"narration\":\"");
    // A voucher without entry lines takes its party and its item lines from the body.
    constexpr std::string_view kNoEntries = "\"entries\":[]";
    const bool no_entries = ::memmem(body.data(), body.size(), kNoEntries.data(), kNoEntries.size()) != nullptr;
    if (!narration || no_entries || !read_listed_head(st, row)) {
      // As for the day book: the body decoded whole.
      QV_TRY(v, read_body(body, id, rev));
      row = listed(v);
      return {};
    }
    row.narration = std::move(*narration);
    from_columns.emplace_back(id, place);
    return {};
  };
  QV_TRY(filled, read_current_runs(c, from, to, kListedRunSql, start, each));
  QV_CHECK(add_listed_lines(c, out, from_columns));
  // The places of revisions that are not current closed up.
  close_up(out, filled);
  return out;
}

}  // namespace

#undef QV_LISTED_HEAD

namespace {

// The register's rows of a period from the kept rows: a row whose facts are
// missing or do not read (a voucher without entry lines among them) from its
// body decoded whole.
BooksResult<std::vector<ListedVoucher>> listed_from_kept(Conn& c, core::Date from, core::Date to) {
  return query_all<ListedVoucher>(
      c, kRowsOfPeriodSql,
      [&](const sql::Stmt& s) -> BooksResult<ListedVoucher> {
        // The kept rows give the register's head columns in the same places.
        ListedVoucher row;
        if (s.is_null(6) || s.is_null(10) || !read_listed_head(s, row)) {
          QV_TRY(v, revision_body(c, s.int64(0), s.int64(1)));
          return listed(v);
        }
        row.narration.assign(s.text_view(10));
        row.first_ledger = core::LedgerId{s.int64(6)};
        row.debit = s.int64(9);
        return row;
      },
      from.iso(), to.iso());
}

}  // namespace

BooksResult<std::vector<ListedVoucher>> listed_vouchers_in(Conn& c, core::Date from, core::Date to) {
  QV_TRY(kept, voucher_rows_kept(c));
  auto rows = kept ? listed_from_kept(c, from, to) : listed_from_columns(c, from, to);
  if (rows) return rows;
  return decoded_instead<ListedVoucher>(c, from, to, std::move(rows.error()), listed);
}

namespace {

// The bodies of the current revisions of a period that count in the returns
// as their columns give them (Posted, of a return kind), with their voucher,
// revision, base kind and date, in the vouchers' key order (read_current_runs).
#define QV_RETURN_RUN_SQL(bases)                                                                \
  "SELECT r.voucher_id, r.rev, r.body, t.base, r.date FROM voucher_revisions r NOT INDEXED\n"   \
  "CROSS JOIN vouchers v ON v.id = r.voucher_id AND v.current_rev = r.rev\n"                    \
  "CROSS JOIN voucher_types t ON t.id = v.type_id\n"                                            \
  "WHERE r.voucher_id BETWEEN ?1 AND ?2 AND r.date BETWEEN ?3 AND ?4 AND r.status = 'Posted'\n" \
  "  AND t.base IN (" bases ")"
constexpr std::string_view kReturnRunSql = QV_RETURN_RUN_SQL("'Sales', 'Purchase', 'CreditNote', 'DebitNote'");
// Those of the outward kinds alone, that GSTR-1 reads.
constexpr std::string_view kOutwardRunSql = QV_RETURN_RUN_SQL("'Sales', 'CreditNote'");
#undef QV_RETURN_RUN_SQL

}  // namespace

namespace {

// A row of the return kinds' statements handed to `each`.
BooksResult<void> return_row(const sql::Stmt& s, uint32_t place, const ReturnBodySink& each) {
  // The statement keeps the return kinds alone.
  auto base = core::json::enum_from_name<BaseKind>(s.text_view(3));
  if (!base) return {};
  return each(place, s.int64(0), s.int64(1), s.text_view(2), *base, s.text_view(4));
}

std::string_view return_run_sql(ReturnKinds kinds) {
  return kinds == ReturnKinds::Outward ? kOutwardRunSql : kReturnRunSql;
}

}  // namespace

// Each body is read as its row comes, from SQLite's own copy of the text: the
// compact reader leaves little to share among threads, and nothing is copied.
BooksResult<void> each_return_body_in(Conn& c, core::Date from, core::Date to, ReturnKinds kinds,
                                      const std::function<void(std::size_t places)>& start,
                                      const ReturnBodySink& each) {
  auto read = [&](const sql::Stmt& s, uint32_t place) { return return_row(s, place, each); };
  QV_CHECK(read_current_runs(c, from, to, return_run_sql(kinds), start, read));
  return {};
}

BooksResult<void> each_return_body_in_slice(Conn& c, const CurrentRuns& plan, std::pair<std::size_t, std::size_t> slice,
                                            ReturnKinds kinds, const ReturnBodySink& each) {
  auto read = [&](const sql::Stmt& s, uint32_t place) { return return_row(s, place, each); };
  return read_runs(c, plan, slice, return_run_sql(kinds), nullptr, read);
}

BooksResult<Voucher> read_return_body(std::string_view body, int64_t voucher_id, int64_t rev) {
  return read_body(body, voucher_id, rev);
}

BooksResult<std::vector<KindedVoucher>> return_vouchers_in(Conn& c, core::Date from, core::Date to) {
  // A voucher at the place of each revision that counts; the others stay empty.
  std::vector<std::optional<KindedVoucher>> at;
  QV_CHECK(each_return_body_in(
      c, from, to, ReturnKinds::All, [&](std::size_t n) { at.resize(n); },
      [&](uint32_t place, int64_t id, int64_t rev, std::string_view body, BaseKind base,
          std::string_view) -> BooksResult<void> {
        QV_TRY(v, read_body(body, id, rev));
        // The body's status is the one that counts (the column is written with it).
        if (v.draft.status == Status::Posted) at[place].emplace(std::move(v), base);
        return {};
      }));
  std::vector<KindedVoucher> out;
  out.reserve(static_cast<std::size_t>(std::ranges::count_if(at, [](const auto& v) { return v.has_value(); })));
  for (auto& v : at)
    if (v) out.push_back(std::move(*v));
  return out;
}

namespace {

// The vouchers with an entry line on ?1 dated within [?2, ?3]: voucher id,
// date, status and current revision, one row per voucher; from the vouchers
// on each ledger when the file keeps them, else from the ledger's entry lines
// (their index) and the current revisions holding them.
constexpr std::string_view kKeptLedgerVouchers =
    "SELECT voucher_id AS id, date, status, rev FROM ledger_vouchers\n"
    "  WHERE ledger_id = ?1 AND date BETWEEN ?2 AND ?3";
constexpr std::string_view kPlainLedgerVouchers =
    "SELECT e.voucher_id AS id, r.date AS date, r.status AS status, e.rev AS rev FROM voucher_entries e\n"
    "  JOIN vouchers v ON v.id = e.voucher_id AND v.current_rev = e.rev\n"
    "  JOIN voucher_revisions r ON r.voucher_id = e.voucher_id AND r.rev = e.rev\n"
    "  WHERE e.ledger_id = ?1 AND r.date BETWEEN ?2 AND ?3\n"
    "  GROUP BY e.voucher_id";

// Those vouchers with their type, number and every entry line, in date, id
// and line order. The number of a first revision is the one it was given,
// kept in `vouchers`; a later revision may carry another (a manual number
// altered), read from its body.
std::string ledger_lines_sql(std::string_view listed) {
  return "SELECT x.id, x.date, x.status, x.rev, v.type_id,\n"
         "  CASE WHEN x.rev = 1 THEN v.number ELSE (SELECT json_extract(b.body, '$.number') FROM voucher_revisions b\n"
         "    WHERE b.voucher_id = x.id AND b.rev = x.rev) END,\n"
         "  l.ledger_id, l.amount\n"
         "FROM (" +
         std::string(listed) +
         ") x\n"
         "CROSS JOIN vouchers v ON v.id = x.id\n"
         "CROSS JOIN voucher_entries l ON l.voucher_id = x.id AND l.rev = x.rev\n"
         "ORDER BY x.date, x.id, l.line";
}

// The same vouchers with their type, number and entry lines as the vouchers
// on each ledger keep them, in date and id order: one read of the ledger's
// rows, the journal not read at all.
constexpr std::string_view kKeptLedgerAccountSql =
    "SELECT voucher_id, date, status, rev, type_id, number, lines FROM ledger_vouchers\n"
    "  WHERE ledger_id = ?1 AND date BETWEEN ?2 AND ?3 ORDER BY date, voucher_id";

// A whole number as SQLite writes one, a minus sign before its digits when
// negative, from `at` (moved past it) into `out`; false when there are no
// digits or the number leaves the 64-bit range. (The library's from_chars
// cost several times this, and a ledger account reads some 500,000.)
bool read_kept_integer(const char*& at, const char* end, int64_t& out) {
  const bool negative = at < end && *at == '-';
  if (negative) ++at;
  const char* const first = at;
  // Gathered on the negative side, which holds every 64-bit number.
  int64_t value = 0;
  for (; at < end && *at >= '0' && *at <= '9'; ++at)
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, *at - '0', &value)) return false;
  if (at == first) return false;
  if (negative) {
    out = value;
    return true;
  }
  if (value == INT64_MIN) return false;
  out = -value;
  return true;
}

// The entry lines as the vouchers on each ledger keep them, "ledger:paise"
// joined by commas, into `lines`; false when the text is not of that form.
bool read_kept_lines(std::string_view text, std::vector<LedgerVoucher::Line>& lines) {
  lines.clear();
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    int64_t ledger = 0, paise = 0;
    if (!read_kept_integer(at, end, ledger) || at == end || *at++ != ':') return false;
    if (!read_kept_integer(at, end, paise)) return false;
    lines.push_back({core::LedgerId{ledger}, paise});
    if (at == end) break;
    if (*at != ',' || ++at == end) return false;
  }
  return !lines.empty();
}

// A stored date or status of a revision read, or the error of the row.
BooksResult<std::pair<core::Date, Status>> revision_date_status(int64_t id, int64_t rev, std::string_view date_text,
                                                                std::string_view status_name) {
  auto date = core::Date::parse_iso(date_text);
  if (!date) return std::unexpected(corrupt_revision(id, rev, date.error()));
  auto status = core::json::enum_from_name<Status>(status_name);
  if (!status)
    return std::unexpected(corrupt_revision(
        id, rev, core::json::unknown_variant_message(status_name, variant_names(core::json::As<Status>{}))));
  return std::pair{*date, *status};
}

// The ledger account's vouchers from the kept columns alone, each handed to
// `each` as it is read (one object reused); false when a row lacks them (an
// earlier build wrote it) or they do not read, the vouchers before it
// already handed out.
BooksResult<bool> each_kept_ledger_voucher(Conn& c, core::LedgerId ledger, core::Date from, core::Date to,
                                           const std::function<void(const LedgerVoucher&)>& each) {
  LedgerVoucher v;
  bool whole = true;
  // The rows come by date: a date's text is read once, as is a status's.
  std::string date_text, status_text;
  bool read_one = false;
  QV_CHECK(query_each(
      c, kKeptLedgerAccountSql,
      [&](const sql::Stmt& s) -> BooksResult<void> {
        if (!whole) return {};
        if (s.is_null(4) || s.is_null(5) || s.is_null(6) || !read_kept_lines(s.text_view(6), v.lines)) {
          whole = false;
          return {};
        }
        const int64_t id = s.int64(0);
        const std::string_view date = s.text_view(1), status = s.text_view(2);
        if (!read_one || date != date_text || status != status_text) {
          QV_TRY(read, revision_date_status(id, s.int64(3), date, status));
          read_one = true;
          v.date = read.first;
          v.status = read.second;
          date_text.assign(date);
          status_text.assign(status);
        }
        v.id = core::VoucherId{id};
        v.number.assign(s.text_view(5));
        v.voucher_type = core::VoucherTypeId{s.int64(4)};
        each(v);
        return {};
      },
      ledger, from.iso(), to.iso()));
  return whole;
}

// The same read from the journal's lines (through the vouchers on each
// ledger when `kept`, else through the lines' index), all at once.
BooksResult<std::vector<LedgerVoucher>> ledger_vouchers_from_lines(Conn& c, core::LedgerId ledger, core::Date from,
                                                                   core::Date to, bool kept) {
  static const std::string kept_sql = ledger_lines_sql(kKeptLedgerVouchers);
  static const std::string plain_sql = ledger_lines_sql(kPlainLedgerVouchers);
  std::vector<LedgerVoucher> out;
  // The lines of the voucher being read gather here and go to it in one
  // allocation of their exact size when the next voucher starts (or at the end).
  std::vector<LedgerVoucher::Line> lines;
  auto close = [&] {
    if (!out.empty()) out.back().lines.assign(lines.begin(), lines.end());
    lines.clear();
  };
  // The rows of one voucher come together; a new id starts the next voucher.
  // The texts are read in place from the row (SQLite's copy); only the number
  // is kept.
  auto read = [&](const sql::Stmt& s) -> BooksResult<bool> {
    const int64_t id = s.int64(0);
    if (out.empty() || out.back().id.value() != id) {
      close();
      QV_TRY(read, revision_date_status(id, s.int64(3), s.text_view(1), s.text_view(2)));
      out.push_back(LedgerVoucher{core::VoucherId{id},
                                  std::string(s.text_view(5)),
                                  core::VoucherTypeId{s.int64(4)},
                                  read.first,
                                  read.second,
                                  {}});
    }
    lines.push_back({core::LedgerId{s.int64(6)}, s.int64(7)});
    return true;
  };
  QV_CHECK(query_all<bool>(c, kept ? kept_sql : plain_sql, read, ledger, from.iso(), to.iso()));
  close();
  return out;
}

}  // namespace

BooksResult<void> each_ledger_voucher_in(Conn& c, core::LedgerId ledger, core::Date from, core::Date to,
                                         const std::function<void()>& start,
                                         const std::function<void(const LedgerVoucher&)>& each) {
  QV_TRY(kept, ledger_vouchers_kept(c));
  start();
  if (kept) {
    QV_TRY(whole, each_kept_ledger_voucher(c, ledger, from, to, each));
    if (whole) return {};
    start();
  }
  QV_TRY(vouchers, ledger_vouchers_from_lines(c, ledger, from, to, kept));
  for (const LedgerVoucher& v : vouchers) each(v);
  return {};
}

BooksResult<std::vector<LedgerVoucher>> ledger_vouchers_in(Conn& c, core::LedgerId ledger, core::Date from,
                                                           core::Date to) {
  std::vector<LedgerVoucher> out;
  QV_CHECK(each_ledger_voucher_in(
      c, ledger, from, to, [&] { out.clear(); }, [&](const LedgerVoucher& v) { out.push_back(v); }));
  return out;
}

// ---- writers -------------------------------------------------------------------

bool counts_in_books(Status status, BaseKind base) { return status == Status::Posted && base <= BaseKind::DebitNote; }

bool counts_in_stock(Status status, BaseKind base) {
  if (status != Status::Posted) return false;
  switch (base) {
    case BaseKind::Sales:
    case BaseKind::Purchase:
    case BaseKind::CreditNote:
    case BaseKind::DebitNote:
    case BaseKind::DeliveryNote:
    case BaseKind::ReceiptNote:
    case BaseKind::StockJournal:
    case BaseKind::PhysicalStock:
      return true;
    default:
      return false;
  }
}

BooksResult<void> write_revision(Conn& c, const Voucher& v, BaseKind base, RevisionKind kind, std::string_view by,
                                 const std::vector<engine::audit::Change>& changes) {
  JournalRows rows;
  QV_CHECK(add_revision_rows(rows, v, base, kind, by, changes));
  QV_CHECK(write_journal_rows(c, rows));
  QV_CHECK(exec(c, "UPDATE vouchers SET current_rev = ?1 WHERE id = ?2", v.rev, v.id.value()));
  return {};
}

BooksResult<void> add_revision_rows(JournalRows& rows, const Voucher& v, BaseKind base, RevisionKind kind,
                                    std::string_view by, const std::vector<engine::audit::Change>& changes) {
  const auto& d = v.draft;
  const int64_t id = v.id.value();
  const int64_t rev = v.rev;
  int64_t line = 0;
  for (const auto& e : d.entries) {
    ++line;
    QV_TRY(amount, paise(e.amount));
    rows.entries.push_back({id, rev, line, e.ledger.value(), amount});
    int64_t seq = 0;
    for (const auto& b : e.bills) {
      QV_TRY(bill_amount, paise(b.amount));
      std::string name =
          b.kind == core::voucher::BillKind::OnAccount ? std::string() : std::string(core::text::trim(b.name));
      std::optional<std::string> due;
      if (b.due_days) {
        const core::Date when = d.date.add_days(*b.due_days);
        if (when.year() <= 9999) due = when.iso();
      }
      rows.bills.push_back({id, rev, line, seq, tag(b.kind), std::move(name), bill_amount, std::move(due)});
      ++seq;
    }
    seq = 0;
    for (const auto& cc : e.centres) {
      QV_TRY(centre_amount, paise(cc.amount));
      rows.centres.push_back({id, rev, line, seq, cc.centre.value(), centre_amount});
      ++seq;
    }
  }
  line = 0;
  for (const auto& l : d.inventory) {
    ++line;
    auto qty = core::inventory::to_milli(l.qty);
    if (!qty) return std::unexpected(BooksError::rule(qty.error().text()));
    QV_TRY(amount, paise(l.amount));
    rows.items.push_back({id, rev, line, l.item.value(), l.godown.value(), l.batch, *qty, amount, movement(base, l)});
  }
  rows.revisions.push_back({id, rev, tag(kind), tag(d.status), std::string(by), d.date.iso(),
                            core::voucher::write_compact(v), changes.empty() ? std::string("[]") : json(changes),
                            counts_in_books(d.status, base), counts_in_stock(d.status, base)});
  return {};
}

namespace {

// A ledger's opening and its debit and credit totals over all days, from its
// monthly sums (a row a month) when the file keeps them, else its daily rows.
constexpr std::string_view kMonthlyTotalsSql =
    "SELECT l.opening,\n"
    "  (SELECT COALESCE(SUM(m.debit), 0) FROM ledger_monthly m WHERE m.ledger_id = l.id),\n"
    "  (SELECT COALESCE(SUM(m.credit), 0) FROM ledger_monthly m WHERE m.ledger_id = l.id)\n"
    "FROM ledgers l WHERE l.id = ?1";
constexpr std::string_view kDailyTotalsSql =
    "SELECT l.opening,\n"
    "  (SELECT COALESCE(SUM(d.debit), 0) FROM ledger_daily d WHERE d.ledger_id = l.id),\n"
    "  (SELECT COALESCE(SUM(d.credit), 0) FROM ledger_daily d WHERE d.ledger_id = l.id)\n"
    "FROM ledgers l WHERE l.id = ?1";

// Whether adding `debit` and `credit` (paise, not negative) to the ledger
// keeps its figures within the signed 64-bit range: the ledger's debit and
// credit totals over all days, and the opening balance with either of them
// (every running balance of the ledger lies between those two). A day's
// totals are part of the ledger's, every day's debit and credit being at
// least zero, so they stay within the range too. Beyond the range SQLite
// would turn the sums into floating point; the voucher is refused instead with
// the money error Overflow of the entry's amount. On success the kept totals,
// if any, take the amounts.
BooksResult<void> fits_in_totals(Conn& c, const core::voucher::Entry& e, int64_t debit, int64_t credit, bool monthly,
                                 KeptTotals* kept) {
  const auto overflow = [&] { return std::unexpected(BooksError(core::money::MoneyError::overflow(e.amount))); };
  LedgerTotals* all = nullptr;
  std::optional<LedgerTotals> read;
  if (kept)
    if (auto it = kept->ledgers.find(e.ledger); it != kept->ledgers.end()) all = &it->second;
  if (!all) {
    QV_TRY(row, query_one<LedgerTotals>(
                    c, monthly ? kMonthlyTotalsSql : kDailyTotalsSql,
                    [](const sql::Stmt& s) -> BooksResult<LedgerTotals> {
                      return LedgerTotals{s.int64(0), s.int64(1), s.int64(2)};
                    },
                    e.ledger));
    if (!row) return {};  // an unknown ledger is refused by the checks and the schema
    read = *row;
    all = kept ? &kept->ledgers.emplace(e.ledger, *row).first->second : &*read;
  }
  int64_t debits = 0, credits = 0, sum = 0;
  if (__builtin_add_overflow(all->debit, debit, &debits) || __builtin_add_overflow(all->credit, credit, &credits) ||
      __builtin_add_overflow(all->opening, debits, &sum) || __builtin_sub_overflow(all->opening, credits, &sum))
    return overflow();
  all->debit = debits;
  all->credit = credits;
  return {};
}

// Every ledger's opening balance, and its debit and credit totals over all
// days (each within range, as the posting checks keep them), from the monthly
// sums when the file keeps them, else from the daily rows; summed here
// exactly, one row a ledger.
constexpr std::string_view kAllMonthlyFiguresSql =
    "SELECT l.opening, COALESCE(SUM(m.debit), 0), COALESCE(SUM(m.credit), 0)\n"
    "FROM ledgers l LEFT JOIN ledger_monthly m ON m.ledger_id = l.id GROUP BY l.id";
constexpr std::string_view kAllDailyFiguresSql =
    "SELECT l.opening, COALESCE(SUM(d.debit), 0), COALESCE(SUM(d.credit), 0)\n"
    "FROM ledgers l LEFT JOIN ledger_daily d ON d.ledger_id = l.id GROUP BY l.id";

// Whether the voucher's lines keep the ledgers' figures together within
// kReportableFigures; else the rule error of the first line that takes them
// beyond it.
BooksResult<void> fits_in_reports(Conn& c, const Voucher& v, bool monthly, KeptTotals* kept) {
  __int128 all = 0;
  if (kept && kept->all) {
    all = *kept->all;
  } else {
    QV_TRY(rows, query_all<LedgerTotals>(c, monthly ? kAllMonthlyFiguresSql : kAllDailyFiguresSql,
                                         [](const sql::Stmt& s) -> BooksResult<LedgerTotals> {
                                           return LedgerTotals{s.int64(0), s.int64(1), s.int64(2)};
                                         }));
    for (const LedgerTotals& t : rows)
      all += (t.opening < 0 ? -static_cast<__int128>(t.opening) : t.opening) + t.debit + t.credit;
  }
  for (std::size_t i = 0; i < v.draft.entries.size(); ++i) {
    QV_TRY(a, paise(v.draft.entries[i].amount));
    all += a < 0 ? -static_cast<__int128>(a) : a;
    if (all > kReportableFigures)
      return std::unexpected(BooksError::rule("line " + std::to_string(i + 1) +
                                              ": amounts this large cannot be reported (totals would exceed " +
                                              core::money::fmt_inr(core::money::from_paise(kReportableFigures)) + ")"));
  }
  if (kept) kept->all = static_cast<int64_t>(all);
  return {};
}

}  // namespace

BooksResult<void> write_daily(Conn& c, PendingDaily& pending) {
  std::vector<std::pair<PendingDaily::Day, std::pair<int64_t, int64_t>>> days(pending.days.begin(), pending.days.end());
  pending.days.clear();
  std::sort(days.begin(), days.end(), [](const auto& a, const auto& b) {
    return std::pair{a.first.ledger, a.first.date} < std::pair{b.first.ledger, b.first.date};
  });
  std::vector<DailyRow> rows;
  rows.reserve(days.size());
  for (const auto& [key, amounts] : days)
    rows.push_back({key.ledger.value(), key.date.iso(), amounts.first, amounts.second});
  return add_daily_rows(c, rows);
}

BooksResult<void> apply(Conn& c, const Voucher& v, BaseKind base, int sign, std::optional<bool> monthly,
                        KeptTotals* kept, PendingDaily* pending) {
  if (!counts_in_books(v.draft.status, base)) return {};
  const std::string date = v.draft.date.iso();
  if (sign > 0 && !monthly) {
    QV_TRY(kept, monthly_kept(c));
    monthly = kept;
  }
  if (sign > 0) QV_CHECK(fits_in_reports(c, v, *monthly, kept));
  for (const auto& e : v.draft.entries) {
    QV_TRY(a, paise(e.amount));
    // Paise amounts are far below the 64-bit limit once a sign is applied, but
    // -INT64_MIN is not: refuse it rather than overflow.
    if (a == INT64_MIN) return std::unexpected(BooksError(core::money::MoneyError::overflow(e.amount)));
    const int64_t debit = a > 0 ? a * sign : 0;
    const int64_t credit = a < 0 ? -(a * sign) : 0;
    if (sign > 0) QV_CHECK(fits_in_totals(c, e, debit, credit, *monthly, kept));
    if (sign > 0 && pending) {
      // Within range: the day's totals are part of the ledger's, just checked.
      auto& [day_debit, day_credit] = pending->days[PendingDaily::Day{e.ledger, v.draft.date}];
      if (__builtin_add_overflow(day_debit, debit, &day_debit) ||
          __builtin_add_overflow(day_credit, credit, &day_credit))
        return std::unexpected(BooksError(core::money::MoneyError::overflow(e.amount)));
      continue;
    }
    QV_CHECK(exec(c,
                  "INSERT INTO ledger_daily (ledger_id, date, debit, credit) VALUES (?1, ?2, ?3, ?4)\n"
                  "  ON CONFLICT (ledger_id, date) DO UPDATE SET debit = debit + excluded.debit, credit = credit + "
                  "excluded.credit",
                  e.ledger, date, debit, credit));
    // Only a taking off can bring a day back to nothing: an added line (never
    // zero) leaves its debit or its credit above zero.
    if (sign < 0)
      QV_CHECK(exec(c, "DELETE FROM ledger_daily WHERE ledger_id = ?1 AND date = ?2 AND debit = 0 AND credit = 0",
                    e.ledger, date));
  }
  return {};
}

}  // namespace storage
