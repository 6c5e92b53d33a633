/*
 * Checks the voucher layout by reading the finished PDF back, as texts with position, size and
 * weight, and as the plain text of each page. The first group of tests lays out hand-made
 * documents from `invoice` and `payment`, changing only the fields under test, so that expected
 * positions can be worked out from the layout's constants. The `DocFromBooks` tests instead post
 * vouchers to a real store, build the document with `voucher_doc` and look for the words and
 * amounts a reader would see. Many expected numbers repeat the layout's column positions and line
 * steps, so a change there has to be made here too.
 */
#include "print/doc_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/pdf_check_test.hpp"
#include "print/print_fixture_test.hpp"

namespace print::render {
namespace {

using core::Decimal;
using print::testing::page_texts;
using print::testing::PageRead;
using print::testing::read_pdf;

// Three address lines, a GSTIN and a state make this block 68 points high without a label, a
// height on which the expected positions and page counts below depend.
doc::Party acme() {
  return {
      "Acme Traders Pvt Ltd", {"12 Market Road", "Shivaji Nagar, Pune", "411005"}, "27AAPFU0939F1ZV", "Maharashtra"};
}

// An intra-state invoice of `n` widget lines (500 each, 18 %), three copies.
doc::Doc invoice(std::size_t n) {
  // The fixed parts set the page breaks: the first row stands at y 271, or 283 on a continued
  // page, and the closing block reserves 224 points.
  doc::Doc d;
  d.title = "Tax Invoice";
  d.number = "S/0042";
  d.date = "5-Apr-2026";
  d.seller = acme();
  d.buyer = doc::Party{"Bharat Traders", {"4 Station Road", "Nashik", "422001"}, "27AABCB1234C1ZE", "Maharashtra"};
  d.details = {{"Place of supply", "Maharashtra (27)"}, {"Reverse charge", "No"}};
  for (std::size_t i = 0; i < n; ++i)
    d.lines.push_back({"Widget " + std::to_string(i + 1), "8471", "1 Nos", "500.00", "", Decimal(500, 0)});
  const Decimal taxable = Decimal(static_cast<int64_t>(500 * n), 0);
  // Half of the 18 % tax on 500 is 45. For 60 lines the taxable value is 30,000 and each half
  // 2,700; with freight of 50 the total becomes 30,000 + 5,400 + 50 = 35,450.
  const Decimal half = Decimal(static_cast<int64_t>(45 * n), 0);
  d.totals = {{"Taxable value", taxable}, {"CGST", half}, {"SGST", half}, {"Freight Charged", Decimal(50, 0)}};
  d.tax_summary = {{"8471", Decimal(18, 0), {taxable, half, half, Decimal()}}};
  d.total = *taxable.checked_add(Decimal(static_cast<int64_t>(90 * n + 50), 0));
  d.narration = "Delivered by road";
  d.terms = {"Goods once sold will not be taken back.", "Subject to Pune jurisdiction."};
  d.bank_details = "HDFC Bank, A/c 50200012345678, IFSC HDFC0000123";
  d.is_invoice = true;
  d.copies = 3;
  return d;
}

// Holds a debit, a zero and a credit line to cover each outcome of the column choice. Terms and
// bank details are filled in on purpose, to show that a plain voucher leaves them out even when
// its record carries them.
doc::Doc payment() {
  doc::Doc d;
  d.title = "Payment Voucher";
  d.number = "7";
  d.date = "5-Apr-2026";
  d.seller = acme();
  d.details = {{"Reference", "CHQ 000123"}};
  d.lines = {{"Rent", "", "", "", "", Decimal(1000, 0)},
             {"Round off", "", "", "", "", Decimal()},
             {"Cash", "", "", "", "", Decimal(-1000, 0)}};
  d.total = Decimal(1000, 0);
  d.narration = "April rent";
  d.terms = {"never printed on a voucher"};
  d.bank_details = "never printed on a voucher";
  d.copies = 1;
  return d;
}

// Undoes the layout's right alignment, which places a text at the edge minus its width; the result
// is the edge itself, whatever the length of the text.
float right_end(const print::testing::TextOp& op) { return op.x + pdf::text_width(op.text, op.bold, op.size); }

// Weight and size tell apart equal words: "Taxable value" is regular 8.5 among the totals but bold
// 7.5 as a heading of the tax summary.
bool has_bold_at(const PageRead& p, std::string_view text, float size) {
  for (const auto& op : p.find(text))
    if (op.bold && op.size == size) return true;
  return false;
}

// Sixty rows need two pages per copy. Rows start at y 271 and 13 points apart, the last allowed
// one at 752, so 38 fit on the first page; the other 22 end at 283 + 22 * 13 = 569, where the
// closing block still fits.
TEST(DocLayout, ThreeCopiesRunOnContinuedPagesAndNumberTogether) {
  const std::string pdf = doc_pdf(invoice(60));
  const auto read = read_pdf(pdf);
  ASSERT_EQ(read.pages.size(), 6u);
  EXPECT_EQ(read.title, "Tax Invoice S/0042");
  const char* captions[] = {"Original for Recipient", "Duplicate for Transporter", "Triplicate for Supplier"};
  // Pages come in pairs: `i / 2` is the copy, and an odd `i` is that copy's second, continued
  // page.
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& p = read.pages[i];
    SCOPED_TRACE("page " + std::to_string(i + 1));
    EXPECT_TRUE(p.has(captions[i / 2]));
    EXPECT_EQ(p.has("(continued)"), i % 2 == 1);
    EXPECT_TRUE(has_bold_at(p, "Description", 8));  // the table heading on every page of a run
    // A text of just "1" is the number of the first row. The second page of a copy starts at row
    // 39, so finding it there would mean the numbering had restarted.
    EXPECT_EQ(p.has("1"), i % 2 == 0);              // rows are numbered per copy
    EXPECT_TRUE(p.has("Page " + std::to_string(i + 1) + " of 6"));
    EXPECT_TRUE(p.has("This is a computer-generated document."));
    EXPECT_TRUE(p.has("Tax Invoice") && p.has("Invoice No.") && p.has("S/0042") && p.has("Bill to"));
    // Totals, words and the tax summary close each run.
    EXPECT_EQ(p.has("Total"), i % 2 == 1);
    EXPECT_EQ(has_bold_at(p, "Taxable value", 7.5f), i % 2 == 1);
    // Regular 8.5 point text covers the row cells and the lines above the grand total, none of
    // which may pass y 802.
    for (const auto& op : p.texts)
      if (op.size == 8.5f && !op.bold) {
        EXPECT_LE(op.y, 842 - 40) << op.text;
      }
  }
  // Every line appears once per copy.
  std::size_t sixty = 0;
  for (const auto& p : read.pages) sixty += p.find("Widget 60").size();
  EXPECT_EQ(sixty, 3u);

