#pragma once
// Books for tests and benchmarks that pass every operation on to other
// books, calling `calling` with the operation's name before and `called`
// after: a stand-in overrides the hooks to watch or time the calls, or an
// operation to answer otherwise.
//
//   class Counting final : public engine::testing::ForwardingBooks {
//     using ForwardingBooks::ForwardingBooks;
//     void calling(std::string_view name) override { ++calls[std::string(name)]; }
//   };

#include <memory>
#include <string_view>

#include "engine/books.hpp"

namespace engine::testing {

class ForwardingBooks : public Books {
 public:
  explicit ForwardingBooks(Books& inner) : inner_(inner) {}
  explicit ForwardingBooks(std::shared_ptr<Books> inner) : owned_(std::move(inner)), inner_(*owned_) {}

#define QV_PASS(Ret, name, params, args) \
  Ret name params override {             \
    calling(#name);                      \
    auto out_ = inner_.name args;        \
    called(#name);                       \
    return out_;                         \
  }
  QV_PASS(BooksResult<Company>, company, (), ())
  QV_PASS(BooksResult<void>, alter_company, (const Company& c, std::string_view by), (c, by))
  QV_PASS(BooksResult<std::vector<Group>>, groups, (), ())
  QV_PASS(BooksResult<core::GroupId>, create_group, (const GroupInput& i, std::string_view by), (i, by))
  QV_PASS(BooksResult<void>, alter_group, (core::GroupId id, const GroupInput& i, std::string_view by), (id, i, by))
  QV_PASS(BooksResult<void>, delete_group, (core::GroupId id, std::string_view by), (id, by))
  QV_PASS(BooksResult<std::vector<Ledger>>, ledgers, (), ())
  QV_PASS(BooksResult<core::LedgerId>, create_ledger, (const LedgerInput& i, std::string_view by), (i, by))
  QV_PASS(BooksResult<void>, alter_ledger, (core::LedgerId id, const LedgerInput& i, std::string_view by), (id, i, by))
  QV_PASS(BooksResult<void>, delete_ledger, (core::LedgerId id, std::string_view by), (id, by))
  QV_PASS(BooksResult<std::vector<VoucherType>>, voucher_types, (), ())
  QV_PASS(BooksResult<core::VoucherTypeId>, create_voucher_type, (const engine::VoucherTypeInput& i, std::string_view by),
          (i, by))
  QV_PASS(BooksResult<std::vector<Unit>>, units, (), ())
  QV_PASS(BooksResult<core::UnitId>, create_unit, (const UnitInput& i, std::string_view by), (i, by))
  QV_PASS(BooksResult<std::vector<Node<core::StockGroupId>>>, stock_groups, (), ())
  QV_PASS(BooksResult<core::StockGroupId>, create_stock_group,
          (const TreeInput<core::StockGroupId>& i, std::string_view by), (i, by))
  QV_PASS(BooksResult<std::vector<Node<core::StockCategoryId>>>, stock_categories, (), ())
  QV_PASS(BooksResult<core::StockCategoryId>, create_stock_category,
          (const TreeInput<core::StockCategoryId>& i, std::string_view by), (i, by))
  QV_PASS(BooksResult<std::vector<Node<core::GodownId>>>, godowns, (), ())
  QV_PASS(BooksResult<core::GodownId>, create_godown, (const TreeInput<core::GodownId>& i, std::string_view by),
          (i, by))
  QV_PASS(BooksResult<std::vector<StockItem>>, stock_items, (), ())
  QV_PASS(BooksResult<core::StockItemId>, create_stock_item, (const StockItemInput& i, std::string_view by), (i, by))
  QV_PASS(BooksResult<void>, alter_stock_item, (core::StockItemId id, const StockItemInput& i, std::string_view by),
          (id, i, by))
  QV_PASS(BooksResult<int64_t>, stock_on_hand, (core::StockItemId i, core::GodownId g, core::Date d), (i, g, d))
  QV_PASS(BooksResult<std::vector<CostCategory>>, cost_categories, (), ())
  QV_PASS(BooksResult<core::CostCategoryId>, create_cost_category, (std::string_view n, std::string_view by), (n, by))
  QV_PASS(BooksResult<std::vector<CostCentre>>, cost_centres, (), ())
  QV_PASS(BooksResult<core::CostCentreId>, create_cost_centre, (const CostCentreInput& i, std::string_view by), (i, by))
  QV_PASS(BooksResult<void>, alter_cost_centre, (core::CostCentreId id, const CostCentreInput& i, std::string_view by),
          (id, i, by))
  QV_PASS(BooksResult<std::optional<std::string>>, next_voucher_number, (core::VoucherTypeId t, core::Date d), (t, d))
  QV_PASS(BooksResult<std::vector<engine::OpenBill>>, outstanding_bills,
          (core::LedgerId l, std::optional<core::VoucherId> e), (l, e))
  QV_PASS(BooksResult<std::vector<Voucher>>, vouchers_between, (core::Date f, core::Date t), (f, t))
  QV_PASS(BooksResult<Voucher>, post_voucher, (const VoucherDraft& d, std::string_view by), (d, by))
  QV_PASS(BooksResult<Voucher>, amend_voucher, (core::VoucherId id, const VoucherDraft& d, std::string_view by),
          (id, d, by))
  QV_PASS(BooksResult<Voucher>, cancel_voucher, (core::VoucherId id, std::string_view by), (id, by))
  QV_PASS(BooksResult<Voucher>, voucher, (core::VoucherId id), (id))
  QV_PASS(BooksResult<std::vector<engine::audit::Revision>>, voucher_history, (core::VoucherId id), (id))
  QV_PASS(BooksResult<core::Decimal>, ledger_balance, (core::LedgerId id, core::Date d), (id, d))
  QV_PASS(BooksResult<std::vector<engine::balances::Mismatch>>, verify, (), ())
  QV_PASS(BooksResult<engine::reports::ReportModel>, report, (const engine::reports::ReportRequest& r), (r))
  QV_PASS(BooksResult<uint64_t>, rebuild_balances, (std::string_view by), (by))
  QV_PASS(BooksResult<uint64_t>, post_vouchers, (const std::vector<VoucherDraft>& d, std::string_view by), (d, by))
  QV_PASS(BooksResult<void>, lock, (const engine::Lock& w, std::string_view by), (w, by))
  QV_PASS(BooksResult<void>, unlock, (const engine::Lock& w, std::string_view by), (w, by))
  QV_PASS(BooksResult<Json>, gstr1_json, (const engine::reports::Period& p), (p))
  QV_PASS(BooksResult<Json>, gstr3b_json, (const engine::reports::Period& p), (p))
  QV_PASS(BooksResult<engine::DocumentOutcome>, einvoice, (core::VoucherId id), (id))
  QV_PASS(BooksResult<engine::DocumentOutcome>, ewaybill, (core::VoucherId id, const Transport& t), (id, t))
  QV_PASS(BooksResult<std::vector<engine::OpenNote>>, notes_to_invoice,
          (core::LedgerId p, core::voucher::BaseKind n, std::optional<core::VoucherId> e), (p, n, e))
#undef QV_PASS
  BooksResult<void> commit_syncs(CommitSyncs syncs) override {
    const char* name = syncs == CommitSyncs::Deferred ? "commit_syncs Deferred" : "commit_syncs EachCommit";
    calling(name);
    auto r = inner_.commit_syncs(syncs);
    called(name);
    return r;
  }

 protected:
  // Called with the operation's name before it is passed on and after it
  // returned; the syncs of commits as "commit_syncs Deferred" or
  // "commit_syncs EachCommit".
  virtual void calling(std::string_view name) { (void)name; }
  virtual void called(std::string_view name) { (void)name; }

 private:
  std::shared_ptr<Books> owned_;
  Books& inner_;
};

}  // namespace engine::testing
