#pragma once
// Books as a books server of an earlier build offers them, for tests of the
// callers that read the lists: every operation is passed on to other books
// but the lists' compact reading (`ledger_names`, `voucher_list`,
// `day_book_vouchers`), which answers `not_offered`, as the remote client
// does for such a server. What else was called is kept in `calls`.
//
//   engine::testing::EarlierBooks earlier(*store);
//   auto rows = ui::lists::load_register(earlier, from, to);   // read through vouchers_between

#include <string>
#include <string_view>
#include <vector>

#include "engine/forwarding_books_test.hpp"

namespace engine::testing {

class EarlierBooks final : public ForwardingBooks {
 public:
  using ForwardingBooks::ForwardingBooks;

  BooksResult<std::vector<core::ledger::Ledger>> ledger_names() override { return refused("ledger_names"); }
  BooksResult<std::vector<ListedVoucher>> voucher_list(core::Date, core::Date) override {
    return refused("voucher_list");
  }
  BooksResult<std::vector<reports::DayBookVoucher>> day_book_vouchers(core::Date, core::Date) override {
    return refused("day_book_vouchers");
  }

  std::vector<std::string> calls;

 protected:
  void calling(std::string_view name) override { calls.emplace_back(name); }

 private:
  std::unexpected<BooksError> refused(std::string_view name) {
    calls.push_back(std::string(name) + " (not offered)");
    return std::unexpected(not_offered(name));
  }
};

}  // namespace engine::testing
