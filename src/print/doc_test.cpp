/*
 * Checks how voucher_doc turns a voucher in the books into the Doc that gets printed. Most tests
 * build a draft with the fixture, post it to the store, build the Doc by the voucher's id and
 * compare its fields with literal texts. Company settings are changed before the Doc is built,
 * since the Doc follows the company record as it stands then. Tests of read order, failing reads
 * and missing records use an in-memory copy of the books instead, which logs each read. The posted
 * amounts are worked out by hand, so changing a quantity or rate means changing the ledger entries
 * and expected texts with it.
 */
#include "print/doc.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/money.hpp"
#include "print/print_fixture_test.hpp"
#include "print/scripted_books_test.hpp"

namespace print::doc {
namespace {

using core::Decimal;
using core::money::fmt_inr;
using core::voucher::Voucher;
using core::voucher::VoucherDraft;
using print::testing::ItemLine;
using print::testing::PrintFixture;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The totals as (label, amount text) pairs.
Pairs totals_of(const Doc& d) {
  // Formatting with fmt_inr lets a case state amounts as printed, grouped and with two decimals,
  // whatever scale the Decimal has.
  Pairs out;
  for (const auto& [label, amount] : d.totals) out.emplace_back(label, fmt_inr(amount));
  return out;
}

// Tax summary rows as "HSN rate%: taxable cgst sgst igst".
std::vector<std::string> summary_of(const Doc& d) {
  // normalize() drops trailing zeros of the rate, so a rate held as 18.00 still reads "18%" in the
  // expected row.
  std::vector<std::string> out;
  for (const auto& r : d.tax_summary)
    out.push_back(r.hsn + " " + r.rate.normalize().to_string() + "%: " + fmt_inr(r.tax.taxable) + " " +
                  fmt_inr(r.tax.cgst) + " " + fmt_inr(r.tax.sgst) + " " + fmt_inr(r.tax.igst));
  return out;
}

// One row of the invoice table. make is a function and not a finished draft because the ledger and
// item ids belong to the fixture, which exists only while a test runs.
struct InvoiceCase {
  std::string name;
  std::function<VoucherDraft(PrintFixture&)> make;
  std::string title;
  Pairs details;
  Pairs totals;
  std::string total;
  std::vector<std::string> summary;
};

// WithParamInterface adds the parameter to a fixture that is already a gtest test class, so the
// table shares the books of the other tests.
class InvoiceTable : public PrintFixture, public ::testing::WithParamInterface<InvoiceCase> {};

TEST_P(InvoiceTable, TitleTotalsAndTaxRowsFollowTheVoucher) {
  const auto& c = GetParam();
  const auto v = post(c.make(*this));
  // Stops here if building or posting the draft already recorded a failure; the checks below would
  // then only add noise.
  ASSERT_FALSE(HasFailure());
  auto d = voucher_doc(*store, v.id);
  ASSERT_TRUE(d) << d.error();
  EXPECT_TRUE(d->is_invoice);
  EXPECT_EQ(d->title, c.title);
  EXPECT_EQ(d->number, v.number);
  EXPECT_EQ(d->date, "5-Apr-2026");
  EXPECT_EQ(Pairs(d->details.begin(), d->details.end()), c.details);
  EXPECT_EQ(totals_of(*d), c.totals);
  EXPECT_EQ(fmt_inr(d->total), c.total);
  EXPECT_EQ(summary_of(*d), c.summary);
  // Invoices print as many copies as the company asks for, here 3, while plain and goods vouchers
  // print 1.
  EXPECT_EQ(d->copies, 3);
  // Item lines are not merged the way tax rows are: the first case has four lines but three
  // summary rows.
  EXPECT_EQ(d->lines.size(), v.draft.inventory.size());
}

// The order matters: the cancelled voucher test takes the two entries by index and expects them in
// this sequence.
const Pairs kIntra = {{"Place of supply", "Maharashtra (27)"}, {"Reverse charge", "No"}};

INSTANTIATE_TEST_SUITE_P(
    Print, InvoiceTable,
    ::testing::Values(
        // Two lines of one HSN and rate make one summary row; the same HSN at
        // another rate a second one. Freight credited prints as an addition,
        // a discount debited as a deduction; the party's debit is the total.
        InvoiceCase{"IntraStateSaleWithCharges",
                    [](PrintFixture& f) {
                      // Taxable: 2 x 500 = 1000, 3 x 100 less 2.5% = 292.50, 10 x 10 = 100 and 1 x
                      // 500 = 500, together 1892.50. CGST is 9% of 1500 (135), 6% of 292.50
                      // (17.55) and 9% of 100 (9), together 161.55, and SGST the same. The buyer
                      // owes 1892.50 + 323.10 + 50 - 20 = 2245.60.
                      return f.invoice("Sales",
                                       {{f.widget, "2", "500"},
                                        {f.gadget, "3.000", "100", "2.50"},
                                        {f.bolt, "10", "10"},
                                        {f.widget, "1", "500"}},
                                       {{f.buyer, "2245.60"},
                                        {f.sales, "-1892.50"},
                                        {f.cgst, "-161.55"},
                                        {f.sgst, "-161.55"},
                                        {f.freight, "-50"},
                                        {f.discount, "20"}},
                                       f.buyer);
                    },
                    "Tax Invoice",
                    kIntra,
                    {{"Taxable value", "1,892.50"},
                     {"CGST", "161.55"},
                     {"SGST", "161.55"},
                     {"Freight Charged", "50.00"},
                     {"Discount Allowed", "-20.00"}},
                    "2,245.60",
                    {"8471 18%: 1,500.00 135.00 135.00 0.00", "8471 12%: 292.50 17.55 17.55 0.00",
                     "7318 18%: 100.00 9.00 9.00 0.00"}},
        InvoiceCase{"InterStateSale",
                    [](PrintFixture& f) {
                      // The buyer's state (29) differs from the seller's (27), so the whole 18% of
                      // 1000 is IGST, 180, and no CGST or SGST total appears.
                      return f.invoice("Sales", {{f.widget, "2", "500"}},
                                       {{f.karnataka_buyer, "1180"}, {f.sales, "-1000"}, {f.igst, "-180"}},
                                       f.karnataka_buyer);
                    },
                    "Tax Invoice",
                    {{"Place of supply", "Karnataka (29)"}, {"Reverse charge", "No"}},
                    {{"Taxable value", "1,000.00"}, {"IGST", "180.00"}},
                    "1,180.00",
                    {"8471 18%: 1,000.00 0.00 0.00 180.00"}},
        InvoiceCase{
            "ReverseChargeSale",
            [](PrintFixture& f) {
              // No tax ledger is posted and the buyer owes only the 1000. The two 90.00 amounts
              // must therefore be worked out from the item line, and they stay out of the total.
              auto d = f.invoice("Sales", {{f.widget, "2", "500"}}, {{f.buyer, "1000"}, {f.sales, "-1000"}}, f.buyer);
              d.gst = core::taxes::VoucherGst{*core::tax_id::StateCode::new_(27), true, false};
              return d;
            },
            "Tax Invoice",
            {{"Place of supply", "Maharashtra (27)"}, {"Reverse charge", "Yes"}},
            {{"Taxable value", "1,000.00"},
             {"CGST (payable by recipient)", "90.00"},
             {"SGST (payable by recipient)", "90.00"}},
            "1,000.00",
            {"8471 18%: 1,000.00 90.00 90.00 0.00"}},
        InvoiceCase{
            "ExemptSaleIsABillOfSupply",
            [](PrintFixture& f) {
              auto d = f.invoice("Sales", {{f.widget, "2", "500"}}, {{f.buyer, "1000"}, {f.sales, "-1000"}}, f.buyer);
              // The rate stays at 18 on purpose: the exempt nature, not a zero rate, must bring
              // the tax to nothing and change the title. The summary row still shows 18%.
              d.inventory[0].gst = core::taxes::LineGst{Decimal(18, 0), core::taxes::GstNature::Exempt};
              return d;
            },
            "Bill of Supply",
            kIntra,
            {{"Taxable value", "1,000.00"}},
            "1,000.00",
            {"8471 18%: 1,000.00 0.00 0.00 0.00"}},
        InvoiceCase{
            "PurchaseKeepsTheSignOfCharges",
            [](PrintFixture& f) {
              // On a purchase, charges are debits like the goods, so Rent 25 prints as an
              // addition, where the debited discount of the first sale printed as a deduction. The
              // supplier's entry is a credit of 1205 (1000 + 90 + 90 + 25), yet the total prints
              // without its minus sign.
              return f.invoice(
                  "Purchase", {{f.widget, "2", "500"}},
                  {{f.purchases, "1000"}, {f.cgst, "90"}, {f.sgst, "90"}, {f.rent, "25"}, {f.supplier, "-1205"}},
                  f.supplier);
            },
            "Purchase Invoice",
            kIntra,
            {{"Taxable value", "1,000.00"}, {"CGST", "90.00"}, {"SGST", "90.00"}, {"Rent", "25.00"}},
            "1,205.00",
            {"8471 18%: 1,000.00 90.00 90.00 0.00"}},
        InvoiceCase{"CreditNote",
                    [](PrintFixture& f) {
                      // A credit note reverses the signs of a sale: sales and taxes are debited,
                      // the buyer credited. The printed figures are positive all the same, 500 +
                      // 45 + 45 = 590.
                      return f.invoice("Credit Note", {{f.widget, "1", "500"}},
                                       {{f.sales, "500"}, {f.cgst, "45"}, {f.sgst, "45"}, {f.buyer, "-590"}}, f.buyer);
                    },
                    "Credit Note",
                    kIntra,
                    {{"Taxable value", "500.00"}, {"CGST", "45.00"}, {"SGST", "45.00"}},
                    "590.00",
                    {"8471 18%: 500.00 45.00 45.00 0.00"}}),
    [](const auto& info) { return info.param.name; });

// Fixture for single documents, with a standard sale and a shortcut from a voucher id to its Doc.
class VoucherDocTest : public PrintFixture {
 protected:
  // The standard sale: 2 x 500 = 1000, with 9% CGST and 9% SGST of 90 each, makes 1180 for the
  // buyer. Several tests rely on these figures.
  VoucherDraft widget_sale() {
    return invoice("Sales", {{widget, "2", "500"}}, {{buyer, "1180"}, {sales, "-1000"}, {cgst, "-90"}, {sgst, "-90"}},
                   buyer);
  }
  // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  // On an error the failure is recorded and an empty Doc returned, so the caller's checks go on
  // without dereferencing an error.
  Doc doc_of(core::VoucherId id) {
    auto d = voucher_doc(*store, id);
    EXPECT_TRUE(d) << d.error();
    return d ? *d : Doc{};
  }
};

TEST_F(VoucherDocTest, InvoiceCarriesSellerBuyerLinesTermsAndBank) {
  const auto v = post(widget_sale());
  // 12 x 1250.5 = 15006, less 2.5% (375.15) = 14630.85. Each tax is 6% of that, 877.851, rounded
  // to 877.85, and 14630.85 + 2 x 877.85 = 16386.55.
  auto gadgets = invoice("Sales", {{gadget, "12.000", "1250.5", "2.50"}},
                         {{buyer, "16386.55"}, {sales, "-14630.85"}, {cgst, "-877.85"}, {sgst, "-877.85"}}, buyer);
  const Doc d = doc_of(v.id);
  EXPECT_EQ(d.seller, (Party{"Acme Traders Pvt Ltd",
                             {"12 Market Road", "Shivaji Nagar, Pune", "411005"},
                             "27AAPFU0939F1ZV",
                             "Maharashtra"}));
  ASSERT_TRUE(d.buyer);
  EXPECT_EQ(*d.buyer, (Party{"Bharat Traders",
                             {"4 Station Road", "Nashik", "422001"},
                             "27AABCB1234C1ZE",
                             "Maharashtra"}));  // state from the GSTIN
  ASSERT_EQ(d.lines.size(), 1u);
  // The empty fifth field is the discount: a line without one prints nothing, not "0%".
  // Decimal(100000, 2) is 1000.00, digits first and then the number of decimals.
  EXPECT_EQ(d.lines[0], (DocLine{"Widget", "8471", "2 Nos", "500.00", "", Decimal(100000, 2)}));
  EXPECT_EQ(d.terms,
            (std::vector<std::string>{"Goods once sold will not be taken back.", "Subject to Pune jurisdiction."}));
  EXPECT_EQ(d.bank_details, company.print.bank_details);

  // Quantity in its shortest form, rate grouped, discount in shortest form.
  const Doc g = doc_of(post(gadgets).id);
  ASSERT_EQ(g.lines.size(), 1u);
  EXPECT_EQ(g.lines[0].qty, "12 Nos");
  EXPECT_EQ(g.lines[0].rate, "1,250.50");
  EXPECT_EQ(g.lines[0].discount, "2.5%");
  EXPECT_EQ(fmt_inr(g.lines[0].amount), "14,630.85");
}

TEST_F(VoucherDocTest, CompositionSchemeMakesABillOfSupply) {
  const auto v = post(widget_sale());
  // Changed after posting, so the title has to come from the company's scheme at the time of
  // printing, although the voucher itself carries tax entries.
  alter_company([](auto& c) { c.gst_scheme = core::taxes::GstScheme::Composition; });
  EXPECT_EQ(doc_of(v.id).title, "Bill of Supply");
}

TEST_F(VoucherDocTest, CopiesAreLimitedToOneToThree) {
  const auto v = post(widget_sale());
  // Pairs of company setting and printed copies: 0 is raised to 1, 5 is lowered to 3, and the
  // values between pass unchanged. They are ints so that a failure message shows a number and not
  // a character.
  for (const auto& [set, want] : std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 2}, {3, 3}, {5, 3}}) {
    alter_company([&](auto& c) { c.print.copies = static_cast<uint8_t>(set); });
    EXPECT_EQ(doc_of(v.id).copies, want) << "copies " << set;
  }
}

