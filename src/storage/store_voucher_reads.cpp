// Reading stored vouchers: one voucher as it now stands, the vouchers of a
// period (whole, or as the register lists them), and the revision history of
// one voucher.

#include "storage/store.hpp"
#include "storage/voucher_sql.hpp"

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

BooksResult<std::vector<ListedVoucher>> Store::voucher_list(core::Date from, core::Date to) {
  return transaction([&](Conn& c) { return listed_vouchers_in(c, from, to); });
}

BooksResult<std::vector<engine::audit::Revision>> Store::voucher_history(core::VoucherId id) {
  return transaction([&](Conn& c) { return revisions(c, id); });
}

}  // namespace storage
