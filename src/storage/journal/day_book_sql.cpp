#include "storage/journal/day_book_sql.hpp"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/money.hpp"
#include "storage/derived/voucher_rows.hpp"
#include "storage/journal/current_runs.hpp"
#include "storage/journal/register_sql.hpp"
#include "storage/journal/revisions.hpp"

namespace storage {

namespace {

using core::voucher::Status;

// The text of the first entry line's amount found in a stored body's text,
// without parsing it: the body is the compact JSON the store writes, whose
// keys come in a fixed order, so `"entries":[{"ledger":{id},"amount":"{text}"`
// can only be found where it stands. A body of another form (none is found)
// is decoded whole instead.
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
  QV_TRY(filled, detail::read_current_runs(c, from, to, kDayBookRunSql, start, each));
  detail::close_up(out, filled);
  return out;
}

// The day book's part of a voucher from its kept row; false when a fact is
// missing or does not read, or its first line's amount as stored disagrees
// with the line's paise (the body is decoded whole then).
bool day_book_kept(const sql::Stmt& s, DayBookVoucher& row, DayBookRead& last) {
  if (s.is_null(6) || s.is_null(7) || s.is_null(8)) return false;
  return fill_day_book_part(s, s.int64(6), s.int64(7), s.text_view(8), row, last);
}

// The facts of the current revisions of a period as `voucher_rows`
// (voucher_rows.hpp) keeps them, as far as the day book reads them (neither
// the debit nor the narration), by date and then voucher id.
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
  return detail::decoded_instead<DayBookVoucher>(c, from, to, std::move(rows.error()),
                                                 engine::reports::day_book_voucher);
}

BooksResult<std::vector<engine::reports::Row>> day_book_rows_in(
    Conn& c, core::Date from, core::Date to, const std::function<engine::reports::Row(const DayBookVoucher&)>& row_of) {
  auto rows = day_book_read<engine::reports::Row>(c, from, to, row_of);
  if (rows) return rows;
  return detail::decoded_instead<engine::reports::Row>(c, from, to, std::move(rows.error()), [&](const Voucher& v) {
    return row_of(engine::reports::day_book_voucher(v));
  });
}

}  // namespace storage
