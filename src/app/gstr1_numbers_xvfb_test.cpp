// The real desktop program under Xvfb at its own 1280 by 800: GSTR-1 of a
// company whose invoice numbers the portal would refuse (one of another
// form, one used by two Sales types) lists them under its totals. The
// screenshots land in "xvfb-shots".
#include "xvfb_fixture_test.hpp"

#include "storage/store.hpp"

// Named: the other program tests share this unity unit and its helper names.
namespace gstr1_numbers {
namespace {

using namespace qv_xvfb;

// Books from 1 April 2026: three sales to a registered buyer, one under
// Sales and two under "Cash Sales", numbered by hand "1" and "CS 12".
void make_company(const fs::path& file) {
  auto store = create_gst_company(file, "Numbered Traders");
  const auto sales =
      store->create_ledger(core::ledger::LedgerInput::new_("Sales", group_named(*store, "Sales Accounts")), "asha");
  create_gst_ledgers(*store);
  const auto buyer = create_gst_buyer(*store, "Bharat Traders");
  core::voucher::Numbering manual;
  manual.method = core::voucher::NumberingMethod::Manual;
  const auto cash = store->create_voucher_type({"Cash Sales", core::voucher::BaseKind::Sales, manual}, "asha").value();
  core::VoucherTypeId sales_type{};
  for (const auto& t : store->voucher_types().value())
    if (t.name == "Sales") sales_type = t.id;
  auto post = [&](core::VoucherTypeId type, unsigned day, std::optional<std::string> number) {
    core::voucher::VoucherDraft d;
    d.voucher_type = type;
    d.date = *core::Date::from_ymd(2026, 4, day);
    d.manual_number = std::move(number);
    d.party = buyer;
    d.entries = {{buyer, core::Decimal::from_i64(1000), {}, {}},
                 {sales.value(), core::Decimal::from_i64(-1000), {}, {}}};
    store->post_voucher(d, "asha").value();
  };
  post(sales_type, 2, std::nullopt);
  post(cash, 3, "1");
  post(cash, 4, "CS 12");
  store->checkpoint().value();
}

TEST_F(DesktopUnderXvfb, Gstr1ListsTheNumbersThePortalRefuses) {
#ifdef QV_DESKTOP_PROGRAM
  make_company(root_ / "data" / "companies" / "numbered.ledger");
  const std::string window = start_program();
  ASSERT_FALSE(window.empty()) << "no window titled Quorvantis";
  std::string screen = shot_after_change("gstr1-numbers-1-company-list", "");
  keys("key Return");  // the only company
  screen = shot_after_change("gstr1-numbers-2-home", screen);
  keys("key 1");  // GSTR-1
  screen = shot_after_change("gstr1-numbers-3-gstr1", screen);
  keys("key End");  // the last rows: the numbers refused
  screen = shot_after_change("gstr1-numbers-4-refused", screen);
  quit_with("Escape ctrl+q");
#endif
}

}  // namespace
}  // namespace gstr1_numbers