TEST_F(VoucherDocTest, PlainVouchersListTheirLedgerLines) {
  // Debits are positive and credits negative in the entries, and the entries add up to zero.
  auto pay = draft("Payment", {{rent, "1000"}, {cash, "-1000"}});
  pay.reference = "CHQ 000123";
  pay.narration = "April rent";
  const Doc p = doc_of(post(pay).id);
  EXPECT_FALSE(p.is_invoice);
  EXPECT_EQ(p.title, "Payment Voucher");
  EXPECT_EQ(Pairs(p.details.begin(), p.details.end()), (Pairs{{"Reference", "CHQ 000123"}}));
  ASSERT_EQ(p.lines.size(), 2u);
  EXPECT_EQ(p.lines[0], (DocLine{"Rent", "", "", "", "", Decimal(1000, 0)}));
  // A plain voucher's lines keep their sign, so the credit to cash stays -1000.
  EXPECT_EQ(p.lines[1], (DocLine{"Cash", "", "", "", "", Decimal(-1000, 0)}));
  // The signed lines sum to zero, so the total must be the amount of one side.
  EXPECT_EQ(fmt_inr(p.total), "1,000.00");
  EXPECT_EQ(p.copies, 1);  // whatever the company's copies
  EXPECT_EQ(p.narration, "April rent");
  EXPECT_FALSE(p.buyer);
  EXPECT_TRUE(p.totals.empty() && p.tax_summary.empty());

  // A Sales voucher without item lines is a plain voucher named after its type.
  auto cash_sale = draft("Sales", {{cash, "1000"}, {sales, "-1000"}});
  // The party has no entry of its own in this voucher. The buyer block must therefore come from
  // the draft's party, not from a search of the entries.
  cash_sale.party = buyer;
  const Doc s = doc_of(post(cash_sale).id);
  EXPECT_FALSE(s.is_invoice);
  EXPECT_EQ(s.title, "Sales Voucher");
  EXPECT_EQ(s.lines.size(), 2u);
  ASSERT_TRUE(s.buyer);
  EXPECT_EQ(s.buyer->name, "Bharat Traders");
  EXPECT_TRUE(s.details.empty());  // no GST details on a plain voucher
}

