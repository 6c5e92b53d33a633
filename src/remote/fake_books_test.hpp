#pragma once
// Test helpers of the remote protocol: a `Books` that records every operation
// it is asked for (its name and its arguments as JSON) and answers with fixed
// values, and one sample call of each of the 49 methods.

#include <optional>
#include <string>
#include <vector>

#include "engine/books.hpp"
#include "remote/call.hpp"

namespace remote::testing {

using core::json::Json;
using engine::BooksError;
using engine::BooksResult;

inline core::Date day(int y, unsigned m, unsigned d) { return *core::Date::from_ymd(y, m, d); }

inline core::company::Company sample_company() {
  return core::company::Company::new_("Acme Traders", *core::tax_id::StateCode::new_(27), 2025);
}

inline core::voucher::VoucherDraft sample_draft(int64_t amount_rupees = 500) {
  core::voucher::VoucherDraft d;
  d.voucher_type = core::VoucherTypeId{2};
  d.date = day(2025, 4, 5);
  d.narration = "rent";
  d.entries.push_back({core::LedgerId{11}, core::Decimal(amount_rupees, 0), {}, {}});
  d.entries.push_back({core::LedgerId{1}, core::Decimal(-amount_rupees, 0), {}, {}});
  return d;
}

inline engine::reports::Period sample_period() { return {day(2025, 4, 1), day(2026, 3, 31)}; }

// One call of every method, in the order of kMethods.
inline std::vector<Call> sample_calls() {
  using namespace calls;
  const std::string by = "asha@desk";
  auto group = core::group::GroupInput{"Rent Group", core::GroupId{3}, std::nullopt, false, false};
  auto ledger = core::ledger::LedgerInput::new_("Rent", core::GroupId{15});
  auto unit = core::inventory::UnitInput::simple("Nos", 0);
  auto item = core::inventory::StockItemInput::new_("Widget", core::UnitId{1});
  auto centre = core::cost::CostCentreInput{"North", core::CostCategoryId{1}, std::nullopt};
  auto vtype = engine::VoucherTypeInput{"Cash Sales", core::voucher::BaseKind::Sales, {}};
  core::taxes::Transport transport{core::taxes::TransportMode::Road, 120, "MH12AB1234", ""};
  return {
      Company{},
      AlterCompany{sample_company(), by},
      Groups{},
      CreateGroup{group, by},
      AlterGroup{core::GroupId{30}, group, by},
      DeleteGroup{core::GroupId{30}, by},
      Ledgers{},
      CreateLedger{ledger, by},
      AlterLedger{core::LedgerId{11}, ledger, by},
      DeleteLedger{core::LedgerId{11}, by},
      VoucherTypes{},
      CreateVoucherType{vtype, by},
      Units{},
      CreateUnit{unit, by},
      StockGroups{},
      CreateStockGroup{{"Metals", std::nullopt}, by},
      StockCategories{},
      CreateStockCategory{{"Fast", core::StockCategoryId{2}}, by},
      Godowns{},
      CreateGodown{{"Annex", core::GodownId{1}}, by},
      StockItems{},
      CreateStockItem{item, by},
      AlterStockItem{core::StockItemId{4}, item, by},
      StockOnHand{core::StockItemId{4}, core::GodownId{1}, day(2025, 6, 30)},
      CostCategories{},
      CreateCostCategory{"Regions", by},
      CostCentres{},
      CreateCostCentre{centre, by},
      AlterCostCentre{core::CostCentreId{5}, centre, by},
      NextVoucherNumber{core::VoucherTypeId{2}, day(2025, 4, 5)},
      OutstandingBills{core::LedgerId{20}, core::VoucherId{9}},
      VouchersBetween{day(2025, 4, 1), day(2025, 4, 30)},
      PostVoucher{sample_draft(), by},
      AmendVoucher{core::VoucherId{9}, sample_draft(600), by},
      CancelVoucher{core::VoucherId{9}, by},
      calls::Voucher{core::VoucherId{9}},
      VoucherHistory{core::VoucherId{9}},
      LedgerBalance{core::LedgerId{11}, day(2026, 3, 31)},
      Verify{},
      Report{engine::reports::ReportRequest::TrialBalance{sample_period(), false}},
      PostVouchers{{sample_draft(100), sample_draft(200)}, by},
      RebuildBalances{by},
      calls::Lock{engine::Lock::Ledger{core::LedgerId{11}}, by},
      Unlock{engine::Lock::Company{}, by},
      Gstr1Json{sample_period()},
      Gstr3bJson{sample_period()},
      Einvoice{core::VoucherId{9}},
      Ewaybill{core::VoucherId{9}, transport},
      NotesToInvoice{core::LedgerId{20}, core::voucher::BaseKind::ReceiptNote, core::VoucherId{9}},
  };
}

// Records "name" plus the compact JSON array of the arguments of every
// operation; answers with the values below, or with `fail` when it is set.
class FakeBooks : public engine::Books {
 public:
  std::vector<std::string> log;
  std::optional<BooksError> fail;
  std::optional<std::string> next_number = "PV-7";
  core::Decimal balance = core::Decimal(-123450, 2);  // -1234.50
  engine::DocumentOutcome document = Json{{"Version", "1.1"}};

