// The real desktop program under Xvfb at its own 1280 by 800, over a GST
// company in daily use: a sales invoice to a party with a long name entered
// on the item screen, then the bank's Ledger Account (receipts and payments:
// its Credit and Balance columns in view), the Day Book and GSTR-3B. The
// window keeps its size throughout; the screenshots land in "xvfb-shots".
#include "xvfb_fixture_test.hpp"

#include "storage/store.hpp"

// Named: the other program tests share this unity unit and its helper names.
namespace daily_screens {
namespace {

using namespace qv_xvfb;

constexpr const char* kLongParty = "Shree Venkateshwara Hardware, Electricals and Sanitary Fittings Private Limited";

// Books from 1 April 2026: a bank with an opening balance, two receipts from
// the party and two payments (rent and a supplier), the GST ledgers and an item.
void make_company(const fs::path& file) {
  auto store = create_gst_company(file, "Daily Traders");
  auto group = [&](std::string_view name) { return group_named(*store, name); };
  auto ledger = [&](std::string name, std::string_view under, int64_t opening = 0) {
    auto in = core::ledger::LedgerInput::new_(std::move(name), group(under));
    in.opening = core::Decimal::from_i64(opening);
    return store->create_ledger(in, "asha").value();
  };
  const auto bank = ledger("HDFC Bank", "Bank Accounts", 500000);
  ledger("Capital", "Capital Account", -500000);
  ledger("Sales", "Sales Accounts");
  const auto rent = ledger("Office Rent", "Indirect Expenses");
  const auto supplier = ledger("Kiran Supplies", "Sundry Creditors");
  create_gst_ledgers(*store);
  const auto party = create_gst_buyer(*store, kLongParty);
  const auto unit = store->create_unit(core::inventory::UnitInput::simple("Nos", 0), "asha").value();
  auto item = core::inventory::StockItemInput::new_("Widget", unit);
  item.hsn = "8471";
  item.gst_rate = core::Decimal(18, 0);
  store->create_stock_item(item, "asha").value();

  auto types = store->voucher_types().value();
  auto type_named = [&](std::string_view name) {
    for (const auto& t : types)
      if (t.name == name) return t.id;
    return core::VoucherTypeId{};
  };
  auto post = [&](std::string_view type, unsigned month, unsigned day, core::LedgerId dr, core::LedgerId cr,
                  int64_t amount, std::string narration) {
    core::voucher::VoucherDraft d;
    d.voucher_type = type_named(type);
    d.date = *core::Date::from_ymd(2026, month, day);
    d.narration = std::move(narration);
    core::voucher::Entry debit;
    debit.ledger = dr;
    debit.amount = core::Decimal::from_i64(amount);
    core::voucher::Entry credit;
    credit.ledger = cr;
    credit.amount = core::Decimal::from_i64(-amount);
    d.entries = {debit, credit};
    store->post_voucher(d, "asha").value();
  };
  post("Receipt", 5, 12, bank, party, 118000, "advance against order 41");
  post("Payment", 5, 31, rent, bank, 35000, "May rent");
  post("Payment", 6, 18, supplier, bank, 72500, "stock bought in June");
  post("Receipt", 7, 4, bank, party, 236000, "second instalment");
  post("Payment", 7, 30, rent, bank, 35000, "July rent");
  store->checkpoint().value();
}

TEST_F(DesktopUnderXvfb, ReportsAndTheItemScreenAtTheWindowsOwnSize) {
#ifdef QV_DESKTOP_PROGRAM
  make_company(root_ / "data" / "companies" / "daily.ledger");
  const std::string window = start_program();
  ASSERT_FALSE(window.empty()) << "no window titled Quorvantis";
  const auto geometry = [&] { return x("xdotool getwindowgeometry " + window); };
  EXPECT_NE(geometry().find("1280x800"), std::string::npos) << geometry();
  std::string screen = shot_after_change("daily-1-company-list", "");
  keys("key Return");  // the only company
  screen = shot_after_change("daily-2-home", screen);

  // A sales invoice on the item screen, to the party with the long name.
  keys("key v");
  keys("key F8");
  screen = shot_after_change("daily-3-item-screen", screen);
  keys("key --delay 40 Return Return");  // date, reference: on to the party and its list
  keys("type --delay 15 shree");
  screen = shot_after_change("daily-4-party-list", screen);
  EXPECT_NE(geometry().find("1280x800"), std::string::npos) << "at the party field: " << geometry();
  keys("key Return");  // the party
  keys("key Return");  // the default sales ledger
  keys("type --delay 15 widget");
  keys("key Return");
  keys("type --delay 15 4");
  keys("key Return");
  keys("type --delay 15 2500");
  keys("key --delay 40 Return Return");  // the rate, no discount: a second line opens
  screen = shot_after_change("daily-5-item-screen-long-party", screen);
  EXPECT_NE(geometry().find("1280x800"), std::string::npos) << "with the invoice filled: " << geometry();
  keys("key Return");  // the empty line ends the lines
  keys("type --delay 15 'four widgets'");
  keys("key Return");  // saved; a fresh Sales screen opens
  screen = shot_after_change("daily-6-saved", screen);
  keys("key Escape");  // the fresh screen is untouched: home
  screen = shot_after_change("daily-7-home", screen);

  // The bank's account: its receipts and payments with Credit and Balance in view.
  keys("key d");
  screen = shot_after_change("daily-8-select-ledger", screen);
  keys("type --delay 15 hdfc");
  keys("key Return");
  screen = shot_after_change("daily-9-bank-ledger-account", screen);
  EXPECT_NE(geometry().find("1280x800"), std::string::npos) << geometry();
  keys("key Escape");
  screen = shot_after_change("daily-10-home", screen);
  keys("key k");  // the Day Book
  screen = shot_after_change("daily-11-day-book", screen);
  keys("key Escape");
  screen = shot_after_change("daily-12-home", screen);
  keys("key 3");  // GSTR-3B
  screen = shot_after_change("daily-13-gstr3b", screen);
  EXPECT_NE(geometry().find("1280x800"), std::string::npos) << geometry();
  quit_with("Escape ctrl+q");
#endif
}

}  // namespace
}  // namespace daily_screens
