#pragma once
// The company behind the report tests, built through the books operations
// only: "Acme Traders", books from 1 April 2025, two financial years of
// vouchers, stock in two godowns and bill-wise parties.
//
//   class MyTest : public storage::testing::ReportFixture {};
//   TEST_F(MyTest, Something) {
//     auto tb = report(Req::TrialBalance{year2(), false});
//     EXPECT_EQ(*stock_on_hand(ids.widget, ids.main, day(2026, 3, 31)), 8000);
//   }
//
// Masters (ledger openings, stock openings):
//   State Bank (Bank Accounts) 50,000.00 Dr; Capital (Capital Account) 50,500.00 Cr;
//   Cash (seeded, Cash-in-Hand), Sales (Sales Accounts), Purchases (Purchase Accounts),
//   Rent (Indirect Expenses), Ravi Stores (Sundry Debtors, bill-wise),
//   Mehta Supplies (Sundry Creditors, bill-wise); unit Nos (no decimals);
//   godowns Main Location (seeded) and Back Store;
//   Widget (FIFO) opening 10 @ 50 in Main Location; Gadget (average), no opening;
//   Spare Part (FIFO) opening 4 @ 25 in Back Store and never moved.
//
// Vouchers, in id order:
//   first year (2025-26)
//    1  10-Apr-2025 Purchase   Purchases Dr 2,000 / Mehta Cr 2,000 (New Ref P-1, 30 days);
//                              Widget 20 @ 50, Gadget 10 @ 100 into Main
//    2  15-May-2025 Sales      Ravi Dr 3,000 (New Ref S-1, 30 days) / Sales Cr 3,000; Widget 15 @ 200 from Main
//    3  20-Jun-2025 Payment    Rent Dr 1,200 / State Bank Cr 1,200
//    4  25-Jul-2025 Receipt    State Bank Dr 2,000 / Ravi Cr 2,000 (Agst Ref "s-1": other letter case)
//    5  1-Aug-2025  Payment    Mehta Dr 2,000 (Agst Ref P-1) / State Bank Cr 2,000
//    6  1-Sep-2025  Stock Jnl  Widget 5 out of Main, 5 @ 50 into Back Store
//    7  1-Oct-2025  Sales Ord  party Ravi, Widget 3 @ 200 (moves nothing)
//    8  1-Nov-2025  Deliv Note party Ravi, Widget 2 @ 200 out of Main
//    9  1-Dec-2025  Receipt    Optional: State Bank Dr 500 / Ravi Cr 500 (On Account)
//   10  10-Jan-2026 Receipt    State Bank Dr 1,000 / Ravi Cr 1,000 (Agst Ref S-1), then cancelled
//   second year (2026-27)
//   11  5-Apr-2026  Sales      Ravi Dr 1,200 (New Ref S-2, 15 days) / Sales Cr 1,200; Widget 6 @ 200 from Main
//   12  10-Apr-2026 Payment    Rent Dr 800 / State Bank Cr 800
//   13  20-Apr-2026 Phys Stock Gadget counted 8 in Main
//   14  10-May-2026 Purchase   Purchases Dr 600 / Mehta Cr 600 (New Ref P-2); Gadget 5 @ 120 into Main
//   15  15-May-2026 Contra     Cash Dr 300 / State Bank Cr 300

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/company.hpp"
#include "core/date.hpp"
#include "core/decimal.hpp"
#include "core/ids.hpp"
#include "core/inventory.hpp"
#include "core/ledger.hpp"
#include "core/tax_id.hpp"
#include "core/voucher.hpp"
#include "engine/report_model.hpp"
#include "engine/report_request.hpp"
#include "storage/store.hpp"
#include "storage/store_fixture_test.hpp"

namespace storage::testing {

inline core::Date day(int y, unsigned m, unsigned d) { return *core::Date::from_ymd(y, m, d); }

// The ids of the fixture's records.
struct ReportIds {
  core::LedgerId cash, bank, capital, sales, purchases, rent, ravi, mehta;
  core::UnitId nos;
  core::GodownId main, back;
  core::StockItemId widget, gadget, spare;
  core::VoucherTypeId contra, payment, receipt, sales_type, purchase_type, stock_journal, sales_order, delivery_note,
      physical_stock;
  // Voucher ids by their number in the table above (index 0 unused).
  std::vector<core::VoucherId> v;
};

class ReportFixture : public ::testing::Test {
 protected:
  using Req = engine::reports::ReportRequest;
  using Period = engine::reports::Period;
  using BillKind = core::voucher::BillKind;

  static core::company::Company acme() {
    return core::company::Company::new_("Acme Traders", *core::tax_id::StateCode::new_(27), 2025);
  }

  static Period year1() { return Period{day(2025, 4, 1), day(2026, 3, 31)}; }
  static Period year2() { return Period{day(2026, 4, 1), day(2027, 3, 31)}; }