TEST_F(VoucherDocTest, WithoutTheGstFeatureThereAreNoGstDetails) {
  // Switched off before the draft is built and posted, so the sale carries no tax entries: 1000
  // against 1000.
  alter_company([](auto& c) { c.features.gst = false; });
  const Doc d = doc_of(post(invoice("Sales", {{widget, "2", "500"}}, {{buyer, "1000"}, {sales, "-1000"}}, buyer)).id);
  EXPECT_TRUE(d.is_invoice);
  EXPECT_EQ(d.title, "Bill of Supply");
  EXPECT_TRUE(d.details.empty());
  EXPECT_EQ(totals_of(d), (Pairs{{"Taxable value", "1,000.00"}}));
}

// A cancelled voucher never prints as if it were valid: its status comes
// first among the details (right after the date); shape and figures stay.
TEST_F(VoucherDocTest, CancelledVoucherIsMarkedAndKeepsItsFigures) {
  auto sale = widget_sale();
  sale.reference = "PO-77";
  const auto v = post(sale);
  // Taken before cancelling, as the reference for the figures compared at the end.
  const Doc before = doc_of(v.id);
  auto c = store->cancel_voucher(v.id, "asha");
  ASSERT_TRUE(c) << c.error();
  const Doc after = doc_of(v.id);
  EXPECT_EQ(after.title, "Tax Invoice");
  // Expected order: status, then reference, then the two GST details.
  EXPECT_EQ(Pairs(after.details.begin(), after.details.end()),
            (Pairs{{"Status", "CANCELLED"}, {"Reference", "PO-77"}, kIntra[0], kIntra[1]}));
  EXPECT_EQ(after.lines, before.lines);
  EXPECT_EQ(after.totals, before.totals);
  EXPECT_EQ(after.total, before.total);
  EXPECT_EQ(after.copies, before.copies);
}

