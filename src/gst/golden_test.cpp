// The documents of a few invoices compared whole with files kept beside the
// code (testdata), each checked by hand against the portals' shapes and
// rules: an invoice with round off, one with freight, one under reverse
// charge, a credit note and a debit note, and a month's GSTR-1 file.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gst/einvoice.hpp"
#include "gst/einvoice_fixture_test.hpp"
#include "gst/ewaybill.hpp"
#include "gst/gstr1.hpp"
#include "gst/gstr3b.hpp"
#include "gst/portal_check_test.hpp"

namespace gst::einvoice {
namespace {

using core::json::Json;
using core::taxes::GstNature;
using core::voucher::BaseKind;
using returns::Invoice;
using returns::Line;
using returns::Party;

using namespace fixtures;

std::string golden(const std::string& name) {
  std::ifstream in(std::string(QV_GST_TESTDATA) + "/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void expect_golden(const std::string& name, const Json& doc) {
  const std::string want = golden(name);
  ASSERT_FALSE(want.empty()) << name << " is missing";
  EXPECT_EQ(core::json::dump_pretty(doc) + "\n", want) << name;
}

core::Date date(unsigned m, unsigned d) { return core::Date::from_ymd(2026, m, d).value(); }

Line goods(const char* description, const char* hsn, const char* uqc, const char* qty, const char* rate,
           const char* gst_rate, compute::Tax t) {
  return Line{description, hsn, uqc, D(qty), D(rate), D("0"), D(gst_rate), GstNature::Taxable, t};
}

Party pune_buyer() {
  return Party{"Patil Agencies",  "7 FC Road, Pune", "411004",
               "27AAFCP5678K1Z3", state(27),         core::ledger::GstRegistration::Regular};
}

Invoice invoice(BaseKind kind, const char* number, core::Date d, Party p, uint8_t pos, std::vector<Line> lines,
                const char* party_amount, bool reverse_charge = false) {
  Invoice inv{.kind = kind,
              .number = number,
              .date = d,
              .party = std::move(p),
              .terms = core::taxes::VoucherGst{state(pos), reverse_charge, false},
              .lines = std::move(lines)};
  inv.party_amount = D(party_amount);
  return inv;
}

// 5 × 222.47 = 1112.35 with 9 % CGST and SGST of 100.11 each: 1312.57,
// billed 1313.00 with 0.43 round off.
Invoice round_off() {
  return invoice(BaseKind::Sales, "SI/1", date(4, 6), pune_buyer(), 27,
                 {goods("Steel Rod", "7214", "KGS", "5", "222.47", "18", tax("1112.35", "100.11", "100.11", "0"))},
                 "1313.00");
}

// 10000.00 at 18 % and 6500.00 at 5 % into Delhi: 16500.00 with 2125.00
// IGST, and 250 freight billed beside the items: 18875.00.
Invoice freight() {
  return invoice(BaseKind::Sales, "SI/2", date(4, 7), buyer(), 7,
                 {goods("Steel Rod", "7214", "KGS", "25", "400", "18", tax("10000.00", "0", "0", "1800.00")),
                  goods("Wall Paint", "3208", "LTR", "40", "162.50", "5", tax("6500.00", "0", "0", "325.00"))},
                 "18875.00");
}

// 10 kg of raw cotton at 262.50 and 5 % under reverse charge: the buyer pays 2625.00 and the
// 131.25 IGST to the government itself.
Invoice reverse_charge() {
  return invoice(BaseKind::Sales, "SI/3", date(4, 8), buyer(), 7,
                 {goods("Raw Cotton", "5201", "KGS", "10", "262.50", "5", tax("2625.00", "0", "0", "131.25"))},
                 "2625.00", true);
}

// 2 kg of steel rod back from the Delhi buyer: 800.00 with 144.00 IGST.
Invoice credit_note() {
  Invoice inv =
      invoice(BaseKind::CreditNote, "CN/1", date(4, 20), buyer(), 7,
              {goods("Steel Rod", "7214", "KGS", "2", "400", "18", tax("800.00", "0", "0", "144.00"))}, "944.00");
  return inv;
}

// 1 kg of steel rod back to a supplier in Karnataka: 400.00 with 72.00 IGST.
Invoice debit_note() {
  return invoice(BaseKind::DebitNote, "DN/1", date(4, 22),
                 Party{"Karnataka Steels", "21 Peenya Road, Bengaluru", "560058", "29AAACK4321M1Z8", state(29),
                       core::ledger::GstRegistration::Regular},
                 29, {goods("Steel Rod", "7214", "KGS", "1", "400", "18", tax("400.00", "0", "0", "72.00"))}, "472.00");
}

// Two books exempt from GST, sold in the state: a bill of supply.
Invoice bill_of_supply() {
  Line books = goods("Ledger Books", "4820", "NOS", "20", "45", "0", tax("900.00", "0", "0", "0"));
  books.nature = GstNature::Exempt;
  return invoice(BaseKind::Sales, "BS/1", date(4, 9), pune_buyer(), 27, {books}, "900.00");
}

// Only services: an annual maintenance contract and its installation.
Invoice services_only() {
  return invoice(
      BaseKind::Sales, "SV/1", date(4, 10), pune_buyer(), 27,
      {goods("Annual Maintenance", "998719", "OTH", "1", "12000", "18", tax("12000.00", "1080.00", "1080.00", "0")),
       goods("Installation", "9954", "OTH", "1", "1500", "18", tax("1500.00", "135.00", "135.00", "0"))},
      "15930.00");
}

// Under reverse charge with a round off: 41 kg at 264.981 is 10,864.21, billed
// 10,864.00 with the round off of −0.21 booked; the buyer pays the 543.21 IGST.
Invoice reverse_charge_round_off() {
  Invoice inv = invoice(BaseKind::Sales, "SI/303", date(4, 11), buyer(), 7,
                        {goods("Raw Cotton", "5201", "KGS", "41", "264.981", "5", tax("10864.21", "0", "0", "543.21"))},
                        "10864.00", true);
  inv.charges = std::vector<core::Decimal>{D("-0.21")};
  return inv;
}

// 1000.35 at 18 % in the state with 250 freight, billed 1430.00 with the
// round off of −0.41 booked.
Invoice freight_round_off() {
  Invoice inv = invoice(
      BaseKind::Sales, "SI/4", date(4, 12), pune_buyer(), 27,
      {goods("Steel Rod", "7214", "KGS", "1", "1000.35", "18", tax("1000.35", "90.03", "90.03", "0"))}, "1430.00");
  inv.charges = std::vector<core::Decimal>{D("250"), D("-0.41")};
  return inv;
}

// 1 kg of the round-off sale back from the Pune buyer, against its bill.
Invoice credit_note_against() {
  Invoice inv =
      invoice(BaseKind::CreditNote, "CN/2", date(4, 21), pune_buyer(), 27,
              {goods("Steel Rod", "7214", "KGS", "1", "222.47", "18", tax("222.47", "20.02", "20.02", "0"))}, "262.51");
  inv.preceding = returns::Preceding{"SI/1", date(4, 6)};
  return inv;
}

// A sale to Delhi raised by 2 kg more at 400, on the sales ledger.
Invoice sales_debit_note() {
  Invoice inv =
      invoice(BaseKind::DebitNote, "DN/S1", date(4, 24), buyer(), 7,
              {goods("Steel Rod", "7214", "KGS", "2", "400", "18", tax("800.00", "0", "0", "144.00"))}, "944.00");
  inv.raises_sale = true;
  return inv;
}

core::taxes::Transport truck() {
  return core::taxes::Transport{core::taxes::TransportMode::Road, 1450, "MH12AB1234", "27AAACT2727Q1ZW"};
}

TEST(GoldenDocuments, EInvoices) {
  expect_golden("einvoice_round_off.json", doc_of(einvoice(company(), round_off())));
  expect_golden("einvoice_freight.json", doc_of(einvoice(company(), freight())));
  expect_golden("einvoice_reverse_charge.json", doc_of(einvoice(company(), reverse_charge())));
  expect_golden("einvoice_credit_note.json", doc_of(einvoice(company(), credit_note())));
  // A debit note goes to a supplier: no e-invoice of this company's.
  EXPECT_EQ(problems_of(einvoice(company(), debit_note())),
            Problems{"Debit Note is not an outward document for e-invoicing"});
}

TEST(GoldenDocuments, DocumentsThePortalsTake) {
  expect_golden("ewaybill_bill_of_supply.json", doc_of(ewaybill(company(), bill_of_supply(), truck())));
  expect_golden("einvoice_services.json", doc_of(einvoice(company(), services_only())));
  EXPECT_EQ(problems_of(ewaybill(company(), services_only(), truck())),
            Problems{"an e-way bill is for goods; this invoice has only services"});
  expect_golden("einvoice_reverse_charge_round_off.json", doc_of(einvoice(company(), reverse_charge_round_off())));
  expect_golden("einvoice_freight_round_off.json", doc_of(einvoice(company(), freight_round_off())));
  expect_golden("ewaybill_freight_round_off.json", doc_of(ewaybill(company(), freight_round_off(), truck())));
  expect_golden("einvoice_credit_note_against.json", doc_of(einvoice(company(), credit_note_against())));
  expect_golden("einvoice_sales_debit_note.json", doc_of(einvoice(company(), sales_debit_note())));
  const std::vector<Invoice> notes{credit_note_against(), sales_debit_note()};
  expect_golden("gstr1_notes.json",
                returns::gstr1_json(company(), date(4, 1), date(4, 30), returns::gstr1(company(), notes)));
  const std::vector<Invoice> month{round_off(),  freight(),          reverse_charge(),   credit_note(),
                                   debit_note(), sales_debit_note(), freight_round_off()};
  expect_golden("gstr3b_month.json",
                returns::gstr3b_json(company(), date(4, 1), date(4, 30), returns::gstr3b(company(), month)));
}

TEST(GoldenDocuments, EWayBills) {
  expect_golden("ewaybill_round_off.json", doc_of(ewaybill(company(), round_off(), truck())));
  expect_golden("ewaybill_freight.json", doc_of(ewaybill(company(), freight(), truck())));
  expect_golden("ewaybill_reverse_charge.json", doc_of(ewaybill(company(), reverse_charge(), truck())));
  expect_golden("ewaybill_credit_note.json", doc_of(ewaybill(company(), credit_note(), truck())));
  expect_golden("ewaybill_debit_note.json", doc_of(ewaybill(company(), debit_note(), truck())));
}

// Each document's own sums hold, and its value is the books' and GSTR-1's:
// TotInvVal = AssVal + taxes + OthChrg − Discount + RndOffAmt (the taxes the
// party pays: none under reverse charge), and the e-way bill's total is the
// sum of its values.
TEST(GoldenDocuments, ValuesAgreeAcrossDocuments) {
  auto at = [](const Json& o, const char* key) { return o.contains(key) ? o[key].get<double>() : 0.0; };
  for (const Invoice& inv : {round_off(), freight(), reverse_charge(), credit_note(), reverse_charge_round_off(),
                             freight_round_off(), credit_note_against(), sales_debit_note()}) {
    const Json e = doc_of(einvoice(company(), inv));
    const Json w = doc_of(ewaybill(company(), inv, truck()));
    const Json& v = e["ValDtls"];
    const double taxes = inv.terms.reverse_charge ? 0.0 : at(v, "CgstVal") + at(v, "SgstVal") + at(v, "IgstVal");
    const double sum = at(v, "AssVal") + taxes + at(v, "OthChrg") - at(v, "Discount") + at(v, "RndOffAmt");
    EXPECT_NEAR(at(v, "TotInvVal"), sum, 0.001) << inv.number;
    EXPECT_DOUBLE_EQ(at(v, "TotInvVal"), inv.party_amount->to_double()) << inv.number;
    const double listed = at(w, "totalValue") + at(w, "cgstValue") + at(w, "sgstValue") + at(w, "igstValue");
    EXPECT_NEAR(at(w, "totInvValue"), listed + at(w, "otherValue"), 0.001) << inv.number;
    // The portal fills GSTR-1 from the e-invoice: one value, under reverse charge too.
    const Json g = returns::gstr1_json(company(), date(4, 1), date(4, 30), returns::gstr1(company(), {&inv, 1}));
    const Json& filed = inv.kind == BaseKind::Sales ? g["b2b"][0]["inv"][0] : g["cdnr"][0]["nt"][0];
    EXPECT_EQ(filed["val"], v["TotInvVal"]) << inv.number;
    if (inv.kind == BaseKind::Sales && !inv.terms.reverse_charge)
      EXPECT_EQ(w["totInvValue"], v["TotInvVal"]) << inv.number;
  }
}

// Every document of the files, read as the portals read them.
TEST(GoldenDocuments, ThePortalsTakeEveryDocument) {
  for (const Invoice& inv :
       {round_off(), freight(), reverse_charge(), credit_note(), reverse_charge_round_off(), freight_round_off(),
        credit_note_against(), sales_debit_note(), services_only(), bill_of_supply()})
    EXPECT_EQ(portal_check::einvoice(doc_of(einvoice(company(), inv))), std::vector<std::string>{}) << inv.number;
  for (const Invoice& inv : {round_off(), freight(), reverse_charge(), credit_note(), debit_note(),
                             reverse_charge_round_off(), freight_round_off(), sales_debit_note(), bill_of_supply()})
    EXPECT_EQ(portal_check::ewaybill(doc_of(ewaybill(company(), inv, truck()))), std::vector<std::string>{})
        << inv.number;
}

}  // namespace
}  // namespace gst::einvoice

namespace gst::returns {
namespace {

using core::taxes::GstNature;
using core::voucher::BaseKind;

core::Date april(unsigned d) { return core::Date::from_ymd(2026, 4, d).value(); }
core::tax_id::StateCode st(uint8_t n) { return core::tax_id::StateCode::new_(n).value(); }
core::Decimal dec(const char* s) { return core::Decimal::parse(s).value(); }

// `qty` widgets at 500 with 18 % tax, IGST into another state.
Invoice widgets(BaseKind kind, std::string number, unsigned day, std::optional<Party> p, uint8_t pos, const char* qty) {
  const core::Decimal taxable = *dec(qty).checked_mul(dec("500"));
  const bool inter = pos != 27;
  const core::Decimal half = *taxable.checked_mul(dec("0.09"));
  const Tax t =
      inter ? Tax{taxable, dec("0"), dec("0"), *taxable.checked_mul(dec("0.18"))} : Tax{taxable, half, half, dec("0")};
  Invoice inv{kind,
              std::move(number),
              april(day),
              std::move(p),
              core::taxes::VoucherGst{st(pos), false, false},
              {Line{"Widget", "8471", "NOS", dec(qty), dec("500"), dec("0"), dec("18"), GstNature::Taxable, t}}};
  inv.party_amount = t.gross();
  return inv;
}

// The month of the store's end-to-end test, as return invoices and documents.
TEST(GoldenDocuments, Gstr1Month) {
  auto company = core::company::Company::new_("Acme Traders", st(27), 2026);
  company.gstin = core::tax_id::Gstin::parse("27AAPFU0939F1ZV").value();
  const Party bharat{"Bharat Traders", "", "", "27AABCB1234C1ZE", st(27), core::ledger::GstRegistration::Regular};
  const Party ravi{"Ravi Kumar", "", "", std::nullopt, st(7), core::ledger::GstRegistration::Unregistered};
  const Party walk_in{"Walk-in Customers", "", "", std::nullopt, st(27), core::ledger::GstRegistration::Unregistered};
  Invoice note = widgets(BaseKind::CreditNote, "2", 25, ravi, 7, "10");
  note.against_b2cl = true;
  const std::vector<Invoice> invoices = {
      widgets(BaseKind::Sales, "1", 2, bharat, 27, "2"),
      widgets(BaseKind::Sales, "2", 3, ravi, 7, "250"),
      widgets(BaseKind::Sales, "3", 4, walk_in, 27, "3"),
      widgets(BaseKind::Sales, "CS-B", 8, walk_in, 27, "1"),
      widgets(BaseKind::Sales, "CS-A", 20, walk_in, 27, "1"),
      widgets(BaseKind::CreditNote, "1", 21, bharat, 27, "1"),
      note,
  };
  auto doc = [](BaseKind k, const char* type, bool by_hand, const char* number, std::optional<int64_t> seq,
                unsigned day, int64_t id,
                bool cancelled = false) { return Issued{k, type, by_hand, number, seq, april(day), id, cancelled}; };
  const std::vector<Issued> issued = {
      doc(BaseKind::Sales, "Sales", false, "1", 1, 2, 1),
      doc(BaseKind::Sales, "Sales", false, "2", 2, 3, 2),
      doc(BaseKind::Sales, "Sales", false, "3", 3, 4, 3),
      doc(BaseKind::Sales, "Sales", false, "4", 4, 5, 4, true),
      doc(BaseKind::Sales, "Counter Sales", true, "CS-B", std::nullopt, 8, 5),
      doc(BaseKind::Sales, "Counter Sales", true, "CS-A", std::nullopt, 20, 6),
      doc(BaseKind::CreditNote, "Credit Note", false, "1", 1, 21, 7),
      doc(BaseKind::CreditNote, "Credit Note", false, "2", 2, 25, 8),
  };
  Gstr1 s = gstr1(company, invoices);
  s.docs = doc_edges(issued);
  const std::string want = einvoice::golden("gstr1_month.json");
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(core::json::dump_pretty(gstr1_json(company, april(1), april(30), s)) + "\n", want);
}

}  // namespace
}  // namespace gst::returns
