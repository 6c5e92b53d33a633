/*
 * Builds a stored company with its masters for printing tests, then offers helpers that turn short
 * text rows into vouchers. SetUp stores the company settings first, then creates ledgers, a unit
 * and items, keeping their ids in members that tests use directly. `draft` and `invoice` only
 * assemble values, and nothing is recorded until `post` is called. Helpers that return a value
 * report a problem as a non-fatal failure, since GoogleTest's ASSERT macros need a void function.
 */
#pragma once
// The company of the printing tests, made through the books: "Acme Traders"
// of Maharashtra with GST on (GSTIN, a two-line address, print terms, bank
// details and three copies), sales and purchase ledgers, the three tax
// ledgers, freight and discount ledgers, a registered buyer in Maharashtra, one
// in Karnataka, a supplier, a unit and three stock items with HSN codes.
//
//   class MyTest : public print::testing::PrintFixture {};
//   auto v = post(sale({{widget, "2", "500"}}, buyer, {{cgst, "-90"}, {sgst, "-90"}}));
//   auto doc = print::doc::voucher_doc(*store, v.id);

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/voucher.hpp"
#include "storage/store_fixture_test.hpp"

namespace print::testing {

using core::Decimal;
using core::voucher::BaseKind;
using core::voucher::Entry;
using core::voucher::Voucher;
using core::voucher::VoucherDraft;

// Parses a decimal written as text, so amounts in tests are exact and never pass through a float.
// Bad text fails the test and gives a default Decimal.
inline Decimal amt(std::string_view text) {
  auto d = Decimal::parse(text);
  EXPECT_TRUE(d) << text;
  return d ? *d : Decimal{};
}

// One item line: item, quantity, rate, discount percent.
struct ItemLine {
  core::StockItemId item;
  std::string qty;
  std::string rate;
  // Last and defaulted, so a row can stop after the rate, as in {widget, "2", "500"}.
  std::string discount = "0";
};

// Its helpers and records are public so that table rows can build vouchers.
class PrintFixture : public storage::testing::StoreFixture {
 public:
  void SetUp() override {
    StoreFixture::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so without this check the
    // code below would go on with a store that may not be there.
    if (HasFatalFailure()) return;
    auto co = store->company();
    ASSERT_TRUE(co) << co.error();
    // Starts from the company as stored, replacing the sample the member was initialised with, so
    // settings not touched below keep their stored values.
    company = *co;
    company.features.gst = true;
    company.features.inventory = true;
    company.features.bill_wise = false;
    company.mailing_name = "Acme Traders Pvt Ltd";
    // The result is dereferenced unchecked, so the literal must be a GSTIN that parses. Its first
    // two digits, 27, are the state code of Maharashtra.
    company.gstin = *core::tax_id::Gstin::parse("27AAPFU0939F1ZV");
    company.address = "12 Market Road\r\nShivaji Nagar, Pune";
    company.pincode = "411005";
    // Holds outer spaces, an empty line and both kinds of line break, so documents that print the
    // terms are tested with untidy input.
    company.print.terms = "  Goods once sold will not be taken back.\r\n\nSubject to Pune jurisdiction. ";
    company.print.bank_details = "HDFC Bank, A/c 50200012345678, IFSC HDFC0000123";
    company.print.copies = 3;
    ASSERT_TRUE(store->alter_company(company, "asha"));

    // Looked up rather than created: the base fixture's store must already have this ledger.
    cash = ledger_id("Cash");
    sales = ledger("Sales", "Sales Accounts");
    purchases = ledger("Purchases", "Purchase Accounts");
    cgst = ledger("CGST", "Duties & Taxes", [](auto& l) { l.duty = core::taxes::Duty::Cgst; });
    sgst = ledger("SGST", "Duties & Taxes", [](auto& l) { l.duty = core::taxes::Duty::Sgst; });
    igst = ledger("IGST", "Duties & Taxes", [](auto& l) { l.duty = core::taxes::Duty::Igst; });
    freight = ledger("Freight Charged", "Indirect Incomes");
    discount = ledger("Discount Allowed", "Indirect Expenses");
    rent = ledger("Rent", "Indirect Expenses");
    // Its GSTIN begins with 27 like the company's, which makes a sale to it one within the state.
    buyer = ledger("Bharat Traders", "Sundry Debtors", [](auto& l) {
      l.gst_registration = core::ledger::GstRegistration::Regular;
      l.gstin = *core::tax_id::Gstin::parse("27AABCB1234C1ZE");
      l.address = "4 Station Road\nNashik";
      l.pincode = "422001";
    });
    // Has a state but no GSTIN: code 29 is Karnataka, so a sale to it crosses a state border.
    karnataka_buyer = ledger("Kaveri Stores", "Sundry Debtors", [](auto& l) {
      l.state = *core::tax_id::StateCode::new_(29);
      l.address = "7 MG Road, Bengaluru";
    });
    supplier = ledger("Metal Works", "Sundry Creditors");

    auto nos = store->create_unit(core::inventory::UnitInput::simple("Nos", 0), "asha");
    ASSERT_TRUE(nos) << nos.error();
    // Widget and Gadget share an HSN code but not a rate, while Widget and Steel Bolt share a rate
    // but not a code. Changing either would lose one of the two cases for tests that group by code
    // and rate.
    widget = item("Widget", *nos, "8471", "18");
    gadget = item("Gadget", *nos, "8471", "12");
    bolt = item("Steel Bolt", *nos, "7318", "18");
    auto godowns = store->godowns();
    // No godown is created here, so the store must come with one; the first becomes the place of
    // each invoice line.
    ASSERT_TRUE(godowns && !godowns->empty());
    godown = godowns->front().id;
  }