TEST_F(VoucherDocTest, BooksErrorsComeBackUnchanged) {
  auto d = voucher_doc(*store, core::VoucherId(9999));
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().is<engine::BooksError::NotFound>()) << d.error();
  // Compared with the error the store itself gives for the same id, so wrapping or rewording it in
  // voucher_doc would fail here.
  EXPECT_EQ(d.error(), store->voucher(core::VoucherId(9999)).error());
}

// The books' records of voucher `v`, held in memory.
std::unique_ptr<print::testing::ScriptedBooks> scripted(storage::Store& store, const Voucher& v) {
  // Copies of what the store holds, so a test can remove or change records without touching the
  // real books. godowns_ is not filled here; a test that prints goods has to set it itself.
  auto b = std::make_unique<print::testing::ScriptedBooks>();
  b->company_ = *store.company();
  b->groups_ = *store.groups();
  b->ledgers_ = *store.ledgers();
  b->types_ = *store.voucher_types();
  b->items_ = *store.stock_items();
  b->units_ = *store.units();
  b->voucher_ = v;
  return b;
}

TEST_F(VoucherDocTest, ReadsTheBooksInOrderAndStopsAtTheFirstError) {
  const auto sale = post(widget_sale());
  const auto pay = post(draft("Payment", {{rent, "10"}, {cash, "-10"}}));
  // The exact order of reads for an invoice. The names also serve as fail_at values below, so they
  // must match those ScriptedBooks logs.
  const std::vector<std::string> invoice_reads = {"voucher",       "company",     "ledgers", "groups",
                                                  "voucher_types", "stock_items", "units"};
  auto b = scripted(*store, sale);
  auto d = voucher_doc(*b, sale.id);
  ASSERT_TRUE(d) << d.error();
  // The in-memory books must give the same document as the store, which shows that the seven reads
  // are all an invoice needs.
  EXPECT_EQ(*d, doc_of(sale.id));
  EXPECT_EQ(b->calls, invoice_reads);
  auto p = scripted(*store, pay);
  ASSERT_TRUE(voucher_doc(*p, pay.id));
  // A payment has no item lines, so reading ends after the voucher types, without stock items or
  // units.
  EXPECT_EQ(p->calls, std::vector<std::string>(invoice_reads.begin(), invoice_reads.begin() + 5));

  // Fails each read in turn. With i = 2 the ledgers read fails, the error is "ledgers failed", and
  // the log holds voucher, company and ledgers: the failing read is logged, and nothing is read
  // after it. Fresh books are made each time because the log only grows.
  for (std::size_t i = 0; i < invoice_reads.size(); ++i) {
    auto f = scripted(*store, sale);
    f->fail_at = invoice_reads[i];
    auto r = voucher_doc(*f, sale.id);
    ASSERT_FALSE(r) << invoice_reads[i];
    EXPECT_EQ(r.error(), engine::BooksError::storage(invoice_reads[i] + " failed"));
    EXPECT_EQ(f->calls, std::vector<std::string>(invoice_reads.begin(), invoice_reads.begin() + i + 1));
  }
}

