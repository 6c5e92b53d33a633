/*
 * Runs the e-invoice builder from outside: a test takes a valid company and a ready invoice,
 * changes what its case is about, calls einvoice(), and reads the outcome through doc_of() or
 * problems_of(), which fail the test when the other outcome came back. The document tests compare
 * amounts as JSON text, so the number of decimals counts, and where whole objects are compared the
 * key order counts too. The readiness tests pin the exact wording and order of the problems.
 * Invoices and companies are built anew by value, so no test depends on another having run.
 * Several readiness tests also pass accepted documents to portal_check, which ties the two sets of
 * rules together.
 */
#include "gst/einvoice.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/books.hpp"
#include "gst/einvoice_fixture_test.hpp"
#include "gst/portal_check_test.hpp"

namespace gst::einvoice {
namespace {

using core::Decimal;
using core::json::Json;
using core::taxes::GstNature;
using core::voucher::BaseKind;
using returns::Invoice;
using returns::Line;
using returns::Party;

// The store hands the outcome on unchanged as the books' result.
static_assert(std::is_same_v<Outcome, engine::DocumentOutcome>);

using namespace fixtures;

// Builds one invoice line from amounts given as text. The tax is stated by the caller and never
// worked out from the rate, so a test that changes quantity, rate or discount must also give the
// matching tax. The amounts go through D(), which takes the value of the parse result directly, so
// they must be valid decimals.
Line line(const char* description, const char* hsn, const char* uqc, const char* qty, const char* rate,
          const char* discount, const char* gst_rate, compute::Tax tax, GstNature nature = GstNature::Taxable) {
  // The fields are filled by position, and here the nature stands before the tax, the reverse of
  // the parameters, where the nature comes last so that it can have a default.
  return Line{description, hsn, uqc, D(qty), D(rate), D(discount), D(gst_rate), nature, tax};
}

// An inter-state sale to Delhi of two item lines, the second with a discount.
Invoice ready() {
  // The party amount is left unset here; the invoice value is then the taxable value plus the
  // taxes, or the taxable value alone under reverse charge. Tests of round off and charges set it
  // themselves.
  Invoice inv{.kind = BaseKind::Sales,
              .number = "S/42",
              .date = core::Date::from_ymd(2026, 4, 5).value(),
              .party = buyer(),
              .terms = core::taxes::VoucherGst{state(7), false, false},
              .lines = {}};
  // The figures agree with each other: 2.5 × 400 = 1000 with 18 % IGST of 180, and 3 × 150 − 50 =
  // 400 with 5 % IGST of 20. That gives a taxable value of 1400, tax of 200 and a total of 1600,
  // which many tests below repeat as literals, so changing a figure here means changing those as
  // well.
  inv.lines = {
      line("Steel Rod", "7214", "KGS", "2.5", "400.00", "0.00", "18", tax("1000.00", "0.00", "0.00", "180.00")),
      line("Wall Paint", "3208", "LTR", "3", "150.00", "50.00", "5", tax("400.00", "0.00", "0.00", "20.00")),
  };
  return inv;
}

// ---- number forms ----------------------------------------------------------------

TEST(EInvoiceNumbers, AmountsTwoPlacesQuantitiesThreeHalfToEven) {
  struct Case {
    const char* value;
    const char* amount;
    const char* quantity;
  };
  // Ties go to the even digit: 10.125 becomes 10.12 but 10.135 becomes 10.14, and with three
  // places 1.2345 becomes 1.234 but 1.2355 becomes 1.236. Trailing zeros are dropped down to one
  // decimal, and -0.0001 comes out as 0.0 without a minus sign.
  for (const Case& c : {Case{"10.125", "10.12", "10.125"}, Case{"10.135", "10.14", "10.135"},
                        Case{"118", "118.0", "118.0"}, Case{"118.000", "118.0", "118.0"}, Case{"2.5", "2.5", "2.5"},
                        Case{"1.2345", "1.23", "1.234"}, Case{"1.2355", "1.24", "1.236"}, Case{"-0.0001", "0.0", "0.0"},
                        Case{"-12.5", "-12.5", "-12.5"}, Case{"0", "0.0", "0.0"}}) {
    const Json a = num(D(c.value));
    const Json q = qty(D(c.value));
    // The JSON value must be of the floating type, since an integer would be written as 118 and
    // not as 118.0.
    EXPECT_TRUE(a.is_number_float()) << c.value;
    EXPECT_TRUE(q.is_number_float()) << c.value;
    EXPECT_EQ(a.dump(), c.amount) << c.value;
    EXPECT_EQ(q.dump(), c.quantity) << c.value;
  }
}

TEST(EInvoiceNumbers, DocumentDateIsDayMonthYear) {
  EXPECT_EQ(detail::doc_date(core::Date::from_ymd(2026, 4, 5).value()), "05/04/2026");
  EXPECT_EQ(detail::doc_date(core::Date::from_ymd(2025, 12, 31).value()), "31/12/2025");
  // A year below 1000 is padded to four digits, as day and month are to two.
  EXPECT_EQ(detail::doc_date(core::Date::from_ymd(999, 1, 1).value()), "01/01/0999");
}

// ---- the document ----------------------------------------------------------------

TEST(EInvoiceDocument, ReadyInvoiceGivesSchemaDocumentInPortalOrder) {
  const Json doc = doc_of(einvoice(company(), ready()));
  // Comparing the whole text pins the key order, the indentation and the type of each value:
  // pincodes are numbers, while state codes and serial numbers are strings, which keeps the
  // leading zero of "07". On the second item 450 − 50 = 400 and 400 + 20 = 420. With no difference
  // between the party's amount and the sums, ValDtls has no round off, charges or discount key at
  // all.
  EXPECT_EQ(core::json::dump_pretty(doc), R"({
  "Version": "1.1",
  "TranDtls": {
    "TaxSch": "GST",
    "SupTyp": "B2B",
    "RegRev": "N",
    "IgstOnIntra": "N"
  },
  "DocDtls": {
    "Typ": "INV",
    "No": "S/42",
    "Dt": "05/04/2026"
  },
  "SellerDtls": {
    "Gstin": "27AAPFU0939F1ZV",
    "LglNm": "Acme Traders",
    "Addr1": "12 Market Road, Pune",
    "Loc": "Maharashtra",
    "Pin": 411001,
    "Stcd": "27"
  },
  "BuyerDtls": {
    "Gstin": "07AABCB1234C1ZX",
    "LglNm": "Bharat Hardware",
    "Pos": "07",
    "Addr1": "4 Ring Road, Delhi",
    "Loc": "Delhi",
    "Pin": 110001,
    "Stcd": "07"
  },
  "ItemList": [
    {
      "SlNo": "1",
      "PrdDesc": "Steel Rod",
      "IsServc": "N",
      "HsnCd": "7214",
      "Qty": 2.5,
      "Unit": "KGS",
      "UnitPrice": 400.0,
      "TotAmt": 1000.0,
      "Discount": 0.0,
      "AssAmt": 1000.0,
      "GstRt": 18.0,
      "IgstAmt": 180.0,
      "CgstAmt": 0.0,
      "SgstAmt": 0.0,
      "TotItemVal": 1180.0
    },
    {
      "SlNo": "2",
      "PrdDesc": "Wall Paint",
      "IsServc": "N",
      "HsnCd": "3208",
      "Qty": 3.0,
      "Unit": "LTR",
      "UnitPrice": 150.0,
      "TotAmt": 450.0,
      "Discount": 50.0,
      "AssAmt": 400.0,
      "GstRt": 5.0,
      "IgstAmt": 20.0,
      "CgstAmt": 0.0,
      "SgstAmt": 0.0,
      "TotItemVal": 420.0
    }
  ],
  "ValDtls": {
    "AssVal": 1400.0,
    "CgstVal": 0.0,
    "SgstVal": 0.0,
    "IgstVal": 200.0,
    "TotInvVal": 1600.0
  }
})");
}

TEST(EInvoiceDocument, CreditNoteIsCrnAndSalesIsInv) {
  Invoice inv = ready();
  EXPECT_EQ(doc_of(einvoice(company(), inv))["DocDtls"]["Typ"], "INV");
  // Only the kind changes; the amounts stay positive on a credit note, so the type code alone
  // tells the two documents apart.
  inv.kind = BaseKind::CreditNote;
  EXPECT_EQ(doc_of(einvoice(company(), inv))["DocDtls"]["Typ"], "CRN");
}

TEST(EInvoiceDocument, ReverseChargeLeavesTaxOutOfInvoiceValueOnly) {
  Invoice inv = ready();
  // The lines keep their IGST of 200. It is still listed in IgstVal and in the item totals (1000 +
  // 180 = 1180), but TotInvVal falls from 1600 to 1400.
  inv.terms.reverse_charge = true;
  const Json doc = doc_of(einvoice(company(), inv));
  EXPECT_EQ(doc["TranDtls"]["RegRev"], "Y");
  EXPECT_EQ(doc["ValDtls"].dump(),
            R"({"AssVal":1400.0,"CgstVal":0.0,"SgstVal":0.0,"IgstVal":200.0,"TotInvVal":1400.0})");
  EXPECT_EQ(doc["ItemList"][0]["TotItemVal"].dump(), "1180.0");
  EXPECT_EQ(doc["ItemList"][1]["TotItemVal"].dump(), "420.0");
}

// The invoice value is what the party owes; its difference from the items'
// sums goes to the round off below one rupee (with its sign) and its whole
// rupees to other charges or to the discount, so that
// TotInvVal = AssVal + taxes + OthChrg − Discount + RndOffAmt.
TEST(EInvoiceDocument, InvoiceValueIsThePartysAmountWithRoundOffAndCharges) {
  struct Case {
    const char* party_amount;
    const char* tail;  // ValDtls after IgstVal
  };
  // The difference is taken against 1600 and split toward zero, so both parts have the same
  // direction. For 1498.70 it is −101.30: 101 goes to the discount, written as a positive number,
  // and −0.3 to the round off, and 1400 + 200 − 101 − 0.3 = 1498.7. A part that is zero is not
  // written.
  for (const Case& c : {
           Case{"1600.00", R"("TotInvVal":1600.0})"},
           Case{"1600.43", R"("RndOffAmt":0.43,"TotInvVal":1600.43})"},
           Case{"1599.51", R"("RndOffAmt":-0.49,"TotInvVal":1599.51})"},
           Case{"1850.00", R"("OthChrg":250.0,"TotInvVal":1850.0})"},
           Case{"1850.43", R"("OthChrg":250.0,"RndOffAmt":0.43,"TotInvVal":1850.43})"},
           Case{"1500.00", R"("Discount":100.0,"TotInvVal":1500.0})"},
           Case{"1498.70", R"("Discount":101.0,"RndOffAmt":-0.3,"TotInvVal":1498.7})"},
       }) {
    Invoice inv = ready();
    inv.party_amount = D(c.party_amount);
    // The party's amount never alters the taxable value or the taxes, so the head of the object is
    // the same for every case and only the tail differs.
    EXPECT_EQ(doc_of(einvoice(company(), inv))["ValDtls"].dump(),
              std::string(R"({"AssVal":1400.0,"CgstVal":0.0,"SgstVal":0.0,"IgstVal":200.0,)") + c.tail)
        << c.party_amount;
  }
}

// Under reverse charge the party owes no tax: the value is its amount, and
// only what lies beyond the taxable value is round off or charges.
TEST(EInvoiceDocument, ReverseChargeValueIsThePartysAmount) {
  Invoice inv = ready();
  inv.terms.reverse_charge = true;
  // The amount is measured against the taxable value of 1400, which leaves a round off of 0.40.
  // Measured against 1600 it would wrongly show a discount of 199 and a round off of −0.6.
  inv.party_amount = D("1400.40");
  EXPECT_EQ(doc_of(einvoice(company(), inv))["ValDtls"].dump(),
            R"({"AssVal":1400.0,"CgstVal":0.0,"SgstVal":0.0,"IgstVal":200.0,"RndOffAmt":0.4,"TotInvVal":1400.4})");
}

// On a tax-inclusive invoice the unit price and the discount are before tax,
// so that UnitPrice × Qty = TotAmt and TotAmt − Discount = AssAmt.
TEST(EInvoiceDocument, TaxInclusiveLinePricesBeforeTax) {
  // The first three fields and the tax go into the line; the last three are the JSON texts
  // expected for it.
  struct Case {
    const char* qty;
    const char* rate;      // as entered, tax included
    const char* discount;  // as entered, tax included
    compute::Tax tax;
    const char* unit_price;
    const char* tot_amt;
    const char* item_discount;
  };
  // Third case: 2 × 118 = 236 with 18 % tax inside is 200 before tax, the discount of 11.80 is 10
  // before tax, and 200 − 10 = 190, the taxable value. Fourth case: 254.24 / 3 = 84.7466…, written
  // as 84.747, so the unit price has three places where amounts have two. In the last case no tax
  // was charged although the line states 18 %, and the price stays 50: the result follows the tax
  // on the line, not its rate.
  for (const Case& c : {
           Case{"1", "100.00", "0.00", tax("84.75", "0", "0", "15.25"), "84.75", "84.75", "0.0"},
           Case{"3", "118.00", "0.00", tax("300.00", "27.00", "27.00", "0"), "100.0", "300.0", "0.0"},
           Case{"2", "118.00", "11.80", tax("190.00", "17.10", "17.10", "0"), "100.0", "200.0", "10.0"},
           Case{"3", "100.00", "0.00", tax("254.24", "22.88", "22.88", "0"), "84.747", "254.24", "0.0"},
           Case{"4", "50.00", "0.00", tax("200.00", "0", "0", "0"), "50.0", "200.0", "0.0"},
       }) {
    Invoice inv = ready();
    inv.terms.inclusive = true;
    inv.lines = {line("Paint", "3208", "LTR", c.qty, c.rate, c.discount, "18", c.tax)};
    // Taken as a copy, because the document returned by doc_of() is a temporary that is gone after
    // this statement; a reference into it would dangle.
    const Json l = doc_of(einvoice(company(), inv))["ItemList"][0];
    EXPECT_EQ(l["UnitPrice"].dump(), c.unit_price) << c.qty << " x " << c.rate;
    EXPECT_EQ(l["TotAmt"].dump(), c.tot_amt) << c.qty << " x " << c.rate;
    EXPECT_EQ(l["Discount"].dump(), c.item_discount) << c.qty << " x " << c.rate;
    // The taxable value must come through unchanged. Going through a double brings the expected
    // text to the same form, so "190.00" is compared as 190.0.
    EXPECT_EQ(l["AssAmt"].dump(), core::json::Json(c.tax.taxable.to_double()).dump());
  }
  // Without tax in the price the entered rate is the unit price.
  Invoice plain = ready();
  EXPECT_EQ(doc_of(einvoice(company(), plain))["ItemList"][1]["UnitPrice"].dump(), "150.0");
}

TEST(EInvoiceDocument, BuyerCarriesItsStateBesideThePlaceOfSupply) {
  Invoice inv = ready();
  // Place of supply and buyer's state now differ, so the test can tell them apart: Pos follows the
  // place of supply (27), while Loc and Stcd stay with the buyer's own state (Delhi, 07).
  inv.terms.place_of_supply = state(27);
  const Json b = doc_of(einvoice(company(), inv))["BuyerDtls"];
  EXPECT_EQ(b.dump(), R"({"Gstin":"07AABCB1234C1ZX","LglNm":"Bharat Hardware","Pos":"27","Addr1":"4 Ring Road, Delhi",)"
                      R"("Loc":"Delhi","Pin":110001,"Stcd":"07"})");
  // A buyer without a state would be written with an empty place, which the
  // portal refuses.
  inv.party->state.reset();
  // The place of supply is still set at this point, and it does not stand in for the missing
  // state.
  EXPECT_EQ(problems_of(einvoice(company(), inv)), Problems{"the party's state is missing (ledger)"});
}

TEST(EInvoiceDocument, ExemptLineKeepsValueWithZeroRate) {
  Invoice inv = ready();
  // The line states a rate of 12 on purpose: since it is exempt, the document must write 0.0
  // instead. Its 500 still counts in the taxable total, 1400 + 500 = 1900.
  inv.lines.push_back(
      line("Books", "4901", "NOS", "10", "50.00", "0.00", "12", tax("500.00", "0", "0", "0"), GstNature::Exempt));
  const Json doc = doc_of(einvoice(company(), inv));
  const Json& l = doc["ItemList"][2];
  EXPECT_EQ(l["SlNo"], "3");
  EXPECT_EQ(l["AssAmt"].dump(), "500.0");
  EXPECT_EQ(l["GstRt"].dump(), "0.0");
  EXPECT_EQ(l["TotItemVal"].dump(), "500.0");
  EXPECT_EQ(doc["ValDtls"]["AssVal"].dump(), "1900.0");
}

TEST(EInvoiceDocument, TotalsAreSummedExactlyBeforeRounding) {
  // Each line rounds to 5.06 on its own; the exact sum 10.125 rounds to even.
  Invoice inv = ready();
  // Four decimals in the taxable values make rounding visible, and a rate of 0 keeps tax out of
  // the sums.
  inv.lines = {line("Item A", "1001", "NOS", "1", "5.0625", "0", "0", tax("5.0625", "0", "0", "0")),
               line("Item B", "1002", "NOS", "1", "5.0625", "0", "0", tax("5.0625", "0", "0", "0"))};
  const Json doc = doc_of(einvoice(company(), inv));
  EXPECT_EQ(doc["ItemList"][0]["AssAmt"].dump(), "5.06");
  EXPECT_EQ(doc["ValDtls"]["AssVal"].dump(), "10.12");
  // This is the case that separates the two ways of summing. The exact sum 5.0625 + 5.0725 =
  // 10.135 rounds to 10.14, whereas the lines rounded first would give 5.06 + 5.07 = 10.13. With
  // the values above both ways end at 10.12.
  inv.lines[1].tax.taxable = D("5.0725");
  EXPECT_EQ(doc_of(einvoice(company(), inv))["ValDtls"]["AssVal"].dump(), "10.14");
}

TEST(EInvoiceDocument, IntraStateTaxesInPortalKeyOrder) {
  Invoice inv = ready();
  // State, GSTIN prefix and place of supply move to Maharashtra together, so that the CGST and
  // SGST on the line fit the parties.
  inv.party->state = state(27);
  inv.party->gstin = "27AABCB1234C1ZX";
  inv.terms.place_of_supply = state(27);
  inv.lines = {
      line("Steel Rod", "7214", "KGS", "1.2345", "400.00", "0.00", "18", tax("493.80", "44.44", "44.44", "0"))};
  const Json doc = doc_of(einvoice(company(), inv));
  // The quantity is rounded only for writing: 1.2345 shows as 1.234, yet TotAmt is 1.2345 × 400 =
  // 493.8 and not 493.6. The total is 493.80 + 44.44 + 44.44 = 582.68. IGST stands first among the
  // taxes of an item but last in ValDtls below, and both orders are pinned.
  EXPECT_EQ(doc["ItemList"][0].dump(),
            R"({"SlNo":"1","PrdDesc":"Steel Rod","IsServc":"N","HsnCd":"7214","Qty":1.234,"Unit":"KGS",)"
            R"("UnitPrice":400.0,"TotAmt":493.8,"Discount":0.0,"AssAmt":493.8,"GstRt":18.0,)"
            R"("IgstAmt":0.0,"CgstAmt":44.44,"SgstAmt":44.44,"TotItemVal":582.68})");
  EXPECT_EQ(doc["ValDtls"].dump(),
            R"({"AssVal":493.8,"CgstVal":44.44,"SgstVal":44.44,"IgstVal":0.0,"TotInvVal":582.68})");
  EXPECT_EQ(doc["BuyerDtls"]["Stcd"], "27");
}

// A line whose HSN/SAC code starts with "99" is a service, any other a good.
TEST(EInvoiceDocument, ServiceLinesAreMarkedByTheirCode) {
  struct Case {
    const char* hsn;
    const char* is_service;
  };
  // "9099" and "0999" contain 99 away from the start and must stay goods; a search for 99 anywhere
  // in the code would mark them as services.
  for (const Case& c : {Case{"998314", "Y"}, Case{"9983", "Y"}, Case{"9954", "Y"}, Case{"7214", "N"}, Case{"9099", "N"},
                        Case{"0999", "N"}, Case{"72149900", "N"}}) {
    Invoice inv = ready();
    inv.lines[0].hsn = c.hsn;
    inv.lines[1].hsn = "3208";
    const Json doc = doc_of(einvoice(company(), inv));
    // The mark is set for each line on its own: a service on the first line leaves the goods on
    // the second at "N".
    EXPECT_EQ(doc["ItemList"][0]["IsServc"], c.is_service) << c.hsn;
    EXPECT_EQ(doc["ItemList"][1]["IsServc"], "N") << c.hsn;
  }
}

// ---- readiness -------------------------------------------------------------------

TEST(EInvoiceReadiness, UnreadyInvoiceGivesEveryProblemInOrder) {
  // Breaks several things at once, to show that the checks do not stop at the first problem and
  // that they report in a fixed order: kind, company, party, then the lines.
  auto c = company();
  c.gstin.reset();
  c.pincode = "41100";
  c.address = " \t ";
  Invoice inv = ready();
  inv.kind = BaseKind::Purchase;
  // With the whole party gone, only its GSTIN, pincode and address are reported; no problem about
  // its name or state is added.
  inv.party.reset();
  // A code that is present but malformed and an empty one give different messages: the first
  // quotes the code, the second names the item, as there is no code to quote.
  inv.lines[0].hsn = "721";
  inv.lines[1].hsn = "";
  EXPECT_EQ(problems_of(einvoice(c, inv)), (Problems{
                                               "Purchase is not an outward document for e-invoicing",
                                               "the company has no GSTIN",
                                               "seller pincode 41100 must be 100000 to 999999",
                                               "the company's address is missing (Company Details)",
                                               "e-invoices are for registered buyers (B2B): the party has no GSTIN",
                                               "the party's pincode is missing (ledger)",
                                               "the party's address is missing (ledger)",
                                               "line 1: HSN code 721 must be 4, 6 or 8 digits, not all zero",
                                               "line 2: Wall Paint has no HSN code (4+ digits)",
                                           }));
}

// Each rule of the portal's document number, legal names and free texts
// adds its one problem, whatever else the invoice holds.
TEST(EInvoiceReadiness, PortalRulesOfNumberNamesAndTextsEachAddOneProblem) {
  const std::string begin = "document number must begin with a letter or a digit 1-9";
  const std::string too_long = "document number is longer than 16 characters";
  const std::string chars = "document number may hold only letters, digits, / and -";
  struct Case {
    const char* what;
    // A plain function pointer is enough because these changes capture nothing; the lambdas with
    // auto& convert to it as well.
    void (*change)(core::company::Company&, Invoice&);
    std::vector<std::string> problems;
  };
  // The three number rules are independent and each reports at most once: "INV#1.2" has two bad
  // characters but one problem, while "0SI/2026-27 000123" starts with 0, has 18 characters and
  // holds a space, which makes three. "/12" breaks only the first rule, since a slash is allowed
  // further on. Names are measured after trimming but quoted as entered, hence the double blanks
  // around Om in the message. Length counts characters, so three Devanagari letters are enough.
  const Case cases[] = {
      {"number 0007", [](auto&, Invoice& i) { i.number = "0007"; }, {begin}},
      {"number /12", [](auto&, Invoice& i) { i.number = "/12"; }, {begin}},
      {"number -12", [](auto&, Invoice& i) { i.number = "-12"; }, {begin}},
      {"empty number", [](auto&, Invoice& i) { i.number = ""; }, {begin}},
      {"number 7", [](auto&, Invoice& i) { i.number = "7"; }, {}},
      {"number of 16", [](auto&, Invoice& i) { i.number = "SI/2026-27/00012"; }, {}},
      {"number of 17", [](auto&, Invoice& i) { i.number = "SI/2026-27/000123"; }, {too_long}},
      {"number with a space", [](auto&, Invoice& i) { i.number = "INV 12"; }, {chars}},
      {"number with two bad characters", [](auto&, Invoice& i) { i.number = "INV#1.2"; }, {chars}},
      {"number breaking all three",
       [](auto&, Invoice& i) { i.number = "0SI/2026-27 000123"; },
       {begin, too_long, chars}},
      {"buyer named Om",
       [](auto&, Invoice& i) { i.party->name = "Om"; },
       {"buyer legal name Om must be 3 to 100 characters"}},
      {"buyer named Om with blanks",
       [](auto&, Invoice& i) { i.party->name = " Om "; },
       {"buyer legal name  Om  must be 3 to 100 characters"}},
      {"buyer of three letters", [](auto&, Invoice& i) { i.party->name = "Oma"; }, {}},
      {"buyer of three Devanagari letters", [](auto&, Invoice& i) { i.party->name = "\u0913\u092e\u093e"; }, {}},
      {"seller named AB",
       [](core::company::Company& c, Invoice&) { c.name = "AB"; },
       {"seller legal name AB must be 3 to 100 characters"}},
      {"quote in the address",
       [](auto&, Invoice& i) { i.party->address = "4 \"Ring\" Road"; },
       {"the party's address holds a double quote or a backslash"}},
      {"backslash in the buyer's name",
       [](auto&, Invoice& i) { i.party->name = "Bharat\\Hardware"; },
       {"the party's name holds a double quote or a backslash"}},
      {"quote in the seller's name",
       [](core::company::Company& c, Invoice&) { c.name = "Acme \"Traders\""; },
       {"the company's name holds a double quote or a backslash"}},
      {"backslash in the seller's address",
       [](core::company::Company& c, Invoice&) { c.address = "12\\B Road"; },
       {"the company's address holds a double quote or a backslash"}},
      {"quote in an item",
       [](auto&, Invoice& i) { i.lines[1].description = "Paint 5\""; },
       {"line 2's description holds a double quote or a backslash"}},
      {"single quote is taken", [](auto&, Invoice& i) { i.party->address = "4 Ring Road, O'Hara Lane"; }, {}},
  };
  for (const Case& c : cases) {
    // Fresh copies for each case, so that one change cannot add its problem to the next.
    auto co = company();
    Invoice inv = ready();
    c.change(co, inv);
    const Outcome out = einvoice(co, inv);
    // Alternative 0 of the outcome is the document and 1 the problems. The index is checked first
    // because problems_of() would itself fail the test on a document.
    if (c.problems.empty()) EXPECT_EQ(out.index(), 0u) << c.what;
    else EXPECT_EQ(problems_of(out), c.problems) << c.what;
  }
}

TEST(EInvoiceReadiness, NoLinesEndsTheListWithoutLineProblems) {
  Invoice inv = ready();
  inv.party->gstin.reset();
  // Without lines a single problem about the missing items takes the place of the per-line ones,
  // and it still comes after the party's problems.
  inv.lines.clear();
  EXPECT_EQ(problems_of(einvoice(company(), inv)),
            (Problems{"e-invoices are for registered buyers (B2B): the party has no GSTIN",
                      "an e-invoice needs item lines (item invoice mode)"}));
}

TEST(EInvoiceReadiness, OnlySalesAndCreditNotesAreOutward) {
  // Going through every base kind means that a kind added later is expected to be refused until it
  // is named in the condition below.
  for (BaseKind k : core::voucher::all_base_kinds()) {
    Invoice inv = ready();
    inv.kind = k;
    const Outcome out = einvoice(company(), inv);
    if (k == BaseKind::Sales || k == BaseKind::CreditNote) {
      EXPECT_EQ(out.index(), 0u) << core::voucher::display_name(k);
    } else {
      EXPECT_EQ(problems_of(out),
                Problems{std::string(core::voucher::display_name(k)) + " is not an outward document for e-invoicing"});
    }
  }
  Invoice inv = ready();
  inv.kind = BaseKind::DebitNote;
  // The loop builds its expected text with display_name(), so it would not notice a changed name;
  // this literal pins the wording for one kind.
  EXPECT_EQ(problems_of(einvoice(company(), inv)), Problems{"Debit Note is not an outward document for e-invoicing"});
}

// Pincodes are numbers from 100000 to 999999 in six digits; a blank one is
// missing.
TEST(EInvoiceReadiness, PincodesAreSixDigitNumbersFrom100000) {
  struct Case {
    const char* pincode;
    bool ok;
  };
  // "099999" has six digits but lies below the range, and " 41100" has six characters of which one
  // is a blank. The last value is six bytes long without a single ASCII digit, so a check of the
  // length alone would let it through.
  for (const Case& c :
       {Case{"411001", true}, Case{"100000", true}, Case{"999999", true}, Case{"099999", false}, Case{"041100", false},
        Case{"000000", false}, Case{"41100", false}, Case{"411 001", false}, Case{"4110011", false},
        Case{"41100A", false}, Case{" 41100", false}, Case{"\xd9\xa1\xd9\xa2\xd9\xa3", false}}) {
    auto co = company();
    co.pincode = c.pincode;
    Invoice inv = ready();
    // Both sides get the same pincode, so a bad one must be reported twice, for the seller first
    // and then for the buyer.
    inv.party->pincode = c.pincode;
    const Outcome out = einvoice(co, inv);
    const std::string p = c.pincode;
    // What readiness takes, the portal takes.
    if (c.ok) EXPECT_EQ(portal_check::einvoice(doc_of(out)), std::vector<std::string>{}) << '"' << c.pincode << '"';
    else
      EXPECT_EQ(problems_of(out), (Problems{"seller pincode " + p + " must be 100000 to 999999",
                                            "buyer pincode " + p + " must be 100000 to 999999"}))
          << '"' << c.pincode << '"';
  }
  // A value of blanks only counts as missing, like an empty one, and gets that message instead of
  // the one about the range.
  for (const char* blank : {"", "  "}) {
    auto co = company();
    co.pincode = blank;
    Invoice inv = ready();
    inv.party->pincode = blank;
    EXPECT_EQ(problems_of(einvoice(co, inv)), (Problems{"the company's pincode is missing (Company Details)",
                                                        "the party's pincode is missing (ledger)"}));
  }
}

// Every length the schema sets, at its edge and one past it (characters,
// not bytes: "\u0913" is one).
TEST(EInvoiceReadiness, TextsWithinTheSchemasLengths) {
  // These strings are captured by reference in the cases below, so they must be declared before
  // the table and outlive the loop.
  const std::string a100(100, 'a'), a101(101, 'a'), a300(300, 'd'), a301(301, 'd');
  std::string dev100;
  // Each letter takes three bytes in UTF-8, so this name is 300 bytes long but 100 characters; a
  // limit counted in bytes would refuse it.
  for (int i = 0; i < 100; ++i) dev100 += "\u0913";
  struct Case {
    const char* what;
    // std::function is needed here because the changes capture the long strings, which a plain
    // function pointer cannot do.
    std::function<void(core::company::Company&, Invoice&)> change;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"seller name of 100", [&](auto& c, Invoice&) { c.name = a100; }, {}},
      {"seller name of 101",
       [&](auto& c, Invoice&) { c.name = a101; },
       {"seller legal name " + a101 + " must be 3 to 100 characters"}},
      {"buyer name of 100 Devanagari letters", [&](auto&, Invoice& i) { i.party->name = dev100; }, {}},
      {"buyer name of 101",
       [&](auto&, Invoice& i) { i.party->name = a101; },
       {"buyer legal name " + a101 + " must be 3 to 100 characters"}},
      {"seller address of 100", [&](auto& c, Invoice&) { c.address = a100; }, {}},
      {"seller address of 101",
       [&](auto& c, Invoice&) { c.address = a101; },
       {"seller address " + a101 + " must be at most 100 characters"}},
      {"buyer address of 101",
       [&](auto&, Invoice& i) { i.party->address = a101; },
       {"buyer address " + a101 + " must be at most 100 characters"}},
      {"description of 3", [&](auto&, Invoice& i) { i.lines[1].description = "Nut"; }, {}},
      {"description of 2",
       [&](auto&, Invoice& i) { i.lines[1].description = "Nu"; },
       {"line 2: description Nu must be 3 to 300 characters"}},
      {"description of 300", [&](auto&, Invoice& i) { i.lines[0].description = a300; }, {}},
      {"description of 301",
       [&](auto&, Invoice& i) { i.lines[0].description = a301; },
       {"line 1: description " + a301 + " must be 3 to 300 characters"}},
  };
  for (const Case& c : cases) {
    auto co = company();
    Invoice inv = ready();
    c.change(co, inv);
    const Outcome out = einvoice(co, inv);
    // An accepted text must also pass the portal's check, so a limit set too wide in the readiness
    // rules shows up here and not just one set too narrow.
    if (c.problems.empty()) EXPECT_EQ(portal_check::einvoice(doc_of(out)), std::vector<std::string>{}) << c.what;
    else EXPECT_EQ(problems_of(out), c.problems) << c.what;
  }
}

