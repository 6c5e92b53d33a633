/*
 * Builds the books that voucher tests work on and wraps the store calls they repeat. SetUp finds
 * the voucher types and the Cash ledger the new company already has, then creates the other
 * ledgers, units and items and keeps their ids in members, so the draft builders work only after
 * it has run. Drafts go to the store through post, amend or cancel, each of which then compares
 * daily balances with the journal. Value-returning helpers record a non-fatal failure and hand
 * back a default value, so a test continues after one fails.
 */
#pragma once
// The fixture of the voucher journal tests: a fresh company (Maharashtra,
// books from 1 April 2026, inventory, GST and bill-wise on) with a small chart
// of ledgers made through the store's own operations, a unit, two stock items,
// and helpers to build drafts, read the file and check that the daily balances
// agree with the journal.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/voucher.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/store_fixture_test.hpp"

namespace storage::testing::vouchers {

using core::Decimal;
using core::voucher::BillAlloc;
using core::voucher::BillKind;
using core::voucher::CentreAlloc;
using core::voucher::Entry;
using core::voucher::Status;

// ASSERT macros need a void function, so bad text is recorded with EXPECT and a default Decimal is
// returned.
inline Decimal amt(std::string_view text) {
  auto d = Decimal::parse(text);
  EXPECT_TRUE(d) << text;
  return d ? *d : Decimal{};
}

inline core::Date on(std::string_view iso) {
  auto d = core::Date::parse_iso(iso);
  EXPECT_TRUE(d) << iso;
  return d ? *d : core::Date{};
}

// The sign gives the side: positive is a debit, negative a credit. The two empty lists are the
// bill and cost centre allocations, which tests fill in afterwards.
inline Entry line(core::LedgerId ledger, std::string_view amount) { return Entry{ledger, amt(amount), {}, {}}; }

// The amount is signed like the line it belongs to: a bill on a -400.00 line is given as -400.00.
inline BillAlloc bill(BillKind kind, std::string name, std::string_view amount,
                      std::optional<uint16_t> due_days = std::nullopt) {
  return BillAlloc{kind, std::move(name), amt(amount), due_days};
}

class VoucherTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this test the
    // code below would go on to use a store that may not exist.
    if (HasFatalFailure()) return;
    auto types = store->voucher_types();
    ASSERT_TRUE(types) << types.error();
    for (const auto& t : *types) type_ids_.emplace_back(t.name, t.id);
    auto ledgers = store->ledgers();
    ASSERT_TRUE(ledgers) << ledgers.error();
    for (const auto& l : *ledgers)
      if (l.input.name == "Cash") cash = l.id;

    bank = make_ledger("HDFC Bank", "Bank Accounts");
    sales = make_ledger("Sales", "Sales Accounts");
    purchases = make_ledger("Purchases", "Purchase Accounts");
    rent = make_ledger("Rent", "Indirect Expenses");
    capital = make_ledger("Capital", "Capital Account");
    walkin = make_ledger("Walk-in Customer", "Sundry Debtors");
    // Lines on these two ledgers must carry bill allocations while the company's bill-wise feature
    // is on; the walk-in customer is left without the flag and needs none.
    debtor = make_ledger("Mehta & Sons", "Sundry Debtors", [](auto& l) { l.bill_wise = true; });
    creditor = make_ledger("Patel Supplies", "Sundry Creditors", [](auto& l) { l.bill_wise = true; });
    cgst = make_ledger("CGST", "Duties & Taxes", [](auto& l) { l.duty = core::taxes::Duty::Cgst; });
    sgst = make_ledger("SGST", "Duties & Taxes", [](auto& l) { l.duty = core::taxes::Duty::Sgst; });
    igst = make_ledger("IGST", "Duties & Taxes", [](auto& l) { l.duty = core::taxes::Duty::Igst; });

