/*
 * Gathers the vouchers, company, voucher types and ledger names in turn, stopping at the first
 * error, and hands them to a `Shown` that makes rows on demand.
 */
#include "ui/report/day_book.hpp"

#include <utility>

#include "engine/report_accounts.hpp"

namespace ui::report {

engine::BooksResult<Shown> read_day_book(engine::Books& books, const engine::reports::Period& period) {
  using engine::reports::ReportRequest;
  auto vouchers = books.day_book_vouchers(period.from, period.to);
  // Only a "not offered" error leads to the whole statement; any other error skips this branch and
  // is returned by the next check.
  if (!vouchers && engine::is_not_offered(vouchers.error())) {
    auto whole = books.report(ReportRequest{ReportRequest::DayBook{period}});
    if (!whole) return std::unexpected(std::move(whole.error()));
    return Shown(std::move(*whole));
  }
  if (!vouchers) return std::unexpected(std::move(vouchers.error()));
  auto company = books.company();
  if (!company) return std::unexpected(std::move(company.error()));
  auto types = books.voucher_types();
  if (!types) return std::unexpected(std::move(types.error()));
  // A row names a ledger only: its id and name are all that is read.
  auto names = books.ledger_names();
  if (!names) return std::unexpected(std::move(names.error()));
  // Built from `DayBookRows`, `Shown` is lazy: the full model is made only when `whole()` is
  // called, as printing and exporting do.
  return Shown(engine::reports::DayBookRows(engine::reports::day_book_frame(*company, period.from, period.to),
                                            std::move(*vouchers), std::move(*names), std::move(*types)));
}

}  // namespace ui::report