TEST_F(VoucherDocTest, MissingVoucherTypeIsNotFound) {
  const auto v = post(widget_sale());
  auto b = scripted(*store, v);
  // Unlike the ledgers, items and units of the next test, a missing voucher type ends in an error
  // instead of an empty text.
  b->types_.clear();
  auto r = voucher_doc(*b, v.id);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), engine::BooksError::not_found("voucher type", v.draft.voucher_type));
  EXPECT_EQ(r.error().text(), "voucher type " + std::to_string(v.draft.voucher_type.value()) + " not found");
}

TEST_F(VoucherDocTest, MissingMastersPrintAsEmptyTexts) {
  const auto v = post(widget_sale());
  auto b = scripted(*store, v);
  // Only the buyer's ledger goes; the sales and tax ledgers stay, so the tax entries can still be
  // recognised.
  std::erase_if(b->ledgers_, [&](const auto& l) { return l.id == buyer; });
  b->items_.clear();
  b->units_.clear();
  auto d = voucher_doc(*b, v.id);
  ASSERT_TRUE(d) << d.error();
  // The entry of the missing ledger is still the party entry.
  ASSERT_TRUE(d->buyer);
  EXPECT_EQ(*d->buyer, (Party{"", {}, "", ""}));
  EXPECT_EQ(fmt_inr(d->total), "1,180.00");
  ASSERT_EQ(d->lines.size(), 1u);
  // The quantity is the number, a space and the unit, so a missing unit leaves "2 " with its
  // trailing space.
  EXPECT_EQ(d->lines[0], (DocLine{"", "", "2 ", "500.00", "", Decimal(100000, 2)}));
  // The row starts with a space because the HSN is empty. The rate and taxes survive without the
  // stock item, so they do not depend on its record.
  EXPECT_EQ(summary_of(*d), (std::vector<std::string>{" 18%: 1,000.00 90.00 90.00 0.00"}));
}

