/*
 * Runs the two SQL queries that feed ledger movements and pending bills to the report engine, and
 * turns each result row into an engine type. A query, its row reader and its column order belong
 * together: the readers fetch columns by position, so a change to one SELECT list needs the same
 * change in its reader. Two helpers work on vouchers already in memory and touch no database.
 */
#include "storage/report_load.hpp"

#include <string>
#include <utility>

#include "core/money.hpp"
#include "core/text.hpp"

namespace storage {

namespace {

// ?1 is the year start, ?2 the period start, ?3 the period end; ISO date text sorts as dates do.
// With 2026-04-01, 2026-05-01 and 2026-05-31, a row of 2026-04-20 falls in the second sum and one
// of 2026-05-10 in the debit and credit sums.
constexpr std::string_view kMovementsSql =
    "SELECT ledger_id,\n"
    "COALESCE(SUM(CASE WHEN date < ?1 THEN debit - credit END), 0),\n"
    "COALESCE(SUM(CASE WHEN date >= ?1 AND date < ?2 THEN debit - credit END), 0),\n"
    "COALESCE(SUM(CASE WHEN date >= ?2 THEN debit END), 0),\n"
    "COALESCE(SUM(CASE WHEN date >= ?2 THEN credit END), 0)\n"
    "FROM ledger_daily WHERE date <= ?3 GROUP BY ledger_id";

// Joining on current_rev leaves out superseded revisions. NewRef 100 and AgstRef -60 under one
// name leave 40 pending; with -100 the sum is 0 and HAVING drops the bill.
constexpr std::string_view kBillsSql =
    "SELECT e.ledger_id, MIN(b.name), MIN(r.date), MIN(b.due_date), SUM(b.amount)\n"
    "FROM bill_allocations b\n"
    "JOIN vouchers v ON v.id = b.voucher_id AND v.current_rev = b.rev\n"
    "JOIN voucher_revisions r ON r.voucher_id = b.voucher_id AND r.rev = b.rev\n"
    "JOIN voucher_entries e ON e.voucher_id = b.voucher_id AND e.rev = b.rev AND e.line = b.line\n"
    "WHERE r.in_books AND b.kind != 'OnAccount' AND r.date <= ?1\n"
    "GROUP BY e.ledger_id, b.name HAVING SUM(b.amount) != 0\n"
    "ORDER BY MIN(r.date)";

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
  // Captures row by reference, so ledger and name must be filled before the first call for the
  // message to identify the bill.
  auto bad = [&](const std::string& reason) {
    return BooksError::storage("corrupt row: bill_allocations ledger " + std::to_string(row.ledger.value()) +
                               " bill " + core::text::quoted(row.name) + ": " + reason);
  };
  auto date = core::Date::parse_iso(s.text(2));
  if (!date) return std::unexpected(bad(date.error()));
  row.date = *date;
  // MIN skips NULLs, so this is null when no allocation of the bill has a due date.
  if (auto due = s.text_or_null(3)) {
    auto d = core::Date::parse_iso(*due);
    if (!d) return std::unexpected(bad(d.error()));
    row.due = *d;
  }
  row.pending = core::money::from_paise(s.int64(4));
  return row;
}

}  // namespace

BooksResult<Movements> movements(Conn& c, core::Date fy_start, core::Date from, core::Date to) {
  QV_TRY(rows, query_all<LedgerMovement>(c, kMovementsSql, read_movement, fy_start.iso(), from.iso(), to.iso()));
  Movements out;
  out.reserve(rows.size());
  // GROUP BY gives one row per ledger, so no emplace meets a duplicate key.
  for (const LedgerMovement& r : rows) out.emplace(r.ledger, r.movement);
  return out;
}

BooksResult<std::vector<engine::reports::BillRow>> bills_as_of(Conn& c, core::Date date) {
  return query_all<engine::reports::BillRow>(c, kBillsSql, read_bill, date.iso());
}

bool touches(const core::voucher::Voucher& voucher, core::LedgerId ledger) {
  for (const core::voucher::Entry& e : voucher.draft.entries)
    if (e.ledger == ledger) return true;
  return false;
}

engine::reports::VoucherInfo voucher_info(const core::voucher::Voucher& voucher, core::voucher::BaseKind kind,
                                          const engine::reports::NameLists& names) {
  using core::voucher::BaseKind;
  engine::reports::VoucherInfo info;
  if (const auto* type = names.find_voucher_type(voucher.draft.voucher_type)) info.type_name = type->name;
  info.number = voucher.number;
  if (kind == BaseKind::StockJournal) {
    info.particulars = "Stock Journal";
  } else if (kind == BaseKind::PhysicalStock) {
    info.particulars = "Physical Stock";
  } else {
    std::optional<core::LedgerId> who = voucher.draft.party;
    // Without a party, the ledger of the first entry names the voucher.
    if (!who && !voucher.draft.entries.empty()) who = voucher.draft.entries.front().ledger;
    if (who) {
      if (const auto* l = names.find_ledger(*who)) info.particulars = l->input.name;
    } else {
      info.particulars = std::string(core::voucher::display_name(kind));
    }
  }
  return info;
}

}  // namespace storage