  template <class T, class... A>
  BooksResult<T> answer(std::string_view op, T value, const A&... args) {
    Json a = Json::array();
    (a.push_back(core::json::write(args)), ...);
    log.push_back(std::string(op) + " " + a.dump());
    if (fail) return std::unexpected(*fail);
    return value;
  }
  template <class... A>
  BooksResult<void> nothing(std::string_view op, const A&... args) {
    auto r = answer(op, 0, args...);
    if (!r) return std::unexpected(r.error());
    return {};
  }

  core::voucher::Voucher stored(core::VoucherId id, const VoucherDraft& d, uint32_t rev) {
    return core::voucher::Voucher{id, rev, "7", d};
  }

  BooksResult<Company> company() override { return answer("company", sample_company()); }
  BooksResult<void> alter_company(const Company& c, std::string_view by) override {
    return nothing("alter_company", c, by);
  }
  BooksResult<std::vector<Group>> groups() override { return answer("groups", std::vector<Group>{}); }
  BooksResult<core::GroupId> create_group(const GroupInput& in, std::string_view by) override {
    return answer("create_group", core::GroupId{31}, in, by);
  }
  BooksResult<void> alter_group(core::GroupId id, const GroupInput& in, std::string_view by) override {
    return nothing("alter_group", id, in, by);
  }
  BooksResult<void> delete_group(core::GroupId id, std::string_view by) override {
    return nothing("delete_group", id, by);
  }
  BooksResult<std::vector<Ledger>> ledgers() override { return answer("ledgers", std::vector<Ledger>{}); }
  BooksResult<core::LedgerId> create_ledger(const LedgerInput& in, std::string_view by) override {
    return answer("create_ledger", core::LedgerId{12}, in, by);
  }
  BooksResult<void> alter_ledger(core::LedgerId id, const LedgerInput& in, std::string_view by) override {
    return nothing("alter_ledger", id, in, by);
  }
  BooksResult<void> delete_ledger(core::LedgerId id, std::string_view by) override {
    return nothing("delete_ledger", id, by);
  }
  BooksResult<std::vector<VoucherType>> voucher_types() override {
    return answer("voucher_types", std::vector<VoucherType>{});
  }
  BooksResult<core::VoucherTypeId> create_voucher_type(const engine::VoucherTypeInput& in,
                                                       std::string_view by) override {
    return answer("create_voucher_type", core::VoucherTypeId{17}, in, by);
  }
  BooksResult<std::vector<Unit>> units() override { return answer("units", std::vector<Unit>{}); }
  BooksResult<core::UnitId> create_unit(const UnitInput& in, std::string_view by) override {
    return answer("create_unit", core::UnitId{2}, in, by);
  }
  BooksResult<std::vector<Node<core::StockGroupId>>> stock_groups() override {
    return answer("stock_groups", std::vector<Node<core::StockGroupId>>{{core::StockGroupId{1}, "Metals", {}}});
  }
  BooksResult<core::StockGroupId> create_stock_group(const TreeInput<core::StockGroupId>& in,
                                                     std::string_view by) override {
    return answer("create_stock_group", core::StockGroupId{2}, in, by);
  }
  BooksResult<std::vector<Node<core::StockCategoryId>>> stock_categories() override {
    return answer("stock_categories", std::vector<Node<core::StockCategoryId>>{});
  }
  BooksResult<core::StockCategoryId> create_stock_category(const TreeInput<core::StockCategoryId>& in,
                                                           std::string_view by) override {
    return answer("create_stock_category", core::StockCategoryId{3}, in, by);
  }
  BooksResult<std::vector<Node<core::GodownId>>> godowns() override {
    return answer("godowns", std::vector<Node<core::GodownId>>{});
  }
  BooksResult<core::GodownId> create_godown(const TreeInput<core::GodownId>& in, std::string_view by) override {
    return answer("create_godown", core::GodownId{4}, in, by);
  }
  BooksResult<std::vector<StockItem>> stock_items() override {
    return answer("stock_items", std::vector<StockItem>{});
  }
  BooksResult<core::StockItemId> create_stock_item(const StockItemInput& in, std::string_view by) override {
    return answer("create_stock_item", core::StockItemId{5}, in, by);
  }
  BooksResult<void> alter_stock_item(core::StockItemId id, const StockItemInput& in, std::string_view by) override {
    return nothing("alter_stock_item", id, in, by);
  }
  BooksResult<int64_t> stock_on_hand(core::StockItemId item, core::GodownId godown, core::Date as_of) override {
    return answer("stock_on_hand", int64_t{-2500}, item, godown, as_of);
  }
  BooksResult<std::vector<CostCategory>> cost_categories() override {
    return answer("cost_categories", std::vector<CostCategory>{});
  }
  BooksResult<core::CostCategoryId> create_cost_category(std::string_view name, std::string_view by) override {
    return answer("create_cost_category", core::CostCategoryId{6}, name, by);
  }
  BooksResult<std::vector<CostCentre>> cost_centres() override {
    return answer("cost_centres", std::vector<CostCentre>{});
  }
  BooksResult<core::CostCentreId> create_cost_centre(const CostCentreInput& in, std::string_view by) override {
    return answer("create_cost_centre", core::CostCentreId{7}, in, by);
  }
  BooksResult<void> alter_cost_centre(core::CostCentreId id, const CostCentreInput& in,
                                      std::string_view by) override {
    return nothing("alter_cost_centre", id, in, by);
  }
  BooksResult<std::optional<std::string>> next_voucher_number(core::VoucherTypeId t, core::Date d) override {
    return answer("next_voucher_number", next_number, t, d);
  }
  BooksResult<std::vector<engine::OpenBill>> outstanding_bills(core::LedgerId l,
                                                               std::optional<core::VoucherId> except) override {
    return answer("outstanding_bills", std::vector<engine::OpenBill>{}, l, except);
  }
  BooksResult<std::vector<Voucher>> vouchers_between(core::Date from, core::Date to) override {
    return answer("vouchers_between", std::vector<Voucher>{}, from, to);
  }
  BooksResult<Voucher> post_voucher(const VoucherDraft& d, std::string_view by) override {
    return answer("post_voucher", stored(core::VoucherId{9}, d, 1), d, by);
  }
  BooksResult<Voucher> amend_voucher(core::VoucherId id, const VoucherDraft& d, std::string_view by) override {
    return answer("amend_voucher", stored(id, d, 2), id, d, by);
  }
  BooksResult<Voucher> cancel_voucher(core::VoucherId id, std::string_view by) override {
    auto d = sample_draft();
    d.status = core::voucher::Status::Cancelled;
    return answer("cancel_voucher", stored(id, d, 3), id, by);
  }
  BooksResult<Voucher> voucher(core::VoucherId id) override {
    return answer("voucher", stored(id, sample_draft(), 1), id);
  }
  BooksResult<std::vector<engine::audit::Revision>> voucher_history(core::VoucherId id) override {
    return answer("voucher_history", std::vector<engine::audit::Revision>{}, id);
  }
  BooksResult<core::Decimal> ledger_balance(core::LedgerId id, core::Date as_of) override {
    return answer("ledger_balance", balance, id, as_of);
  }
  BooksResult<std::vector<engine::balances::Mismatch>> verify() override {
    return answer("verify", std::vector<engine::balances::Mismatch>{});
  }
  BooksResult<engine::reports::ReportModel> report(const engine::reports::ReportRequest& r) override {
    return answer("report", engine::reports::ReportModel{"Trial Balance", "", {"Particulars"}, {}}, r);
  }
  BooksResult<uint64_t> rebuild_balances(std::string_view by) override {
    return answer("rebuild_balances", uint64_t{3}, by);
  }
  BooksResult<uint64_t> post_vouchers(const std::vector<VoucherDraft>& drafts, std::string_view by) override {
    return answer("post_vouchers", uint64_t{drafts.size()}, drafts, by);
  }
  BooksResult<void> lock(const engine::Lock& what, std::string_view by) override {
    return nothing("lock", what, by);
  }
  BooksResult<void> unlock(const engine::Lock& what, std::string_view by) override {
    return nothing("unlock", what, by);
  }
  BooksResult<Json> gstr1_json(const engine::reports::Period& p) override {
    return answer("gstr1_json", Json{{"gstin", "27AAPFU0939F1ZV"}, {"fp", "042025"}}, p);
  }
  BooksResult<Json> gstr3b_json(const engine::reports::Period& p) override {
    return answer("gstr3b_json", Json{{"ret_period", "042025"}}, p);
  }
  BooksResult<engine::DocumentOutcome> einvoice(core::VoucherId id) override {
    return answer("einvoice", document, id);
  }
  BooksResult<engine::DocumentOutcome> ewaybill(core::VoucherId id, const Transport& t) override {
    return answer("ewaybill", document, id, t);
  }
  BooksResult<std::vector<engine::OpenNote>> notes_to_invoice(core::LedgerId party, core::voucher::BaseKind note,
                                                              std::optional<core::VoucherId> except) override {
    std::vector<engine::OpenNote> open = {{"RN-4", day(2025, 4, 5),
                                           {{core::StockItemId{5}, core::GodownId{1}, std::nullopt,
                                             core::Decimal(3, 0), core::Decimal(250, 0)}}}};
    return answer("notes_to_invoice", open, party, note, except);
  }
};

}  // namespace remote::testing
