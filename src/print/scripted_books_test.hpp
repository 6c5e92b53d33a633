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

#include "engine/books.hpp"

namespace print::testing {

using engine::BooksError;
using engine::BooksResult;

class ScriptedBooks : public engine::Books {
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
  template <class T>
  BooksResult<T> refuse(std::string_view op) {
    calls.emplace_back(op);
    return std::unexpected(BooksError::rule(std::string(op) + " is not scripted"));
  }

  BooksResult<Company> company() override {
    if (!company_) return refuse<Company>("company");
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

  // Everything else is refused.
  BooksResult<void> alter_company(const Company&, std::string_view) override { return refuse<void>("alter_company"); }
  BooksResult<core::GroupId> create_group(const GroupInput&, std::string_view) override {
    return refuse<core::GroupId>("create_group");
  }
  BooksResult<void> alter_group(core::GroupId, const GroupInput&, std::string_view) override {
    return refuse<void>("alter_group");
  }
  BooksResult<void> delete_group(core::GroupId, std::string_view) override { return refuse<void>("delete_group"); }
  BooksResult<core::LedgerId> create_ledger(const LedgerInput&, std::string_view) override {
    return refuse<core::LedgerId>("create_ledger");
  }
  BooksResult<void> alter_ledger(core::LedgerId, const LedgerInput&, std::string_view) override {
    return refuse<void>("alter_ledger");
  }
  BooksResult<void> delete_ledger(core::LedgerId, std::string_view) override { return refuse<void>("delete_ledger"); }
  BooksResult<core::VoucherTypeId> create_voucher_type(const engine::VoucherTypeInput&, std::string_view) override {
    return refuse<core::VoucherTypeId>("create_voucher_type");
  }
  BooksResult<core::UnitId> create_unit(const UnitInput&, std::string_view) override {
    return refuse<core::UnitId>("create_unit");
  }
  BooksResult<std::vector<Node<core::StockGroupId>>> stock_groups() override {
    return refuse<std::vector<Node<core::StockGroupId>>>("stock_groups");
  }
  BooksResult<core::StockGroupId> create_stock_group(const TreeInput<core::StockGroupId>&, std::string_view) override {
    return refuse<core::StockGroupId>("create_stock_group");
  }
  BooksResult<std::vector<Node<core::StockCategoryId>>> stock_categories() override {
    return refuse<std::vector<Node<core::StockCategoryId>>>("stock_categories");
  }
  BooksResult<core::StockCategoryId> create_stock_category(const TreeInput<core::StockCategoryId>&,
                                                           std::string_view) override {
    return refuse<core::StockCategoryId>("create_stock_category");
  }
  BooksResult<std::vector<Node<core::GodownId>>> godowns() override {
    return answer("godowns", godowns_);
  }
  BooksResult<core::GodownId> create_godown(const TreeInput<core::GodownId>&, std::string_view) override {
    return refuse<core::GodownId>("create_godown");
  }
  BooksResult<core::StockItemId> create_stock_item(const StockItemInput&, std::string_view) override {
    return refuse<core::StockItemId>("create_stock_item");
  }
  BooksResult<void> alter_stock_item(core::StockItemId, const StockItemInput&, std::string_view) override {
    return refuse<void>("alter_stock_item");
  }
  BooksResult<int64_t> stock_on_hand(core::StockItemId, core::GodownId, core::Date) override {
    return refuse<int64_t>("stock_on_hand");
  }
  BooksResult<std::vector<CostCategory>> cost_categories() override {
    return refuse<std::vector<CostCategory>>("cost_categories");
  }
  BooksResult<core::CostCategoryId> create_cost_category(std::string_view, std::string_view) override {
    return refuse<core::CostCategoryId>("create_cost_category");
  }
  BooksResult<std::vector<CostCentre>> cost_centres() override {
    return refuse<std::vector<CostCentre>>("cost_centres");
  }
  BooksResult<core::CostCentreId> create_cost_centre(const CostCentreInput&, std::string_view) override {
    return refuse<core::CostCentreId>("create_cost_centre");
  }
  BooksResult<void> alter_cost_centre(core::CostCentreId, const CostCentreInput&, std::string_view) override {
    return refuse<void>("alter_cost_centre");
  }
  BooksResult<std::optional<std::string>> next_voucher_number(core::VoucherTypeId, core::Date) override {
    return refuse<std::optional<std::string>>("next_voucher_number");
  }
  BooksResult<std::vector<engine::OpenBill>> outstanding_bills(core::LedgerId, std::optional<core::VoucherId>) override {
    return refuse<std::vector<engine::OpenBill>>("outstanding_bills");
  }
  BooksResult<std::vector<Voucher>> vouchers_between(core::Date, core::Date) override {
    return refuse<std::vector<Voucher>>("vouchers_between");
  }
  BooksResult<Voucher> post_voucher(const VoucherDraft&, std::string_view) override {
    return refuse<Voucher>("post_voucher");
  }
  BooksResult<Voucher> amend_voucher(core::VoucherId, const VoucherDraft&, std::string_view) override {
    return refuse<Voucher>("amend_voucher");
  }
  BooksResult<Voucher> cancel_voucher(core::VoucherId, std::string_view) override {
    return refuse<Voucher>("cancel_voucher");
  }
  BooksResult<std::vector<engine::audit::Revision>> voucher_history(core::VoucherId) override {
    return refuse<std::vector<engine::audit::Revision>>("voucher_history");
  }
  BooksResult<core::Decimal> ledger_balance(core::LedgerId, core::Date) override {
    return refuse<core::Decimal>("ledger_balance");
  }
  BooksResult<std::vector<engine::balances::Mismatch>> verify() override {
    return refuse<std::vector<engine::balances::Mismatch>>("verify");
  }
  BooksResult<engine::reports::ReportModel> report(const engine::reports::ReportRequest&) override {
    return refuse<engine::reports::ReportModel>("report");
  }
  BooksResult<uint64_t> rebuild_balances(std::string_view) override { return refuse<uint64_t>("rebuild_balances"); }
  BooksResult<uint64_t> post_vouchers(const std::vector<VoucherDraft>&, std::string_view) override {
    return refuse<uint64_t>("post_vouchers");
  }
  BooksResult<void> lock(const engine::Lock&, std::string_view) override { return refuse<void>("lock"); }
  BooksResult<void> unlock(const engine::Lock&, std::string_view) override { return refuse<void>("unlock"); }
  BooksResult<Json> gstr1_json(const engine::reports::Period&) override { return refuse<Json>("gstr1_json"); }
  BooksResult<Json> gstr3b_json(const engine::reports::Period&) override { return refuse<Json>("gstr3b_json"); }
  BooksResult<engine::DocumentOutcome> einvoice(core::VoucherId) override {
    return refuse<engine::DocumentOutcome>("einvoice");
  }
  BooksResult<engine::DocumentOutcome> ewaybill(core::VoucherId, const Transport&) override {
    return refuse<engine::DocumentOutcome>("ewaybill");
  }
};

}  // namespace print::testing