  // Finds a ledger by its exact name in the full list. An unknown name fails the test and gives id
  // 0, so the caller carries on with a placeholder.
  core::LedgerId ledger_id(std::string_view name) {
    auto ls = store->ledgers();
    EXPECT_TRUE(ls) << ls.error();
    for (const auto& l : *ls)
      if (l.input.name == name) return l.id;
    ADD_FAILURE() << "no ledger " << name;
    return core::LedgerId(0);
  }

  // Creates a ledger under a named group. `tweak` runs after the defaults are filled in and before
  // the ledger is stored, so it can set or override fields; left out, it is an empty function and
  // is skipped.
  core::LedgerId ledger(std::string name, std::string_view group,
                        const std::function<void(core::ledger::LedgerInput&)>& tweak = {}) {
    auto in = core::ledger::LedgerInput::new_(std::move(name), group_named(group));
    if (tweak) tweak(in);
    auto id = store->create_ledger(in, "asha");
    EXPECT_TRUE(id) << id.error();
    return id ? *id : core::LedgerId(0);
  }

  // Stores an item with its HSN code and its GST rate, a percentage given as text such as "18".
  core::StockItemId item(std::string name, core::UnitId unit, std::string hsn, std::string_view rate) {
    auto in = core::inventory::StockItemInput::new_(std::move(name), unit);
    in.hsn = std::move(hsn);
    in.gst_rate = amt(rate);
    auto id = store->create_stock_item(in, "asha");
    EXPECT_TRUE(id) << id.error();
    return id ? *id : core::StockItemId(0);
  }

  // Changes the fixture's own copy and stores the whole of it, so successive calls add up. The
  // ASSERT leaves only this helper, and the calling test continues after a failure.
  void alter_company(const std::function<void(core::company::Company&)>& change) {
    change(company);
    auto r = store->alter_company(company, "asha");
    ASSERT_TRUE(r) << r.error();
  }

  // Turns pairs of ledger and signed amount into voucher entries in the same order, leaving the
  // other two fields of each entry empty.
  static std::vector<Entry> entries(std::vector<std::pair<core::LedgerId, std::string>> lines) {
    std::vector<Entry> out;
    for (auto& [l, a] : lines) out.push_back(Entry{l, amt(a), {}, {}});
    return out;
  }

  VoucherDraft draft(std::string_view type, std::vector<std::pair<core::LedgerId, std::string>> lines) {
    VoucherDraft d;
    d.voucher_type = type_named(type);
    // A fixed date, so printed documents don't depend on the day the tests run.
    d.date = *core::Date::from_ymd(2026, 4, 5);
    d.entries = entries(std::move(lines));
    return d;
  }

  // An invoice of `type` with these item lines and ledger entries.
  VoucherDraft invoice(std::string_view type, const std::vector<ItemLine>& items,
                       std::vector<std::pair<core::LedgerId, std::string>> lines, core::LedgerId party) {
    VoucherDraft d = draft(type, std::move(lines));
    // The ledger lines are taken as given: item amounts are not added to them, so the caller must
    // supply the sales, tax and party figures.
    d.party = party;
    for (const auto& i : items) {
      auto l = core::inventory::InventoryLine::new_(i.item, godown, amt(i.qty), amt(i.rate));
      EXPECT_TRUE(l);
      l->discount_pct = amt(i.discount);
      // The line is made without a discount, so the amount is worked out again once the percentage
      // is set; done in the other order it would miss the discount.
      l->amount = *core::inventory::line_amount(l->qty, l->rate, l->discount_pct);
      d.inventory.push_back(*l);
    }
    return d;
  }

  // Records the draft and gives back the stored voucher. A refusal fails the test with the store's
  // error and gives an empty Voucher.
  Voucher post(const VoucherDraft& d) {
    auto v = store->post_voucher(d, "asha");
    EXPECT_TRUE(v) << v.error();
    return v ? *v : Voucher{};
  }

  core::company::Company company = storage::testing::sample_company();
  // Filled by SetUp, so they can't be used in parameter tables, which are built before the fixture
  // runs.
  core::LedgerId cash, sales, purchases, cgst, sgst, igst, freight, discount, rent, buyer, karnataka_buyer, supplier;
  core::StockItemId widget, gadget, bolt;
  core::GodownId godown;
};

}  // namespace print::testing
