#pragma once
// The Day Book as a report view reads it: a year holds 100,000 vouchers and
// a screen shows a few dozen, so its rows are made when they are drawn, from
// the books' compact reading of its vouchers, the same for a company on this
// machine and one on a books server.
//
//   auto shown = ui::report::read_day_book(books, period);   // or the books' error
//   if (shown) view->show(std::move(*shown));

#include "engine/books.hpp"
#include "engine/report_request.hpp"
#include "ui/report/report_view.hpp"

namespace ui::report {

// The Day Book of `period`: its vouchers as the Day Book reads them
// (`day_book_vouchers`) under the company's heading, naming the ledgers
// (`ledger_names`) and the voucher types; from books that do not offer that
// reading (a books server of an earlier build), the statement whole as
// `report` makes it. Either way the rows and the errors are those of `report`.
engine::BooksResult<Shown> read_day_book(engine::Books& books, const engine::reports::Period& period);

}  // namespace ui::report
