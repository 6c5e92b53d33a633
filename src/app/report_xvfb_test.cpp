// The real desktop program under Xvfb: a Balance Sheet opened by keys from the
// home menu over a company prepared with the store beforehand, drilled into
// and closed again.
#include "xvfb_fixture_test.hpp"

#include "core/company.hpp"
#include "core/tax_id.hpp"
#include "storage/store.hpp"

namespace {

using namespace qv_xvfb;

// Books from 1 April 2026: a bank account and capital with openings, and a
// rent payment, so the statement has figures on both sides.
void make_company(const fs::path& file) {
  auto company = core::company::Company::new_("Sheet Traders", *core::tax_id::StateCode::new_(27), 2026);
  auto store = storage::Store::create_with(file, company, "asha", std::nullopt);
  ASSERT_TRUE(store) << store.error();
  auto& books = **store;
  auto group = [&](std::string_view name) { return group_named(books, name); };
  auto ledger = [&](std::string name, std::string_view under, int64_t opening) {
    auto in = core::ledger::LedgerInput::new_(std::move(name), group(under));
    in.opening = core::Decimal::from_i64(opening);
    auto id = books.create_ledger(in, "asha");
    EXPECT_TRUE(id) << id.error();
    return id ? *id : core::LedgerId{};
  };
  const auto bank = ledger("State Bank", "Bank Accounts", 250000);
  ledger("Capital", "Capital Account", -250000);
  const auto rent = ledger("Rent", "Indirect Expenses", 0);
  auto types = books.voucher_types();
  ASSERT_TRUE(types);
  core::VoucherTypeId payment{};
  for (const auto& t : *types)
    if (t.name == "Payment") payment = t.id;
  core::voucher::VoucherDraft d;
  d.voucher_type = payment;
  d.date = *core::Date::from_ymd(2026, 5, 10);
  core::voucher::Entry dr;
  dr.ledger = rent;
  dr.amount = core::Decimal::from_i64(12500);
  core::voucher::Entry cr;
  cr.ledger = bank;
  cr.amount = core::Decimal::from_i64(-12500);
  d.entries = {dr, cr};
  auto posted = books.post_voucher(d, "asha");
  ASSERT_TRUE(posted) << posted.error();
}

TEST_F(DesktopUnderXvfb, BalanceSheetOpenedByKeysFromTheHomeMenu) {
#ifdef QV_DESKTOP_PROGRAM
  const fs::path file = root_ / "data" / "companies" / "sheet.ledger";
  fs::create_directories(file.parent_path());
  make_company(file);
  ASSERT_FALSE(start_program().empty()) << "no window titled Quorvantis";
  std::string screen = shot_after_change("report-1-company-list", "");
  keys("key Return");  // the only company
  screen = shot_after_change("report-2-home", screen);
  keys("key b");  // Balance Sheet
  screen = shot_after_change("report-3-balance-sheet", screen);
  keys("key --delay 40 alt+F1");  // detailed
  screen = shot_after_change("report-4-detailed", screen);
  keys("key --delay 40 Down Return");  // drill into the row under the first
  screen = shot_after_change("report-5-drilled", screen);
  keys("key --delay 40 Escape");  // back to the statement
  screen = shot_after_change("report-6-back", screen);
  quit_with("Escape ctrl+q");
#endif
}

}  // namespace
