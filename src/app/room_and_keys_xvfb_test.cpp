// The real desktop program under Xvfb at 1280x800, where texts need room and
// keys are named: the Voucher History of an invoice (titled by its type and
// number, no Drill Down), the cancel and discard questions (the hint bar
// lists their answers only), the party pick list as wide as its longest
// name, a Tracking No. of another party's note, and Import XML given a long
// path (the field takes its row) and a bare name of a file in `exports/`.
// The screenshots land in "xvfb-shots".
#include "xvfb_fixture_test.hpp"

#include "storage/store.hpp"
#include "ui/toolkit/today.hpp"

// Named: the other program tests share this unity unit and its helper names.
namespace room_and_keys {
namespace {

using namespace qv_xvfb;

constexpr const char* kLongParty = "Mysore Steel and Engineering Works Private Limited";

// A GST company with parties of long and short names, Delivery Notes of two
// widgets to Salem Stores (1) and to Hebbal Traders (2), and then a sales
// invoice to Hebbal Traders of its own, all dated today; answers the
// invoice's number.
std::string make_company(const fs::path& file) {
  auto store = create_gst_company(file, "Kaveri Engineering Works");
  const auto sales =
      store->create_ledger(core::ledger::LedgerInput::new_("Sales", group_named(*store, "Sales Accounts")), "asha")
          .value();
  create_gst_ledgers(*store);
  const auto hebbal = create_gst_buyer(*store, "Hebbal Traders");
  core::LedgerId salem;
  for (const char* name : {kLongParty, "Walk-in Customer", "Salem Stores"}) {
    const auto id =
        store->create_ledger(core::ledger::LedgerInput::new_(name, group_named(*store, "Sundry Debtors")), "asha")
            .value();
    if (std::string_view(name) == "Salem Stores") salem = id;
  }
  const auto item = create_widget(*store);
  const auto godown = store->godowns().value().at(0).id;
  auto line = core::inventory::InventoryLine::new_(item, godown, core::Decimal(2, 0), core::Decimal(500, 0)).value();
  line.gst = core::taxes::LineGst{core::Decimal(18, 0), core::taxes::GstNature::Taxable};

  core::voucher::VoucherDraft note;
  note.voucher_type = voucher_type_named(*store, "Delivery Note");
  note.date = ui::local_today();
  note.party = salem;
  note.inventory = {line};
  store->post_voucher(note, "asha").value();
  note.party = hebbal;  // Hebbal's own note: its invoice visits the Tracking No.
  store->post_voucher(note, "asha").value();

  core::voucher::VoucherDraft invoice;
  invoice.voucher_type = voucher_type_named(*store, "Sales");
  invoice.date = note.date;
  invoice.narration = "two widgets";
  auto entry = [](core::LedgerId l, const char* amount) {
    core::voucher::Entry e;
    e.ledger = l;
    e.amount = core::Decimal::parse(amount).value();
    return e;
  };
  invoice.entries = {entry(hebbal, "1180"), entry(sales, "-1000"), entry(ledger_named(*store, "CGST"), "-90"),
                     entry(ledger_named(*store, "SGST"), "-90")};
  invoice.inventory = {line};
  invoice.gst = core::taxes::VoucherGst{*core::tax_id::StateCode::new_(27), false, false};
  const auto posted = store->post_voucher(invoice, "asha").value();
  store->checkpoint().value();
  return posted.number;
}

TEST_F(DesktopUnderXvfb, HistoryQuestionsPickListsAndImportPathsWithRoom) {
#ifdef QV_DESKTOP_PROGRAM
  const fs::path file = root_ / "data" / "companies" / "kaveri.ledger";
  ASSERT_EQ(make_company(file), "1");
  auto go_to = [&](const std::string& command) {
    keys("key alt+g");
    keys("type --delay 15 '" + command + "'");
    keys("key Return");
  };

  ASSERT_FALSE(start_program().empty()) << "no window titled Quorvantis";
  std::string screen = shot_after_change("room-1-company-list", "");
  keys("key Return");  // the only company
  screen = shot_after_change("room-2-home", screen);

  // The invoice from the register, its history, and its cancel question.
  keys("key r");
  screen = shot_after_change("room-3-register", screen);
  keys("key Return");
  screen = shot_after_change("room-4-invoice", screen);
  keys("key alt+y");
  screen = shot_after_change("room-5-voucher-history", screen);
  keys("key Escape");
  screen = shot_after_change("room-6-invoice-again", screen);
  keys("key alt+x");
  screen = shot_after_change("room-7-cancel-question", screen);
  keys("key Escape");  // keeps the voucher
  screen = shot_after_change("room-8-kept", screen);
  keys("key Escape");  // untouched: back to the register
  keys("key Escape");  // and home
  screen = shot_after_change("room-9-home", screen);

  // A new invoice: the party list, another party's note, the discard question.
  keys("key v");
  keys("key F8");
  keys("key --delay 40 Return Return");  // the date, the reference: on to the party
  screen = shot_after_change("room-10-party-list", screen);
  keys("type --delay 15 hebbal");
  keys("key Return");  // Hebbal Traders: on to the Tracking No.
  screen = shot_after_change("room-11-tracking", screen);
  keys("type 1");
  keys("key Return");  // Delivery Note 1 is Salem Stores'
  screen = shot_after_change("room-12-another-partys-note", screen);
  keys("key Escape");
  screen = shot_after_change("room-13-discard-question", screen);
  keys("key y");
  screen = shot_after_change("room-14-discarded", screen);

  // Export XML, then Import XML of that file by a long path and by its bare name.
  go_to("export xml");
  const fs::path exports = root_ / "data" / "exports";
  fs::path exported;
  ASSERT_TRUE(wait_for(
      [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(exports, ec))
          if (e.path().extension() == ".xml") exported = e.path();
        return !exported.empty();
      },
      std::chrono::seconds(20)))
      << "nothing exported";
  screen = shot_after_change("room-15-exported", screen);
  ASSERT_FALSE(fs::exists(exported.filename())) << "the bare name must not be in the working folder";
  // About a hundred characters, which the field shows whole.
  const fs::path far = root_ / "data" / "incoming" / "April 2026 returns" / exported.filename();
  fs::create_directories(far.parent_path());
  fs::copy_file(exported, far);

  go_to("import xml");
  keys("type --delay 10 '" + far.string() + "'");
  screen = shot_after_change("room-16-import-long-path", screen);
  keys("key Return");
  screen = shot_after_change("room-17-imported-from-long-path", screen);
  go_to("import xml");
  keys("type --delay 10 '" + exported.filename().string() + "'");
  screen = shot_after_change("room-18-import-bare-name", screen);
  keys("key Return");
  screen = shot_after_change("room-19-imported-from-exports", screen);
  quit_with("ctrl+q");

  auto store = storage::Store::open_existing(file, std::nullopt).value();
  EXPECT_FALSE(store->voucher(core::VoucherId{4}))
      << "the discarded invoice was not posted, and the imports found every voucher there";
  EXPECT_EQ(store->voucher(core::VoucherId{3}).value().draft.status, core::voucher::Status::Posted)
      << "the cancel question was answered Keep";
#endif
}

}  // namespace
}  // namespace room_and_keys
