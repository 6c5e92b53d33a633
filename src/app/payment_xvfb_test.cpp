// The real desktop program under Xvfb: a Payment entered with the keyboard
// from the home menu, with a bill-wise supplier line (its bill-wise form) and
// a rent line split to a cost centre, posted and found in the company file.
#include "xvfb_fixture_test.hpp"

#include "core/company.hpp"
#include "core/tax_id.hpp"
#include "storage/store.hpp"

namespace {

using namespace qv_xvfb;

// The company the test opens: bill-wise and cost centres on, a supplier kept
// bill by bill, a rent ledger that takes cost centres and one cost centre.
void make_company(const fs::path& file) {
  auto company = core::company::Company::new_("Payment Traders", *core::tax_id::StateCode::new_(27), 2026);
  company.features.bill_wise = true;
  company.features.cost_centres = true;
  auto store = storage::Store::create_with(file, company, "asha", std::nullopt);
  ASSERT_TRUE(store) << store.error();
  auto& books = **store;
  auto group = [&](std::string_view name) { return group_named(books, name); };
  auto acme = core::ledger::LedgerInput::new_("Acme Traders", group("Sundry Creditors"));
  acme.bill_wise = true;
  ASSERT_TRUE(books.create_ledger(acme, "asha"));
  auto rent = core::ledger::LedgerInput::new_("Rent", group("Indirect Expenses"));
  rent.cost_centres = true;
  ASSERT_TRUE(books.create_ledger(rent, "asha"));
  auto categories = books.cost_categories();
  ASSERT_TRUE(categories && !categories->empty());
  ASSERT_TRUE(books.create_cost_centre({"Head Office", categories->front().id, std::nullopt}, "asha"));
}

TEST_F(DesktopUnderXvfb, PaymentEnteredByKeysFromTheHomeMenu) {
#ifdef QV_DESKTOP_PROGRAM
  const fs::path file = root_ / "data" / "companies" / "payment.ledger";
  fs::create_directories(file.parent_path());
  make_company(file);
  ASSERT_FALSE(start_program().empty()) << "no window titled Quorvantis";
  std::string screen = shot_after_change("payment-1-company-list", "");
  keys("key Return");  // the only company
  screen = shot_after_change("payment-2-home", screen);
  keys("key v");  // Vouchers: a new Payment
  screen = shot_after_change("payment-3-new", screen);
  const auto type = [&](const std::string& text) { keys("type --delay 15 '" + text + "'"); };
  keys("key --delay 40 Return Return Return");  // date, reference (line 1 is Dr), side
  type("Acme Traders");
  screen = shot_after_change("payment-3-ledger-list", screen);  // the ledger choices beside the voucher
  keys("key Return");
  type("1000");
  keys("key Return");             // the bill-wise form opens
  keys("key --delay 40 Return");  // New Ref
  type("INV-1");
  keys("key --delay 40 Return Return");  // the name, then no due days: 1,000.00 offered
  screen = shot_after_change("payment-4-bill-form", screen);
  keys("key Return");                // allocated: back on the voucher, line 2 (Cr)
  keys("key --delay 40 BackSpace");  // the offered side arrives selected: one Backspace clears it
  type("Dr");
  keys("key Return");
  type("Rent");
  keys("key Return");
  type("500");
  keys("key --delay 40 Return Return Return");  // the cost-centre form: Head Office, 500.00, done
  keys("key Return");                           // line 3 side Cr
  type("Cash");
  keys("key --delay 40 Return Return");  // 1,500.00 offered and taken: on to the narration
  type("April rent and bill");
  screen = shot_after_change("payment-5-filled", screen);
  keys("key Return");  // posted; a fresh Payment screen opens
  screen = shot_after_change("payment-6-saved", screen);
  quit_with("Escape ctrl+q");

  auto store = storage::Store::open_existing(file, std::nullopt);
  ASSERT_TRUE(store) << store.error();
  auto vouchers = (*store)->vouchers_between(*core::Date::from_ymd(2026, 4, 1), *core::Date::from_ymd(2027, 3, 31));
  ASSERT_TRUE(vouchers);
  ASSERT_EQ(vouchers->size(), 1u);
  const auto& d = vouchers->front().draft;
  EXPECT_EQ(vouchers->front().number, "1");
  EXPECT_EQ(d.narration, "April rent and bill");
  ASSERT_EQ(d.entries.size(), 3u);
  ASSERT_EQ(d.entries[0].bills.size(), 1u);
  EXPECT_EQ(d.entries[0].bills[0].name, "INV-1");
  ASSERT_EQ(d.entries[1].centres.size(), 1u);
  EXPECT_EQ(d.entries[2].amount, core::Decimal::from_i64(-1500));
#endif
}

}  // namespace