TEST(EInvoiceReadiness, AddressesNeedThreeBytesAfterTrimming) {
  // Unlike names, addresses are measured in bytes: "é" and "a" are two characters but three bytes,
  // and pass. The literals with byte escapes are split because a hex escape takes in every hex
  // digit that follows, so "ab" or "a" written directly after it would become part of the escape.
  struct Case {
    const char* address;
    bool ok;
  };
  // U+00A0 and U+3000 are Unicode white space; "é" is two bytes.
  for (const Case& c : {Case{"ab", false}, Case{"   ", false}, Case{"abc", true}, Case{"  ab  ", false},
                        Case{"\xc2\xa0"
                             "ab\xe3\x80\x80",
                             false},
                        Case{"\xc3\xa9"
                             "a",
                             true},
                        Case{"", false}}) {
    auto co = company();
    co.address = c.address;
    Invoice inv = ready();
    inv.party->address = c.address;
    const Outcome out = einvoice(co, inv);
    if (c.ok) EXPECT_EQ(out.index(), 0u) << '"' << c.address << '"';
    else
      EXPECT_EQ(problems_of(out), (Problems{"the company's address is missing (Company Details)",
                                            "the party's address is missing (ledger)"}))
          << '"' << c.address << '"';
  }
}

TEST(EInvoiceReadiness, AddressIsWrittenAsStored) {
  auto co = company();
  // Trimming serves only to judge the length; the blanks at both ends must reach the document
  // untouched.
  co.address = "  12 Market Road ";
  EXPECT_EQ(doc_of(einvoice(co, ready()))["SellerDtls"]["Addr1"], "  12 Market Road ");
}

