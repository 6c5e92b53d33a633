#pragma once
// The Day Book's reading of the journal: the current vouchers of a period as
// far as a day book shows them, read from the columns the file keeps (the
// kept voucher rows when it has them, else the journal's own) rather than
// from the bodies decoded whole. Everything here runs on a connection the
// caller already holds, inside the caller's transaction (see store.hpp), and
// reports failures as `BooksError`s. The connection is used on the caller's
// thread alone; a long period's kept rows are made into parts or rows on up
// to three threads beside it while it reads them, when the process may run on
// more than one processor (core/on_threads.hpp), with the same result as on one.
//
//   QV_TRY(parts, day_book_vouchers_in(c, from, to));
//   QV_TRY(rows, day_book_rows_in(c, from, to, engine::reports::NameIndex(lists)));

#include <vector>

#include "core/date.hpp"
#include "core/expected.hpp"
#include "engine/report_accounts.hpp"
#include "engine/report_input.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/sql/query.hpp"

namespace storage {

// The vouchers of `vouchers_in` as far as a day book reads them
// (engine::reports::day_book_voucher of each), in the same order: number,
// type, date, status and the first entry line from the journal's columns,
// and from the body's text only the first line's amount as stored (its
// places). A body in which that amount is not found, or disagrees with the
// column, is decoded whole, so a damaged body gives the error that
// `vouchers_in` gives for it; only what a row shows is read, so damage
// elsewhere in a body goes unseen here. A voucher without entry lines is
// decoded whole too: its row shows its party and its item lines. Each
// voucher decoded whole is read as `give_out` leaves it.
using engine::reports::DayBookVoucher;
BooksResult<std::vector<DayBookVoucher>> day_book_vouchers_in(Conn& c, core::Date from, core::Date to,
                                                              const GiveOut& give_out = {});

// The same vouchers made into the day book's rows as they are read
// (engine::reports::day_book_row of each with `names`), in the same order,
// without a list of all the parts held beside the rows. `names` is only
// read, from every thread that makes rows.
BooksResult<std::vector<engine::reports::Row>> day_book_rows_in(Conn& c, core::Date from, core::Date to,
                                                                const engine::reports::NameIndex& names,
                                                                const GiveOut& give_out = {});

}  // namespace storage
