#include "storage/journal/register_sql.hpp"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/money.hpp"
#include "storage/derived/voucher_rows.hpp"
#include "storage/journal/current_runs.hpp"

namespace storage {

namespace {

using core::voucher::Status;

}  // namespace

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

namespace {

// The narration of a stored body found in its text, without parsing it: the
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

// The facts of the current revisions of a period as `voucher_rows`
// (voucher_rows.hpp) keeps them, by date and then voucher id.
constexpr std::string_view kRowsOfPeriodSql =
    "SELECT voucher_id, rev, date, status, type_id, number, first_ledger, first_paise, first_amount, debit,\n"
    "  narration FROM voucher_rows WHERE date BETWEEN ?1 AND ?2 ORDER BY date, voucher_id";

}  // namespace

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
  detail::sort_by_id(rows);
  return detail::for_each_run(rows, [&](std::size_t run, std::size_t end) -> BooksResult<void> {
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
BooksResult<std::vector<ListedVoucher>> listed_from_columns(Conn& c, core::Date from, core::Date to,
                                                            const GiveOut& give_out) {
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
      if (give_out) QV_CHECK(give_out(v));
      row = listed(v);
      return {};
    }
    row.narration = std::move(*narration);
    from_columns.emplace_back(id, place);
    return {};
  };
  QV_TRY(filled, detail::read_current_runs(c, from, to, kListedRunSql, start, each));
  QV_CHECK(add_listed_lines(c, out, from_columns));
  // The places of revisions that are not current closed up.
  detail::close_up(out, filled);
  return out;
}

}  // namespace

namespace {

// The register's rows of a period from the kept rows: a row whose facts are
// missing or do not read (a voucher without entry lines among them) from its
// body decoded whole.
BooksResult<std::vector<ListedVoucher>> listed_from_kept(Conn& c, core::Date from, core::Date to,
                                                         const GiveOut& give_out) {
  return query_all<ListedVoucher>(
      c, kRowsOfPeriodSql,
      [&](const sql::Stmt& s) -> BooksResult<ListedVoucher> {
        // The kept rows give the register's head columns in the same places.
        ListedVoucher row;
        if (s.is_null(6) || s.is_null(10) || !read_listed_head(s, row)) {
          QV_TRY(v, revision_body(c, s.int64(0), s.int64(1)));
          if (give_out) QV_CHECK(give_out(v));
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

BooksResult<std::vector<ListedVoucher>> listed_vouchers_in(Conn& c, core::Date from, core::Date to,
                                                           const GiveOut& give_out) {
  QV_TRY(kept, voucher_rows_kept(c));
  auto rows = kept ? listed_from_kept(c, from, to, give_out) : listed_from_columns(c, from, to, give_out);
  if (rows) return rows;
  return detail::decoded_instead<ListedVoucher>(c, from, to, std::move(rows.error()), listed, give_out);
}

}  // namespace storage
