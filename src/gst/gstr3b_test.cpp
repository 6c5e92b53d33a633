/*
 * Pins down the GSTR-3B figures, report and portal document against exact expected values. Tests
 * build invoices with the shared fixture helpers, sum them with `gstr3b`, and pass the sums on to
 * `gstr3b_report` and `gstr3b_json`; the rounding test fills a `Gstr3b` by hand instead. The
 * company's GSTIN begins with 27, so a place of supply of 27 is intra-state and another code is
 * inter-state. `tax(...)` takes taxable, CGST, SGST, IGST, whereas the report columns and JSON
 * keys put IGST before CGST. The tests change no shared state, so their order does not matter.
 */
#include "gst/gstr3b.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gst/returns_fixture_test.hpp"

namespace gst::returns {
namespace {

using core::Decimal;
using core::ledger::GstRegistration;
using core::taxes::GstNature;
using core::voucher::BaseKind;
using engine::reports::ReportModel;
using engine::reports::RowKind;

using namespace fixtures;

// Checks the sums alone, so that a failure here points at `gstr3b` and not at the report or the
// JSON built from the same fixture below.
TEST(Gstr3bFixture, Sums) {
  const Gstr3b s = gstr3b(company(), fixture());
  // The IGST is that of the two table 3.2 states: 18000.00 + 15254.24 = 33254.24. Their taxable
  // values make 184745.76, which leaves 800.00 of other outward sales, carrying the 72.00 + 72.00.
  EXPECT_EQ(s.outward, tax("185545.76", "72.00", "72.00", "33254.24"));
  EXPECT_EQ(s.outward_nil_exempt, D("500.00"));
  EXPECT_EQ(s.inward_reverse_charge, tax("5000.00", "450.00", "450.00", "0"));
  // The tax of the reverse-charge purchases appears twice, as tax owed in 3.1 (d) and as credit in
  // 4 (A)(3), so it cancels out in the tax payable. The credit keeps a taxable value of zero
  // though 3.1 (d) has 5000.00.
  EXPECT_EQ(s.itc_reverse_charge, tax("0", "450.00", "450.00", "0"));
  EXPECT_EQ(s.itc_other, tax("0", "0", "0", "240.00"));
  // ASSERT stops the test on a wrong size, because the `at` calls that follow throw when a state
  // is missing.
  ASSERT_EQ(s.unregistered.size(), 2u);
  EXPECT_EQ(s.unregistered.at(state(29)), (UnregisteredSupply{D("100000.00"), D("18000.00")}));
  EXPECT_EQ(s.unregistered.at(state(7)), (UnregisteredSupply{D("84745.76"), D("15254.24")}));
}

TEST(Gstr3bFixture, Report) {
  const ReportModel m = gstr3b_report(company(), date(2026, 4, 1), date(2026, 4, 30), gstr3b(company(), fixture()));
  EXPECT_EQ(m.title, "GSTR-3B");
  EXPECT_EQ(m.subtitle, "Acme Traders \u00b7 1-Apr-2026 to 30-Apr-2026");
  // One entry per row, in order: the H entries are the table headings, N1 the indented figures and
  // T0 the closing tax payable. The two N1 entries after the second H0 are the states of table
  // 3.2, so this part grows and shrinks with the invoices.
  EXPECT_EQ(kinds(m), "H0 N1 N1 N1 N1 H0 N1 N1 H0 N1 N1 N1 H0 N1 N1 N1 N1 T0");
  // Table 3.2 in ascending state-code order though Karnataka was sold to first.
  EXPECT_EQ(m.to_csv(),
            "Particulars,Taxable,IGST,CGST,SGST\n"
            "3.1 Outward and reverse-charge inward supplies,0.00,0.00,0.00,0.00\n"
            "  (a) Outward taxable supplies,185545.76,33254.24,72.00,72.00\n"
            "  (c) Nil rated and exempted,500.00,0.00,0.00,0.00\n"
            "  (d) Inward supplies (reverse charge),5000.00,0.00,450.00,450.00\n"
            "  (e) Non-GST outward supplies,0.00,0.00,0.00,0.00\n"
            "3.2 Inter-state supplies to unregistered persons,0.00,0.00,0.00,0.00\n"
            "  07 Delhi,84745.76,15254.24,0.00,0.00\n"
            "  29 Karnataka,100000.00,18000.00,0.00,0.00\n"
            "4 Eligible ITC,0.00,0.00,0.00,0.00\n"
            "  (A)(3) Inward supplies liable to reverse charge,0.00,0.00,450.00,450.00\n"
            "  (A)(5) All other ITC,0.00,240.00,0.00,0.00\n"
            "  (C) Net ITC available,0.00,240.00,450.00,450.00\n"
            "\"5 Exempt, nil and non-GST inward supplies\",0.00,0.00,0.00,0.00\n"
            "  Exempt / nil \u2014 inter-state,0.00,0.00,0.00,0.00\n"
            "  Exempt / nil \u2014 intra-state,0.00,0.00,0.00,0.00\n"
            "  Non-GST \u2014 inter-state,0.00,0.00,0.00,0.00\n"
            "  Non-GST \u2014 intra-state,0.00,0.00,0.00,0.00\n"
            "Tax payable after ITC (before set-off rules),,33014.24,72.00,72.00\n");
  // The cell has to be an empty one and not an amount of zero, which would print as 0.00 like the
  // cells of the heading rows.
  EXPECT_EQ(m.rows.back().cells[0], engine::reports::Cell::empty());
}

// Compares the whole text, so key order, the fixed entries that stay at zero and the number form
// (72.0, not 72 or 72.00) are all part of what is checked. A new or moved key in `gstr3b_json` has
// to be entered here and in the empty-period test.
TEST(Gstr3bFixture, PortalDocument) {
  const auto doc = gstr3b_json(company(), date(2026, 4, 1), date(2026, 4, 30), gstr3b(company(), fixture()));
  EXPECT_EQ(core::json::dump_pretty(doc), R"({
  "gstin": "27AAPFU0939F1ZV",
  "ret_period": "042026",
  "sup_details": {
    "osup_det": {
      "txval": 185545.76,
      "iamt": 33254.24,
      "camt": 72.0,
      "samt": 72.0,
      "csamt": 0.0
    },
    "osup_zero": {
      "txval": 0.0,
      "iamt": 0.0,
      "csamt": 0.0
    },
    "osup_nil_exmp": {
      "txval": 500.0
    },
    "isup_rev": {
      "txval": 5000.0,
      "iamt": 0.0,
      "camt": 450.0,
      "samt": 450.0,
      "csamt": 0.0
    },
    "osup_nongst": {
      "txval": 0.0
    }
  },
  "eco_dtls": {
    "eco_sup": {
      "txval": 0.0,
      "iamt": 0.0,
      "camt": 0.0,
      "samt": 0.0,
      "csamt": 0.0
    },
    "eco_reg_sup": {
      "txval": 0.0
    }
  },
  "inter_sup": {
    "unreg_details": [
      {
        "pos": "07",
        "txval": 84745.76,
        "iamt": 15254.24
      },
      {
        "pos": "29",
        "txval": 100000.0,
        "iamt": 18000.0
      }
    ],
    "comp_details": [],
    "uin_details": []
  },
  "itc_elg": {
    "itc_avl": [
      {
        "ty": "IMPG",
        "iamt": 0.0,
        "camt": 0.0,
        "samt": 0.0,
        "csamt": 0.0
      },
      {
        "ty": "IMPS",
        "iamt": 0.0,
        "camt": 0.0,
        "samt": 0.0,
        "csamt": 0.0
      },
      {
        "ty": "ISRC",
        "iamt": 0.0,
        "camt": 450.0,
        "samt": 450.0,
        "csamt": 0.0
      },
      {
        "ty": "ISD",
        "iamt": 0.0,
        "camt": 0.0,
        "samt": 0.0,
        "csamt": 0.0
      },
      {
        "ty": "OTH",
        "iamt": 240.0,
        "camt": 0.0,
        "samt": 0.0,
        "csamt": 0.0
      }
    ],
    "itc_rev": [
      {
        "ty": "RUL",
        "iamt": 0.0,
        "camt": 0.0,
        "samt": 0.0,
        "csamt": 0.0
      },
      {
        "ty": "OTH",
        "iamt": 0.0,
        "camt": 0.0,
        "samt": 0.0,
        "csamt": 0.0
      }
    ],
    "itc_net": {
      "iamt": 240.0,
      "camt": 450.0,
      "samt": 450.0,
      "csamt": 0.0
    },
    "itc_inelg": [
      {
        "ty": "RUL",
        "iamt": 0.0,
        "camt": 0.0,
        "samt": 0.0,
        "csamt": 0.0
      },
      {
        "ty": "OTH",
        "iamt": 0.0,
        "camt": 0.0,
        "samt": 0.0,
        "csamt": 0.0
      }
    ]
  },
  "inward_sup": {
    "isup_details": [
      {
        "ty": "GST",
        "inter": 0.0,
        "intra": 0.0
      },
      {
        "ty": "NONGST",
        "inter": 0.0,
        "intra": 0.0
      }
    ]
  }
})");
}

// ---- summing --------------------------------------------------------------------

TEST(Gstr3b, NoInvoicesGiveZerosSixteenRowsAndACompleteDocument) {
  // Without a GSTIN the document still has the "gstin" key, with an empty string as its value.
  auto c = company();
  c.gstin.reset();
  const Gstr3b s = gstr3b(c, {});
  // Compares every field at once through the defaulted operator==, including the map of states,
  // which must have no entries.
  EXPECT_EQ(s, Gstr3b{});
  // A period of three months shows which date is used: the document below has "032026", the month
  // of `to`, and not January.
  const ReportModel m = gstr3b_report(c, date(2026, 1, 1), date(2026, 3, 31), s);
  // The second and third H0 stand next to each other because table 3.2 keeps its heading when
  // there are no states. That makes 16 rows, against 18 for the fixture with its two states.
  EXPECT_EQ(kinds(m), "H0 N1 N1 N1 N1 H0 H0 N1 N1 N1 H0 N1 N1 N1 N1 T0");
  EXPECT_EQ(m.rows.back().cells[1].text(), "");
  const std::string csv = m.to_csv();
  // `rfind` finds the start of the last row, so the comparison covers the text from there to the
  // end and also shows that no row follows it.
  EXPECT_EQ(csv.substr(csv.rfind("Tax payable")), "Tax payable after ITC (before set-off rules),,0.00,0.00,0.00\n");
  EXPECT_EQ(gstr3b_json(c, date(2026, 1, 1), date(2026, 3, 31), s).dump(),
            R"({"gstin":"","ret_period":"032026","sup_details":{)"
            R"("osup_det":{"txval":0.0,"iamt":0.0,"camt":0.0,"samt":0.0,"csamt":0.0},)"
            R"("osup_zero":{"txval":0.0,"iamt":0.0,"csamt":0.0},)"
            R"("osup_nil_exmp":{"txval":0.0},)"
            R"("isup_rev":{"txval":0.0,"iamt":0.0,"camt":0.0,"samt":0.0,"csamt":0.0},)"
            R"("osup_nongst":{"txval":0.0}},)"
            R"("eco_dtls":{"eco_sup":{"txval":0.0,"iamt":0.0,"camt":0.0,"samt":0.0,"csamt":0.0},)"
            R"("eco_reg_sup":{"txval":0.0}},)"
            R"("inter_sup":{"unreg_details":[],"comp_details":[],"uin_details":[]},)"
            R"("itc_elg":{"itc_avl":[)"
            R"({"ty":"IMPG","iamt":0.0,"camt":0.0,"samt":0.0,"csamt":0.0},)"
            R"({"ty":"IMPS","iamt":0.0,"camt":0.0,"samt":0.0,"csamt":0.0},)"
            R"({"ty":"ISRC","iamt":0.0,"camt":0.0,"samt":0.0,"csamt":0.0},)"
            R"({"ty":"ISD","iamt":0.0,"camt":0.0,"samt":0.0,"csamt":0.0},)"
            R"({"ty":"OTH","iamt":0.0,"camt":0.0,"samt":0.0,"csamt":0.0}],)"
            R"("itc_rev":[{"ty":"RUL","iamt":0.0,"camt":0.0,"samt":0.0,"csamt":0.0},)"
            R"({"ty":"OTH","iamt":0.0,"camt":0.0,"samt":0.0,"csamt":0.0}],)"
            R"("itc_net":{"iamt":0.0,"camt":0.0,"samt":0.0,"csamt":0.0},)"
            R"("itc_inelg":[{"ty":"RUL","iamt":0.0,"camt":0.0,"samt":0.0,"csamt":0.0},)"
            R"({"ty":"OTH","iamt":0.0,"camt":0.0,"samt":0.0,"csamt":0.0}]},)"
            R"("inward_sup":{"isup_details":[{"ty":"GST","inter":0.0,"intra":0.0},)"
            R"({"ty":"NONGST","inter":0.0,"intra":0.0}]}})");
}

TEST(Gstr3b, OtherKindsAreIgnored) {
  // Both would count if the kind were not looked at: the first has the form of an inter-state sale
  // to a buyer without a GSTIN, which would reach 3.1 (a) and table 3.2, and the second that of an
  // intra-state sale.
  const std::vector<Invoice> invoices = {
      sale(BaseKind::Journal, "J", std::nullopt, 29, tax("100.00", "0", "0", "18.00")),
      sale(BaseKind::SalesOrder, "O", std::nullopt, 27, tax("100.00", "9.00", "9.00", "0")),
  };
  EXPECT_EQ(gstr3b(company(), invoices), Gstr3b{});
}

TEST(Gstr3b, OutwardNatures) {
  const auto reg = party("Reg", "29AABCB1234C1ZE");
  const std::vector<Invoice> invoices = {
      // Intra-state, no GSTIN: outward only, not table 3.2.
      sale(BaseKind::Sales, "A", std::nullopt, 27, tax("100.00", "9.00", "9.00", "0")),
      // Inter-state with a GSTIN: outward only.
      sale(BaseKind::Sales, "B", reg, 29, tax("100.00", "0", "0", "18.00")),
      // Zero-rated taxable sale: outward with no tax.
      sale(BaseKind::Sales, "C", std::nullopt, 27, tax("50.00", "0", "0", "0"), "0"),
      invoice(BaseKind::Sales, "D", date(2026, 4, 6), std::nullopt, 27,
              {line("R", "", "KGS", "1", "0", GstNature::NilRated, tax("10.00", "0", "0", "0")),
               line("M", "", "LTR", "1", "0", GstNature::Exempt, tax("20.00", "0", "0", "0")),
               line("F", "", "LTR", "1", "0", GstNature::NonGst, tax("40.00", "0", "0", "0"))}),
      // A credit note of an exempt line takes it off.
      invoice(BaseKind::CreditNote, "E", date(2026, 4, 7), std::nullopt, 27,
              {line("M", "", "LTR", "1", "0", GstNature::Exempt, tax("5.00", "0", "0", "0"))}),
  };
  const Gstr3b s = gstr3b(company(), invoices);
  // Only the taxable lines count here: 100 + 100 + 50 = 250, with CGST and SGST from A and IGST
  // from B. The zero-rated C adds its value because its line is taxable by nature, whatever its
  // rate.
  EXPECT_EQ(s.outward, tax("250.00", "9.00", "9.00", "18.00"));
  // Nil-rated and exempt lines share one figure: 10 + 20 from invoice D, less 5 from the credit
  // note, gives 25.
  EXPECT_EQ(s.outward_nil_exempt, D("25.00"));
  EXPECT_EQ(s.outward_non_gst, D("40.00"));
  // An entry needs both an inter-state place of supply and a buyer without a GSTIN. A and C fail
  // the first condition, B the second, and D and E have no taxable line.
  EXPECT_TRUE(s.unregistered.empty());
}

TEST(Gstr3b, CreditNotesCanLeaveZeroOrNegativeStateEntries) {
  const std::vector<Invoice> invoices = {
      sale(BaseKind::CreditNote, "CN1", std::nullopt, 29, tax("100.00", "0", "0", "18.00")),
      sale(BaseKind::Sales, "S", std::nullopt, 7, tax("100.00", "0", "0", "18.00")),
      sale(BaseKind::CreditNote, "CN2", std::nullopt, 7, tax("100.00", "0", "0", "18.00")),
  };
  const Gstr3b s = gstr3b(company(), invoices);
  // The sum may fall below zero: -100 for CN1, +100 for S and -100 for CN2 give -100, and the IGST
  // likewise -18. Nothing is cut off at zero.
  EXPECT_EQ(s.outward, tax("-100.00", "0", "0", "-18.00"));
  ASSERT_EQ(s.unregistered.size(), 2u);
  // State 7 received 100 and gave it back, and its entry remains with zeros. Code that dropped
  // such entries would fail the size check above as well as the report and JSON checks below.
  EXPECT_EQ(s.unregistered.at(state(7)), (UnregisteredSupply{D("0"), D("0")}));
  EXPECT_EQ(s.unregistered.at(state(29)), (UnregisteredSupply{D("-100.00"), D("-18.00")}));
  const ReportModel m = gstr3b_report(company(), date(2026, 4, 1), date(2026, 4, 30), s);
  // Rows 0 to 4 are table 3.1 and row 5 is the heading of 3.2, so the states begin at row 6. Delhi
  // comes first by its code although the note for state 29 stands first in the input.
  EXPECT_EQ(m.rows[6].label, "07 Delhi");
  EXPECT_EQ(m.rows[7].label, "29 Karnataka");
  const auto doc = gstr3b_json(company(), date(2026, 4, 1), date(2026, 4, 30), s);
  EXPECT_EQ(doc["sup_details"]["osup_det"].dump(),
            R"({"txval":-100.0,"iamt":-18.0,"camt":0.0,"samt":0.0,"csamt":0.0})");
  // Both entries are written, the zero one as 0.0 and the negative one with its sign.
  EXPECT_EQ(doc["inter_sup"]["unreg_details"].dump(),
            R"([{"pos":"07","txval":0.0,"iamt":0.0},{"pos":"29","txval":-100.0,"iamt":-18.0}])");
}

// Sends each sort of purchase through `gstr3b` together, with amounts chosen so that a line
// landing in the wrong figure changes a checked sum.
TEST(Gstr3b, InwardClassification) {
  const auto reg = party("Reg", "27AABCB1234C1ZE");
  const auto unreg = party("Unreg", std::nullopt, GstRegistration::Unregistered);
  const auto comp = party("Comp", "27AABCB1234C1ZE", GstRegistration::Composition);
  const std::vector<Invoice> invoices = {
      // Composition supplier: table 5 even under reverse charge.
      invoice(BaseKind::Purchase, "C1", date(2026, 4, 6), comp, 27,
              {line("W", "", "NOS", "1", "18", GstNature::Taxable, tax("1000.00", "0", "0", "0"))}, true),
      // Reverse charge from a party without GSTIN: 3.1 (d) and 4 (A)(3).
      invoice(BaseKind::Purchase, "R1", date(2026, 4, 6), unreg, 29,
              {line("W", "", "NOS", "1", "18", GstNature::Taxable, tax("100.00", "0", "0", "18.00"))}, true),
      // No reverse charge, no GSTIN, or no party: nowhere.
      sale(BaseKind::Purchase, "N1", unreg, 27, tax("100.00", "9.00", "9.00", "0")),
      sale(BaseKind::Purchase, "N2", std::nullopt, 27, tax("100.00", "9.00", "9.00", "0")),
      // Registered supplier: 4 (A)(5); its debit note takes the credit off.
      sale(BaseKind::Purchase, "G1", reg, 27, tax("1000.00", "90.00", "90.00", "0")),
      sale(BaseKind::DebitNote, "G2", reg, 27, tax("100.00", "9.00", "9.00", "0")),
      // Exempt, nil and non-GST purchases by intra/inter-state.
      invoice(BaseKind::Purchase, "E1", date(2026, 4, 8), reg, 29,
              {line("A", "", "NOS", "1", "0", GstNature::Exempt, tax("10.00", "0", "0", "0")),
               line("B", "", "NOS", "1", "0", GstNature::NilRated, tax("20.00", "0", "0", "0")),
               line("C", "", "NOS", "1", "0", GstNature::NonGst, tax("40.00", "0", "0", "0"))}),
      invoice(BaseKind::Purchase, "E2", date(2026, 4, 8), reg, 27,
              {line("C", "", "NOS", "1", "0", GstNature::NonGst, tax("80.00", "0", "0", "0"))}),
  };
  const Gstr3b s = gstr3b(company(), invoices);
  // The composition purchase counts here with its full value although its line is marked taxable
  // and its invoice reverse-charge, so the supplier's registration is decisive. If reverse charge
  // were tested first, the 1000.00 would show up in 3.1 (d).
  EXPECT_EQ(s.inward_exempt_intra, D("1000.00"));
  // The exempt and the nil-rated line of E1 together, 10 + 20. The invoice's place of supply, 29,
  // makes them inter-state; its non-GST line of 40 goes to the separate figure below.
  EXPECT_EQ(s.inward_exempt_inter, D("30.00"));
  EXPECT_EQ(s.inward_non_gst_inter, D("40.00"));
  EXPECT_EQ(s.inward_non_gst_intra, D("80.00"));
  EXPECT_EQ(s.inward_reverse_charge, tax("100.00", "0", "0", "18.00"));
  EXPECT_EQ(s.itc_reverse_charge, tax("0", "0", "0", "18.00"));
  // Credit of 90.00 on G1 less 9.00 on the debit note G2. If N1 and N2 were counted, each would
  // add another 9.00 per head.
  EXPECT_EQ(s.itc_other, tax("0", "81.00", "81.00", "0"));
  // No purchase, nor the debit note G2, may reach the sales side.
  EXPECT_EQ(s.outward, compute::zero_tax());
  EXPECT_TRUE(s.itc_reverse_charge.taxable.is_zero());
}

// A sale on which the buyer pays the tax (reverse charge): its taxable value
// is an outward supply, its tax is nowhere in 3.1 (a), "osup_det" or the tax
// payable.
struct ReverseChargeSaleCase {
  // Becomes the last part of the test's name, so it must be unique among the cases and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  std::vector<Invoice> invoices;
  Tax outward;
  // Compared as exact text, so it must follow the key order and number form of `tax_json`.
  std::string osup_det;
  std::string payable;  // the CSV line of the tax payable
  // The "unreg_details" array as text, "[]" when no state has an entry.
  std::string unreg_details;
};

class Gstr3bReverseChargeSale : public testing::TestWithParam<ReverseChargeSaleCase> {};

// Follows one set of sums through all three outputs, since the tax has to be absent from the
// figures, the portal document and the report's last row alike.
TEST_P(Gstr3bReverseChargeSale, OwesNoTax) {
  const auto& c = GetParam();
  const Gstr3b s = gstr3b(company(), c.invoices);
  EXPECT_EQ(s.outward, c.outward);
  const auto doc = gstr3b_json(company(), date(2026, 4, 1), date(2026, 4, 30), s);
  EXPECT_EQ(doc["sup_details"]["osup_det"].dump(), c.osup_det);
  EXPECT_EQ(doc["inter_sup"]["unreg_details"].dump(), c.unreg_details);
  const std::string csv = gstr3b_report(company(), date(2026, 4, 1), date(2026, 4, 30), s).to_csv();
  EXPECT_EQ(csv.substr(csv.rfind("Tax payable")), c.payable);
}

// A buyer with a GSTIN. The cases using it also have 27 as place of supply, so they expect no
// table 3.2 entry.
const auto kRegistered = party("Reg", "27AABCB1234C1ZE");

// The true passed last to `invoice` marks reverse charge; `sale` is used for the ordinary one. In
// the second case the value is 100 + 1000 - 200 = 900 while CGST stays at the 9.00 of S1. Had the
// note's 18.00 been taken off, it would be -9.00.
INSTANTIATE_TEST_SUITE_P(
    Cases, Gstr3bReverseChargeSale,
    testing::Values(
        ReverseChargeSaleCase{
            "IntraState",
            {invoice(BaseKind::Sales, "R1", date(2026, 4, 5), kRegistered, 27,
                     {line("W", "9983", "NOS", "1", "18", GstNature::Taxable, tax("1000.00", "90.00", "90.00", "0"))},
                     true)},
            tax("1000.00", "0", "0", "0"),
            R"({"txval":1000.0,"iamt":0.0,"camt":0.0,"samt":0.0,"csamt":0.0})",
            "Tax payable after ITC (before set-off rules),,0.00,0.00,0.00\n",
            "[]"},
        // Beside an ordinary sale, only the ordinary sale's tax is owed; a
        // reverse-charge credit note takes off its taxable value only.
        ReverseChargeSaleCase{
            "BesideAnOrdinarySaleAndANote",
            {sale(BaseKind::Sales, "S1", kRegistered, 27, tax("100.00", "9.00", "9.00", "0")),
             invoice(BaseKind::Sales, "R1", date(2026, 4, 5), kRegistered, 27,
                     {line("W", "9983", "NOS", "1", "18", GstNature::Taxable, tax("1000.00", "90.00", "90.00", "0"))},
                     true),
             invoice(BaseKind::CreditNote, "RC1", date(2026, 4, 9), kRegistered, 27,
                     {line("W", "9983", "NOS", "1", "18", GstNature::Taxable, tax("200.00", "18.00", "18.00", "0"))},
                     true)},
            tax("900.00", "9.00", "9.00", "0"),
            R"({"txval":900.0,"iamt":0.0,"camt":9.0,"samt":9.0,"csamt":0.0})",
            "Tax payable after ITC (before set-off rules),,0.00,9.00,9.00\n",
            "[]"},
        // Inter-state to a buyer without a GSTIN: its value is in table 3.2, its IGST is not.
        ReverseChargeSaleCase{
            "InterStateUnregistered",
            {invoice(BaseKind::Sales, "R2", date(2026, 4, 5), std::nullopt, 29,
                     {line("W", "9983", "NOS", "1", "18", GstNature::Taxable, tax("500.00", "0", "0", "90.00"))},
                     true)},
            tax("500.00", "0", "0", "0"),
            R"({"txval":500.0,"iamt":0.0,"camt":0.0,"samt":0.0,"csamt":0.0})",
            "Tax payable after ITC (before set-off rules),,0.00,0.00,0.00\n",
            R"([{"pos":"29","txval":500.0,"iamt":0.0}])"}),
    [](const testing::TestParamInfo<ReverseChargeSaleCase>& info) { return std::string(info.param.name); });

TEST(Gstr3b, CreditAboveTaxGivesNegativePayable) {
  const std::vector<Invoice> invoices = {
      sale(BaseKind::Sales, "S", std::nullopt, 27, tax("100.00", "9.00", "9.00", "0")),
      sale(BaseKind::Purchase, "P", party("Reg", "24AAGCS5678D1Z8"), 24, tax("1000.00", "0", "0", "180.00")),
  };
  const ReportModel m = gstr3b_report(company(), date(2026, 4, 1), date(2026, 4, 30), gstr3b(company(), invoices));
  const auto& total = m.rows.back();
  // The label is not among the cells, so cell 0 is Taxable, cell 1 IGST and cell 2 CGST. IGST is 0
  // - 180 = -180 while CGST remains 9: an excess under one head is not used against another.
  EXPECT_EQ(total.cells[1], engine::reports::Cell::amount(D("-180.00")));
  EXPECT_EQ(total.cells[2], engine::reports::Cell::amount(D("9.00")));
  EXPECT_EQ(total.cells[1].text(), "-180.00");
}

TEST(Gstr3b, DocumentRoundsHalfToEvenWhenWriting) {
  Gstr3b s;
  // The sums hold more than two decimals on purpose: they stay exact until the document is
  // written.
  s.outward = tax("0.125", "0.135", "1.005", "-0.004");
  s.itc_other = tax("0", "0.125", "0", "0");
  s.itc_reverse_charge = tax("0", "0.125", "0", "0");
  const auto doc = gstr3b_json(company(), date(2026, 4, 1), date(2026, 4, 30), s);
  // A half goes to the even neighbour: 0.125 becomes 0.12, 0.135 becomes 0.14 and 1.005 becomes
  // 1.00, written 1.0. The IGST of -0.004 must come out as 0.0 without a minus sign.
  EXPECT_EQ(doc["sup_details"]["osup_det"].dump(), R"({"txval":0.12,"iamt":0.0,"camt":0.14,"samt":1.0,"csamt":0.0})");
  // The net credit is the exact sum, rounded once when written.
  EXPECT_EQ(doc["itc_elg"]["itc_net"]["camt"].dump(), "0.25");
  // Four different values show up a swap of heads: the last argument, 4, has to appear as "iamt",
  // directly after the taxable value.
  EXPECT_EQ(tax_json(tax("1", "2", "3", "4")).dump(), R"({"txval":1.0,"iamt":4.0,"camt":2.0,"samt":3.0,"csamt":0.0})");
  EXPECT_EQ(itc_json("ISD", tax("1", "2", "3", "4")).dump(),
            R"({"ty":"ISD","iamt":4.0,"camt":2.0,"samt":3.0,"csamt":0.0})");
}

}  // namespace
}  // namespace gst::returns
