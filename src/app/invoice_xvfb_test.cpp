// The real desktop program under Xvfb: a GST sales invoice with two items
// entered by keys on the item screen, saved, reopened from the voucher
// register and written out as e-invoice and e-way bill JSON. The screenshots
// of the filled screen and of the e-way bill dialog land in "xvfb-shots".
#include "xvfb_fixture_test.hpp"

#include "storage/store.hpp"

namespace {

using namespace qv_xvfb;

// A GST company in Maharashtra with what an e-invoice needs: its GSTIN and
// address, a registered buyer, the three GST ledgers and two items with HSN codes.
void make_company(const fs::path& file) {
  auto store = create_gst_company(file, "Acme Traders");
  store->create_ledger(core::ledger::LedgerInput::new_("Sales", group_named(*store, "Sales Accounts")), "asha").value();
  create_gst_ledgers(*store);
  create_gst_buyer(*store, "Bharat Hardware");
  const auto unit = store->create_unit(core::inventory::UnitInput::simple("Nos", 0), "asha").value();
  for (auto [name, hsn] : {std::pair{"Widget", "8471"}, std::pair{"Gadget", "8473"}}) {
    auto item = core::inventory::StockItemInput::new_(name, unit);
    item.hsn = hsn;
    item.gst_rate = core::Decimal(18, 0);
    store->create_stock_item(item, "asha").value();
  }
  store->checkpoint().value();
}

TEST_F(DesktopUnderXvfb, SalesInvoiceByKeysThenItsEInvoiceAndEWayBill) {
#ifdef QV_DESKTOP_PROGRAM
  make_company(root_ / "data" / "companies" / "acme.ledger");
  ASSERT_FALSE(start_program().empty()) << "no window titled Quorvantis";
  std::string screen = shot_after_change("invoice-1-company-list", "");
  keys("key Return");  // the only company
  screen = shot_after_change("invoice-2-home", screen);
  keys("key v");   // Vouchers: the accounting screen
  keys("key F8");  // Sales with stock items goes to the item screen
  screen = shot_after_change("invoice-3-item-screen", screen);

  const std::vector<std::string> steps = {
      "Return", "Return", "type bharat", "Return", "Return", "type widget", "Return",   "type 2", "Return", "type 500",
      "Return", "Return", "type gadget", "Return", "type 5", "Return",      "type 100", "Return", "Return"};
  for (const auto& s : steps) keys(s.starts_with("type ") ? "type --delay 15 '" + s.substr(5) + "'" : "key " + s);
  screen = shot_after_change("invoice-4-filled", screen);

  keys("key Return");  // the empty third line ends the lines
  keys("type --delay 15 'two items'");
  keys("key Return");  // accept: saved, and a fresh Sales screen opens
  screen = shot_after_change("invoice-5-saved", screen);
  keys("key Escape");  // the fresh screen is untouched: back home
  screen = shot_after_change("invoice-6-home", screen);
  keys("key r");  // the voucher register
  screen = shot_after_change("invoice-7-register", screen);
  keys("key Return");  // the invoice, for alteration
  screen = shot_after_change("invoice-8-altering", screen);

  // The e-documents are named by voucher type, number and voucher id
  // ("einvoice-sales-1-{id}.json"), so no other voucher numbered 1 shares them.
  const fs::path exports = root_ / "data" / "exports";
  auto written = [&](const std::string& prefix) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(exports, ec); !ec && it != fs::directory_iterator(); ++it) {
      const std::string name = it->path().filename().string();
      if (!name.starts_with(prefix) || !name.ends_with(".json")) continue;
      const std::string id = name.substr(prefix.size(), name.size() - prefix.size() - 5);
      if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) return it->path();
    }
    return fs::path();
  };
  keys("key alt+j");
  ASSERT_TRUE(wait_for([&] { return !written("einvoice-sales-1-").empty(); }, std::chrono::seconds(10)))
      << "no e-invoice file";
  const fs::path einvoice = written("einvoice-sales-1-");
  screen = shot_after_change("invoice-9-einvoice-written", screen);
  keys("key alt+w");
  screen = shot_after_change("invoice-10-ewaybill-dialog", screen);
  keys("key Return");
  keys("type --delay 15 120");
  keys("key Return");
  keys("type --delay 15 MH12AB1234");
  screen = shot_after_change("invoice-11-ewaybill-filled", screen);
  keys("key ctrl+a");
  ASSERT_TRUE(wait_for([&] { return !written("ewaybill-sales-1-").empty(); }, std::chrono::seconds(10)))
      << "no e-way bill file";
  const fs::path ewaybill = written("ewaybill-sales-1-");
  EXPECT_EQ(ewaybill.filename().string().substr(9), einvoice.filename().string().substr(9));  // the same stem
  shot_after_change("invoice-12-ewaybill-written", screen);
  EXPECT_NE(slurp(einvoice).find("Bharat Hardware"), std::string::npos);
  EXPECT_NE(slurp(ewaybill).find("MH12AB1234"), std::string::npos);
#endif
}

}  // namespace
