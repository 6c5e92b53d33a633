#include "storage/reads/report_load.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/expected.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "storage/derived/derived.hpp"

namespace storage {

namespace {

// The columns of a movement row: the ledger, its balance before ?1, its net
// movement from ?1 to before ?2, and its debits and credits from ?2 on, all
// split by the column named (a day or a month).
#define QV_MOVEMENT_COLUMNS(at)                 \
  "SELECT ledger_id,\n"                         \
  "COALESCE(SUM(CASE WHEN " at                  \
  " < ?1 THEN debit - credit END), 0),\n"       \
  "COALESCE(SUM(CASE WHEN " at " >= ?1 AND " at \
  " < ?2 THEN debit - credit END), 0),\n"       \
  "COALESCE(SUM(CASE WHEN " at                  \
  " >= ?2 THEN debit END), 0),\n"               \
  "COALESCE(SUM(CASE WHEN " at " >= ?2 THEN credit END), 0)\n"

constexpr std::string_view kMovementsSql =
    QV_MOVEMENT_COLUMNS("date") "FROM ledger_daily WHERE date <= ?3 GROUP BY ledger_id";

// The days of the cut months (?4..?9, the first and last day of each; an
// unused slot is '' to ''), split at the bounds ?1..?3 as kMovementsSql does.
constexpr std::string_view kCutDaysSql =
    QV_MOVEMENT_COLUMNS("date")
    "FROM (\n"
    "  SELECT ledger_id, date, debit, credit FROM ledger_daily WHERE date BETWEEN ?4 AND ?5\n"
    "  UNION ALL SELECT ledger_id, date, debit, credit FROM ledger_daily WHERE date BETWEEN ?6 AND ?7\n"
    "  UNION ALL SELECT ledger_id, date, debit, credit FROM ledger_daily WHERE date BETWEEN ?8 AND ?9)\n"
    "WHERE date <= ?3 GROUP BY ledger_id";

// The same three reads for one ledger (its id the last parameter): each
// reads only that ledger's rows, through the tables' own keys. The whole
// months come from the monthly sums, the months that a bound of the period
// cuts (?4..?6, "YYYY-MM"; an unused slot is '') left out: every other month
// lies on one side of each bound, so it counts where its first day does, and
// the months are compared with the months of the bounds (?1..?3 as
// "YYYY-MM"). (For every ledger, whole_months below adds the same up.)
constexpr std::string_view kLedgerMovementsSql =
    QV_MOVEMENT_COLUMNS("date") "FROM ledger_daily WHERE ledger_id = ?4 AND date <= ?3 GROUP BY ledger_id";

constexpr std::string_view kLedgerWholeMonthsSql = QV_MOVEMENT_COLUMNS(
    "month") "FROM ledger_monthly WHERE ledger_id = ?7 AND month <= ?3 AND month NOT IN (?4, ?5, ?6) GROUP BY ledger_id";

constexpr std::string_view kLedgerCutDaysSql =
    QV_MOVEMENT_COLUMNS("date")
    "FROM (\n"
    "  SELECT ledger_id, date, debit, credit FROM ledger_daily WHERE ledger_id = ?10 AND date BETWEEN ?4 AND ?5\n"
    "  UNION ALL SELECT ledger_id, date, debit, credit FROM ledger_daily WHERE ledger_id = ?10 AND date BETWEEN ?6 AND ?7\n"
    "  UNION ALL SELECT ledger_id, date, debit, credit FROM ledger_daily WHERE ledger_id = ?10 AND date BETWEEN ?8 AND ?9)\n"
    "WHERE date <= ?3 GROUP BY ledger_id";

constexpr std::string_view kBillsSql =
    "SELECT e.ledger_id, MIN(b.name), MIN(r.date), MIN(b.due_date), SUM(b.amount)\n"
    "FROM bill_allocations b\n"
    "JOIN vouchers v ON v.id = b.voucher_id AND v.current_rev = b.rev\n"
    "JOIN voucher_revisions r ON r.voucher_id = b.voucher_id AND r.rev = b.rev\n"
    "JOIN voucher_entries e ON e.voucher_id = b.voucher_id AND e.rev = b.rev AND e.line = b.line\n"
    "WHERE r.in_books AND b.kind != 'OnAccount' AND r.date <= ?1\n"
    "GROUP BY e.ledger_id, b.name HAVING SUM(b.amount) != 0\n"
    "ORDER BY MIN(r.date)";

// The open bills as at ?1 from the bill totals: the bills whose allocations
// all lie on or before the date as they are kept (from the index of open
// bills alone), and the bills still moving
// after it (first allocation on or before, last after) grouped again from
// their allocations up to the date. (The index on the last date and the
// cross join keep the few moving bills as the outer loop, each reading its
// own allocations.) Unordered: ordered by ledger and name within a date, as
// the grouping of all allocations gives them, after they are read
// (sorted_bills), or by kKeptBillsSql below.
#define QV_KEPT_BILLS_SQL                                                                         \
  "SELECT ledger_id, shown, first_date, due_date, pending, name FROM bill_totals\n"               \
  "  WHERE pending != 0 AND last_date <= ?1\n"                                                    \
  "UNION ALL\n"                                                                                   \
  "SELECT t.ledger_id, MIN(b.name), MIN(r.date), MIN(b.due_date), SUM(b.amount), t.name\n"        \
  "FROM bill_totals t INDEXED BY bill_totals_last\n"                                              \
  "CROSS JOIN bill_allocations b ON b.name = t.name\n"                                            \
  "JOIN vouchers v ON v.id = b.voucher_id AND v.current_rev = b.rev\n"                            \
  "JOIN voucher_revisions r ON r.voucher_id = b.voucher_id AND r.rev = b.rev\n"                   \
  "JOIN voucher_entries e ON e.voucher_id = b.voucher_id AND e.rev = b.rev AND e.line = b.line\n" \
  "WHERE t.last_date > ?1 AND t.first_date <= ?1 AND e.ledger_id = t.ledger_id\n"                 \
  "  AND r.in_books AND b.kind != 'OnAccount' AND r.date <= ?1\n"                                 \
  "GROUP BY t.ledger_id, t.name HAVING SUM(b.amount) != 0\n"
constexpr std::string_view kKeptBillsUnorderedSql = QV_KEPT_BILLS_SQL;
constexpr std::string_view kKeptBillsSql = QV_KEPT_BILLS_SQL "ORDER BY 3, 1, 6 COLLATE NOCASE";
#undef QV_KEPT_BILLS_SQL

struct LedgerMovement {
  core::LedgerId ledger;
  engine::reports::Movement movement;
};

BooksResult<LedgerMovement> read_movement(const sql::Stmt& s) {
  return LedgerMovement{core::LedgerId{s.int64(0)},
                        engine::reports::Movement{s.int64(1), s.int64(2), s.int64(3), s.int64(4)}};
}

BooksResult<engine::reports::BillRow> read_bill(const sql::Stmt& s) {
  engine::reports::BillRow row;
  row.ledger = core::LedgerId{s.int64(0)};
  row.name = s.text(1);
  auto bad = [&](const std::string& reason) {
    return BooksError::storage("corrupt row: bill_allocations ledger " + std::to_string(row.ledger.value()) + " bill " +
                               core::text::quoted(row.name) + ": " + reason);
  };
  auto date = core::Date::parse_iso(s.text(2));
  if (!date) return std::unexpected(bad(date.error()));
  row.date = *date;
  if (auto due = s.text_or_null(3)) {
    auto d = core::Date::parse_iso(*due);
    if (!d) return std::unexpected(bad(d.error()));
    row.due = *d;
  }
  row.pending = core::money::from_paise(s.int64(4));
  return row;
}

// An open bill as read from the bill totals, with the bill's name as stored
// (what orders the bills of a ledger and a day).
struct KeptBill {
  std::string name;
  engine::reports::BillRow row;
};

// SQLite's NOCASE: the bytes compared with the ASCII capitals folded, a text
// that is the start of the other first.
int compare_nocase(std::string_view a, std::string_view b) {
  auto fold = [](unsigned char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<unsigned char>(ch + 32) : ch; };
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = fold(static_cast<unsigned char>(a[i])), y = fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The bills' rows in the order of kKeptBillsSql: by date (each read as
// YYYY-MM-DD, so in the order of its text), then ledger, then name (letter
// case ignored). No two bills of the totals share a ledger and a name, so
// the order is whole. Their places are sorted, not the bills themselves.
std::vector<engine::reports::BillRow> sorted_bills(std::vector<KeptBill>& bills) {
  std::vector<uint32_t> order(bills.size());
  for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](uint32_t i, uint32_t j) {
    const KeptBill& a = bills[i];
    const KeptBill& b = bills[j];
    if (a.row.date != b.row.date) return a.row.date < b.row.date;
    if (a.row.ledger != b.row.ledger) return a.row.ledger.value() < b.row.ledger.value();
    return compare_nocase(a.name, b.name) < 0;
  });
  std::vector<engine::reports::BillRow> out;
  out.reserve(bills.size());
  for (const uint32_t k : order) out.push_back(std::move(bills[k].row));
  return out;
}

// The months that a period's bounds cut: that of `fy_start` and of `from`
// unless they are a first of the month, and that of `to` unless it is the
// last day of its month; each once.
std::vector<core::Date> cut_months(core::Date fy_start, core::Date from, core::Date to) {
  std::vector<core::Date> firsts;
  auto first_of = [](core::Date d) { return d.add_days(1 - static_cast<int64_t>(d.day())); };
  auto add = [&](core::Date first) {
    if (std::find(firsts.begin(), firsts.end(), first) == firsts.end()) firsts.push_back(first);
  };
  if (fy_start.day() != 1) add(first_of(fy_start));
  if (from.day() != 1) add(first_of(from));
  if (to.add_days(1).month() == to.month()) add(first_of(to));
  return firsts;
}

std::string month_of(core::Date d) { return d.iso().substr(0, 7); }

#undef QV_MOVEMENT_COLUMNS

}  // namespace