  void SetUp() override {
    std::filesystem::create_directories(dir.path() / "companies");
    auto s =
        Store::create_with(dir.path() / "companies" / "acme.ledger", acme(), "admin", std::nullopt, clock.source());
    ASSERT_TRUE(s) << s.error();
    store = *s;
    ASSERT_NO_FATAL_FAILURE(masters());
    ASSERT_NO_FATAL_FAILURE(vouchers());
  }

  // ---- building blocks ---------------------------------------------------------

  core::GroupId group(std::string_view name) {
    auto gs = store->groups();
    EXPECT_TRUE(gs) << gs.error();
    if (gs)
      for (const auto& g : *gs)
        if (g.name == name) return g.id;
    ADD_FAILURE() << "no group " << name;
    return core::GroupId{};
  }

  core::VoucherTypeId type(std::string_view name) {
    auto ts = store->voucher_types();
    EXPECT_TRUE(ts) << ts.error();
    if (ts)
      for (const auto& t : *ts)
        if (t.name == name) return t.id;
    ADD_FAILURE() << "no voucher type " << name;
    return core::VoucherTypeId{};
  }

  core::LedgerId ledger(std::string name, std::string_view group_name, std::string_view opening = "0",
                        bool bill_wise = false) {
    auto in = core::ledger::LedgerInput::new_(std::move(name), group(group_name));
    in.opening = dec(opening);
    in.bill_wise = bill_wise;
    auto id = store->create_ledger(in, "admin");
    EXPECT_TRUE(id) << id.error();
    return id ? *id : core::LedgerId{};
  }

  core::StockItemId item(std::string name, core::inventory::Costing costing,
                         std::vector<core::inventory::OpeningStock> opening) {
    auto in = core::inventory::StockItemInput::new_(std::move(name), ids.nos);
    in.costing = costing;
    in.opening = std::move(opening);
    auto id = store->create_stock_item(in, "admin");
    EXPECT_TRUE(id) << id.error();
    return id ? *id : core::StockItemId{};
  }

  static core::voucher::Entry entry(core::LedgerId ledger, std::string_view amount,
                                    std::vector<core::voucher::BillAlloc> bills = {}) {
    core::voucher::Entry e;
    e.ledger = ledger;
    e.amount = dec(amount);
    e.bills = std::move(bills);
    return e;
  }

  static core::voucher::BillAlloc bill(BillKind kind, std::string name, std::string_view amount,
                                       std::optional<uint16_t> due_days = std::nullopt) {
    return core::voucher::BillAlloc{kind, std::move(name), dec(amount), due_days};
  }

  static core::inventory::InventoryLine line(core::StockItemId item, core::GodownId godown, std::string_view qty,
                                             std::string_view rate,
                                             std::optional<core::inventory::Direction> direction = std::nullopt) {
    auto l = core::inventory::InventoryLine::new_(item, godown, dec(qty), dec(rate));
    EXPECT_TRUE(l);
    core::inventory::InventoryLine out = l ? *l : core::inventory::InventoryLine{};
    out.direction = direction;
    return out;
  }

  static core::voucher::VoucherDraft draft(core::VoucherTypeId type, core::Date date,
                                           std::vector<core::voucher::Entry> entries,
                                           std::vector<core::inventory::InventoryLine> items = {},
                                           std::optional<core::LedgerId> party = std::nullopt) {
    core::voucher::VoucherDraft d;
    d.voucher_type = type;
    d.date = date;
    d.entries = std::move(entries);
    d.inventory = std::move(items);
    d.party = party;
    return d;
  }

  // Posts a draft and gives the stored voucher's id.
  core::VoucherId post(const core::voucher::VoucherDraft& d) {
    auto v = store->post_voucher(d, "asha");
    EXPECT_TRUE(v) << v.error();
    return v ? v->id : core::VoucherId{};
  }

  // ---- the company ---------------------------------------------------------------

  void masters() {
    using core::inventory::Costing;
    ids.cash = core::LedgerId{1};
    ids.bank = ledger("State Bank", "Bank Accounts", "50000");
    ids.capital = ledger("Capital", "Capital Account", "-50500");
    ids.sales = ledger("Sales", "Sales Accounts");
    ids.purchases = ledger("Purchases", "Purchase Accounts");
    ids.rent = ledger("Rent", "Indirect Expenses");
    ids.ravi = ledger("Ravi Stores", "Sundry Debtors", "0", true);
    ids.mehta = ledger("Mehta Supplies", "Sundry Creditors", "0", true);

    auto nos = store->create_unit(core::inventory::UnitInput::simple("Nos", 0), "admin");
    ASSERT_TRUE(nos) << nos.error();
    ids.nos = *nos;
    ids.main = core::GodownId{1};
    auto back = store->create_godown(core::inventory::TreeInput<core::GodownId>{"Back Store", std::nullopt}, "admin");
    ASSERT_TRUE(back) << back.error();
    ids.back = *back;

    ids.widget = item("Widget", Costing::Fifo, {{ids.main, std::nullopt, dec("10"), dec("50")}});
    ids.gadget = item("Gadget", Costing::Average, {});
    ids.spare = item("Spare Part", Costing::Fifo, {{ids.back, std::nullopt, dec("4"), dec("25")}});

    ids.contra = type("Contra");
    ids.payment = type("Payment");
    ids.receipt = type("Receipt");
    ids.sales_type = type("Sales");
    ids.purchase_type = type("Purchase");
    ids.stock_journal = type("Stock Journal");
    ids.sales_order = type("Sales Order");
    ids.delivery_note = type("Delivery Note");
    ids.physical_stock = type("Physical Stock");
  }

