#pragma once
// The Ledger Account's reading of the journal: the current vouchers of a
// period with an entry line on one ledger, as far as a ledger account shows
// them, read from the vouchers on each ledger that the file keeps
// (derived.hpp) or, when it keeps none, from the journal's lines. Everything
// here runs on a connection the caller already holds, inside the caller's
// transaction (see store.hpp), and reports failures as `BooksError`s.
//
//   QV_TRY(list, ledger_vouchers_in(c, ledger, from, to));
//   QV_CHECK(each_ledger_voucher_in(c, ledger, from, to, [&] { rows.clear(); }, add_row));

#include <functional>
#include <vector>

#include "core/date.hpp"
#include "core/expected.hpp"
#include "core/ids.hpp"
#include "engine/report_accounts.hpp"
#include "storage/sql/query.hpp"

namespace storage {

// The vouchers of `vouchers_in` that have an entry line on `ledger` in their
// current revision, in the same order, as far as a ledger account reads them
// (engine::reports::ledger_voucher of each): read from the journal's columns
// through the vouchers on each ledger (derived.hpp), so neither the vouchers
// that do not touch the ledger nor the bodies of those that do are read. A
// stored date or status that does not read is `Storage` "corrupt row: voucher
// {} revision {}: {}".
using engine::reports::LedgerVoucher;
BooksResult<std::vector<LedgerVoucher>> ledger_vouchers_in(Conn& c, core::LedgerId ledger, core::Date from,
                                                           core::Date to);
// The same vouchers handed to `each` one at a time as they are read (the
// object may be reused: it is good only during the call), `start` called
// before the first; called again when the read begins afresh (a row the
// vouchers on each ledger keep without what a ledger account shows: the
// journal's lines are read instead), every voucher after it then handed out
// again.
BooksResult<void> each_ledger_voucher_in(Conn& c, core::LedgerId ledger, core::Date from, core::Date to,
                                         const std::function<void()>& start,
                                         const std::function<void(const LedgerVoucher&)>& each);

}  // namespace storage