namespace {

// The sums of kLedgerWholeMonthsSql for every ledger, added up here from the
// monthly rows as the table holds them (by ledger, then month): one read of
// the rows without the grouping's comparisons, a fraction of its time at
// thousands of ledgers. The same rows count on the same sides; a sum beyond
// the 64-bit range is the error the grouped read gives.
BooksResult<std::vector<LedgerMovement>> whole_months(Conn& c, const std::string& fy_month,
                                                      const std::string& from_month, const std::string& to_month,
                                                      const std::array<std::string, 3>& cut) {
  std::vector<LedgerMovement> out;
  bool overflow = false;
  auto read = [&](const sql::Stmt& s) -> BooksResult<bool> {
    const std::string_view month = s.text_view(1);
    if (month > to_month) return true;
    for (const std::string& m : cut)
      if (month == m) return true;
    const core::LedgerId ledger{s.int64(0)};
    const int64_t debit = s.int64(2);
    const int64_t credit = s.int64(3);
    if (out.empty() || out.back().ledger != ledger) out.push_back(LedgerMovement{ledger, {}});
    engine::reports::Movement& m = out.back().movement;
    if (month >= from_month) {
      overflow |= __builtin_add_overflow(m.debit, debit, &m.debit);
      overflow |= __builtin_add_overflow(m.credit, credit, &m.credit);
      return true;
    }
    int64_t net = 0;
    overflow |= __builtin_sub_overflow(debit, credit, &net);
    int64_t& side = month < fy_month ? m.before_year : m.year_to_date;
    overflow |= __builtin_add_overflow(side, net, &side);
    return true;
  };
  QV_CHECK(query_all<bool>(c, "SELECT ledger_id, month, debit, credit FROM ledger_monthly", read));
  if (overflow) return std::unexpected(BooksError::storage("integer overflow"));
  return out;
}

// `movements`, of every ledger or of `ledger` only.
BooksResult<Movements> read_movements(Conn& c, core::Date fy_start, core::Date from, core::Date to,
                                      std::optional<core::LedgerId> ledger) {
  QV_TRY(monthly, monthly_kept(c));
  std::vector<LedgerMovement> rows;
  if (monthly) {
    std::array<std::string, 3> first{}, last{}, month{};
    const auto cut = cut_months(fy_start, from, to);
    for (std::size_t i = 0; i < cut.size(); ++i) {
      core::Date end = cut[i];
      while (end.add_days(1).month() == cut[i].month()) end = end.add_days(1);
      first[i] = cut[i].iso();
      last[i] = end.iso();
      month[i] = month_of(cut[i]);
    }
    if (ledger) {
      QV_TRY(whole, query_all<LedgerMovement>(c, kLedgerWholeMonthsSql, read_movement, month_of(fy_start),
                                              month_of(from), month_of(to), month[0], month[1], month[2], *ledger));
      rows = std::move(whole);
    } else {
      QV_TRY(whole, whole_months(c, month_of(fy_start), month_of(from), month_of(to), month));
      rows = std::move(whole);
    }
    if (!cut.empty()) {
      if (ledger) {
        QV_TRY(days,
               query_all<LedgerMovement>(c, kLedgerCutDaysSql, read_movement, fy_start.iso(), from.iso(), to.iso(),
                                         first[0], last[0], first[1], last[1], first[2], last[2], *ledger));
        rows.insert(rows.end(), days.begin(), days.end());
      } else {
        QV_TRY(days, query_all<LedgerMovement>(c, kCutDaysSql, read_movement, fy_start.iso(), from.iso(), to.iso(),
                                               first[0], last[0], first[1], last[1], first[2], last[2]));
        rows.insert(rows.end(), days.begin(), days.end());
      }
    }
  } else if (ledger) {
    QV_TRY(read, query_all<LedgerMovement>(c, kLedgerMovementsSql, read_movement, fy_start.iso(), from.iso(), to.iso(),
                                           *ledger));
    rows = std::move(read);
  } else {
    QV_TRY(read, query_all<LedgerMovement>(c, kMovementsSql, read_movement, fy_start.iso(), from.iso(), to.iso()));
    rows = std::move(read);
  }
  // A ledger may come from both reads: its parts add up. (Posting keeps each
  // ledger's debit and credit totals within range, so the parts' sums are too;
  // a file that breaks this gets the error the one grouped read would give.)
  Movements out;
  out.reserve(rows.size());
  for (const LedgerMovement& r : rows) {
    auto [it, fresh] = out.emplace(r.ledger, r.movement);
    if (fresh) continue;
    engine::reports::Movement& m = it->second;
    if (__builtin_add_overflow(m.before_year, r.movement.before_year, &m.before_year) ||
        __builtin_add_overflow(m.year_to_date, r.movement.year_to_date, &m.year_to_date) ||
        __builtin_add_overflow(m.debit, r.movement.debit, &m.debit) ||
        __builtin_add_overflow(m.credit, r.movement.credit, &m.credit))
      return std::unexpected(BooksError::storage("integer overflow"));
  }
  return out;
}

}  // namespace