// HSN and SAC codes are 4, 6 or 8 digits, not all zero; an empty one is missing.
TEST(EInvoiceReadiness, HsnIsFourSixOrEightDigitsNotAllZero) {
  struct Case {
    const char* hsn;
    bool ok;
  };
  // A leading zero is fine ("0709") as long as not every digit is zero. The code is not trimmed,
  // so the blank in "7214 " makes it invalid.
  for (const Case& c :
       {Case{"7214", true}, Case{"721410", true}, Case{"72141000", true}, Case{"0709", true}, Case{"998314", true},
        Case{"721", false}, Case{"12345", false}, Case{"7214100", false}, Case{"721410001", false}, Case{"0000", false},
        Case{"000000", false}, Case{"ABCD", false}, Case{"72A4", false}, Case{"7214 ", false}}) {
    Invoice inv = ready();
    inv.lines[1].hsn = c.hsn;
    const Outcome out = einvoice(company(), inv);
    if (c.ok) EXPECT_EQ(portal_check::einvoice(doc_of(out)), std::vector<std::string>{}) << c.hsn;
    else
      EXPECT_EQ(problems_of(out),
                Problems{"line 2: HSN code " + std::string(c.hsn) + " must be 4, 6 or 8 digits, not all zero"})
          << c.hsn;
  }
  Invoice inv = ready();
  inv.lines[1].hsn = "";
  EXPECT_EQ(problems_of(einvoice(company(), inv)), Problems{"line 2: Wall Paint has no HSN code (4+ digits)"});
}

TEST(EInvoiceReadiness, AccountingOnlyInvoiceFailsOnItsHsn) {
  // An accounting-only voucher comes as one line without HSN, named after its sales ledger.
  Invoice inv = ready();
  // Quantity and rate are zero while the taxable value is 1000, and still the missing HSN code is
  // the only problem: a zero quantity is not reported by itself.
  inv.lines = {line("Sales Account", "", "OTH", "0", "0", "0", "18", tax("1000.00", "0", "0", "180.00"))};
  EXPECT_EQ(problems_of(einvoice(company(), inv)), Problems{"line 1: Sales Account has no HSN code (4+ digits)"});
}

}  // namespace
}  // namespace gst::einvoice
