#pragma once
// The loaders behind the books store's reports: the ledger movement sums from
// the daily balances, the open bills of all ledgers as at a date, and the
// voucher details of the stock item statement. (The readers of the masters
// and of the journal check the amounts they decode, so every amount handed to
// a builder is whole paise.)
//
//   // inside Store::report's transaction:
//   QV_TRY(sums, movements(c, company.fy_containing(from), from, to));
//   QV_TRY(bills, bills_as_of(c, as_of));
//
// They run on a connection the caller holds, inside the caller's transaction,
// and only read; every statement goes through the connection's cache.

#include <optional>
#include <unordered_map>
#include <vector>

#include "core/date.hpp"
#include "core/expected.hpp"
#include "core/ids.hpp"
#include "core/voucher.hpp"
#include "core/voucher_kind.hpp"
#include "engine/report_input.hpp"
#include "engine/report_outstanding.hpp"
#include "engine/report_stock.hpp"
#include "storage/sql/errors.hpp"
#include "storage/sql/query.hpp"

namespace storage {

using Movements = std::unordered_map<core::LedgerId, engine::reports::Movement>;

// Each ledger's movement from the daily balances, split at `fy_start` (the
// first day of the financial year holding `from`): net before that year, net
// from it to the day before `from`, and the debits and credits from `from` to
// `to`. A ledger without a daily row on or before `to` is absent. One grouped
// query: whole months from the monthly sums and only the days of the months
// that the bounds cut from the daily balances, when the file keeps the
// monthly sums (derived.hpp); else over every daily row.
BooksResult<Movements> movements(Conn& c, core::Date fy_start, core::Date from, core::Date to);

// The same for `ledger` alone: its entry of `movements`, or an empty map when
// it has none; only that ledger's rows are read.
BooksResult<Movements> ledger_movement(Conn& c, core::LedgerId ledger, core::Date fy_start, core::Date from,
                                       core::Date to);

// The open bills of all ledgers as at `date`, by their earliest allocation
// date: the bill-wise allocations of current revisions that count in the
// books, dated on or before `date`, grouped by ledger and bill name (letter
// case ignored), On Account left out and settled bills (summing to zero)
// dropped; on one date by ledger id, then name. Read from the bill totals
// (derived.hpp) when the file keeps them, grouping allocations again only for
// the bills with allocations on both sides of `date`. A stored date that does
// not read is `Storage` "corrupt row: bill_allocations ledger {id} bill
// {name}: {reason}".
BooksResult<std::vector<engine::reports::BillRow>> bills_as_of(Conn& c, core::Date date);

// Whether the voucher has an entry line on the ledger.
bool touches(const core::voucher::Voucher& voucher, core::LedgerId ledger);

// What the stock item statement shows of one voucher of base kind `kind`:
// its type's name (empty when `names` has no such type), its number, and as
// particulars "Stock Journal" or "Physical Stock" for those kinds, else the
// name of its party ledger or, without a party, of its first entry line's
// ledger (empty when not found), and the kind's display name for a voucher
// with neither. `names` is built once for all the vouchers of a statement.
engine::reports::VoucherInfo voucher_info(const core::voucher::Voucher& voucher, core::voucher::BaseKind kind,
                                          const engine::reports::NameIndex& names);

}  // namespace storage
