#include "storage/journal/posting_sql.hpp"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "core/inventory.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "core/voucher_compact.hpp"
#include "storage/derived/derived.hpp"

namespace storage {

namespace {

using core::voucher::Status;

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
