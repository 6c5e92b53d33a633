/*
 * Checks how an invoice and its transport details turn into an e-way bill, or into the list of
 * reasons it is not ready. Nearly every test starts from the same two-line inter-state sale,
 * changes one or a few fields, runs the builder and then reads either the JSON document or the
 * problem texts. An outcome whose index is 0 holds the document. Many expectations compare dumped
 * JSON text rather than numbers, so number formatting is pinned along with the value. The last
 * test and part of the HSN test call the text-cleaning helpers directly.
 */
#include "gst/ewaybill.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "gst/einvoice_fixture_test.hpp"
#include "gst/portal_check_test.hpp"

namespace gst::einvoice {
namespace {

using core::Decimal;
using core::json::Json;
using core::taxes::GstNature;
using core::taxes::Transport;
using core::taxes::TransportMode;
using core::voucher::BaseKind;
using returns::Invoice;
using returns::Line;
using returns::Party;

using namespace fixtures;

// The tax is handed in ready-made and is not worked out from the rate, so a case can pair a rate
// of 12 with zero tax. Numbers are given as text and parsed by D, which keeps them exact decimals.
Line line(const char* description, const char* hsn, const char* uqc, const char* qty, const char* gst_rate,
          compute::Tax t, GstNature nature = GstNature::Taxable) {
  // The unit rate is left at zero: the bill's amounts come from the tax argument, not from
  // quantity times rate.
  return Line{description, hsn, uqc, D(qty), D("0"), D("0"), D(gst_rate), nature, t};
}

// A sale to Delhi (inter-state) of two lines.
Invoice sale() {
  // No party amount is set, so the total falls back to the taxable value plus the taxes. Tests
  // about round off, freight or discount set it themselves.
  Invoice inv{.kind = BaseKind::Sales,
              .number = "S/42",
              .date = core::Date::from_ymd(2026, 4, 5).value(),
              .party = buyer(),
              .terms = core::taxes::VoucherGst{state(7), false, false},
              .lines = {}};
  // The tax arguments are the taxable value, CGST, SGST and IGST, in that order. The second
  // quantity has four decimals on purpose: 1.2345 must reach the document as 1.234, so a change of
  // rounding shows up in the whole-document test.
  inv.lines = {
      line("Steel Rod", "7214", "KGS", "2.5", "18", tax("1000.00", "0.00", "0.00", "180.00")),
      line("Wall Paint", "3208", "LTR", "1.2345", "5", tax("400.00", "0.00", "0.00", "20.00")),
  };
  return inv;
}

// The defaults pass every transport check, so a test that overrides one of them sees only that one
// fail.
Transport road(const char* vehicle = "MH12AB1234", uint32_t km = 1450) {
  return Transport{TransportMode::Road, km, vehicle, "27AAACT2727Q1ZW"};
}

// ---- the document ----------------------------------------------------------------

TEST(EWayBillDocument, ReadySaleGivesDocumentInPortalOrder) {
  const Json doc = doc_of(ewaybill(company(), sale(), road("mh-12 ab 1234")));
  // Comparing the whole text pins the key order and the number forms: an unused rate is the
  // integer 0, while an unused tax total is 0.0. The totals follow from the lines: 1000 + 400 =
  // 1400 taxable, 180 + 20 = 200 IGST, 1600 in all.
  EXPECT_EQ(core::json::dump_pretty(doc), R"({
  "supplyType": "O",
  "subSupplyType": "1",
  "docType": "INV",
  "docNo": "S/42",
  "docDate": "05/04/2026",
  "fromGstin": "27AAPFU0939F1ZV",
  "fromPincode": 411001,
  "fromStateCode": 27,
  "actFromStateCode": 27,
  "toGstin": "07AABCB1234C1ZX",
  "toPincode": 110001,
  "toStateCode": 7,
  "actToStateCode": 7,
  "transactionType": 1,
  "itemList": [
    {
      "productName": "Steel Rod",
      "hsnCode": 7214,
      "quantity": 2.5,
      "qtyUnit": "KGS",
      "taxableAmount": 1000.0,
      "cgstRate": 0,
      "sgstRate": 0,
      "igstRate": 18.0,
      "cessRate": 0
    },
    {
      "productName": "Wall Paint",
      "hsnCode": 3208,
      "quantity": 1.234,
      "qtyUnit": "LTR",
      "taxableAmount": 400.0,
      "cgstRate": 0,
      "sgstRate": 0,
      "igstRate": 5.0,
      "cessRate": 0
    }
  ],
  "totalValue": 1400.0,
  "cgstValue": 0.0,
  "sgstValue": 0.0,
  "igstValue": 200.0,
  "otherValue": 0.0,
  "totInvValue": 1600.0,
  "transMode": "1",
  "transDistance": "1450",
  "transporterId": "27AAACT2727Q1ZW",
  "vehicleNo": "MH12AB1234",
  "vehicleType": "R"
})");
}

TEST(EWayBillDocument, IntraStateLinesShowTheirTaxHeads) {
  Invoice inv = sale();
  // The party's state and the place of supply move together, so that the invoice is intra-state on
  // both counts.
  inv.party->state = state(27);
  inv.terms.place_of_supply = state(27);
  inv.lines = {line("Steel Rod", "7214", "KGS", "1", "18", tax("1000.00", "90.00", "90.00", "0")),
               line("Diamond", "7102", "NOS", "1", "0.25", tax("1000.00", "1.25", "1.25", "0"))};
  const Json doc = doc_of(ewaybill(company(), inv, road()));
  // The 18 % rate is split into two halves of 9.0, and the head that carries no tax shows a plain
  // 0.
  EXPECT_EQ(doc["itemList"][0].dump(),
            R"({"productName":"Steel Rod","hsnCode":7214,"quantity":1.0,"qtyUnit":"KGS","taxableAmount":1000.0,)"
            R"("cgstRate":9.0,"sgstRate":9.0,"igstRate":0,"cessRate":0})");
  // The party's GSTIN still begins with 07, so 27 here shows that the code is taken from the
  // party's state and not from the GSTIN.
  EXPECT_EQ(doc["toStateCode"], 27);
  // 90.00 + 1.25 = 91.25 for each head; the total is then 2000 + 2 × 91.25 = 2182.50, written
  // without its trailing zero.
  EXPECT_EQ(doc["cgstValue"].dump(), "91.25");
  EXPECT_EQ(doc["totInvValue"].dump(), "2182.5");
}

// Each rate × the taxable value agrees with the line's tax: half rates keep
// up to three places, and a line without tax has rates of 0.
struct RateCase {
  // Becomes the suffix of the generated test's name, so it must be unique in the list and hold
  // only characters GoogleTest accepts in a name: no spaces or hyphens.
  const char* name;
  bool intra_state;
  Line line;
  // The expected rates are JSON text, which tells the integer 0 of an unused head from a decimal
  // such as 9.0.
  const char* cgst;
  const char* sgst;
  const char* igst;
};

// Adds nothing to the GoogleTest base; it only gives the parameterised rate cases a suite name of
// their own.
class EWayBillRates : public testing::TestWithParam<RateCase> {};

TEST_P(EWayBillRates, AgreeWithTheTax) {
  const RateCase& c = GetParam();
  Invoice inv = sale();
  if (c.intra_state) {
    inv.party->state = state(27);
    inv.terms.place_of_supply = state(27);
  }
  // Replaces both lines of the sale, so the item list has exactly one entry and index 0 is the
  // case's line.
  inv.lines = {c.line};
  const Json l = doc_of(ewaybill(company(), inv, road()))["itemList"][0];
  EXPECT_EQ(l["cgstRate"].dump(), c.cgst);
  EXPECT_EQ(l["sgstRate"].dump(), c.sgst);
  EXPECT_EQ(l["igstRate"].dump(), c.igst);
  EXPECT_EQ(l["cessRate"].dump(), "0");
}

// A quarter percent is the hardest split: 0.25 / 2 = 0.125, and 0.125 % of 1000.00 is the 1.25 on
// each head, so rounding the half to two places would break the match. The exempt, nil-rated and
// non-GST cases keep a nonzero rate of 12, 5 or 18 on the line with no tax, which proves that the
// listed rate does not simply copy the line's rate.
INSTANTIATE_TEST_SUITE_P(
    Cases, EWayBillRates,
    testing::Values(
        RateCase{"QuarterPercent", true,
                 line("Diamond", "7102", "NOS", "1", "0.25", tax("1000.00", "1.25", "1.25", "0")), "0.125", "0.125",
                 "0"},
        RateCase{"ThreePercent", true, line("Gold", "7108", "GMS", "1", "3", tax("1000.00", "15.00", "15.00", "0")),
                 "1.5", "1.5", "0"},
        RateCase{"FivePercent", true, line("Tea", "0902", "KGS", "1", "5", tax("1000.00", "25.00", "25.00", "0")),
                 "2.5", "2.5", "0"},
        RateCase{"EighteenPercent", true, line("Rod", "7214", "KGS", "1", "18", tax("1000.00", "90.00", "90.00", "0")),
                 "9.0", "9.0", "0"},
        RateCase{"InterState", false, line("Rod", "7214", "KGS", "1", "18", tax("1000.00", "0", "0", "180.00")), "0",
                 "0", "18.0"},
        RateCase{"InterStateQuarterPercent", false,
                 line("Diamond", "7102", "NOS", "1", "0.25", tax("1000.00", "0", "0", "2.50")), "0", "0", "0.25"},
        RateCase{"ExemptIntraState", true,
                 line("Books", "4901", "NOS", "10", "12", tax("500.00", "0", "0", "0"), GstNature::Exempt), "0", "0",
                 "0"},
        RateCase{"NilRatedInterState", false,
                 line("Rice", "1006", "KGS", "10", "5", tax("500.00", "0", "0", "0"), GstNature::NilRated), "0", "0",
                 "0"},
        RateCase{"NonGst", true,
                 line("Petrol", "2710", "LTR", "10", "18", tax("500.00", "0", "0", "0"), GstNature::NonGst), "0", "0",
                 "0"}),
    [](const testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

// The written document keeps every amount and quantity in plain decimal form,
// however large.
TEST(EWayBillDocument, LargeAmountsAreWrittenInPlainDecimals) {
  struct Case {
    const char* amount;
    const char* written;
  };
  // The last amount has the digits of the largest signed 64-bit integer. It is written as a
  // double, and doubles of that size are 16 apart, so 92233720368547758.07 comes out as the
  // nearest one, 92233720368547760.0.
  for (const Case& c : {Case{"999999999999.99", "999999999999.99"}, Case{"1000000000000000.00", "1000000000000000.0"},
                        Case{"92233720368547758.07", "92233720368547760.0"}}) {
    Invoice inv = sale();
    // The same amount serves as quantity and taxable value, and the taxes are zero, so one
    // expected text fits every field looked up below.
    inv.lines = {line("Rod", "7214", "KGS", c.amount, "18", tax(c.amount, "0", "0", "0"))};
    const std::string text = core::json::dump_compact(doc_of(ewaybill(company(), inv, road())));
    // The closing comma belongs to the search text: without it a longer number that merely starts
    // with the expected digits would also match.
    for (const char* key : {"quantity", "taxableAmount"})
      EXPECT_NE(text.find("\"" + std::string(key) + "\":" + c.written + ","), std::string::npos) << key << " " << text;
    EXPECT_NE(text.find("\"totalValue\":" + std::string(c.written) + ","), std::string::npos) << text;
    // Searches the whole document, so an exponent in a field not looked up above fails as well.
    EXPECT_EQ(text.find("e+"), std::string::npos) << text;
  }
}

// Each kind moves under a combination of the system's table: a sale out on
// its invoice, a credit note's goods back from the buyer as a sales return on
// a delivery challan, a debit note's goods back to the supplier as "Others"
// described as a purchase return.
TEST(EWayBillDocument, DirectionFollowsTheKind) {
  struct Case {
    BaseKind kind;
    const char* supply;
    const char* sub;
    const char* doc_type;
    const char* desc;  // nullptr: no subSupplyDesc
    bool company_sends;
  };
  // Delivery Note and Journal stand for the kinds without a rule of their own, which are treated
  // like a purchase. The invoice's party stays the Delhi buyer throughout; only the side it is put
  // on changes.
  for (const Case& c : {Case{BaseKind::Sales, "O", "1", "INV", nullptr, true},
                        Case{BaseKind::DebitNote, "O", "8", "OTH", "Purchase Return", true},
                        Case{BaseKind::Purchase, "I", "1", "INV", nullptr, false},
                        Case{BaseKind::CreditNote, "I", "7", "CHL", nullptr, false},
                        Case{BaseKind::DeliveryNote, "I", "1", "INV", nullptr, false},
                        Case{BaseKind::Journal, "I", "1", "INV", nullptr, false}}) {
    Invoice inv = sale();
    inv.kind = c.kind;
    const Json doc = doc_of(ewaybill(company(), inv, road()));
    const std::string name(core::voucher::display_name(c.kind));
    EXPECT_EQ(doc["supplyType"], c.supply) << name;
    EXPECT_EQ(doc["subSupplyType"], c.sub) << name;
    EXPECT_EQ(doc["docType"], c.doc_type) << name;
    if (c.desc) {
      EXPECT_EQ(doc["subSupplyDesc"], c.desc) << name;
      // Guards the length of the expected text, and so of the description just compared with it:
      // at most 20 characters, where "Purchase Return" has 15.
      EXPECT_LE(std::string(c.desc).size(), 20u) << name;
    } else {
      EXPECT_FALSE(doc.contains("subSupplyDesc")) << name;
    }
    // These are key prefixes for the company's side and the party's side. For a Credit Note the
    // company's details are looked up under "toGstin", "toPincode" and "toStateCode", and the
    // party's under the "from" keys.
    const char* from = c.company_sends ? "from" : "to";
    const char* to = c.company_sends ? "to" : "from";
    EXPECT_EQ(doc[std::string(from) + "Gstin"], "27AAPFU0939F1ZV") << name;
    EXPECT_EQ(doc[std::string(from) + "Pincode"], 411001) << name;
    EXPECT_EQ(doc[std::string(from) + "StateCode"], 27) << name;
    EXPECT_EQ(doc[std::string(to) + "Gstin"], "07AABCB1234C1ZX") << name;
    EXPECT_EQ(doc[std::string(to) + "Pincode"], 110001) << name;
    EXPECT_EQ(doc[std::string(to) + "StateCode"], 7) << name;
    // The actual place of dispatch and of delivery is the billed one on both sides, whatever the
    // direction.
    EXPECT_EQ(doc["actFromStateCode"], doc["fromStateCode"]) << name;
    EXPECT_EQ(doc["actToStateCode"], doc["toStateCode"]) << name;
  }
}

TEST(EWayBillDocument, UnregisteredPartyIsUrp) {
  Invoice inv = sale();
  inv.party->gstin.reset();
  EXPECT_EQ(doc_of(ewaybill(company(), inv, road()))["toGstin"], "URP");
  // Turning the same invoice into a purchase swaps the sides, and URP must move with the party
  // instead of staying on the receiving side.
  inv.kind = BaseKind::Purchase;
  const Json doc = doc_of(ewaybill(company(), inv, road()));
  EXPECT_EQ(doc["fromGstin"], "URP");
  EXPECT_EQ(doc["toGstin"], "27AAPFU0939F1ZV");
}

TEST(EWayBillDocument, PartyWithoutStateTakesPlaceOfSupply) {
  Invoice inv = sale();
  inv.party->state.reset();
  // State 29 differs from both the removed state and the 07 at the start of the party's GSTIN, so
  // the expected value can come only from the place of supply.
  inv.terms.place_of_supply = state(29);
  const Json doc = doc_of(ewaybill(company(), inv, road()));
  EXPECT_EQ(doc["toStateCode"], 29);
  EXPECT_EQ(doc["actToStateCode"], 29);
}

// Under reverse charge the party owes the taxable value (with its round off)
// and the taxes listed on the bill are added to it, so that the total reaches
// the sum of the values the system checks it against.
TEST(EWayBillDocument, ReverseChargeTotalIsThePartysAmountWithTheListedTaxes) {
  Invoice inv = sale();
  inv.terms.reverse_charge = true;
  // With no party amount set, nothing is left over as other value: 1400 taxable + 200 listed tax =
  // 1600.
  const Json plain = doc_of(ewaybill(company(), inv, road()));
  EXPECT_EQ(plain["igstValue"].dump(), "200.0");
  EXPECT_EQ(plain["otherValue"].dump(), "0.0");
  EXPECT_EQ(plain["totInvValue"].dump(), "1600.0");
  // Here the party's amount leaves the tax out: 1400.40 − 1400.00 = 0.40 is the other value, and
  // 1400.40 + 200.00 = 1600.40 the total. Taking the taxes off as well would give −199.60.
  inv.party_amount = D("1400.40");
  const Json rounded = doc_of(ewaybill(company(), inv, road()));
  EXPECT_EQ(rounded["otherValue"].dump(), "0.4");
  EXPECT_EQ(rounded["totInvValue"].dump(), "1600.4");
}

// The total is what the party owes; what it holds beyond the taxable value
// and the taxes is the other value, negative for a discount, so that the
// total is the sum of the values.
TEST(EWayBillDocument, TotalIsThePartysAmountAndTheRestIsOtherValue) {
  struct Case {
    const char* party_amount;
    const char* other;
    const char* total;
  };
  // The lines come to 1600.00 with tax, so the other value is the party's amount less 1600:
  // 1850.25 gives 250.25 and 1500.00 gives −100. The difference must be clean to the last digit,
  // since subtracting binary doubles, as in 1600.43 − 1600, would leave stray digits in the text.
  for (const Case& c :
       {Case{"1600.00", "0.0", "1600.0"}, Case{"1600.43", "0.43", "1600.43"}, Case{"1599.60", "-0.4", "1599.6"},
        Case{"1850.25", "250.25", "1850.25"}, Case{"1500.00", "-100.0", "1500.0"}}) {
    Invoice inv = sale();
    inv.party_amount = D(c.party_amount);
    const Json doc = doc_of(ewaybill(company(), inv, road()));
    EXPECT_EQ(doc["otherValue"].dump(), c.other) << c.party_amount;
    EXPECT_EQ(doc["totInvValue"].dump(), c.total) << c.party_amount;
  }
}

TEST(EWayBillDocument, NoLinesGivesEmptyListAndZeroTotals) {
  Invoice inv = sale();
  // An invoice without lines is not refused as services only, although it has no goods line
  // either; the list is written empty rather than left out.
  inv.lines.clear();
  const Json doc = doc_of(ewaybill(company(), inv, road()));
  EXPECT_EQ(doc["itemList"].dump(), "[]");
  EXPECT_EQ(doc["totalValue"].dump(), "0.0");
  EXPECT_EQ(doc["otherValue"].dump(), "0.0");
  EXPECT_EQ(doc["totInvValue"].dump(), "0.0");
}

TEST(EWayBillDocument, ModesAndTheirCodes) {
  struct Case {
    TransportMode mode;
    const char* code;
  };
  for (const Case& c : {Case{TransportMode::Road, "1"}, Case{TransportMode::Rail, "2"}, Case{TransportMode::Air, "3"},
                        Case{TransportMode::Ship, "4"}}) {
    // The lower-case vehicle number shows that cleaning happens in every mode. The distance is
    // written as text, and an empty transporter id stays in the document as an empty string.
    const Json doc = doc_of(ewaybill(company(), sale(), Transport{c.mode, 12, "mh12ab1234", ""}));
    EXPECT_EQ(doc["transMode"], c.code);
    EXPECT_EQ(doc["transDistance"], "12");
    EXPECT_EQ(doc["transporterId"], "");
    EXPECT_EQ(doc["vehicleNo"], "MH12AB1234");
  }
}

TEST(EWayBillDocument, RailWithoutVehicleNumberPasses) {
  // The same empty vehicle number is a problem by road.
  const Json doc = doc_of(ewaybill(company(), sale(), Transport{TransportMode::Rail, 800, "", ""}));
  EXPECT_EQ(doc["vehicleNo"], "");
  // Outside Road the number is not checked, only cleaned.
  const Json ship = doc_of(ewaybill(company(), sale(), Transport{TransportMode::Ship, 800, "in-mum/7.x", ""}));
  EXPECT_EQ(ship["vehicleNo"], "INMUM/7.X");
}

TEST(EWayBillDocument, HsnCodeIsANumberOrZero) {
  struct Case {
    const char* hsn;
    uint64_t number;
  };
  // The whole text must be a number, so "72 14" gives 0 and not 72. The largest unsigned 64-bit
  // value is still read, and one more gives 0 instead of wrapping round or stopping at the
  // maximum. Leading zeros are lost: "00998314" becomes 998314.
  for (const Case& c :
       {Case{"7214", 7214}, Case{"+7214", 7214}, Case{"00998314", 998314}, Case{"ABCD", 0}, Case{"72 14", 0},
        Case{"-7214", 0}, Case{"+", 0}, Case{"", 0}, Case{"18446744073709551615", 18446744073709551615ull},
        Case{"18446744073709551616", 0}, Case{"99999999999999999999999", 0}})
    EXPECT_EQ(detail::hsn_number(c.hsn), c.number) << '"' << c.hsn << '"';

  Invoice inv = sale();
  inv.lines[0].hsn = "72149910";
  const Json code = doc_of(ewaybill(company(), inv, road()))["itemList"][0]["hsnCode"];
  EXPECT_TRUE(code.is_number_integer());
  EXPECT_EQ(code.dump(), "72149910");
}

// ---- readiness -------------------------------------------------------------------

TEST(EWayBillReadiness, UnreadyGivesEveryProblemInOrder) {
  auto c = company();
  c.gstin.reset();
  c.pincode = "4110";
  Invoice inv = sale();
  inv.party.reset();
  inv.lines[0].hsn = "721";
  inv.lines[1].hsn = "";
  // Nothing stops at the first failure. "MH-12" cleans to MH12, four characters where seven are
  // needed. With no party at all only its pincode is reported, and an empty HSN code gets a text
  // of its own that names the product, apart from the one for a malformed code.
  EXPECT_EQ(problems_of(ewaybill(c, inv, road("MH-12", 0))), (Problems{
                                                                 "the company has no GSTIN",
                                                                 "from pincode 4110 must be 100000 to 999999",
                                                                 "the party's pincode is missing",
                                                                 "distance must be between 1 and 4000 km",
                                                                 "vehicle number looks wrong (e.g. MH12AB1234)",
                                                                 "line 1: HSN code 721 must be 4, 6 or 8 digits, "
                                                                 "not all zero",
                                                                 "line 2: Wall Paint has no HSN code",
                                                             }));
}

TEST(EWayBillReadiness, PartyPincodeIsChecked) {
  Invoice inv = sale();
  // An empty pincode is reported as missing and not as out of range.
  inv.party->pincode = "";
  EXPECT_EQ(problems_of(ewaybill(company(), inv, road())), Problems{"the party's pincode is missing"});
  inv.party->pincode = "110001";
  inv.party->gstin.reset();  // no GSTIN check here
  EXPECT_EQ(ewaybill(company(), inv, road()).index(), 0u);
}

// Every limit of the portal, at its edge and one past it; the pincodes are
// named by the side of the movement they stand on.
TEST(EWayBillReadiness, PortalLimitsAtTheirEdges) {
  const std::string n100(100, 'n'), n101(101, 'n');
  struct Case {
    const char* what;
    BaseKind kind;
    // A plain function pointer takes only lambdas without captures, so the cases cannot use the
    // long names built above; those are tested after the loop.
    void (*change)(core::company::Company&, Invoice&);
    // Empty means that the invoice must give a document.
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"pincode 100000", BaseKind::Sales, [](auto&, Invoice& i) { i.party->pincode = "100000"; }, {}},
      {"pincode 999999", BaseKind::Sales, [](auto& c, Invoice&) { c.pincode = "999999"; }, {}},
      {"buyer pincode 099999",
       BaseKind::Sales,
       [](auto&, Invoice& i) { i.party->pincode = "099999"; },
       {"to pincode 099999 must be 100000 to 999999"}},
      {"seller pincode 000000",
       BaseKind::Sales,
       [](auto& c, Invoice&) { c.pincode = "000000"; },
       {"from pincode 000000 must be 100000 to 999999"}},
      {"the party sends a purchase",
       BaseKind::Purchase,
       [](auto&, Invoice& i) { i.party->pincode = "041100"; },
       {"from pincode 041100 must be 100000 to 999999"}},
      {"the company receives a credit note",
       BaseKind::CreditNote,
       [](auto& c, Invoice&) { c.pincode = "1100011"; },
       {"to pincode 1100011 must be 100000 to 999999"}},
      {"HSN of 8", BaseKind::Sales, [](auto&, Invoice& i) { i.lines[0].hsn = "72141000"; }, {}},
      {"HSN of 5",
       BaseKind::Sales,
       [](auto&, Invoice& i) { i.lines[0].hsn = "72141"; },
       {"line 1: HSN code 72141 must be 4, 6 or 8 digits, not all zero"}},
      {"HSN of 9",
       BaseKind::Sales,
       [](auto&, Invoice& i) { i.lines[1].hsn = "320810009"; },
       {"line 2: HSN code 320810009 must be 4, 6 or 8 digits, not all zero"}},
      {"HSN all zero",
       BaseKind::Sales,
       [](auto&, Invoice& i) { i.lines[1].hsn = "0000"; },
       {"line 2: HSN code 0000 must be 4, 6 or 8 digits, not all zero"}},
      {"HSN with letters",
       BaseKind::Sales,
       [](auto&, Invoice& i) { i.lines[1].hsn = "ABCD"; },
       {"line 2: HSN code ABCD must be 4, 6 or 8 digits, not all zero"}},
  };
  for (const Case& c : cases) {
    // Company and invoice are built afresh for each case, so one case's change cannot reach the
    // next.
    auto co = company();
    Invoice inv = sale();
    inv.kind = c.kind;
    c.change(co, inv);
    const Outcome out = ewaybill(co, inv, road());
    // A ready document is also read by the portal check, which must find nothing wrong with it.
    if (c.problems.empty()) EXPECT_EQ(portal_check::ewaybill(doc_of(out)), std::vector<std::string>{}) << c.what;
    else EXPECT_EQ(problems_of(out), c.problems) << c.what;
  }
  Invoice inv = sale();
  inv.lines[0].description = n100;
  EXPECT_EQ(ewaybill(company(), inv, road()).index(), 0u);
  inv.lines[0].description = n101;
  EXPECT_EQ(problems_of(ewaybill(company(), inv, road())),
            Problems{"line 1: product name " + n101 + " must be at most 100 characters"});
}

// Goods move on an e-way bill; services do not. A bill of supply goes as one.
TEST(EWayBillReadiness, GoodsOnlyAndBillsOfSupplyAsSuch) {
  Invoice inv = sale();
  // Both codes are well formed, six and four digits, so the only thing left to refuse is that
  // every line falls in chapter 99.
  inv.lines[0].hsn = "998314";
  inv.lines[1].hsn = "9954";
  EXPECT_EQ(problems_of(ewaybill(company(), inv, road())),
            Problems{"an e-way bill is for goods; this invoice has only services"});
  inv.lines[1].hsn = "3208";  // one line of goods is enough
  EXPECT_EQ(doc_of(ewaybill(company(), inv, road()))["docType"], "INV");

  struct Case {
    const char* what;
    BaseKind kind;
    bool composition_company;
    bool composition_party;
    GstNature nature;
    const char* doc_type;
  };
  // What counts is the scheme of whoever supplies: the company in a sale, the party in a purchase.
  // So a composition company's own purchase from a regular dealer remains an invoice, while buying
  // from a composition dealer gives a bill of supply.
  for (const Case& c : {
           Case{"exempt lines", BaseKind::Sales, false, false, GstNature::Exempt, "BIL"},
           Case{"nil-rated lines", BaseKind::Sales, false, false, GstNature::NilRated, "BIL"},
           Case{"non-GST lines", BaseKind::Sales, false, false, GstNature::NonGst, "BIL"},
           Case{"a composition company's sale", BaseKind::Sales, true, false, GstNature::Taxable, "BIL"},
           Case{"a composition company's purchase", BaseKind::Purchase, true, false, GstNature::Taxable, "INV"},
           Case{"a purchase from a composition dealer", BaseKind::Purchase, false, true, GstNature::Taxable, "BIL"},
           Case{"a taxable sale", BaseKind::Sales, false, false, GstNature::Taxable, "INV"},
       }) {
    auto co = company();
    if (c.composition_company) co.gst_scheme = core::taxes::GstScheme::Composition;
    Invoice bill = sale();
    bill.kind = c.kind;
    if (c.composition_party) bill.party->registration = core::ledger::GstRegistration::Composition;
    // Only the nature changes and the lines keep their taxes of 180 and 20, so the document type
    // must follow the nature and not the tax amounts.
    for (Line& l : bill.lines) l.nature = c.nature;
    EXPECT_EQ(doc_of(ewaybill(co, bill, road()))["docType"], c.doc_type) << c.what;
  }
  // One taxable line among exempt ones makes a tax invoice.
  Invoice mixed = sale();
  mixed.lines[1].nature = GstNature::Exempt;
  EXPECT_EQ(doc_of(ewaybill(company(), mixed, road()))["docType"], "INV");
}

// The system's document number: up to 16 of letters, digits, "/" and "-";
// unlike the e-invoice's, it may begin with a zero.
TEST(EWayBillReadiness, DocumentNumberIsSixteenLettersDigitsSlashesAndHyphens) {
  const std::string too_long = "document number is longer than 16 characters";
  const std::string bad_char = "document number may hold only letters, digits, / and -";
  struct Case {
    const char* number;
    std::vector<std::string> problems;
  };
  // "SI/2026-27/00012" is exactly 16 characters and the next one 17. The number with a space is
  // both too long and badly formed, and gives both texts, length first. The accented letter fails
  // because only ASCII letters count.
  for (const Case& c : {Case{"S/42", {}}, Case{"0007", {}}, Case{"SI/2026-27/00012", {}},
                        Case{"SI/2026-27/000123", {too_long}}, Case{"INV 12", {bad_char}}, Case{"INV_12", {bad_char}},
                        Case{"SI/2026-27/0001 3", {too_long, bad_char}}, Case{"S\u00e942", {bad_char}}}) {
    Invoice inv = sale();
    inv.number = c.number;
    const Outcome out = ewaybill(company(), inv, road());
    // The number is carried over as entered, so 0007 keeps its zeros.
    if (c.problems.empty()) EXPECT_EQ(doc_of(out)["docNo"], c.number) << c.number;
    else EXPECT_EQ(problems_of(out), c.problems) << c.number;
  }
}

TEST(EWayBillReadiness, DistanceFromOneTo4000) {
  for (uint32_t km : {0u, 4001u, 100000u})
    EXPECT_EQ(problems_of(ewaybill(company(), sale(), road("MH12AB1234", km))),
              Problems{"distance must be between 1 and 4000 km"})
        << km;
  // The edges themselves are allowed; 0 and 4001 above are the nearest values outside them.
  for (uint32_t km : {1u, 4000u}) EXPECT_EQ(ewaybill(company(), sale(), road("MH12AB1234", km)).index(), 0u) << km;
  // The distance is checked for every mode.
  EXPECT_EQ(problems_of(ewaybill(company(), sale(), Transport{TransportMode::Air, 0, "", ""})),
            Problems{"distance must be between 1 and 4000 km"});
}

TEST(EWayBillReadiness, RoadVehicleNumberIsSevenToTenLettersAndDigits) {
  struct Case {
    const char* entered;
    bool ok;
  };
  // Length is counted after cleaning: "mh 12-ab-1234" has 13 characters but 10 once cleaned, and "
  // -- " cleans to nothing. "MH12/AB123" has an allowed length and fails on the slash alone. The
  // literal with the accented letter is split in two because a hex escape takes in every hex digit
  // that follows, and the B would otherwise become part of it.
  for (const Case& c : {Case{"mh 12-ab-1234", true}, Case{"MH12AB1234", true}, Case{"DL1C123", true},
                        Case{"MH12AB", false}, Case{"MH12AB12345", false}, Case{"MH12.AB1234", false},
                        Case{"MH12/AB123", false}, Case{"", false}, Case{"  -- ", false},
                        Case{"MH12\xc3\x89"
                             "B12",
                             false},
                        Case{"MH12AB\t1234", false}}) {
    const Outcome out = ewaybill(company(), sale(), road(c.entered));
    if (c.ok) EXPECT_EQ(out.index(), 0u) << '"' << c.entered << '"';
    else
      EXPECT_EQ(problems_of(out), Problems{"vehicle number looks wrong (e.g. MH12AB1234)"}) << '"' << c.entered << '"';
  }
}

TEST(EWayBillReadiness, AccountingOnlyInvoiceFailsOnItsHsn) {
  Invoice inv = sale();
  // The empty code does not count as a service, and the quantity of 0 is not reported, so the
  // missing HSN code is the only problem.
  inv.lines = {line("Sales Account", "", "OTH", "0", "18", tax("1000.00", "0", "0", "180.00"))};
  EXPECT_EQ(problems_of(ewaybill(company(), inv, road())), Problems{"line 1: Sales Account has no HSN code"});
}

TEST(EWayBillVehicle, CleanedForTheDocument) {
  EXPECT_EQ(detail::vehicle_number("mh-12 ab 1234"), "MH12AB1234");
  // Only the space and the hyphen are removed; a tab stays, and by road the number is then
  // refused.
  EXPECT_EQ(detail::vehicle_number("ka 01\tx"), "KA01\tX");
  // The two bytes of the accented letter pass through unchanged, not upper-cased, while the ASCII
  // t after them is.
  EXPECT_EQ(detail::vehicle_number("\xc3\xa9t-1"), "\xc3\xa9T1");
  EXPECT_EQ(detail::vehicle_number(""), "");
}

}  // namespace
}  // namespace gst::einvoice