  print::testing::expect_readers_accept(pdf, "invoice-three-copies", 6);
  const auto texts = page_texts(pdf, "invoice-three-copies");
  ASSERT_EQ(texts.size(), 6u);
  // Index 1 is the second page of the first copy, the one that carries its closing block.
  EXPECT_NE(texts[1].find("Rs. 35,450.00"), std::string::npos) << texts[1];
  EXPECT_NE(texts[1].find("Rupees Thirty Five Thousand Four Hundred Fifty Only"), std::string::npos);
  EXPECT_NE(texts[1].find("Terms & conditions"), std::string::npos);
  EXPECT_NE(texts[1].find("for Acme Traders Pvt Ltd"), std::string::npos);
  EXPECT_NE(texts[5].find("Page 6 of 6"), std::string::npos);
}

// One page is enough here, and with neither a party nor invoice parts the positions of the heading
// and the amounts follow directly from the constants.
TEST(DocLayout, PlainVoucherHasSignaturesButNoInvoiceParts) {
  const std::string pdf = doc_pdf(payment());
  const auto read = read_pdf(pdf);
  ASSERT_EQ(read.pages.size(), 1u);
  const auto& p = read.pages[0];
  for (const char* t : {"Payment Voucher",
                        "Voucher No.",
                        "7",
                        "Date",
                        "5-Apr-2026",
                        "Reference",
                        "CHQ 000123",
                        "Particulars",
                        "Debit",
                        "Credit",
                        "Total",
                        "Rs. 1,000.00",
                        "Amount in words:",
                        "Rupees One Thousand Only",
                        "Narration: April rent",
                        "for Acme Traders Pvt Ltd",
                        "Authorised Signatory",
                        "Prepared by",
                        "Checked by",
                        "Page 1 of 1"})
    EXPECT_TRUE(p.has(t)) << t;
  for (const char* t : {"Terms & conditions", "Bank details", "Taxable value", "Party", "Bill to",
                        "This is a computer-generated document.", "never printed on a voucher"})
    EXPECT_FALSE(p.has(t)) << t;
  // Debit and credit amounts end at their columns' right edges; a zero line
  // shows 0.00 under Credit.
  const auto amounts = p.find("1,000.00");
  // The debit of Rent comes first and the credit of Cash second, in row order. "Rs. 1,000.00"
  // beside the total is a text of its own and must not be counted.
  ASSERT_EQ(amounts.size(), 2u);
  EXPECT_NEAR(right_end(amounts[0]), 379 + 90 - 2, 0.01);
  EXPECT_NEAR(right_end(amounts[1]), 469 + 90 - 2, 0.01);
  const auto zero = p.find("0.00");
  ASSERT_EQ(zero.size(), 1u);
  EXPECT_NEAR(right_end(zero[0]), 469 + 90 - 2, 0.01);
  // Without a party the table heading rule lies 10 points below the seller
  // block (name, three address lines, GSTIN, state: 72 + 13 + 55 = 140).
  ASSERT_FALSE(p.lines.empty());
  bool found = false;
  // Within the layout code only the rule above the column headings is 0.6 wide, so its width is
  // enough to find it; the first match is the one wanted.
  for (const auto& l : p.lines)
    if (l.w == 0.6f) {
      EXPECT_FLOAT_EQ(l.y1, 150);
      found = true;
      break;
    }
  EXPECT_TRUE(found);
  print::testing::expect_readers_accept(pdf, "payment-voucher", 1);
}

// Each text is one repeated letter, so its first character identifies it even after cutting. The
// widths allowed are 214 - 4 = 210 for the description, 463 for the bank details and 251.5 for the
// seller's name.
TEST(DocLayout, LongTextsAreCutInsideTheirRoom) {
  doc::Doc d = invoice(1);
  d.lines[0].description = std::string(80, 'W');
  d.bank_details = std::string(200, 'B');
  d.seller.name = std::string(60, 'N');
  const auto read = read_pdf(doc_pdf(d));
  ASSERT_FALSE(read.pages.empty());
  const auto& p = read.pages[0];
  // Requiring the closing "..." passes over other texts with the same first letter, such as "Bill
  // to" and "Bank details". A miss is recorded with `ADD_FAILURE`, because the `ASSERT` macros
  // return without a value and cannot be used in a lambda that gives one.
  auto cut = [&](char c) {
    for (const auto& op : p.texts)
      if (!op.text.empty() && op.text[0] == c && op.text.ends_with("...")) return op;
    ADD_FAILURE() << "no cut text of " << c;
    return print::testing::TextOp{};
  };
  const auto desc = cut('W');
  EXPECT_FLOAT_EQ(desc.x, 56);
  EXPECT_LE(pdf::text_width(desc.text, false, 8.5f), 214 - 4);
  const auto bank = cut('B');
  EXPECT_FLOAT_EQ(bank.x, 96);
  EXPECT_LE(pdf::text_width(bank.text, false, 8), 595 - 132);
  const auto name = cut('N');
  EXPECT_LE(pdf::text_width(name.text, true, 10.5f), 595.0f / 2 - 46);
}

// With 32 terms, four totals and one tax row the reserve is 37 * 12 + 140 = 584. The three rows
// end at y 271 + 39 = 310, and 310 + 584 = 894 passes 802, so the closing block leaves the first
// page although the rows take little of it.
TEST(DocLayout, TotalsThatWouldPassTheBottomStartAContinuedPage) {
  doc::Doc d = invoice(3);
  for (int i = 0; i < 30; ++i) d.terms.push_back("Term " + std::to_string(i));
  d.copies = 1;
  const auto read = read_pdf(doc_pdf(d));
  ASSERT_GE(read.pages.size(), 2u);
  const auto& second = read.pages[1];
  EXPECT_TRUE(second.has("(continued)"));
  EXPECT_FALSE(second.has("Description"));  // no table heading before the totals
  EXPECT_TRUE(second.has("Total"));
  EXPECT_FALSE(read.pages[0].has("Total"));
}

TEST(DocLayout, ExemptInvoicePrintsNoTaxSummary) {
  doc::Doc d = invoice(2);
  d.title = "Bill of Supply";
  // The row keeps its taxable value of 1,000 and has zero tax, so it is the missing tax and not an
  // empty list that suppresses the summary.
  d.tax_summary = {{"8471", Decimal(0, 0), {Decimal(1000, 0), Decimal(), Decimal(), Decimal()}}};
  const auto read = read_pdf(doc_pdf(d));
  for (const auto& p : read.pages) {
    EXPECT_FALSE(has_bold_at(p, "Taxable value", 7.5f));
    EXPECT_FALSE(has_bold_at(p, "IGST", 7.5f));
  }
}

// Detail pairs print in list order after number and date, 12 points apart: number at y 72, date at
// 84, status at 96 and place of supply at 108. The insertion at the front is what puts the status
// directly under the date.
TEST(DocLayout, CancelledStatusFollowsTheDate) {
  doc::Doc d = invoice(1);
  d.details.insert(d.details.begin(), {"Status", "CANCELLED"});
  d.copies = 1;
  const auto read = read_pdf(doc_pdf(d));
  ASSERT_EQ(read.pages.size(), 1u);
  const auto& p = read.pages[0];
  ASSERT_TRUE(p.has("Date") && p.has("Status") && p.has("CANCELLED"));
  EXPECT_FLOAT_EQ(p.find("Status")[0].y, p.find("Date")[0].y + 12);
  EXPECT_FLOAT_EQ(p.find("CANCELLED")[0].y, p.find("Status")[0].y);
  EXPECT_FLOAT_EQ(p.find("Place of supply")[0].y, p.find("Status")[0].y + 12);
}

// The documents of real vouchers, from the books to what a reader shows.
class DocFromBooks : public print::testing::PrintFixture {};

TEST_F(DocFromBooks, InvoicesAndVouchersReadBackInRealReaders) {
  struct Case {
    std::string name;
    core::voucher::VoucherDraft draft;
    std::size_t pages;
    std::vector<std::string> texts;
  };
  // Under reverse charge the buyer is debited the bare 1,000 and no tax ledger is posted, yet the
  // printed invoice must still show the tax, labelled as payable by the recipient.
  auto rc = invoice("Sales", {{widget, "2", "500"}}, {{buyer, "1000"}, {sales, "-1000"}}, buyer);
  rc.gst = core::taxes::VoucherGst{*core::tax_id::StateCode::new_(27), true, false};
  auto pay = draft("Payment", {{rent, "1000"}, {cash, "-1000"}});
  // The ledger amounts of each voucher sum to zero. Two widgets at 500 make 1,000, to which 18 %
  // adds 90 + 90 for the buyer in the same state, or 180 of IGST for the one in Karnataka: 1,180
  // both times.
  const std::vector<Case> cases = {
      {"sales-cgst-sgst",
       invoice("Sales", {{widget, "2", "500"}}, {{buyer, "1180"}, {sales, "-1000"}, {cgst, "-90"}, {sgst, "-90"}},
               buyer),
       3,
       {"Tax Invoice", "Original for Recipient", "Bharat Traders", "CGST", "SGST", "Rs. 1,180.00",
        "Rupees One Thousand One Hundred Eighty Only", "Maharashtra (27)"}},
      {"sales-igst",
       invoice("Sales", {{widget, "2", "500"}}, {{karnataka_buyer, "1180"}, {sales, "-1000"}, {igst, "-180"}},
               karnataka_buyer),
       3,
       {"Tax Invoice", "Kaveri Stores", "IGST", "180.00", "Karnataka (29)"}},
      {"sales-reverse-charge", rc, 3, {"Tax Invoice", "CGST (payable by recipient)", "Reverse charge", "Yes"}},
      {"payment", pay, 1, {"Payment Voucher", "Rent", "Cash", "Prepared by", "Rs. 1,000.00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = post(c.draft);
    auto d = doc::voucher_doc(*store, v.id);
    ASSERT_TRUE(d) << d.error();
    const std::string pdf = doc_pdf(*d);
    EXPECT_EQ(read_pdf(pdf).pages.size(), c.pages);
    print::testing::expect_readers_accept(pdf, c.name, c.pages);
    const auto texts = page_texts(pdf, c.name);
    ASSERT_EQ(texts.size(), c.pages);
    // Only the first page is searched; each of these vouchers is short enough to show everything
    // there, and for an invoice that page is the original copy.
    for (const auto& t : c.texts) EXPECT_NE(texts[0].find(t), std::string::npos) << t << " in\n" << texts[0];
  }
}

// Notes, orders and stock vouchers print their goods; a note with item
// lines on the sales side is numbered as a Credit Note.
TEST_F(DocFromBooks, GoodsOfNotesOrdersAndStockVouchersReadBackInRealReaders) {
  struct Case {
    std::string name;
    core::voucher::VoucherDraft draft;
    std::vector<std::string> texts;
    std::vector<std::string> absent;
  };
  // The ledger id 0 only fills the argument, and the party is removed right after. The directions
  // decide the captions: Out prints as Consumption, 2 * 500 = 1,000, and In as Production, 1 * 900
  // = 900.
  auto journal = invoice("Stock Journal", {{widget, "2", "500"}, {gadget, "1", "900"}}, {}, core::LedgerId(0));
  journal.party.reset();
  journal.inventory[0].direction = core::inventory::Direction::Out;
  journal.inventory[1].direction = core::inventory::Direction::In;
  auto count = invoice("Physical Stock", {{widget, "7", "0"}}, {}, core::LedgerId(0));
  count.party.reset();
  // The `absent` texts guard what must not leak between shapes: a title with "Voucher" added, an
  // amount in words for zero, or a rate and total on a mere count. The delivery note's total comes
  // from its goods, 2 * 500 + 5 * 100 = 1,500, as it has no ledger lines.
  const std::vector<Case> cases = {
      {"delivery-note",
       invoice("Delivery Note", {{widget, "2", "500"}, {gadget, "5", "100"}}, {}, buyer),
       {"Delivery Note", "Voucher No.", "Party", "Bharat Traders", "Widget", "Gadget", "Main Location", "2 Nos",
        "5 Nos", "500.00", "1,000.00", "Rs. 1,500.00", "Rupees One Thousand Five Hundred Only"},
       {"Delivery Note Voucher", "Rupees Zero Only", "Consumption"}},
      {"purchase-order",
       invoice("Purchase Order", {{bolt, "40", "12.5"}}, {}, supplier),
       {"Purchase Order", "Metal Works", "Steel Bolt", "40 Nos", "12.50", "Rs. 500.00"},
       {"Purchase Order Voucher"}},
      {"stock-journal",
       journal,
       {"Stock Journal", "Consumption", "Widget", "Production", "Gadget", "Rs. 1,000.00", "Rs. 900.00"},
       {"Rupees", "Party"}},
      {"physical-stock",
       count,
       {"Physical Stock", "Widget", "Main Location", "7 Nos", "Qty"},
       {"Rate", "Amount", "Total", "Rupees"}},
      {"credit-note",
       invoice("Credit Note", {{widget, "1", "500"}}, {{sales, "500"}, {cgst, "45"}, {sgst, "45"}, {buyer, "-590"}},
               buyer),
       {"Credit Note", "Credit Note No.", "Widget", "Rs. 590.00"},
       {"Invoice No."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = post(c.draft);
    auto d = doc::voucher_doc(*store, v.id);
    ASSERT_TRUE(d) << d.error();
    const std::string pdf = doc_pdf(*d);
    // The page count is taken from the file instead of being fixed per case, since the credit note
    // prints as an invoice, in copies, while the others print once.
    const std::size_t pages = read_pdf(pdf).pages.size();
    print::testing::expect_readers_accept(pdf, c.name, pages);
    const auto texts = page_texts(pdf, c.name);
    ASSERT_FALSE(texts.empty());
    for (const auto& t : c.texts) EXPECT_NE(texts[0].find(t), std::string::npos) << t << " in\n" << texts[0];
    for (const auto& t : c.absent) EXPECT_EQ(texts[0].find(t), std::string::npos) << t << " in\n" << texts[0];
  }
}

// The goods table: a Stock Journal's captions stand over their lines, and a
// Physical Stock voucher has no rate or amount column and no total.
TEST(DocLayout, GoodsTablesPlaceCaptionsAndLeaveOutWhatIsNotCounted) {
  doc::Doc d = payment();
  d.title = "Stock Journal";
  d.goods = doc::Goods::Journal;
  d.lines = {{"Widget", "", "2 Nos", "500.00", "", Decimal(1000, 0), "Main Location", "Consumption"},
             {"Bolt", "", "4 Nos", "25.00", "", Decimal(100, 0), "Main Location", "Consumption"},
             {"Gadget", "", "1 Nos", "1,100.00", "", Decimal(1100, 0), "Annex", "Production"}};
  // Consumption sums its two lines, 1,000 + 100, and Production has one of 1,100. The grand total
  // is set to zero because a Stock Journal prints these two totals in its place.
  d.totals = {{"Consumption", Decimal(1100, 0)}, {"Production", Decimal(1100, 0)}};
  d.total = Decimal();
  const auto journal = read_pdf(doc_pdf(d));
  ASSERT_EQ(journal.pages.size(), 1u);
  const auto& p = journal.pages[0];
  ASSERT_EQ(p.find("Consumption").size(), 2u);  // the caption and its total
  ASSERT_EQ(p.find("Production").size(), 2u);
  EXPECT_LT(p.find("Consumption")[0].y, p.find("Widget")[0].y);
  // Bolt continues the first section, so it gets no caption of its own, and the Production caption
  // has to come after it and before Gadget.
  EXPECT_LT(p.find("Bolt")[0].y, p.find("Production")[0].y);
  EXPECT_LT(p.find("Production")[0].y, p.find("Gadget")[0].y);
  EXPECT_TRUE(p.find("Amount in words:").empty());
  EXPECT_TRUE(p.find("Total").empty());
  EXPECT_EQ(p.find("Annex").size(), 1u);

  doc::Doc c = payment();
  c.title = "Physical Stock";
  c.goods = doc::Goods::Counted;
  c.lines = {{"Widget", "", "7 Nos", "", "", Decimal(), "Main Location", ""}};
  c.total = Decimal();
  const auto counted = read_pdf(doc_pdf(c));
  ASSERT_EQ(counted.pages.size(), 1u);
  const auto& q = counted.pages[0];
  EXPECT_EQ(q.find("7 Nos").size(), 1u);
  // "0.00" is in the list because the line's amount is zero: it would appear if the amount cell
  // were still drawn.
  for (std::string_view gone : {"Rate", "Amount", "Total", "Amount in words:", "0.00"})
    EXPECT_TRUE(q.find(gone).empty()) << gone;
}

}  // namespace
}  // namespace print::render
