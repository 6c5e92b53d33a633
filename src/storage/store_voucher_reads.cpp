// Reading stored vouchers: one voucher as it now stands, the vouchers of a
// period (whole, or as the register lists them and as the Day Book reads
// them), and the revision history of one voucher. A voucher is handed out
// with its godown transfers at cost (transfer_costs.hpp), and the register
// and the Day Book count them so; the history shows the revisions as they
// were stored.

#include <new>
#include <optional>
#include <span>

#include "core/expected.hpp"
#include "storage/journal/current_runs.hpp"
#include "storage/journal/day_book_sql.hpp"
#include "storage/journal/register_sql.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/reads/transfer_costs.hpp"
#include "storage/store.hpp"

namespace storage {

BooksResult<Store::Voucher> Store::voucher(core::VoucherId id) {
  return transaction([&](Conn& c) -> BooksResult<Voucher> {
    QV_TRY(at_start, stamp_of(c));
    QV_TRY(kv, current(c, id));
    TransferCosts costs(stock_values_);
    QV_CHECK(costs.value(c, std::span(&kv.first, 1)));
    keep_past_stock_values(c, at_start);
    return std::move(kv.first);
  });
}

BooksResult<std::vector<Store::Voucher>> Store::vouchers_between(core::Date from, core::Date to) {
  return transaction([&](Conn& c) -> BooksResult<std::vector<Voucher>> {
    QV_TRY(at_start, stamp_of(c));
    QV_TRY(list, vouchers_in(c, from, to));
    TransferCosts costs(stock_values_);
    QV_CHECK(costs.value(c, list));
    keep_past_stock_values(c, at_start);
    return list;
  });
}

BooksResult<void> Store::each_voucher_between(core::Date from, core::Date to,
                                              const std::function<bool(Voucher&&)>& each) {
  // An exception must not leave a transaction (it would poison the store):
  // memory running out ends the read as an error and is thrown after it.
  bool out_of_memory = false;
  auto read = transaction([&](Conn& c) -> BooksResult<void> {
    try {
      QV_TRY(at_start, stamp_of(c));
      TransferCosts costs(stock_values_);
      std::optional<BooksError> failed;
      auto valued = [&](Voucher&& v) {
        if (auto r = costs.value(c, std::span(&v, 1)); !r) {
          failed = std::move(r.error());
          return false;
        }
        return each(std::move(v));
      };
      QV_CHECK(each_voucher_in(c, from, to, valued));
      if (failed) return std::unexpected(std::move(*failed));
      keep_past_stock_values(c, at_start);
      return {};
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
      return std::unexpected(BooksError::storage("out of memory"));
    }
  });
  if (out_of_memory) throw std::bad_alloc();
  return read;
}

BooksResult<std::vector<ListedVoucher>> Store::voucher_list(core::Date from, core::Date to) {
  return transaction([&](Conn& c) -> BooksResult<std::vector<ListedVoucher>> {
    QV_TRY(at_start, stamp_of(c));
    TransferCosts costs(stock_values_);
    QV_TRY(list, listed_vouchers_in(c, from, to, costs.give_out(c)));
    keep_past_stock_values(c, at_start);
    return list;
  });
}

BooksResult<std::vector<engine::reports::DayBookVoucher>> Store::day_book_vouchers(core::Date from, core::Date to) {
  if (from > to) return std::unexpected(conflict());
  return transaction([&](Conn& c) -> BooksResult<std::vector<engine::reports::DayBookVoucher>> {
    QV_TRY(at_start, stamp_of(c));
    TransferCosts costs(stock_values_);
    QV_TRY(vouchers, day_book_vouchers_in(c, from, to, costs.give_out(c)));
    keep_past_stock_values(c, at_start);
    return vouchers;
  });
}

BooksResult<std::vector<engine::audit::Revision>> Store::voucher_history(core::VoucherId id) {
  return transaction([&](Conn& c) { return revisions(c, id); });
}

}  // namespace storage
