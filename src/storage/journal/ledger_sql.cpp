#include "storage/journal/ledger_sql.hpp"

#include <climits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/derived/derived.hpp"
#include "storage/journal/revisions.hpp"

namespace storage {

namespace {

using core::voucher::Status;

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

}  // namespace storage
