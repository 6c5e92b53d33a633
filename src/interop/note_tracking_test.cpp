// A Sales invoice made from a Delivery Note keeps the note's number on its
// item line through Export XML and Import XML, so the company imported from
// its own export moves each item's stock as the source did.

#include <gtest/gtest.h>

#include <regex>

#include "interop/export.hpp"
#include "interop/import.hpp"
#include "interop/interop_fixture_test.hpp"

namespace interop {
namespace {

using storage::Store;
using testing::day;
using testing::dec;

// Each test fills one company, exports it and imports the text into a second. The helpers take the
// store as a parameter, so the same code reads the source and the copy and their results can be
// compared.
class NoteTracking : public testing::InteropFixture {
 protected:
  // Ceiling fans (100 at 1,000.00 in stock), a customer, a Delivery Note of 8
  // fans to the customer and the Sales invoice of those 8 made from it.
  void fill(Store& s) {
    const std::string by = "asha";
    auto groups = QV_OK(s.groups());
    QV_OK(s.create_ledger(core::ledger::LedgerInput::new_("Ravi & Sons", id_of(groups, "Sundry Debtors")), by));
    QV_OK(s.create_ledger(core::ledger::LedgerInput::new_("Sales Account", id_of(groups, "Sales Accounts")), by));
    for (auto [name, duty] :
         {std::pair{"Output CGST", core::taxes::Duty::Cgst}, {"Output SGST", core::taxes::Duty::Sgst}}) {
      auto tax = core::ledger::LedgerInput::new_(name, id_of(groups, "Duties & Taxes"));
      tax.duty = duty;
      QV_OK(s.create_ledger(tax, by));
    }
    auto nos = QV_OK(s.create_unit(core::inventory::UnitInput::simple("Nos", 0), by));
    const auto main = id_of(QV_OK(s.godowns()), "Main Location");
    auto fan_in = core::inventory::StockItemInput::new_("Ceiling Fan", nos);
    fan_in.gst_rate = dec("18");
    fan_in.opening.push_back({main, std::nullopt, dec("100"), dec("1000")});
    fan = QV_OK(s.create_stock_item(fan_in, by));
    godown = main;

    auto types = QV_OK(s.voucher_types());
    core::voucher::VoucherDraft note;
    note.voucher_type = id_of(types, "Delivery Note");
    note.date = day(2026, 4, 5);
    note.party = ledger(s, "Ravi & Sons");
    note.inventory = {*core::inventory::InventoryLine::new_(fan, main, dec("8"), dec("1500"))};
    // The note has to be posted before the invoice is drafted, because the invoice refers to the
    // number that posting gives back.
    const auto dn = QV_OK(s.post_voucher(note, by));

    core::voucher::VoucherDraft sale;
    sale.voucher_type = id_of(types, "Sales");
    sale.date = day(2026, 4, 6);
    // The invoice takes a copy of the note's lines, so item, godown and quantity agree. The
    // tracking number is then set on the copy alone, and the note's own line stays without one.
    sale.inventory = note.inventory;
    sale.inventory[0].tracking = dn.number;
    // Debits are positive and the entries sum to zero: 8 fans at 1,500 are 12,000, the fan's 18 %
    // is 2,160, halved into 1,080 for each tax ledger, and the customer owes 14,160.
    sale.entries = {{ledger(s, "Ravi & Sons"), dec("14160"), {}, {}},
                    {ledger(s, "Sales Account"), dec("-12000"), {}, {}},
                    {ledger(s, "Output CGST"), dec("-1080"), {}, {}},
                    {ledger(s, "Output SGST"), dec("-1080"), {}, {}}};
    QV_OK(s.post_voucher(sale, by));
  }

  static std::string reports(engine::Books& b) {
    engine::reports::Period p{day(2026, 4, 1), day(2027, 3, 31)};
    auto tb = b.report(engine::reports::ReportRequest::TrialBalance{p, true});
    auto ss = b.report(engine::reports::ReportRequest::StockSummary{p});
    EXPECT_TRUE(tb && ss);
    // A report that fails adds an empty part after the failed expectation, so the function still
    // returns a string and the test runs on.
    return (tb ? tb->to_csv() : "") + "\n" + (ss ? ss->to_csv() : "");
  }

  // Item and godown are looked up by name in the given store, since ids taken from the source
  // company need not hold in the imported one.
  static int64_t fans_on_hand(Store& s) {
    core::StockItemId id;
    for (const auto& i : QV_OK(s.stock_items()))
      if (i.input.name == "Ceiling Fan") id = i.id;
    const auto main = id_of(QV_OK(s.godowns()), "Main Location");
    // The store counts quantities in thousandths: 92,000 becomes 92 fans.
    return QV_OK(s.stock_on_hand(id, main, day(2026, 4, 30))) / 1000;
  }

