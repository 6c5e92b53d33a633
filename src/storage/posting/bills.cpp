// The open bills of a party ledger, and the party ledger of an invoice.

#include "storage/posting/bills.hpp"

#include <algorithm>

#include "core/expected.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "engine/open_bill.hpp"
#include "engine/rules.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/masters/masters_sql.hpp"

namespace storage {

namespace {

// Amounts are signed, so a bill is open while its sum is not zero: 10000 and -6000 paise leave
// 4000, and a further -4000 drops the bill from the list. The join on current_rev keeps superseded
// revisions out of the sum. IS NOT matters when ?2 is NULL: it then keeps each row, where != would
// keep none.
constexpr std::string_view kOpenBillsSql =
    "SELECT MIN(b.name), MIN(r.date), MIN(b.due_date), SUM(b.amount)\n"
    "FROM bill_allocations b\n"
    "JOIN vouchers v ON v.id = b.voucher_id AND v.current_rev = b.rev\n"
    "JOIN voucher_revisions r ON r.voucher_id = b.voucher_id AND r.rev = b.rev\n"
    "JOIN voucher_entries e ON e.voucher_id = b.voucher_id AND e.rev = b.rev AND e.line = b.line\n"
    "WHERE e.ledger_id = ?1 AND r.in_books AND b.kind != 'OnAccount' AND b.voucher_id IS NOT ?2\n"
    "GROUP BY b.name HAVING SUM(b.amount) != 0\n"
    "ORDER BY MIN(r.date), MIN(b.name)";

}  // namespace

BooksResult<std::vector<engine::OpenBill>> outstanding(Conn& c, core::LedgerId ledger,
                                                       std::optional<core::VoucherId> except) {
  // Turns one grouped row into a bill; the name is read first because the date errors quote it.
  auto read = [&](const sql::Stmt& s) -> BooksResult<engine::OpenBill> {
    engine::OpenBill bill;
    bill.name = s.text(0);
    auto bad = [&](std::string_view what, const std::string& text) {
      return std::unexpected(corrupt_row(core::json::Error{"bill " + core::text::quoted(bill.name) + " of ledger " +
                                                           std::to_string(ledger.value()) + ": " + std::string(what) +
                                                           " " + core::text::quoted(text) + " is not a date"}));
    };
    const std::string date = s.text(1);
    auto d = core::Date::parse_iso(date);
    if (!d) return bad("date", date);
    bill.date = *d;
    // A bill without a due date is valid and leaves `due` unset; only text that does not parse is
    // corrupt.
    if (auto due = s.text_or_null(2)) {
      auto dd = core::Date::parse_iso(*due);
      if (!dd) return bad("due date", *due);
      bill.due = *dd;
    }
    bill.pending = core::money::from_paise(s.int64(3));
    return bill;
  };
  return query_all<engine::OpenBill>(c, kOpenBillsSql, read, ledger, except);
}

BooksResult<std::optional<core::ledger::LedgerInput>> invoice_party(Conn& c, const VoucherDraft& voucher,
                                                                    std::span<const core::group::Group> groups) {
  using Result = std::optional<core::ledger::LedgerInput>;
  // A named party is taken whatever its class, and a failed lookup is returned rather than falling
  // through to the entries.
  if (voucher.party) {
    QV_TRY(party, get_ledger(c, *voucher.party));
    return Result{std::move(party)};
  }
  for (const auto& e : voucher.entries) {
    QV_TRY(ledger, get_ledger(c, e.ledger));
    // Entry order decides: with sales, a duty ledger and then a customer classed Other, the first
    // two are passed over and the customer is returned.
    if (!ledger.duty && engine::rules::classify(ledger.group, groups) == engine::rules::LedgerClass::Other)
      return Result{std::move(ledger)};
  }
  return Result{};
}

}  // namespace storage
