// Files written by other programs in the same element vocabulary: aliases of
// reserved groups, registration and mailing details in their own lists,
// alternative list elements of vouchers, and the notes and problems they give.

#include <gtest/gtest.h>

#include "interop/import.hpp"
#include "interop/interop_fixture_test.hpp"

namespace interop::import {
namespace {

using testing::day;
using testing::dec;

// The order of the elements matters: Box of 10 stands before Box and Nos, Wing B before Wing A,
// Counter Sale before Shop Sale and Shelf 2 before Store Room, so the import must cope with names
// used ahead of their definition. References also differ in case from the names they mean (box,
// nos, shelf 2, hammer). The invoice debits the party 1,050 against 1,000 of sales and 25 of CGST;
// the tests find some of these strings by exact text, so a change here must keep them findable.
const char* kForeign = R"(<?xml version="1.0" encoding="UTF-16"?>
<ENVELOPE><HEADER><REQUESTTYPE>Import Data</REQUESTTYPE></HEADER>
<BODY><IMPORTDATA><REQUESTDATA>
<MESSAGE>
 <UNIT NAME="Box of 10"><ISSIMPLEUNIT>No</ISSIMPLEUNIT><BASEUNITS>box</BASEUNITS>
  <ADDITIONALUNITS>NOS</ADDITIONALUNITS><CONVERSION>10 Nos</CONVERSION></UNIT>
 <UNIT NAME="Nos"><ISSIMPLEUNIT>Yes</ISSIMPLEUNIT><DECIMALPLACES>+0</DECIMALPLACES></UNIT>
 <UNIT NAME="Box"><ISSIMPLEUNIT>Yes</ISSIMPLEUNIT></UNIT>
</MESSAGE>
<MESSAGE>
 <GROUP NAME="Consulting Fees"><PARENT>Income (Direct)</PARENT></GROUP>
 <GROUP NAME="Wing B"><PARENT>Wing A</PARENT></GROUP>
 <GROUP NAME="Wing A"><PARENT>PRIMARY</PARENT><ISREVENUE>No</ISREVENUE><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE></GROUP>
 <GROUP NAME="sundry debtors"><PARENT>Current Assets</PARENT></GROUP>
</MESSAGE>
<MESSAGE>
 <LEDGER><NAME.LIST><NAME>Kiran Stores</NAME><NAME>Kiran</NAME></NAME.LIST>
  <PARENT>Sundry Debtors</PARENT><OPENINGBALANCE>-1,200.00</OPENINGBALANCE>
  <ISBILLWISEON>Yes</ISBILLWISEON><BILLCREDITPERIOD>45.9 Days</BILLCREDITPERIOD>
  <LEDGSTREGDETAILS.LIST><GSTREGISTRATIONTYPE>Regular</GSTREGISTRATIONTYPE><GSTIN>27AAPFU0939F1ZX</GSTIN></LEDGSTREGDETAILS.LIST>
  <LEDMAILINGDETAILS.LIST><ADDRESS.LIST><ADDRESS>Shop 4</ADDRESS><ADDRESS> </ADDRESS><ADDRESS>Pune</ADDRESS></ADDRESS.LIST>
   <STATE>maharashtra</STATE><PINCODE>41100</PINCODE></LEDMAILINGDETAILS.LIST>
 </LEDGER>
 <LEDGER NAME="Profit &amp; Loss A/c"><PARENT/></LEDGER>
 <LEDGER NAME="Fees Received"><PARENT>Consulting Fees</PARENT></LEDGER>
 <LEDGER NAME="CGST"><PARENT>Duties &amp; Taxes</PARENT><TAXTYPE>GST</TAXTYPE><GSTDUTYHEAD>Central Tax</GSTDUTYHEAD></LEDGER>
 <LEDGER NAME="Sales"><PARENT>Sales Accounts</PARENT></LEDGER>
 <VOUCHERTYPE NAME="Counter Sale"><PARENT>Shop Sale</PARENT><NUMBERINGMETHOD>Manual</NUMBERINGMETHOD></VOUCHERTYPE>
 <VOUCHERTYPE NAME="Shop Sale"><PARENT>sales</PARENT></VOUCHERTYPE>
</MESSAGE>
<MESSAGE>
 <STOCKGROUP NAME="Tools"><PARENT>primary</PARENT></STOCKGROUP>
 <GODOWN NAME="Shelf 2"><PARENT>Store Room</PARENT></GODOWN>
 <GODOWN NAME="Store Room"><PARENT/></GODOWN>
 <STOCKITEM NAME="Hammer"><PARENT>Tools</PARENT><CATEGORY>Primary</CATEGORY><BASEUNITS>nos</BASEUNITS>
  <COSTINGMETHOD>Average Cost</COSTINGMETHOD><GSTRATE>5</GSTRATE>
  <GSTDETAILS.LIST><HSNCODE>1111</HSNCODE><TAXABILITY>Exempt</TAXABILITY></GSTDETAILS.LIST>
  <GSTDETAILS.LIST><HSNCODE>8205</HSNCODE><TAXABILITY>Taxable</TAXABILITY>
   <STATEWISEDETAILS.LIST>
    <RATEDETAILS.LIST><GSTRATEDUTYHEAD>Central Tax</GSTRATEDUTYHEAD><GSTRATE>9</GSTRATE></RATEDETAILS.LIST>
    <RATEDETAILS.LIST><GSTRATEDUTYHEAD>Integrated Tax</GSTRATEDUTYHEAD><GSTRATE>18</GSTRATE></RATEDETAILS.LIST>
   </STATEWISEDETAILS.LIST></GSTDETAILS.LIST>
  <BATCHALLOCATIONS.LIST><GODOWNNAME>shelf 2</GODOWNNAME><OPENINGBALANCE>4 Nos</OPENINGBALANCE><OPENINGRATE>100/Nos</OPENINGRATE></BATCHALLOCATIONS.LIST>
  <BATCHALLOCATIONS.LIST><GODOWNNAME>Shelf 2</GODOWNNAME><OPENINGBALANCE>0 Nos</OPENINGBALANCE></BATCHALLOCATIONS.LIST>
  <BATCHALLOCATIONS.LIST><GODOWNNAME>Nowhere</GODOWNNAME><OPENINGBALANCE>-2</OPENINGBALANCE><OPENINGRATE>90</OPENINGRATE></BATCHALLOCATIONS.LIST>
  <OPENINGBALANCE>99 Nos</OPENINGBALANCE>
 </STOCKITEM>
 <COSTCENTRE NAME="Branch"><PARENT/></COSTCENTRE>
</MESSAGE>
<MESSAGE>
 <VOUCHER VCHTYPE="Counter Sale" ACTION="Create"><DATE>20260415</DATE><VOUCHERNUMBER>CS-1</VOUCHERNUMBER>
  <PARTYLEDGERNAME>Kiran Stores</PARTYLEDGERNAME><PLACEOFSUPPLY>MAHARASHTRA</PLACEOFSUPPLY>
  <LEDGERENTRIES.LIST><LEDGERNAME>Kiran Stores</LEDGERNAME><AMOUNT>-1,050.00</AMOUNT>
   <BILLALLOCATIONS.LIST><NAME>CS-1</NAME><BILLTYPE>New Ref</BILLTYPE><BILLCREDITPERIOD>15 Days</BILLCREDITPERIOD><AMOUNT>-1050</AMOUNT></BILLALLOCATIONS.LIST>
   <BILLALLOCATIONS.LIST><NAME>x</NAME><BILLTYPE>new ref</BILLTYPE><AMOUNT>-1</AMOUNT></BILLALLOCATIONS.LIST>
  </LEDGERENTRIES.LIST>
  <LEDGERENTRIES.LIST><LEDGERNAME>Ghost</LEDGERNAME><AMOUNT>0</AMOUNT></LEDGERENTRIES.LIST>
  <INVENTORYENTRIES.LIST><STOCKITEMNAME>hammer</STOCKITEMNAME><RATE>250.00/Nos</RATE><ACTUALQTY>4 Nos</ACTUALQTY><AMOUNT>1000</AMOUNT>
   <ACCOUNTINGALLOCATIONS.LIST><LEDGERNAME>Sales</LEDGERNAME><AMOUNT>1000</AMOUNT></ACCOUNTINGALLOCATIONS.LIST>
   <BATCHALLOCATIONS.LIST><GODOWNNAME>Shelf 2</GODOWNNAME><BATCHNAME>Primary Batch</BATCHNAME><ACTUALQTY>4</ACTUALQTY></BATCHALLOCATIONS.LIST>
  </INVENTORYENTRIES.LIST>
  <LEDGERENTRIES.LIST><LEDGERNAME>CGST</LEDGERNAME><AMOUNT>25</AMOUNT></LEDGERENTRIES.LIST>
 </VOUCHER>
 <VOUCHER VCHTYPE="Journal"><DATE>20260416</DATE><ISCANCELLED>Yes</ISCANCELLED></VOUCHER>
 <VOUCHER VCHTYPE="No Such Type" ACTION="delete"><DATE>bad</DATE></VOUCHER>
</MESSAGE>
</REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>
)";

// Widens ASCII text to UTF-16LE behind the byte order mark FF FE: "<" becomes the bytes 3C 00. It
// does not decode UTF-8, so a character of several bytes would come out as several wrong ones.
std::string utf16le(std::string_view s) {
  std::string out = "\xff\xfe";
  // The comma keeps both appends in the loop body. The zero is appended as a char, since appending
  // the string literal "\0" would add nothing.
  for (char c : s) out += c, out += '\0';  // the file is ASCII
  return out;
}

class Dialect : public testing::InteropFixture {};

// Runs the file as it stands, in UTF-16. The vouchers are refused as a batch, yet the masters
// created before them remain, so their fields can be checked one by one in the books.
TEST_F(Dialect, ForeignFileImportsWithNotes) {
  auto books = company("a.ledger");
  auto r = import::import(*books, utf16le(kForeign), "u");
  ASSERT_FALSE(r);  // the CGST of the invoice is wrong: the books refuse the batch
  // No problem list means the import steps found nothing wrong and the refusal came from posting;
  // a run stopped by its own problems carries the list, as in ProblemsOfEveryKind.
  ASSERT_EQ(r.error().problems(), nullptr) << r.error().text();
  // The prefix must name the voucher by type, number and date. The reason after the colon is left
  // open.
  EXPECT_TRUE(r.error().text().starts_with("No voucher was imported: Counter Sale CS-1 of 15-Apr-2026: "))
      << r.error().text();

  // The masters stay created: each read as the dialect writes it.
  auto ledgers = *books->ledgers();
  // Returns a pointer into the ledgers vector, valid while that vector is neither changed nor
  // destroyed; null when no ledger has the name.
  auto find = [&](std::string_view n) -> const core::ledger::LedgerInput* {
    for (const auto& l : ledgers)
      if (l.input.name == n) return &l.input;
    return nullptr;
  };
  const auto* kiran = find("Kiran Stores");
  // Stops the test here, as the lines below dereference the pointer.
  ASSERT_NE(kiran, nullptr);
  EXPECT_EQ(kiran->alias, "Kiran");
  // The file writes debits as negative and the books as positive, so -1,200.00 is stored as 1200.
  EXPECT_EQ(kiran->opening, dec("1200"));
  // The leading number of "45.9 Days" is cut, not rounded, to whole days: 45.
  EXPECT_EQ(kiran->credit_days, 45);
  // The ledger has no registration type of its own, so it comes from LEDGSTREGDETAILS.LIST.
  EXPECT_EQ(kiran->gst_registration, core::ledger::GstRegistration::Regular);
  // The check character of the GSTIN is wrong. The number is left out with a note and the ledger
  // is still created.
  EXPECT_FALSE(kiran->gstin);
  // With none of the state elements on the ledger itself, the STATE of the mailing details is
  // used, and its lower case still matches.
  EXPECT_EQ(kiran->state, core::tax_id::StateCode::new_(27));
  // The blank middle line is skipped before the separator is added, so no doubled comma appears.
  EXPECT_EQ(kiran->address, "Shop 4, Pune");
  // 41100 has five digits where a pincode needs six, so the field stays empty and a note is made.
  EXPECT_EQ(kiran->pincode, "");
  EXPECT_EQ(find("CGST")->duty, core::taxes::Duty::Cgst);
  // An empty PARENT marks a primary ledger, which is noted and skipped rather than created.
  EXPECT_EQ(find("Profit & Loss A/c"), nullptr);

  auto groups = *books->groups();
  auto group = [&](std::string_view n) -> const core::group::Group* {
    for (const auto& g : groups)
      if (g.name == n) return &g;
    return nullptr;
  };
  ASSERT_NE(group("Consulting Fees"), nullptr);
  // "Income (Direct)" is another name of the reserved group Direct Incomes and must lead to the
  // existing group.
  EXPECT_EQ(group("Consulting Fees")->parent, group("Direct Incomes")->id);
  EXPECT_EQ(group("Wing B")->parent, group("Wing A")->id);
  // A nature is set just for a group without a parent, which is how PRIMARY is taken. ISREVENUE No
  // with ISDEEMEDPOSITIVE Yes gives Asset.
  EXPECT_EQ(group("Wing A")->nature, core::group::Nature::Asset);

  auto types = *books->voucher_types();
  // Proves that the loop met the type; without the flag a missing Counter Sale would pass
  // unchecked.
  bool counter = false;
  for (const auto& t : types)
    if (t.name == "Counter Sale") {
      counter = true;
      // Found through the file: Counter Sale has the parent Shop Sale, which is no base kind, and
      // Shop Sale has the parent "sales", which is.
      EXPECT_EQ(t.base, core::voucher::BaseKind::Sales);
      EXPECT_EQ(t.numbering.method, core::voucher::NumberingMethod::Manual);
    }
  EXPECT_TRUE(counter);

  auto units = *books->units();
  ASSERT_EQ(units.size(), 3u);  // the compound unit written first is made after its base units
  for (const auto& u : units) {
    // Equality of the two conditions checks both ways: Box of 10 must be compound, and Box and Nos
    // must not be.
    EXPECT_EQ(u.input.compound.has_value(), u.input.symbol == "Box of 10") << u.input.symbol;
    if (u.input.compound) {
      EXPECT_EQ(u.input.compound->factor, dec("10"));
    }
  }

  auto items = *books->stock_items();
  ASSERT_EQ(items.size(), 1u);
  const auto& hammer = items[0].input;
  // Of the two GSTDETAILS.LIST elements the later one counts, so 8205 and Taxable win over 1111
  // and Exempt.
  EXPECT_EQ(hammer.hsn, "8205");
  // The Integrated Tax rate is the full rate: 18, neither the 9 of Central Tax nor the 5 written
  // on the item itself.
  EXPECT_EQ(hammer.gst_rate, dec("18"));
  EXPECT_EQ(hammer.gst_nature, core::taxes::GstNature::Taxable);
  EXPECT_EQ(hammer.costing, core::inventory::Costing::Average);
  // The category "Primary" stands for no category.
  EXPECT_FALSE(hammer.category);
  ASSERT_EQ(hammer.opening.size(), 2u);  // the zero line is dropped and the item's own balance ignored
  EXPECT_EQ(hammer.opening[0].qty, dec("4"));
  // The file has -2 here; the sign is dropped from an opening quantity.
  EXPECT_EQ(hammer.opening[1].qty, dec("2"));
  EXPECT_EQ(hammer.opening[1].godown, books->godowns()->front().id);  // an unknown godown: the first
}

// Corrects the invoice in a copy of the file, so that the run succeeds and its notes, its summary
// and the posted voucher can be checked.
TEST_F(Dialect, NotesOfASuccessfulRun) {
  auto books = company("a.ledger");
  // The same file with the invoice's tax right: 18% of 1000 split in CGST 90 and SGST 90.
  std::string xml = kForeign;
  auto at = xml.find("<LEDGERNAME>CGST</LEDGERNAME><AMOUNT>25</AMOUNT>");
  // The new text closes the CGST entry and opens one for SGST, which the closing tag already in
  // the file then ends.
  xml.replace(at, std::string("<LEDGERNAME>CGST</LEDGERNAME><AMOUNT>25</AMOUNT>").size(),
              "<LEDGERNAME>CGST</LEDGERNAME><AMOUNT>90</AMOUNT></LEDGERENTRIES.LIST><LEDGERENTRIES.LIST>"
              "<LEDGERNAME>SGST</LEDGERNAME><AMOUNT>90</AMOUNT>");
  // The party owes 1000 + 90 + 90 = 1180. The search text occurs once, as the opening balance of
  // the same ledger is -1,200.00.
  xml.replace(xml.find("-1,050.00"), 9, "-1,180.00");
  xml.replace(xml.find("<AMOUNT>-1050</AMOUNT>"), 21, "<AMOUNT>-1180</AMOUNT>");
  // A length of 0 makes this a pure insertion: the SGST ledger must be defined for the new invoice
  // line to find it.
  xml.replace(xml.find(" <LEDGER NAME=\"Sales\">"), 0,
              " <LEDGER NAME=\"SGST\"><PARENT>Duties &amp; Taxes</PARENT><TAXTYPE>GST</TAXTYPE>"
              "<GSTDUTYHEAD>State Tax</GSTDUTYHEAD></LEDGER>\n");
  // Passed as plain bytes although the XML header still says UTF-16, so the declared encoding must
  // not decide how the text is read.
  auto r = import::import(*books, xml, "u");
  ASSERT_TRUE(r) << r.error().text();
  // The whole list is compared, order included: ledger notes first, then vouchers. The last
  // voucher has an unknown type and an unreadable date but gives a mere note, because a deleted
  // voucher is passed over before either could become a problem.
  EXPECT_EQ(r->notes, (std::vector<std::string>{
                          "ledger Kiran Stores: GSTIN 27AAPFU0939F1ZX left out (\"27AAPFU0939F1ZX\" is not a valid "
                          "GSTIN: check character mismatch)",
                          "ledger Kiran Stores: pincode 41100 left out",
                          "ledger Profit & Loss A/c: primary ledgers are not imported (the P&L account is computed)",
                          "Journal dated 16-Apr-2026: cancelled/optional/deleted, not imported",
                          "No Such Type dated bad: cancelled/optional/deleted, not imported",
                      }));
  // The five ledgers are Kiran Stores, Fees Received, CGST, SGST and Sales. The one master that
  // existed is the group "sundry debtors", matched despite its case.
  EXPECT_EQ(r->summary(),
            "Imported 1 voucher(s); created 1 cost centres, 2 godowns, 3 groups, 5 ledgers, 1 stock groups, "
            "1 stock items, 3 units, 2 voucher types; 1 master(s) already existed; 5 note(s)");
  auto v = books->vouchers_between(day(2026, 4, 15), day(2026, 4, 15));
  ASSERT_TRUE(v);
  ASSERT_EQ(v->size(), 1u);
  const auto& d = v->front().draft;
  EXPECT_EQ(v->front().number, "CS-1");
  ASSERT_TRUE(d.gst);
  EXPECT_EQ(d.gst->place_of_supply.code(), 27);
  // The Ghost line is dropped for its zero amount, so its unknown ledger raises no problem.
  ASSERT_EQ(d.entries.size(), 4u);  // Kiran, CGST, SGST, then the item's Sales allocation
  EXPECT_EQ(d.entries[0].amount, dec("1180"));
  ASSERT_EQ(d.entries[0].bills.size(), 1u);  // "new ref" in lower case is dropped
  EXPECT_EQ(d.entries[0].bills[0].due_days, 15);
  // A credit is negative in the books, so the four entries balance: 1180 - 90 - 90 - 1000 = 0.
  EXPECT_EQ(d.entries[3].amount, dec("-1000"));
  ASSERT_EQ(d.inventory.size(), 1u);
  EXPECT_EQ(d.inventory[0].rate, dec("250"));
  // "Primary Batch" stands for no batch.
  EXPECT_FALSE(d.inventory[0].batch);
  EXPECT_FALSE(d.party);  // a sale keeps no party from the file
}

// A failed element does not end the run: the steps go on and collect their problems, so one error
// can cause another further down. Widget fails for its unit, and the sale of Widget then fails for
// its item.
TEST_F(Dialect, ProblemsOfEveryKind) {
  auto books = company("a.ledger");
  auto r = import::import(*books, R"(<ENVELOPE>
 <UNIT NAME="Pair"><BASEUNITS>Nos</BASEUNITS><ADDITIONALUNITS>Dozen</ADDITIONALUNITS><CONVERSION>2</CONVERSION></UNIT>
 <UNIT NAME="Gram"><DECIMALPLACES>4</DECIMALPLACES></UNIT>
 <GROUP NAME="Ring A"><PARENT>Ring B</PARENT></GROUP>
 <GROUP NAME="Ring B"><PARENT>Ring A</PARENT></GROUP>
 <LEDGER NAME="Odd"><PARENT>Primary</PARENT></LEDGER>
 <LEDGER NAME="Bad Opening"><PARENT>Sundry Debtors</PARENT><OPENINGBALANCE>12.5%</OPENINGBALANCE></LEDGER>
 <VOUCHERTYPE NAME="Mystery"><PARENT>Unknown Kind</PARENT></VOUCHERTYPE>
 <STOCKITEM NAME="Widget"><BASEUNITS>Dozen</BASEUNITS></STOCKITEM>
 <COSTCENTRE NAME="East"><CATEGORY>Regions</CATEGORY></COSTCENTRE>
 <VOUCHER VCHTYPE="Sales"><DATE>20260401</DATE><VOUCHERNUMBER>9</VOUCHERNUMBER>
  <ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>Widget</STOCKITEMNAME></ALLINVENTORYENTRIES.LIST></VOUCHER>
 <VOUCHER><VOUCHERTYPENAME>Payment</VOUCHERTYPENAME><DATE>2026-04-01</DATE></VOUCHER>
 <VOUCHER VCHTYPE="Receipt"><DATE>20260401</DATE>
  <ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME><AMOUNT>-5</AMOUNT>
   <CATEGORYALLOCATIONS.LIST><COSTCENTREALLOCATIONS.LIST><NAME>Nowhere</NAME><AMOUNT>-5</AMOUNT></COSTCENTREALLOCATIONS.LIST></CATEGORYALLOCATIONS.LIST>
  </ALLLEDGERENTRIES.LIST></VOUCHER>
</ENVELOPE>)",
                          "u");
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().problems(), nullptr) << r.error().text();
  // The list follows the order of the import steps, not just that of the file. The two Rings name
  // each other as parent, so neither can be created first. The four decimals of Gram are read
  // without complaint and refused when the unit is created. The Payment takes its type from
  // VOUCHERTYPENAME, having no VCHTYPE attribute, and is named by its raw date text because that
  // date does not read.
  EXPECT_EQ(*r.error().problems(),
            (std::vector<std::string>{
                "unit Gram: decimals: at most 3 decimal places",  // simple units come first
                "unit Pair: its base/additional units or conversion are missing",
                "groups Ring A: parent \"Ring B\" is not in the file or the books",
                "groups Ring B: parent \"Ring A\" is not in the file or the books",
                "ledger Odd: group \"Primary\" not found",
                "ledger Bad Opening: \"12.5%\" is not a number",
                "voucher type Mystery: its type \"Unknown Kind\" is not one we know",
                "stock item Widget: unit \"Dozen\" not found",
                "cost centres East: cost category \"Regions\" not found",
                "Sales 9 dated 1-Apr-2026: stock item \"Widget\" not found",
                "Payment dated 2026-04-01: date \"2026-04-01\" is not YYYYMMDD",
                "Receipt dated 1-Apr-2026: cost centre \"Nowhere\" not found",
            }));
}

}  // namespace
}  // namespace interop::import