BooksResult<Movements> movements(Conn& c, core::Date fy_start, core::Date from, core::Date to) {
  return read_movements(c, fy_start, from, to, std::nullopt);
}

BooksResult<Movements> ledger_movement(Conn& c, core::LedgerId ledger, core::Date fy_start, core::Date from,
                                       core::Date to) {
  return read_movements(c, fy_start, from, to, ledger);
}

BooksResult<std::vector<engine::reports::BillRow>> bills_as_of(Conn& c, core::Date date) {
  QV_TRY(kept, bill_totals_kept(c));
  if (!kept) return query_all<engine::reports::BillRow>(c, kBillsSql, read_bill, date.iso());
  // Read unordered and sorted here: SQLite's sorter costs several times the
  // read of the open bills. A row that does not read is read again in the
  // statement's own order, so that the error is that of the first such row.
  std::vector<KeptBill> bills;
  bool unread = false;
  QV_CHECK(query_each(
      c, kKeptBillsUnorderedSql,
      [&](const sql::Stmt& s) -> BooksResult<void> {
        if (unread) return {};
        auto row = read_bill(s);
        if (!row) {
          unread = true;
          return {};
        }
        bills.push_back(KeptBill{std::string(s.text_view(5)), std::move(*row)});
        return {};
      },
      date.iso()));
  if (unread) return query_all<engine::reports::BillRow>(c, kKeptBillsSql, read_bill, date.iso());
  return sorted_bills(bills);
}

bool touches(const core::voucher::Voucher& voucher, core::LedgerId ledger) {
  for (const core::voucher::Entry& e : voucher.draft.entries)
    if (e.ledger == ledger) return true;
  return false;
}

engine::reports::VoucherInfo voucher_info(const core::voucher::Voucher& voucher, core::voucher::BaseKind kind,
                                          const engine::reports::NameIndex& names) {
  using core::voucher::BaseKind;
  engine::reports::VoucherInfo info;
  if (const auto* type = names.voucher_type(voucher.draft.voucher_type)) info.type_name = type->name;
  info.number = voucher.number;
  if (kind == BaseKind::StockJournal) {
    info.particulars = "Stock Journal";
  } else if (kind == BaseKind::PhysicalStock) {
    info.particulars = "Physical Stock";
  } else {
    std::optional<core::LedgerId> who = voucher.draft.party;
    if (!who && !voucher.draft.entries.empty()) who = voucher.draft.entries.front().ledger;
    if (who) {
      if (const auto* l = names.ledger(*who)) info.particulars = l->input.name;
    } else {
      info.particulars = std::string(core::voucher::display_name(kind));
    }
  }
  return info;
}

}  // namespace storage