  // The tracking reference of each item line of the books' Sales invoices.
  static std::vector<std::optional<std::string>> tracked(Store& s) {
    const auto types = QV_OK(s.voucher_types());
    const auto sales = id_of(types, "Sales");
    // Untracked lines are kept as empty optionals, so an invoice line without a reference can be
    // told from a missing line.
    std::vector<std::optional<std::string>> out;
    for (const auto& v : QV_OK(s.vouchers_between(day(2026, 4, 1), day(2027, 3, 31))))
      if (v.draft.voucher_type == sales)
        for (const auto& l : v.draft.inventory) out.push_back(l.tracking);
    return out;
  }

  core::StockItemId fan;
  core::GodownId godown;
};

TEST_F(NoteTracking, TheInvoiceOfANoteSurvivesTheRoundTrip) {
  auto from = full_company("from.ledger");
  fill(*from);
  ASSERT_FALSE(HasFailure());
  // 100 less the note's 8. Had the tracked invoice moved the goods again, this would be 84.
  EXPECT_EQ(fans_on_hand(*from), 92);
  auto xml = export_::export_(*from, std::nullopt);
  ASSERT_TRUE(xml) << xml.error().text();
  EXPECT_NE(xml->find("<TRACKINGNUMBER>1</TRACKINGNUMBER>"), std::string::npos);

  auto to = full_company("to.ledger");
  auto r = import::import(*to, *xml, "ravi");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->vouchers, 2u);
  EXPECT_EQ(tracked(*to), (std::vector<std::optional<std::string>>{"1"}));
  EXPECT_EQ(fans_on_hand(*to), 92);
  EXPECT_EQ(reports(*to), reports(*from));
  // The check has two levels: the verification itself must run, and the list it returns must be
  // empty.
  auto checked = to->verify();
  ASSERT_TRUE(checked) << checked.error().text();
  EXPECT_TRUE(checked->empty());
}

// The invoice ahead of its note in the file: the note is posted first.
TEST_F(NoteTracking, TheNoteIsPostedBeforeTheInvoiceThatTracksIt) {
  auto from = full_company("from.ledger");
  fill(*from);
  ASSERT_FALSE(HasFailure());
  auto xml = export_::export_(*from, std::nullopt);
  ASSERT_TRUE(xml) << xml.error().text();
  // The vouchers' elements swapped: the Sales invoice first.
  const std::regex voucher(R"(<VOUCHER [\s\S]*?</VOUCHER>)");
  std::vector<std::pair<std::size_t, std::size_t>> at;  // place and length
  // The pattern is lazy, so each match ends at the nearest closing tag and holds one voucher; the
  // space after VOUCHER keeps out longer tag names. The iterator points into the exported text,
  // which must stay unchanged during the loop.
  for (std::sregex_iterator it(xml->begin(), xml->end(), voucher), end; it != end; ++it)
    at.emplace_back(static_cast<std::size_t>(it->position()), static_cast<std::size_t>(it->length()));
  ASSERT_EQ(at.size(), 2u);
  const std::string& x = *xml;
  // The pieces are the text before the first voucher, the second voucher, whatever stood between
  // them, the first voucher and the rest. Nothing is lost, so only the order differs from the
  // export.
  const std::string swapped = x.substr(0, at[0].first) + x.substr(at[1].first, at[1].second) +
                              x.substr(at[0].first + at[0].second, at[1].first - at[0].first - at[0].second) +
                              x.substr(at[0].first, at[0].second) + x.substr(at[1].first + at[1].second);
  ASSERT_LT(swapped.find("VCHTYPE=\"Sales\""), swapped.find("VCHTYPE=\"Delivery Note\""));

  auto to = full_company("to.ledger");
  auto r = import::import(*to, swapped, "ravi");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(fans_on_hand(*to), 92);
  EXPECT_EQ(reports(*to), reports(*from));
}

// A file without the element imports as it always did: the invoice's line
// then moves its own goods.
TEST_F(NoteTracking, AFileWithoutTheElementImportsAsBefore) {
  auto from = full_company("from.ledger");
  fill(*from);
  ASSERT_FALSE(HasFailure());
  auto xml = export_::export_(*from, std::nullopt);
  ASSERT_TRUE(xml) << xml.error().text();
  // The leading whitespace goes with the element, so no blank line is left behind.
  const std::string plain = std::regex_replace(*xml, std::regex(R"(\s*<TRACKINGNUMBER>[^<]*</TRACKINGNUMBER>)"), "");
  ASSERT_EQ(plain.find("TRACKINGNUMBER"), std::string::npos);

  auto to = full_company("to.ledger");
  auto r = import::import(*to, plain, "ravi");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->vouchers, 2u);
  EXPECT_EQ(tracked(*to), (std::vector<std::optional<std::string>>{std::nullopt}));
  // Both vouchers now move stock: 100 less 8 for the note and 8 for the invoice.
  EXPECT_EQ(fans_on_hand(*to), 84);
}

}  // namespace
}  // namespace interop