  void vouchers() {
    using core::inventory::Direction;
    auto& v = ids.v;
    v.assign(1, core::VoucherId{});
    v.push_back(post(
        draft(ids.purchase_type, day(2025, 4, 10),
              {entry(ids.purchases, "2000"), entry(ids.mehta, "-2000", {bill(BillKind::NewRef, "P-1", "-2000", 30)})},
              {line(ids.widget, ids.main, "20", "50"), line(ids.gadget, ids.main, "10", "100")}, ids.mehta)));
    v.push_back(
        post(draft(ids.sales_type, day(2025, 5, 15),
                   {entry(ids.ravi, "3000", {bill(BillKind::NewRef, "S-1", "3000", 30)}), entry(ids.sales, "-3000")},
                   {line(ids.widget, ids.main, "15", "200")}, ids.ravi)));
    v.push_back(post(draft(ids.payment, day(2025, 6, 20), {entry(ids.rent, "1200"), entry(ids.bank, "-1200")})));
    v.push_back(
        post(draft(ids.receipt, day(2025, 7, 25),
                   {entry(ids.bank, "2000"), entry(ids.ravi, "-2000", {bill(BillKind::AgstRef, "s-1", "-2000")})})));
    v.push_back(
        post(draft(ids.payment, day(2025, 8, 1),
                   {entry(ids.mehta, "2000", {bill(BillKind::AgstRef, "P-1", "2000")}), entry(ids.bank, "-2000")})));
    v.push_back(post(draft(ids.stock_journal, day(2025, 9, 1), {},
                           {line(ids.widget, ids.main, "5", "50", Direction::Out),
                            line(ids.widget, ids.back, "5", "50", Direction::In)})));
    v.push_back(post(draft(ids.sales_order, day(2025, 10, 1), {}, {line(ids.widget, ids.main, "3", "200")}, ids.ravi)));
    v.push_back(
        post(draft(ids.delivery_note, day(2025, 11, 1), {}, {line(ids.widget, ids.main, "2", "200")}, ids.ravi)));
    auto optional = draft(ids.receipt, day(2025, 12, 1),
                          {entry(ids.bank, "500"), entry(ids.ravi, "-500", {bill(BillKind::OnAccount, "", "-500")})});
    optional.status = core::voucher::Status::Optional;
    v.push_back(post(optional));
    v.push_back(
        post(draft(ids.receipt, day(2026, 1, 10),
                   {entry(ids.bank, "1000"), entry(ids.ravi, "-1000", {bill(BillKind::AgstRef, "S-1", "-1000")})})));
    auto cancelled = store->cancel_voucher(v[10], "asha");
    ASSERT_TRUE(cancelled) << cancelled.error();

    v.push_back(
        post(draft(ids.sales_type, day(2026, 4, 5),
                   {entry(ids.ravi, "1200", {bill(BillKind::NewRef, "S-2", "1200", 15)}), entry(ids.sales, "-1200")},
                   {line(ids.widget, ids.main, "6", "200")}, ids.ravi)));
    v.push_back(post(draft(ids.payment, day(2026, 4, 10), {entry(ids.rent, "800"), entry(ids.bank, "-800")})));
    v.push_back(post(draft(ids.physical_stock, day(2026, 4, 20), {}, {line(ids.gadget, ids.main, "8", "0")})));
    v.push_back(
        post(draft(ids.purchase_type, day(2026, 5, 10),
                   {entry(ids.purchases, "600"), entry(ids.mehta, "-600", {bill(BillKind::NewRef, "P-2", "-600")})},
                   {line(ids.gadget, ids.main, "5", "120")}, ids.mehta)));
    v.push_back(post(draft(ids.contra, day(2026, 5, 15), {entry(ids.cash, "300"), entry(ids.bank, "-300")})));
    for (std::size_t i = 1; i < v.size(); ++i) ASSERT_EQ(v[i].value(), static_cast<int64_t>(i)) << "voucher " << i;
  }

  // ---- reading -------------------------------------------------------------------

  engine::reports::ReportModel report(const engine::reports::ReportRequest& r) {
    auto m = store->report(r);
    EXPECT_TRUE(m) << m.error();
    return m ? *m : engine::reports::ReportModel{};
  }

  // Runs `body` inside the store's transaction frame.
  template <class F>
  auto tx(F&& body) {
    return StoreTestAccess::transaction(*store, std::forward<F>(body));
  }

  TempDir dir;
  FakeClock clock;
  std::shared_ptr<Store> store;
  ReportIds ids;
};

}  // namespace storage::testing