// Orders, notes and stock vouchers print their goods: item, godown, quantity,
// rate and amount, under the voucher type's own name.
TEST_F(VoucherDocTest, OrdersNotesAndStockVouchersPrintTheirGoods) {
  // type is both the voucher type to post and the expected title, since these documents print
  // under the type's own name.
  struct Case {
    const char* type;
    core::LedgerId party;
  };
  for (const Case& c : {Case{"Delivery Note", buyer}, Case{"Receipt Note", supplier}, Case{"Sales Order", buyer},
                        Case{"Purchase Order", supplier}}) {
    SCOPED_TRACE(c.type);
    // There are no ledger entries, so the total has to come from the goods: 2 x 500 = 1000 plus 3
    // x 100 less 10% = 270 makes 1270.
    const Doc d = doc_of(post(invoice(c.type, {{widget, "2", "500"}, {gadget, "3", "100", "10"}}, {}, c.party)).id);
    EXPECT_EQ(d.title, c.type);
    EXPECT_EQ(d.goods, Goods::Priced);
    EXPECT_FALSE(d.is_invoice);
    EXPECT_EQ(d.number_label, "Voucher No.");
    ASSERT_TRUE(d.buyer);
    EXPECT_EQ(d.buyer->name, c.party == buyer ? "Bharat Traders" : "Metal Works");
    ASSERT_EQ(d.lines.size(), 2u);
    // The HSN stays empty here although the item has one. The last two fields are the godown and
    // the section, and only a journal fills the section.
    EXPECT_EQ(d.lines[0], (DocLine{"Widget", "", "2 Nos", "500.00", "", Decimal(1000, 0), "Main Location", ""}));
    EXPECT_EQ(d.lines[1].qty, "3 Nos");
    EXPECT_EQ(fmt_inr(d.lines[1].amount), "270.00");  // the line's own amount, its discount taken off
    EXPECT_EQ(fmt_inr(d.total), "1,270.00");
    EXPECT_TRUE(d.totals.empty() && d.tax_summary.empty());
    EXPECT_EQ(d.copies, 1);
  }

  // A Stock Journal: what it consumed, then what it produced, each with its total.
  auto journal =
      invoice("Stock Journal", {{widget, "2", "500"}, {gadget, "1", "900"}, {bolt, "4", "25"}}, {}, core::LedgerId(0));
  // The helper needs some ledger id, so a dummy 0 is passed and the party removed before posting.
  // The buyer block must then be absent.
  journal.party.reset();
  // Out is consumption and In is production. The directions alternate on purpose: the document has
  // to group both Out lines ahead of the In line, keeping their order.
  journal.inventory[0].direction = core::inventory::Direction::Out;
  journal.inventory[1].direction = core::inventory::Direction::In;
  journal.inventory[2].direction = core::inventory::Direction::Out;
  const Doc j = doc_of(post(journal).id);
  EXPECT_EQ(j.title, "Stock Journal");
  EXPECT_EQ(j.goods, Goods::Journal);
  EXPECT_FALSE(j.buyer);
  std::vector<std::string> rows;
  for (const auto& l : j.lines)
    rows.push_back(l.section + ": " + l.description + " " + l.qty + " " + fmt_inr(l.amount));
  EXPECT_EQ(rows,
            (std::vector<std::string>{"Consumption: Widget 2 Nos 1,000.00", "Consumption: Steel Bolt 4 Nos 100.00",
                                      "Production: Gadget 1 Nos 900.00"}));
  // Consumption is 2 x 500 + 4 x 25 = 1100, production 1 x 900. The two sides need not be equal.
  EXPECT_EQ(totals_of(j), (Pairs{{"Consumption", "1,100.00"}, {"Production", "900.00"}}));

  // Physical Stock: quantities counted, no rate and no total.
  auto count = invoice("Physical Stock", {{widget, "7", "0"}}, {}, core::LedgerId(0));
  count.party.reset();
  const Doc c = doc_of(post(count).id);
  EXPECT_EQ(c.title, "Physical Stock");
  EXPECT_EQ(c.goods, Goods::Counted);
  ASSERT_EQ(c.lines.size(), 1u);
  EXPECT_EQ(c.lines[0].qty, "7 Nos");
  EXPECT_EQ(c.lines[0].godown, "Main Location");
  // The draft's rate of 0 must print as an empty text, not as "0.00".
  EXPECT_EQ(c.lines[0].rate, "");
  EXPECT_TRUE(c.total.is_zero());
  EXPECT_TRUE(c.totals.empty());

  // Goods read the godowns after the stock items and units.
  const auto note = post(invoice("Delivery Note", {{widget, "1", "500"}}, {}, buyer));
  auto b = scripted(*store, note);
  // Added by hand because scripted() leaves it out, and goods lines print the godown's name.
  b->godowns_ = *store->godowns();
  auto read = voucher_doc(*b, note.id);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, doc_of(note.id));
  EXPECT_EQ(b->calls, (std::vector<std::string>{"voucher", "company", "ledgers", "groups", "voucher_types",
                                                "stock_items", "units", "godowns"}));
}

