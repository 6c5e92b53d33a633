/*
 * Checks the export at three levels: the value forms and the file name, the writer alone, and
 * whole documents made from real company files. The document tests build their books through the
 * fixture, post vouchers, and then either compare the text line by line with a stored file or
 * search it for dates. A deliberate change to the format therefore also needs a new
 * `export_small.xml`.
 */
#include "interop/export.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "interop/interop_fixture_test.hpp"

namespace interop::export_ {
namespace {

using testing::day;
using testing::dec;

// `getline` drops the line feeds, so whether the last line ends with one cannot be seen from the
// result.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Forms, AmountsDecimalsDatesAndFileName) {
  EXPECT_EQ(amount_form(dec("-150.5")), "-150.50");
  EXPECT_EQ(amount_form(dec("20")), "20.00");
  // A negative zero must lose its sign, since negating amounts is a regular step of the export.
  EXPECT_EQ(amount_form(dec("-0.00")), "0.00");
  EXPECT_EQ(plain(dec("18.00")), "18");
  EXPECT_EQ(plain(dec("12.50")), "12.5");
  EXPECT_EQ(plain(dec("0.125")), "0.125");
  EXPECT_EQ(date_form(day(2026, 4, 5)), "20260405");
  // The year is padded to four digits, which keeps the form at eight characters.
  EXPECT_EQ(date_form(day(987, 12, 31)), "09871231");
  EXPECT_EQ(file_name("Acme & Co.", "20260405-101500"), "acme---co--20260405-101500.xml");
  EXPECT_EQ(file_name("R\xc3\xa9sum\xc3\xa9 9", "t"), "r-sum--9-t.xml");  // one "-" per character
}

TEST(Writer, IndentsEscapesAndClosesByName) {
  W w;
  w.open(1, "A NAME=\"x\"");
  w.val(2, "B", "a<&>'\"\r");
  w.val(2, "E", "");
  // `yn` indents by five blanks although the open element is at depth 1, as its depth does not
  // follow the nesting.
  w.yn("Y", true);
  w.close(1, "A NAME=\"x\"");
  EXPECT_EQ(w.text(), " <A NAME=\"x\">\n  <B>a&lt;&amp;&gt;&apos;&quot;&#13;</B>\n  <E></E>\n     <Y>Yes</Y>\n </A>\n");
}

class Export : public testing::InteropFixture {};

// A small company: the seeded masters, a ledger with an awkward name and a
// debit opening, a credit ledger, one unit, one item and a payment.
TEST_F(Export, SmallCompanyMatchesTheGoldenFile) {
  auto s = company("small.ledger", false);
  auto groups = *s->groups();
  auto party = core::ledger::LedgerInput::new_("Acme & \"Sons\" <Pune>", id_of(groups, "Sundry Creditors"));
  // Positive is a debit here and negative a credit, as for the loan below; the file carries both
  // with the sign turned.
  party.opening = dec("150.5");
  party.credit_days = 45;
  party.pincode = "411001";
  auto supplier = QV_OK(s->create_ledger(party, "u"));
  auto loan = core::ledger::LedgerInput::new_("Loan", id_of(groups, "Loans (Liability)"));
  loan.opening = dec("-20");
  QV_OK(s->create_ledger(loan, "u"));
  auto kg = QV_OK(s->create_unit(core::inventory::UnitInput::simple("kg", 2), "u"));
  auto item = core::inventory::StockItemInput::new_("Rice", kg);
  item.gst_rate = dec("5");
  QV_OK(s->create_stock_item(item, "u"));
  core::voucher::VoucherDraft pay;
  pay.voucher_type = id_of(*s->voucher_types(), "Payment");
  pay.date = day(2026, 4, 5);
  pay.narration = "advance";
  pay.entries = {{supplier, dec("100"), {}, {}}, {ledger(*s, "Cash"), dec("-100"), {}, {}}};
  QV_OK(s->post_voucher(pay, "u"));

  auto xml = export_(*s, std::nullopt);
  ASSERT_TRUE(xml) << xml.error().text();
  auto golden_path = std::filesystem::path(QV_INTEROP_TESTDATA) / "export_small.xml";
  std::ifstream in(golden_path);
  ASSERT_TRUE(in) << golden_path;
  std::stringstream golden;
  golden << in.rdbuf();
  auto want = lines_of(golden.str());
  auto got = lines_of(*xml);
  // Stops at the first line that differs and names it. Only the common length is compared, so the
  // size check after it catches missing or extra lines at the end.
  for (std::size_t i = 0; i < std::min(want.size(), got.size()); ++i) ASSERT_EQ(got[i], want[i]) << "line " << i + 1;
  EXPECT_EQ(got.size(), want.size());
  // Covers the final line feed, which `lines_of` hides.
  EXPECT_TRUE(xml->ends_with("</ENVELOPE>\n"));
}

TEST_F(Export, PeriodSelectsVouchers) {
  auto s = company("p.ledger", false);
  auto groups = *s->groups();
  auto rent = QV_OK(s->create_ledger(core::ledger::LedgerInput::new_("Rent", id_of(groups, "Indirect Expenses")), "u"));
  // One payment on either side of 10 April, the start of the period asked for below: the 5th must
  // be left out and the 20th kept.
  for (unsigned d : {5u, 20u}) {
    core::voucher::VoucherDraft pay;
    pay.voucher_type = id_of(*s->voucher_types(), "Payment");
    pay.date = day(2026, 4, d);
    pay.entries = {{rent, dec("100"), {}, {}}, {ledger(*s, "Cash"), dec("-100"), {}, {}}};
    QV_OK(s->post_voucher(pay, "u"));
  }
  auto xml = export_(*s, std::pair{day(2026, 4, 10), day(2026, 4, 30)});
  ASSERT_TRUE(xml);
  EXPECT_EQ(xml->find("<DATE>20260405</DATE>"), std::string::npos);
  EXPECT_NE(xml->find("<DATE>20260420</DATE>"), std::string::npos);
}

}  // namespace
}  // namespace interop::export_
