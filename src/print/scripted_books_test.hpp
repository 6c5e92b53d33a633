#pragma once
// A `Books` that answers the reads a printed document needs from records held
// in memory, records the name of every operation it is asked for, and can be
// told to fail one of them; every other operation is refused. It shows the
// order in which documents read the books and what happens when a read fails
// or a record is missing, without a company file.
//
//   ScriptedBooks b;  b.voucher_ = v;  b.fail_at = "ledgers";
//   auto d = print::doc::voucher_doc(b, v.id);   // the Storage error of "ledgers"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/refusing_books_test.hpp"

namespace print::testing {

using engine::BooksError;
using engine::BooksResult;

class ScriptedBooks : public engine::testing::RefusingBooks {
 public:
  std::vector<std::string> calls;
  std::string fail_at;  // the operation that fails with Storage "{name} failed"

  std::optional<Company> company_;
  std::vector<Group> groups_;
  std::vector<Ledger> ledgers_;
  std::vector<VoucherType> types_;
  std::vector<StockItem> items_;
  std::vector<Unit> units_;
  std::vector<Node<core::GodownId>> godowns_;
  std::optional<Voucher> voucher_;

  template <class T>
  BooksResult<T> answer(std::string_view op, const T& value) {
    calls.emplace_back(op);
    if (op == fail_at) return std::unexpected(BooksError::storage(std::string(op) + " failed"));
    return value;
  }
  BooksResult<Company> company() override {
    if (!company_) return std::unexpected(refusal("company"));
    return answer("company", *company_);
  }
  BooksResult<std::vector<Group>> groups() override { return answer("groups", groups_); }
  BooksResult<std::vector<Ledger>> ledgers() override { return answer("ledgers", ledgers_); }
  BooksResult<std::vector<VoucherType>> voucher_types() override { return answer("voucher_types", types_); }
  BooksResult<std::vector<StockItem>> stock_items() override { return answer("stock_items", items_); }
  BooksResult<std::vector<Unit>> units() override { return answer("units", units_); }
  BooksResult<Voucher> voucher(core::VoucherId id) override {
    if (!voucher_ || voucher_->id != id) {
      calls.emplace_back("voucher");
      return std::unexpected(BooksError::not_found("voucher", id));
    }
    return answer("voucher", *voucher_);
  }
  BooksResult<std::vector<Node<core::GodownId>>> godowns() override { return answer("godowns", godowns_); }

 protected:
  // Everything else is refused.
  BooksError refusal(std::string_view op) override {
    calls.emplace_back(op);
    return BooksError::rule(std::string(op) + " is not scripted");
  }
};

}  // namespace print::testing