// The number's label names the document: an invoice's "Invoice No.", a
// note's own name, a plain voucher's "Voucher No.".
TEST_F(VoucherDocTest, TheNumberLabelNamesTheDocument) {
  // Credit and debit notes are built as invoices too, but their number is labelled with the note's
  // name, while sales and purchases share "Invoice No.".
  const auto credit = invoice("Credit Note", {{widget, "1", "500"}},
                              {{sales, "500"}, {cgst, "45"}, {sgst, "45"}, {buyer, "-590"}}, buyer);
  const auto debit = invoice("Debit Note", {{widget, "1", "500"}},
                             {{purchases, "-500"}, {cgst, "-45"}, {sgst, "-45"}, {supplier, "590"}}, supplier);
  const auto bought = invoice("Purchase", {{widget, "1", "500"}},
                              {{purchases, "500"}, {cgst, "45"}, {sgst, "45"}, {supplier, "-590"}}, supplier);
  EXPECT_EQ(doc_of(post(credit).id).number_label, "Credit Note No.");
  EXPECT_EQ(doc_of(post(debit).id).number_label, "Debit Note No.");
  EXPECT_EQ(doc_of(post(widget_sale()).id).number_label, "Invoice No.");
  EXPECT_EQ(doc_of(post(bought).id).number_label, "Invoice No.");
  EXPECT_EQ(doc_of(post(draft("Payment", {{rent, "10"}, {cash, "-10"}})).id).number_label, "Voucher No.");
}

// With a null ledger, only the given name is printed. With a ledger, its own name replaces the
// given one. The address holds just the pincode, with no blank lines for the missing parts, and
// with no GSTIN the state comes from the ledger's state field.
TEST(PrintParty, PartyWithoutLedgerCarriesOnlyItsName) {
  EXPECT_EQ(party_of("Walk-in", nullptr), (Party{"Walk-in", {}, "", ""}));
  auto l = core::ledger::LedgerInput::new_("Kaveri", core::GroupId(1));
  l.pincode = "560001";
  l.state = *core::tax_id::StateCode::new_(29);
  EXPECT_EQ(party_of("ignored", &l), (Party{"Kaveri", {"560001"}, "", "Karnataka"}));
}

}  // namespace
}  // namespace print::doc
