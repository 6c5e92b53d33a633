#include "engine/books.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace engine {
namespace {

using core::json::Json;

// A Books whose every read is missing and every change is refused, apart from
// the few operations the tests below answer; it shows the interface can be
// implemented in full and is used through a shared handle.
class Refusing : public Books {
 public:
  std::vector<std::string> calls;

  template <class T>
  BooksResult<T> refuse(std::string_view op, std::string_view by = {}) {
    calls.push_back(std::string(op) + (by.empty() ? "" : " by " + std::string(by)));
    return std::unexpected(BooksError::storage("not here"));
  }

  BooksResult<Company> company() override { return refuse<Company>("company"); }
  BooksResult<void> alter_company(const Company&, std::string_view by) override {
    return refuse<void>("alter_company", by);
  }
  BooksResult<std::vector<Group>> groups() override { return refuse<std::vector<Group>>("groups"); }
  BooksResult<core::GroupId> create_group(const GroupInput&, std::string_view by) override {
    return refuse<core::GroupId>("create_group", by);
  }
  BooksResult<void> alter_group(core::GroupId, const GroupInput&, std::string_view by) override {
    return refuse<void>("alter_group", by);
  }
  BooksResult<void> delete_group(core::GroupId, std::string_view by) override {
    return refuse<void>("delete_group", by);
  }
  BooksResult<std::vector<Ledger>> ledgers() override { return refuse<std::vector<Ledger>>("ledgers"); }
  BooksResult<core::LedgerId> create_ledger(const LedgerInput&, std::string_view by) override {
    return refuse<core::LedgerId>("create_ledger", by);
  }
  BooksResult<void> alter_ledger(core::LedgerId, const LedgerInput&, std::string_view by) override {
    return refuse<void>("alter_ledger", by);
  }
  BooksResult<void> delete_ledger(core::LedgerId id, std::string_view) override {
    return std::unexpected(BooksError::not_found("ledger", id));
  }
  BooksResult<std::vector<VoucherType>> voucher_types() override {
    return refuse<std::vector<VoucherType>>("voucher_types");
  }
  BooksResult<core::VoucherTypeId> create_voucher_type(const VoucherTypeInput& input, std::string_view by) override {
    calls.push_back("create_voucher_type " + input.name + " by " + std::string(by));
    return core::VoucherTypeId{17};
  }
  BooksResult<std::vector<Unit>> units() override { return refuse<std::vector<Unit>>("units"); }
  BooksResult<core::UnitId> create_unit(const UnitInput&, std::string_view by) override {
    return refuse<core::UnitId>("create_unit", by);
  }
  BooksResult<std::vector<Node<core::StockGroupId>>> stock_groups() override {
    return refuse<std::vector<Node<core::StockGroupId>>>("stock_groups");
  }
  BooksResult<core::StockGroupId> create_stock_group(const TreeInput<core::StockGroupId>&,
                                                     std::string_view by) override {
    return refuse<core::StockGroupId>("create_stock_group", by);
  }
  BooksResult<std::vector<Node<core::StockCategoryId>>> stock_categories() override {
    return refuse<std::vector<Node<core::StockCategoryId>>>("stock_categories");
  }
  BooksResult<core::StockCategoryId> create_stock_category(const TreeInput<core::StockCategoryId>&,
                                                           std::string_view by) override {
    return refuse<core::StockCategoryId>("create_stock_category", by);
  }
  BooksResult<std::vector<Node<core::GodownId>>> godowns() override {
    return refuse<std::vector<Node<core::GodownId>>>("godowns");
  }
  BooksResult<core::GodownId> create_godown(const TreeInput<core::GodownId>&, std::string_view by) override {
    return refuse<core::GodownId>("create_godown", by);
  }
  BooksResult<std::vector<StockItem>> stock_items() override { return refuse<std::vector<StockItem>>("stock_items"); }
  BooksResult<core::StockItemId> create_stock_item(const StockItemInput&, std::string_view by) override {
    return refuse<core::StockItemId>("create_stock_item", by);
  }
  BooksResult<void> alter_stock_item(core::StockItemId, const StockItemInput&, std::string_view by) override {
    return refuse<void>("alter_stock_item", by);
  }
  BooksResult<int64_t> stock_on_hand(core::StockItemId, core::GodownId, core::Date) override {
    return refuse<int64_t>("stock_on_hand");
  }
  BooksResult<std::vector<CostCategory>> cost_categories() override {
    return refuse<std::vector<CostCategory>>("cost_categories");
  }
  BooksResult<core::CostCategoryId> create_cost_category(std::string_view, std::string_view by) override {
    return refuse<core::CostCategoryId>("create_cost_category", by);
  }
  BooksResult<std::vector<CostCentre>> cost_centres() override {
    return refuse<std::vector<CostCentre>>("cost_centres");
  }
  BooksResult<core::CostCentreId> create_cost_centre(const CostCentreInput&, std::string_view by) override {
    return refuse<core::CostCentreId>("create_cost_centre", by);
  }
  BooksResult<void> alter_cost_centre(core::CostCentreId, const CostCentreInput&, std::string_view by) override {
    return refuse<void>("alter_cost_centre", by);
  }
  BooksResult<std::optional<std::string>> next_voucher_number(core::VoucherTypeId, core::Date) override {
    return std::optional<std::string>{};
  }
  BooksResult<std::vector<OpenBill>> outstanding_bills(core::LedgerId, std::optional<core::VoucherId>) override {
    return refuse<std::vector<OpenBill>>("outstanding_bills");
  }
  BooksResult<std::vector<Voucher>> vouchers_between(core::Date, core::Date) override {
    return refuse<std::vector<Voucher>>("vouchers_between");
  }
  BooksResult<Voucher> post_voucher(const VoucherDraft&, std::string_view by) override {
    return refuse<Voucher>("post_voucher", by);
  }
  BooksResult<Voucher> amend_voucher(core::VoucherId, const VoucherDraft&, std::string_view by) override {
    return refuse<Voucher>("amend_voucher", by);
  }
  BooksResult<Voucher> cancel_voucher(core::VoucherId, std::string_view by) override {
    return refuse<Voucher>("cancel_voucher", by);
  }
  BooksResult<Voucher> voucher(core::VoucherId) override { return refuse<Voucher>("voucher"); }
  BooksResult<std::vector<audit::Revision>> voucher_history(core::VoucherId) override {
    return refuse<std::vector<audit::Revision>>("voucher_history");
  }
  BooksResult<core::Decimal> ledger_balance(core::LedgerId, core::Date) override {
    return refuse<core::Decimal>("ledger_balance");
  }
  BooksResult<std::vector<balances::Mismatch>> verify() override {
    return std::vector<balances::Mismatch>{};
  }
  BooksResult<reports::ReportModel> report(const reports::ReportRequest&) override {
    return refuse<reports::ReportModel>("report");
  }
  BooksResult<uint64_t> rebuild_balances(std::string_view by) override { return refuse<uint64_t>("rebuild", by); }
  BooksResult<uint64_t> post_vouchers(const std::vector<VoucherDraft>& drafts, std::string_view) override {
    return drafts.size();
  }
  BooksResult<void> lock(const Lock& what, std::string_view by) override {
    calls.push_back("lock " + std::string(what.name()) + " by " + std::string(by));
    return {};
  }
  BooksResult<void> unlock(const Lock&, std::string_view by) override { return refuse<void>("unlock", by); }
  BooksResult<Json> gstr1_json(const reports::Period&) override { return Json::object(); }
  BooksResult<Json> gstr3b_json(const reports::Period&) override { return refuse<Json>("gstr3b_json"); }
  BooksResult<DocumentOutcome> einvoice(core::VoucherId) override {
    return DocumentOutcome{std::vector<std::string>{"party has no GSTIN"}};
  }
  BooksResult<DocumentOutcome> ewaybill(core::VoucherId, const Transport&) override {
    return DocumentOutcome{Json{{"version", "1.0.0"}}};
  }
};

TEST(Books, OperationNamesInSlotOrder) {
  EXPECT_EQ(kBooksOperations.size(), 49u);
  const std::set<std::string_view> unique(kBooksOperations.begin(), kBooksOperations.end());
  EXPECT_EQ(unique.size(), 49u);
  EXPECT_EQ(kBooksOperations[0], "company");
  EXPECT_EQ(kBooksOperations[23], "stock_on_hand");
  EXPECT_EQ(kBooksOperations[29], "next_voucher_number");
  EXPECT_EQ(kBooksOperations[39], "report");
  EXPECT_EQ(kBooksOperations[42], "lock");
  EXPECT_EQ(kBooksOperations[47], "ewaybill");
  EXPECT_EQ(kBooksOperations[48], "notes_to_invoice");
}

// An implementation written before the newest operation answers it as not
// offered, which a caller tells from every other error.
TEST(Books, TheNewestOperationIsNotOfferedUnlessImplemented) {
  Refusing books;
  const auto notes = books.notes_to_invoice(core::LedgerId(3), core::voucher::BaseKind::DeliveryNote, std::nullopt);
  ASSERT_FALSE(notes.has_value());
  EXPECT_TRUE(is_not_offered(notes.error()));
  EXPECT_EQ(notes.error(), BooksError::not_found("operation", 48));
  EXPECT_FALSE(is_not_offered(BooksError::not_found("ledger", 48)));
  EXPECT_FALSE(is_not_offered(BooksError::storage("operation")));
}

TEST(Books, CalledThroughASharedHandle) {
  auto impl = std::make_shared<Refusing>();
  std::shared_ptr<Books> books = impl;

  const auto id = books->create_voucher_type({"Cash Sales", core::voucher::BaseKind::Sales, {}}, "ravi");
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(*id, core::VoucherTypeId{17});
  EXPECT_TRUE(books->lock(Lock::Voucher{core::VoucherId{9}}, "ravi").has_value());
  EXPECT_EQ(books->post_vouchers({{}, {}}, "ravi"), 2u);

  const auto gone = books->delete_ledger(core::LedgerId{7}, "ravi");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().text(), "ledger 7 not found");
  const auto acme = core::company::Company::new_("Acme", *core::tax_id::StateCode::new_(29), 2026);
  const auto refused = books->alter_company(acme, "ravi");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "storage: not here");

  const auto inv = books->einvoice(core::VoucherId{1});
  ASSERT_TRUE(inv.has_value());
  ASSERT_EQ(inv->index(), 1u);
  EXPECT_EQ(std::get<1>(*inv), std::vector<std::string>{"party has no GSTIN"});
  const auto way = books->ewaybill(core::VoucherId{1}, {});
  ASSERT_TRUE(way.has_value());
  EXPECT_EQ(way->index(), 0u);

  EXPECT_EQ(impl->calls, (std::vector<std::string>{"create_voucher_type Cash Sales by ravi", "lock Voucher by ravi",
                                                   "alter_company by ravi"}));
}

}  // namespace
}  // namespace engine
