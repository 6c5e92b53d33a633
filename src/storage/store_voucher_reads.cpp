// Reading stored vouchers: one voucher as it now stands, the vouchers of a
// period (whole, or as the register lists them and as the Day Book reads
// them), and the revision history of one voucher.

#include <new>

#include "core/expected.hpp"
#include "storage/journal/current_runs.hpp"
#include "storage/journal/day_book_sql.hpp"
#include "storage/journal/register_sql.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/store.hpp"

namespace storage {

BooksResult<Store::Voucher> Store::voucher(core::VoucherId id) {
  return transaction([&](Conn& c) -> BooksResult<Voucher> {
    QV_TRY(kv, current(c, id));
    return std::move(kv.first);
  });
}

BooksResult<std::vector<Store::Voucher>> Store::vouchers_between(core::Date from, core::Date to) {
  return transaction([&](Conn& c) { return vouchers_in(c, from, to); });
}

BooksResult<void> Store::each_voucher_between(core::Date from, core::Date to,
                                              const std::function<bool(Voucher&&)>& each) {
  // An exception must not leave a transaction (it would poison the store):
  // memory running out ends the read as an error and is thrown after it.
  bool out_of_memory = false;
  auto read = transaction([&](Conn& c) -> BooksResult<void> {
    try {
      return each_voucher_in(c, from, to, each);
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
      return std::unexpected(BooksError::storage("out of memory"));
    }
  });
  if (out_of_memory) throw std::bad_alloc();
  return read;
}

BooksResult<std::vector<ListedVoucher>> Store::voucher_list(core::Date from, core::Date to) {
  return transaction([&](Conn& c) { return listed_vouchers_in(c, from, to); });
}

BooksResult<std::vector<engine::reports::DayBookVoucher>> Store::day_book_vouchers(core::Date from, core::Date to) {
  if (from > to) return std::unexpected(conflict());
  return transaction([&](Conn& c) { return day_book_vouchers_in(c, from, to); });
}

BooksResult<std::vector<engine::audit::Revision>> Store::voucher_history(core::VoucherId id) {
  return transaction([&](Conn& c) { return revisions(c, id); });
}

}  // namespace storage