    auto nos = store->create_unit(core::inventory::UnitInput::simple("Nos", 0), "admin");
    ASSERT_TRUE(nos) << nos.error();
    unit = *nos;
    // The number is the decimal places a quantity may use: 2.500 Kg posts because trailing zeros
    // do not count, 2.55 Kg is refused.
    auto kg = store->create_unit(core::inventory::UnitInput::simple("Kg", 1), "admin");
    ASSERT_TRUE(kg) << kg.error();
    auto w = core::inventory::StockItemInput::new_("Widget", unit);
    // Ten widgets at 100 are taxable at 1000.00 and so carry 180.00 of tax, either 90.00 CGST plus
    // 90.00 SGST or 180.00 IGST.
    w.gst_rate = amt("18");
    auto widget_id = store->create_stock_item(w, "admin");
    ASSERT_TRUE(widget_id) << widget_id.error();
    widget = *widget_id;
    auto r = core::inventory::StockItemInput::new_("Rice", *kg);
    r.batches = true;
    auto rice_id = store->create_stock_item(r, "admin");
    ASSERT_TRUE(rice_id) << rice_id.error();
    rice = *rice_id;
    auto godowns = store->godowns();
    ASSERT_TRUE(godowns && !godowns->empty());
    main_godown = godowns->front().id;
  }

  core::GroupId group(std::string_view name) {
    auto groups = store->groups();
    EXPECT_TRUE(groups) << groups.error();
    if (groups)
      for (const auto& g : *groups)
        if (g.name == name) return g.id;
    ADD_FAILURE() << "no group " << name;
    return core::GroupId{};
  }

  core::LedgerId make_ledger(std::string name, std::string_view group_name,
                             const std::function<void(core::ledger::LedgerInput&)>& tweak = {}) {
    auto in = core::ledger::LedgerInput::new_(std::move(name), group(group_name));
    // The tweak runs before the ledger is created, so its settings are part of the first save. An
    // empty std::function would throw if called, hence the test.
    if (tweak) tweak(in);
    auto id = store->create_ledger(in, "admin");
    EXPECT_TRUE(id) << id.error();
    return id ? *id : core::LedgerId{};
  }

  core::VoucherTypeId type(std::string_view name) const {
    for (const auto& [n, id] : type_ids_)
      if (n == name) return id;
    ADD_FAILURE() << "no voucher type " << name;
    return core::VoucherTypeId{};
  }

  // The new type is not added to type_ids_, so type() cannot find it by name; keep the returned
  // id.
  core::VoucherTypeId make_type(std::string name, core::voucher::BaseKind base, core::voucher::Numbering numbering) {
    auto id =
        store->create_voucher_type(engine::VoucherTypeInput{std::move(name), base, std::move(numbering)}, "admin");
    EXPECT_TRUE(id) << id.error();
    return id ? *id : core::VoucherTypeId{};
  }

  // Reads the whole company, changes only its features and writes it back, which keeps the other
  // settings as they were. A failed ASSERT leaves this helper only, not the calling test.
  void alter_features(const std::function<void(core::company::Features&)>& change) {
    auto co = store->company();
    ASSERT_TRUE(co) << co.error();
    change(co->features);
    auto r = store->alter_company(*co, "admin");
    ASSERT_TRUE(r) << r.error();
  }

  static VoucherDraft draft(core::VoucherTypeId t, std::string_view date, std::vector<Entry> entries) {
    VoucherDraft d;
    d.voucher_type = t;
    d.date = on(date);
    d.entries = std::move(entries);
    return d;
  }

  // Rent paid in cash: Rent Dr, Cash Cr.
  VoucherDraft payment(std::string_view date = "2026-04-05", std::string_view amount = "100.00") {
    // The minus is put before the text, so the amount must come without a sign: "100.00" gives
    // Rent 100.00 and Cash -100.00.
    return draft(type("Payment"), date, {line(rent, amount), line(cash, "-" + std::string(amount))});
  }

  core::inventory::InventoryLine item_line(core::StockItemId item, std::string_view qty, std::string_view rate) {
    auto l = core::inventory::InventoryLine::new_(item, main_godown, amt(qty), amt(rate));
    EXPECT_TRUE(l);
    return l ? *l : core::inventory::InventoryLine{};
  }

  // For drafts that should succeed; a test expecting a refusal calls the store directly and looks
  // at the error.
  Voucher post(const VoucherDraft& d) {
    auto v = store->post_voucher(d, "asha");
    EXPECT_TRUE(v) << v.error();
    expect_consistent();
    return v ? *v : Voucher{};
  }

  Voucher amend(core::VoucherId id, const VoucherDraft& d, std::string_view by = "ravi") {
    auto v = store->amend_voucher(id, d, by);
    EXPECT_TRUE(v) << v.error();
    expect_consistent();
    return v ? *v : Voucher{};
  }

  Voucher cancel(core::VoucherId id, std::string_view by = "ravi") {
    auto v = store->cancel_voucher(id, by);
    EXPECT_TRUE(v) << v.error();
    expect_consistent();
    return v ? *v : Voucher{};
  }

  // Every test ends with daily balances that agree with the journal, unless it
  // damaged the file on purpose.
  void TearDown() override {
    // The check reads through the store, so it comes before the base class tears down. The store
    // is null if the base SetUp never made it.
    if (store && !damaged) expect_consistent();
    StoreFixture::TearDown();
  }

  // The daily balances agree with the journal.
  void expect_consistent() {
    auto m = store->verify();
    ASSERT_TRUE(m) << m.error();
    // The message is evaluated only when the expectation fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(m->empty()) << m->size() << " mismatches, first " << engine::balances::encode(m->front()).dump();
  }

  // Raw SQL inside the store's frame.
  void sql(std::string_view text) {
    auto r = tx([&](Conn& c) { return db(c.exec(text)); });
    ASSERT_TRUE(r) << text << ": " << r.error();
  }

  // One text read inside the store's frame; "<null>" for NULL, "<no row>" for none.
  std::string text(std::string_view query) {
    auto r = tx([&](Conn& c) {
      return query_one<std::string>(c, query, [](const sql::Stmt& s) -> BooksResult<std::string> {
        return s.text_or_null(0).value_or("<null>");
      });
    });
    if (!r) ADD_FAILURE() << query << ": " << r.error();
    // The result holds an optional row, so two dereferences reach the text. A failed query also
    // returns "<no row>", but with a failure recorded.
    return r && *r ? **r : "<no row>";
  }

  // The stored daily row of a ledger as "debit/credit", "<no row>" without one.
  std::string daily(core::LedgerId ledger, std::string_view date) {
    // In SQL, joining with a NULL gives NULL, so a row with either column NULL reads as "<null>".
    return text("SELECT debit || '/' || credit FROM ledger_daily WHERE ledger_id = " + std::to_string(ledger.value()) +
                " AND date = '" + std::string(date) + "'");
  }

  // Skips only the check in TearDown; post, amend and cancel still make theirs.
  bool damaged = false;  // set by tests that break the file on purpose
  core::LedgerId cash, bank, sales, purchases, rent, capital, walkin, debtor, creditor, cgst, sgst, igst;
  core::UnitId unit;
  core::StockItemId widget, rice;
  core::GodownId main_godown;

 private:
  std::vector<std::pair<std::string, core::VoucherTypeId>> type_ids_;
};

inline BooksError rule(std::string text) { return BooksError::rule(std::move(text)); }

// The error of a result, none for success.
template <class T>
std::optional<BooksError> error_of(const BooksResult<T>& r) {
  // Lets one EXPECT_EQ cover both outcomes, with std::nullopt standing for success; error() is
  // read only once the result is known to have failed.
  if (r) return std::nullopt;
  return r.error();
}

}  // namespace storage::testing::vouchers
