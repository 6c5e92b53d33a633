/*
 * Runs invoices built by the shared fixture helpers through gstr1 and checks the summary three
 * ways: field by field, as report rows or CSV, and as the portal's JSON. Each test builds its own
 * input, so the tests share no state and need no order. The documents-issued table takes a
 * separate path, from Issued records through doc_edges into Gstr1::docs, a field that gstr1 leaves
 * empty. Two tests cut their input at every position, join the parts and require the result of the
 * whole. Expected CSV and JSON texts are exact, so a changed label, key order or number form fails
 * here.
 */
#include "gst/gstr1.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "gst/returns_fixture_test.hpp"

namespace gst::returns {
namespace {

using core::Decimal;
using core::taxes::GstNature;
using core::voucher::BaseKind;
using engine::reports::ReportModel;
using engine::reports::RowKind;

using namespace fixtures;

// The whole fixture goes through gstr1 once, and every section is then checked. One invoice can
// feed several sections: S/1 stands in b2b with its taxable line, while its exempt line also goes
// to nil and both lines go to hsn_b2b.
TEST(Gstr1Fixture, SortsTheInvoicesIntoTheSections) {
  const auto invoices = fixture();
  const Gstr1 s = gstr1(company(), invoices);
  ASSERT_EQ(s.b2b.size(), 1u);
  EXPECT_EQ(s.b2b[0], invoices[0]);
  ASSERT_EQ(s.b2cl.size(), 1u);
  EXPECT_EQ(s.b2cl[0].number, "S/2");
  ASSERT_EQ(s.cdnr.size(), 1u);
  EXPECT_EQ(s.cdnr[0].number, "CN/1");
  ASSERT_EQ(s.b2cs.size(), 1u);
  // The tax helper takes the taxable value, the two intra-state taxes and then IGST. This
  // inter-state sale is worth 84745.76 + 15254.24 = 100000.00, exactly the large-invoice limit, so
  // it is summed by place and rate here instead of being listed in b2cl.
  const auto& [key, t] = *s.b2cs.begin();
  EXPECT_TRUE(key.inter_state);
  EXPECT_EQ(key.place_of_supply, state(7));
  EXPECT_EQ(t, tax("84745.76", "0", "0", "15254.24"));
  ASSERT_EQ(s.nil.size(), 1u);
  // The first flag of the key is inter-state and the second registered, so this is the
  // intra-state, registered entry. Its 500.00 sits in the exempt field, the second of the three
  // sums.
  EXPECT_EQ(s.nil.begin()->first, (NilKey{false, true}));
  EXPECT_EQ(s.nil.begin()->second, (NilSums{D("0"), D("500.00"), D("0")}));
  // The registered buyer's lines, its credit note's taken off, in the B2B
  // table; the others' in the B2C table, where 18 and 18.00 are one key.
  ASSERT_EQ(s.hsn_b2b.size(), 2u);
  // The sale's 1000.00 less the note's 200.00 gives 800.00, and 90.00 less 18.00 gives 72.00 for
  // each intra-state tax. The quantity is netted in the same way as the amounts.
  const HsnEntry& widget = s.hsn_b2b.at(HsnKey{"8471", "NOS", D("18")});
  EXPECT_EQ(widget.description, "Widget");
  EXPECT_EQ(widget.qty, D("1"));
  EXPECT_EQ(widget.tax, tax("800.00", "72.00", "72.00", "0.00"));
  // The first key is the 1006 entry, whose rate is zero. Plain equality treats 18 and 18.00 as the
  // same, so identical is needed to check that the stored rate really has its trailing zeros
  // removed.
  EXPECT_TRUE(s.hsn_b2b.begin()->first.rate.identical(Decimal::from_i64(0)));
  ASSERT_EQ(s.hsn_b2c.size(), 1u);
  // Large and small sales meet in one entry, since the HSN table looks at the buyer and not at the
  // section: 100000.00 + 84745.76 = 184745.76, and 18000.00 + 15254.24 = 33254.24 of IGST.
  const HsnEntry& small = s.hsn_b2c.at(HsnKey{"8471", "NOS", D("18")});
  EXPECT_EQ(small.qty, D("300"));
  EXPECT_EQ(small.tax, tax("184745.76", "0.00", "0.00", "33254.24"));
  EXPECT_TRUE(s.cdnur.empty());
  EXPECT_TRUE(s.docs.empty());
}

TEST(Gstr1Fixture, Report) {
  const ReportModel m = gstr1_report(company(), date(2026, 4, 1), date(2026, 4, 30), gstr1(company(), fixture()));
  EXPECT_EQ(m.title, "GSTR-1");
  EXPECT_EQ(m.subtitle, "Acme Traders \u00b7 1-Apr-2026 to 30-Apr-2026");
  // G0 stands for a section row and N1 for a detail row, nine sections in all. The nil section has
  // a count of 1 but no detail row under it, so a section's count can't be used to work out how
  // many rows follow it.
  EXPECT_EQ(kinds(m), "G0 N1 G0 N1 G0 N1 G0 N1 G0 G0 G0 N1 N1 G0 N1 G0");
  // The CSV puts IGST ahead of the intra-state taxes, unlike the tax helper. The B2B taxable
  // figure is the sum of all of the invoice's lines, 1000.00 taxable plus 500.00 exempt, and the
  // credit note's row is negative. Labels holding a comma are quoted, and detail labels are
  // indented by two spaces.
  EXPECT_EQ(m.to_csv(),
            "Section,Count,Taxable,IGST,CGST,SGST,Total tax\n"
            "B2B invoices (4A),1,1500.00,0.00,90.00,90.00,180.00\n"
            "  S/1 \u00b7 5-Apr-2026 \u00b7 Bharat Traders 27AABCB1234C1ZE,,1500.00,0.00,90.00,90.00,180.00\n"
            "B2C large invoices (5),1,100000.00,18000.00,0.00,0.00,18000.00\n"
            "  S/2 \u00b7 8-Apr-2026 \u00b7 Ravi Kumar,,100000.00,18000.00,0.00,0.00,18000.00\n"
            "B2C small (7),1,84745.76,15254.24,0.00,0.00,15254.24\n"
            "  Inter-state \u00b7 Delhi \u00b7 18%,,84745.76,15254.24,0.00,0.00,15254.24\n"
            "\"Credit/debit notes, registered (9B)\",1,-200.00,0.00,-18.00,-18.00,-36.00\n"
            "  CN/1 \u00b7 12-Apr-2026 \u00b7 Bharat Traders 27AABCB1234C1ZE,,-200.00,0.00,-18.00,-18.00,-36.00\n"
            "\"Credit/debit notes, unregistered (9B)\",0,0.00,0.00,0.00,0.00,0.00\n"
            "\"Nil rated, exempt, non-GST (8)\",1,500.00,0.00,0.00,0.00,0.00\n"
            "\"HSN summary, B2B (12)\",2,1300.00,0.00,72.00,72.00,144.00\n"
            "  1006 \u00b7 Rice \u00b7 10 KGS \u00b7 0%,,500.00,0.00,0.00,0.00,0.00\n"
            "  8471 \u00b7 Widget \u00b7 1 NOS \u00b7 18%,,800.00,0.00,72.00,72.00,144.00\n"
            "\"HSN summary, B2C (12)\",1,184745.76,33254.24,0.00,0.00,33254.24\n"
            "  8471 \u00b7 Widget \u00b7 300 NOS \u00b7 18%,,184745.76,33254.24,0.00,0.00,33254.24\n"
            "Documents issued (13),0,,,,,\n");
  // The count is text on section rows and an empty cell on detail rows.
  EXPECT_EQ(m.rows[0].cells[0], engine::reports::Cell::qty(core::Decimal::from_i64(1), ""));
  EXPECT_EQ(m.rows[1].cells[0], engine::reports::Cell::empty());
}

TEST(Gstr1Fixture, PortalDocument) {
  const auto doc = gstr1_json(company(), date(2026, 4, 1), date(2026, 4, 30), gstr1(company(), fixture()));
  // The exempt line counts in S/1's val, 1000 + 90 + 90 + 500 = 1680, but gets no entry in itms.
  // The credit note is written with positive amounts, 200 + 18 + 18 = 236, because ntty "C" marks
  // its direction, whereas the summary and report carry it with a minus sign. The two HSN tables
  // do hold netted figures.
  EXPECT_EQ(core::json::dump_pretty(doc), R"({
  "gstin": "27AAPFU0939F1ZV",
  "fp": "042026",
  "version": "GST3.2.1",
  "hash": "hash",
  "b2b": [
    {
      "ctin": "27AABCB1234C1ZE",
      "inv": [
        {
          "inum": "S/1",
          "idt": "05-04-2026",
          "val": 1680.0,
          "pos": "27",
          "rchrg": "N",
          "inv_typ": "R",
          "itms": [
            {
              "num": 1,
              "itm_det": {
                "rt": 18.0,
                "txval": 1000.0,
                "iamt": 0.0,
                "camt": 90.0,
                "samt": 90.0,
                "csamt": 0.0
              }
            }
          ]
        }
      ]
    }
  ],
  "b2cl": [
    {
      "pos": "29",
      "inv": [
        {
          "inum": "S/2",
          "idt": "08-04-2026",
          "val": 118000.0,
          "itms": [
            {
              "num": 1,
              "itm_det": {
                "rt": 18.0,
                "txval": 100000.0,
                "iamt": 18000.0,
                "camt": 0.0,
                "samt": 0.0,
                "csamt": 0.0
              }
            }
          ]
        }
      ]
    }
  ],
  "b2cs": [
    {
      "sply_ty": "INTER",
      "pos": "07",
      "typ": "OE",
      "rt": 18.0,
      "txval": 84745.76,
      "iamt": 15254.24,
      "camt": 0.0,
      "samt": 0.0,
      "csamt": 0.0
    }
  ],
  "cdnr": [
    {
      "ctin": "27AABCB1234C1ZE",
      "nt": [
        {
          "ntty": "C",
          "nt_num": "CN/1",
          "nt_dt": "12-04-2026",
          "val": 236.0,
          "pos": "27",
          "rchrg": "N",
          "inv_typ": "R",
          "itms": [
            {
              "num": 1,
              "itm_det": {
                "rt": 18.0,
                "txval": 200.0,
                "iamt": 0.0,
                "camt": 18.0,
                "samt": 18.0,
                "csamt": 0.0
              }
            }
          ]
        }
      ]
    }
  ],
  "cdnur": [],
  "nil": {
    "inv": [
      {
        "sply_ty": "INTRAB2B",
        "nil_amt": 0.0,
        "expt_amt": 500.0,
        "ngsup_amt": 0.0
      }
    ]
  },
  "hsn": {
    "hsn_b2b": [
      {
        "num": 1,
        "hsn_sc": "1006",
        "desc": "Rice",
        "uqc": "KGS",
        "qty": 10.0,
        "rt": 0.0,
        "txval": 500.0,
        "iamt": 0.0,
        "camt": 0.0,
        "samt": 0.0,
        "csamt": 0.0
      },
      {
        "num": 2,
        "hsn_sc": "8471",
        "desc": "Widget",
        "uqc": "NOS",
        "qty": 1.0,
        "rt": 18.0,
        "txval": 800.0,
        "iamt": 0.0,
        "camt": 72.0,
        "samt": 72.0,
        "csamt": 0.0
      }
    ],
    "hsn_b2c": [
      {
        "num": 1,
        "hsn_sc": "8471",
        "desc": "Widget",
        "uqc": "NOS",
        "qty": 300.0,
        "rt": 18.0,
        "txval": 184745.76,
        "iamt": 33254.24,
        "camt": 0.0,
        "samt": 0.0,
        "csamt": 0.0
      }
    ]
  },
  "doc_issue": {
    "doc_det": []
  }
})");
}

// ---- classification ----------------------------------------------------------------

TEST(Gstr1, B2cLargeOnlyStrictlyAboveTheThresholdAndReverseChargeCountsTaxableOnly) {
  // None of these four sales has a party amount, so the value compared with the limit comes from
  // the lines: taxable plus tax, or the taxable value alone under reverse charge. RCM would be
  // worth 106200.00 with its tax and be large; without it, it is 90000.00 and small.
  const auto none = party("Buyer", std::nullopt, core::ledger::GstRegistration::Unregistered);
  const std::vector<Invoice> invoices = {
      sale(BaseKind::Sales, "AT", none, 29, tax("84745.76", "0", "0", "15254.24")),     // 100000.00: small
      sale(BaseKind::Sales, "ABOVE", none, 29, tax("84745.77", "0", "0", "15254.24")),  // 100000.01: large
      invoice(BaseKind::Sales, "RCM", date(2026, 4, 6), none, 29,
              {line("Widget", "8471", "NOS", "1", "18", GstNature::Taxable, tax("90000.00", "0", "0", "16200.00"))},
              /*reverse_charge=*/true),  // value 90000.00: small
      // Intra-state sales to unregistered buyers are small whatever their value.
      sale(BaseKind::Sales, "INTRA", none, 27, tax("500000.00", "45000.00", "45000.00", "0")),
  };
  const Gstr1 s = gstr1(company(), invoices);
  ASSERT_EQ(s.b2cl.size(), 1u);
  EXPECT_EQ(s.b2cl[0].number, "ABOVE");
  ASSERT_EQ(s.b2cs.size(), 2u);
  EXPECT_EQ(s.b2cs.begin()->first.inter_state, false);  // intra-state first
  // The inter-state entry is last in key order and joins AT and RCM, which share place 29 and rate
  // 18: 84745.76 + 90000.00 = 174745.76 and 15254.24 + 16200.00 = 31454.24. Reverse charge changes
  // the value that is tested, not the tax that is summed.
  EXPECT_EQ(s.b2cs.rbegin()->second, tax("174745.76", "0", "0", "31454.24"));
}

TEST(Gstr1, ExemptLineCountsInTheLargeInvoiceValueAndInNil) {
  const auto none = party("Buyer", std::nullopt, core::ledger::GstRegistration::Unregistered);
  const std::vector<Invoice> invoices = {
      invoice(BaseKind::Sales, "MIX", date(2026, 4, 6), none, 29,
              {line("Widget", "", "NOS", "1", "18", GstNature::Taxable, tax("90000.00", "0", "0", "16200.00")),
               line("Rice", "", "KGS", "1", "0", GstNature::Exempt, tax("43800.00", "0", "0", "0"))}),
  };
  const Gstr1 s = gstr1(company(), invoices);
  ASSERT_EQ(s.b2cl.size(), 1u);  // 90000 + 16200 + 43800 = 150000
  EXPECT_TRUE(s.b2cs.empty());
  // The exempt amount is filed under the inter-state, unregistered key, although the invoice
  // itself is listed in b2cl. Nil sums are taken line by line and don't depend on the section that
  // the invoice's taxable lines lead to.
  EXPECT_EQ(s.nil.at(NilKey{true, false}), (NilSums{D("0"), D("43800.00"), D("0")}));
  // lines without HSN are left out of the summary
  EXPECT_TRUE(s.hsn_b2b.empty());
  EXPECT_TRUE(s.hsn_b2c.empty());
}

TEST(Gstr1, NonTaxableOnlySaleIsInNilAndHsnOnly) {
  // The three natures fill the three fields of one NilSums, since all lines share the invoice's
  // place and buyer. Without a taxable line the invoice is not listed in b2b, even though the
  // buyer is registered.
  const std::vector<Invoice> invoices = {
      invoice(BaseKind::Sales, "E", date(2026, 4, 6), party("Reg", "27AABCB1234C1ZE"), 27,
              {line("Rice", "1006", "KGS", "5", "0", GstNature::NilRated, tax("100.00", "0", "0", "0")),
               line("Milk", "0401", "LTR", "2", "0", GstNature::Exempt, tax("50.00", "0", "0", "0")),
               line("Fuel", "2710", "LTR", "3", "0", GstNature::NonGst, tax("300.00", "0", "0", "0"))}),
  };
  const Gstr1 s = gstr1(company(), invoices);
  EXPECT_TRUE(s.b2b.empty());
  EXPECT_TRUE(s.b2cs.empty());
  EXPECT_EQ(s.nil.at(NilKey{false, true}), (NilSums{D("100.00"), D("50.00"), D("300.00")}));
  EXPECT_EQ(s.hsn_b2b.size(), 3u);
  EXPECT_TRUE(s.hsn_b2c.empty());
}

// The buyer's registration is decided before value or place is looked at. This invoice is
// inter-state and far above the limit, so the same sale to an unregistered buyer would belong in
// b2cl.
TEST(Gstr1, RegisteredSaleIsB2bWhateverValuePlaceAndReverseCharge) {
  const auto reg = party("Reg", "29AABCB1234C1ZE");
  const std::vector<Invoice> invoices = {
      invoice(BaseKind::Sales, "BIG", date(2026, 4, 6), reg, 29,
              {line("W", "", "NOS", "1", "18", GstNature::Taxable, tax("900000.00", "0", "0", "162000.00"))},
              /*reverse_charge=*/true),
  };
  const Gstr1 s = gstr1(company(), invoices);
  EXPECT_EQ(s.b2b.size(), 1u);
  EXPECT_TRUE(s.b2cl.empty());
  EXPECT_TRUE(s.b2cs.empty());
}

// The debit note here is not one that raises a sale, so it counts as inward like the purchase. A
// debit note that does raise a sale is outward and is sorted into the sections.
TEST(Gstr1, PurchasesDebitNotesAndOtherKindsNeverAppear) {
  const auto reg = party("Reg", "27AABCB1234C1ZE");
  const std::vector<Invoice> invoices = {
      sale(BaseKind::Purchase, "P", reg, 27, tax("100.00", "9.00", "9.00", "0")),
      sale(BaseKind::DebitNote, "D", std::nullopt, 29, tax("100.00", "0", "0", "18.00")),
      sale(BaseKind::Journal, "J", reg, 27, tax("100.00", "9.00", "9.00", "0")),
  };
  // Comparing with a default Gstr1 covers every field at once, so a skipped voucher may not leave
  // a trace in the nil, HSN or notes_against_bills parts either.
  EXPECT_EQ(gstr1(company(), invoices), Gstr1{});
}

TEST(Gstr1, CreditNoteToUnregisteredBuyerReducesB2cSmall) {
  const std::vector<Invoice> invoices = {
      sale(BaseKind::CreditNote, "CN", std::nullopt, 27, tax("100.00", "9.00", "9.00", "0")),
  };
  // With no party and no mark against a large invoice, the note is not listed on its own but is
  // subtracted from the entry of its place and rate. With no sale to offset it, the entry goes
  // below zero.
  const Gstr1 s = gstr1(company(), invoices);
  EXPECT_TRUE(s.cdnr.empty());
  ASSERT_EQ(s.b2cs.size(), 1u);
  EXPECT_EQ(s.b2cs.begin()->second, tax("-100.00", "-9.00", "-9.00", "0"));
  const auto doc = gstr1_json(company(), date(2026, 4, 1), date(2026, 4, 30), s);
  // The negative sums reach the portal document unchanged. This differs from notes listed one by
  // one, which are written with positive amounts and a note type, because a B2C small entry has no
  // field that could show the direction.
  EXPECT_EQ(doc["b2cs"].dump(),
            R"([{"sply_ty":"INTRA","pos":"27","typ":"OE","rt":18.0,"txval":-100.0,"iamt":0.0,"camt":-9.0,)"
            R"("samt":-9.0,"csamt":0.0}])");
}

TEST(Gstr1, HsnKeysMergeEqualRatesAndSplitUnits) {
  const std::vector<Invoice> invoices = {
      invoice(BaseKind::Sales, "H", date(2026, 4, 6), std::nullopt, 27,
              {line("First", "8471", "NOS", "1.5", "18", GstNature::Taxable, tax("10.00", "0.90", "0.90", "0")),
               line("Second", "8471", "NOS", "2", "18.00", GstNature::Taxable, tax("20.00", "1.80", "1.80", "0")),
               line("Third", "8471", "KGS", "1", "18.0", GstNature::Taxable, tax("5.00", "0.45", "0.45", "0")),
               line("Short", "847", "NOS", "1", "5", GstNature::Taxable, tax("1.00", "0.03", "0.03", "0"))}),
  };
  const Gstr1 s = gstr1(company(), invoices);
  // Four lines make three entries. First and Second share HSN, unit and rate, as 18 equals 18.00,
  // and give a quantity of 1.5 + 2 = 3.5. Third differs in unit and Short in HSN.
  ASSERT_EQ(s.hsn_b2c.size(), 3u);
  auto it = s.hsn_b2c.begin();
  EXPECT_EQ(it->first.hsn, "847");  // a prefix sorts before the longer text
  ++it;
  EXPECT_EQ(it->first.uqc, "KGS");  // then by UQC
  ++it;
  EXPECT_EQ(it->second.description, "First");  // the creating line's description stays
  EXPECT_EQ(it->second.qty, D("3.5"));
  EXPECT_TRUE(it->first.rate.identical(Decimal::from_i64(18)));
  const ReportModel m = gstr1_report(company(), date(2026, 4, 1), date(2026, 4, 30), s);
  ASSERT_GE(m.rows.size(), 2u);
  // The last row is the documents-issued section, which is empty here, so the row before it is the
  // last entry of the B2C HSN table. The label prints the rate as 18%, without the zeros that
  // Second's rate came with.
  EXPECT_EQ(m.rows[m.rows.size() - 2].label, "8471 \u00b7 First \u00b7 3.5 NOS \u00b7 18%");
}

// A period's summary built from the summaries of its parts equals the one of
// all its invoices, at every place the list is cut, the report's figures
// (scales included) too.
TEST(Gstr1, AppendedPartsEqualTheWhole) {
  std::vector<Invoice> invoices = fixture();
  // Again, so that every section, sum and HSN entry meets a second part.
  const std::vector<Invoice> again = fixture();
  invoices.insert(invoices.end(), again.begin(), again.end());
  // This invoice's HSN entry already exists with the description Widget. When the cut falls just
  // before it, the later part creates the entry as Other, and append must keep Widget. The 3.5
  // line has one decimal place, so sums of differing scale are joined too.
  invoices.push_back(
      invoice(BaseKind::Sales, "H", date(2026, 4, 6), std::nullopt, 27,
              {line("Other", "8471", "NOS", "1.5", "18.0", GstNature::Taxable, tax("10.00", "0.90", "0.90", "0")),
               line("Nil", "", "NOS", "1", "0", GstNature::NilRated, tax("3.5", "0", "0", "0"))}));
  const Gstr1 whole = gstr1(company(), invoices);
  const ReportModel want = gstr1_report(company(), date(2026, 4, 1), date(2026, 4, 30), whole);
  // The end value is included, so the first cut leaves the earlier part empty and the last one
  // leaves the later part empty. Append must therefore work with an empty summary on either side.
  for (std::size_t cut = 0; cut <= invoices.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::span<const Invoice> all(invoices);
    Gstr1 joined = gstr1(company(), all.first(cut));
    append(joined, gstr1(company(), all.subspan(cut)));
    // Equality of decimals ignores their scale, so this check alone would accept 3.5 in place of
    // 3.50. The cell texts and the identical checks further down cover that difference.
    EXPECT_EQ(joined, whole);
    const ReportModel got = gstr1_report(company(), date(2026, 4, 1), date(2026, 4, 30), joined);
    ASSERT_EQ(got.rows.size(), want.rows.size());
    for (std::size_t r = 0; r < want.rows.size(); ++r) {
      EXPECT_EQ(got.rows[r].label, want.rows[r].label);
      ASSERT_EQ(got.rows[r].cells.size(), want.rows[r].cells.size());
      for (std::size_t k = 0; k < want.rows[r].cells.size(); ++k)
        EXPECT_EQ(got.rows[r].cells[k].text(), want.rows[r].cells[k].text());
    }
    for (const auto& [key, entry] : whole.hsn_b2b) EXPECT_TRUE(joined.hsn_b2b.at(key).qty.identical(entry.qty));
    for (const auto& [key, entry] : whole.hsn_b2c) EXPECT_TRUE(joined.hsn_b2c.at(key).qty.identical(entry.qty));
    // The report's rows of the parts, joined as the store joins its kept
    // months, lay out the same report.
    Gstr1Rows rows = rows_of(gstr1(company(), all.first(cut)));
    // Rows are a reduced form of the summary, so two routes must agree: turning each part into
    // rows and then joining them, and joining everything first and then taking the rows. Invoice
    // labels and sums have to be final within each part for this to hold.
    append(rows, rows_of(gstr1(company(), all.subspan(cut))));
    EXPECT_EQ(rows, rows_of(whole));
    const ReportModel from_rows = gstr1_report(company(), date(2026, 4, 1), date(2026, 4, 30), rows);
    ASSERT_EQ(from_rows.rows.size(), want.rows.size());
    for (std::size_t r = 0; r < want.rows.size(); ++r) {
      EXPECT_EQ(from_rows.rows[r].label, want.rows[r].label);
      ASSERT_EQ(from_rows.rows[r].cells.size(), want.rows[r].cells.size());
      for (std::size_t k = 0; k < want.rows[r].cells.size(); ++k)
        EXPECT_EQ(from_rows.rows[r].cells[k].text(), want.rows[r].cells[k].text());
    }
  }
}

// ---- report and document forms ----------------------------------------------------

TEST(Gstr1, EmptyPeriodGivesZeroSectionsAndACompleteDocument) {
  // Without a GSTIN the document still has its "gstin" key, with an empty text. The company is a
  // local copy, so the change stays within this test.
  auto c = company();
  c.gstin.reset();
  const Gstr1 s = gstr1(c, {});
  const ReportModel m = gstr1_report(c, date(2026, 4, 1), date(2026, 6, 30), s);
  EXPECT_EQ(kinds(m), "G0 G0 G0 G0 G0 G0 G0 G0 G0");
  EXPECT_EQ(m.to_csv(),
            "Section,Count,Taxable,IGST,CGST,SGST,Total tax\n"
            "B2B invoices (4A),0,0.00,0.00,0.00,0.00,0.00\n"
            "B2C large invoices (5),0,0.00,0.00,0.00,0.00,0.00\n"
            "B2C small (7),0,0.00,0.00,0.00,0.00,0.00\n"
            "\"Credit/debit notes, registered (9B)\",0,0.00,0.00,0.00,0.00,0.00\n"
            "\"Credit/debit notes, unregistered (9B)\",0,0.00,0.00,0.00,0.00,0.00\n"
            "\"Nil rated, exempt, non-GST (8)\",0,0.00,0.00,0.00,0.00,0.00\n"
            "\"HSN summary, B2B (12)\",0,0.00,0.00,0.00,0.00,0.00\n"
            "\"HSN summary, B2C (12)\",0,0.00,0.00,0.00,0.00,0.00\n"
            "Documents issued (13),0,,,,,\n");
  // Cells don't include the section label, so index 2 is IGST, after Count and Taxable. The CSV
  // writes the same zero amount as 0.00, so a blank cell text does not mean an empty cell.
  EXPECT_EQ(m.rows[2].cells[2].text(), "");  // zero amounts show blank
  // The period runs from April to June and "fp" is 062026, since it is taken from the end date.
  // Every array is present though nothing was sold.
  EXPECT_EQ(gstr1_json(c, date(2026, 4, 1), date(2026, 6, 30), s).dump(),
            R"({"gstin":"","fp":"062026","version":"GST3.2.1","hash":"hash","b2b":[],"b2cl":[],"b2cs":[],"cdnr":[],)"
            R"("cdnur":[],"nil":{"inv":[]},"hsn":{"hsn_b2b":[],"hsn_b2c":[]},"doc_issue":{"doc_det":[]}})");
}

// The names and the input order are both the reverse of the GSTIN order, so a grouping by name or
// by first appearance would fail. L1 likewise comes before L2 in the input, but its place 97 sorts
// after 07.
TEST(Gstr1, DocumentGroupsByBuyerAndPlaceInByteOrder) {
  const auto a = party("Later Name", "07AABCB1234C1Z1");
  const auto b = party("Early", "27AABCB1234C1ZE");
  const auto none = party("Walk-in", std::nullopt, core::ledger::GstRegistration::Unregistered);
  std::vector<Invoice> invoices = {
      sale(BaseKind::Sales, "1", b, 27, tax("10.00", "0.90", "0.90", "0")),
      sale(BaseKind::Sales, "2", a, 7, tax("10.00", "0", "0", "1.80")),
      sale(BaseKind::Sales, "3", b, 27, tax("20.00", "1.80", "1.80", "0")),
      sale(BaseKind::Sales, "L1", none, 97, tax("200000.00", "0", "0", "0.50"), "0.25"),
      sale(BaseKind::Sales, "L2", none, 7, tax("200000.00", "0", "0", "25000.00"), "12.5"),
  };
  const auto doc = gstr1_json(company(), date(2026, 4, 1), date(2026, 4, 30), gstr1(company(), invoices));
  ASSERT_EQ(doc["b2b"].size(), 2u);
  EXPECT_EQ(doc["b2b"][0]["ctin"], "07AABCB1234C1Z1");
  EXPECT_EQ(doc["b2b"][1]["ctin"], "27AABCB1234C1ZE");
  // Groups are sorted, but invoices within a group keep their input order: 1 and 3 share a buyer
  // and end up side by side, though invoice 2 stood between them.
  ASSERT_EQ(doc["b2b"][1]["inv"].size(), 2u);
  EXPECT_EQ(doc["b2b"][1]["inv"][0]["inum"], "1");
  EXPECT_EQ(doc["b2b"][1]["inv"][1]["inum"], "3");
  ASSERT_EQ(doc["b2cl"].size(), 2u);
  EXPECT_EQ(doc["b2cl"][0]["pos"], "07");
  // Fractional rates are written as they are, 12.5 and 0.25. The tax beside them comes from the
  // line and is not worked out again from the rate: L1's 0.50 is not 0.25% of 200000.00.
  EXPECT_EQ(doc["b2cl"][0]["inv"][0]["itms"][0]["itm_det"]["rt"].dump(), "12.5");
  EXPECT_EQ(doc["b2cl"][1]["pos"], "97");
  EXPECT_EQ(doc["b2cl"][1]["inv"][0]["itms"][0]["itm_det"]["rt"].dump(), "0.25");
}

// The val is 1000.0 and not 1180.0, as no party amount is set and the buyer does not pay this tax
// to the seller. The item still reports iamt 180.0, and rchrg is "Y".
TEST(Gstr1, ReverseChargeB2bValueIsTheTaxableValue) {
  const std::vector<Invoice> invoices = {
      invoice(BaseKind::Sales, "R", date(2026, 4, 6), party("Reg", "29AABCB1234C1ZE"), 29,
              {line("W", "", "NOS", "1", "18", GstNature::Taxable, tax("1000.00", "0", "0", "180.00"))},
              /*reverse_charge=*/true),
  };
  const auto doc = gstr1_json(company(), date(2026, 4, 1), date(2026, 4, 30), gstr1(company(), invoices));
  EXPECT_EQ(doc["b2b"][0]["inv"][0].dump(),
            R"({"inum":"R","idt":"06-04-2026","val":1000.0,"pos":"29","rchrg":"Y","inv_typ":"R","itms":[{"num":1,)"
            R"("itm_det":{"rt":18.0,"txval":1000.0,"iamt":180.0,"camt":0.0,"samt":0.0,"csamt":0.0}}]})");
}

TEST(Gstr1, ValueAndLargeThresholdAreWhatThePartyOwes) {
  // A B2B sale of 4846.02 + 872.28 tax billed with freight and round off at
  // 5918.00; a credit note whose party amount is 590.00; an inter-state sale
  // of 99,000.00 with tax whose party owes 1,00,500.00 (large) and one under
  // reverse charge of 90,000.00 whose party owes 1,06,300.00 (large too: its
  // value is the party's amount, as the e-invoice's).
  const auto reg = party("Reg", "29AABCB1234C1ZE");
  const auto none = party("Buyer", std::nullopt, core::ledger::GstRegistration::Unregistered);
  // The invoice is taken by value, so the amount is set on a copy and the helper can wrap a
  // freshly built invoice within the list below.
  auto with_party = [](Invoice inv, const char* owed) {
    inv.party_amount = D(owed);
    return inv;
  };
  std::vector<Invoice> invoices = {
      with_party(sale(BaseKind::Sales, "B2B", reg, 29, tax("4846.02", "0", "0", "872.28")), "5918.00"),
      with_party(sale(BaseKind::CreditNote, "CN", reg, 29, tax("500.00", "0", "0", "90.00")), "590.00"),
      with_party(sale(BaseKind::Sales, "LARGE", none, 29, tax("83898.31", "0", "0", "15101.69")), "100500.00"),
      with_party(invoice(BaseKind::Sales, "RCM", date(2026, 4, 6), none, 29,
                         {line("W", "", "NOS", "1", "18", GstNature::Taxable, tax("90000.00", "0", "0", "16200.00"))},
                         /*reverse_charge=*/true),
                 "106300.00"),
  };
  // From their lines alone LARGE is 83898.31 + 15101.69 = 99000.00 and RCM, under reverse charge,
  // is 90000.00, both below the limit. The party amounts of 100500.00 and 106300.00 take
  // precedence and make both large.
  const Gstr1 s = gstr1(company(), invoices);
  ASSERT_EQ(s.b2cl.size(), 2u);
  EXPECT_EQ(s.b2cl[0].number, "LARGE");
  EXPECT_EQ(s.b2cl[1].number, "RCM");
  const auto doc = gstr1_json(company(), date(2026, 4, 1), date(2026, 4, 30), s);
  EXPECT_EQ(doc["b2b"][0]["inv"][0]["val"].dump(), "5918.0");
  EXPECT_EQ(doc["cdnr"][0]["nt"][0]["val"].dump(), "590.0");
  EXPECT_EQ(doc["b2cl"][0]["inv"][0]["val"].dump(), "100500.0");
  EXPECT_EQ(doc["b2cl"][0]["inv"][1]["val"].dump(), "106300.0");
  // Without a party amount the value is the taxable value with the tax.
  invoices[0].party_amount.reset();
  // The summary holds copies of the invoices, so gstr1 has to run again to see the change. The
  // fallback is 4846.02 + 872.28 = 5718.30, which the JSON number writes as 5718.3.
  EXPECT_EQ(
      gstr1_json(company(), date(2026, 4, 1), date(2026, 4, 30), gstr1(company(), invoices))["b2b"][0]["inv"][0]["val"]
          .dump(),
      "5718.3");
}

TEST(Gstr1, ReportLabelsPartiesAndStates) {
  const std::vector<Invoice> invoices = {
      sale(BaseKind::Sales, "NP", std::nullopt, 27, tax("10.00", "0.90", "0.90", "0")),
      sale(BaseKind::Sales, "OT", party("Walk-in", std::nullopt), 97, tax("10.00", "0", "0", "1.80")),
      sale(BaseKind::Sales, "Z", party("Reg", "27AABCB1234C1ZE"), 27, tax("10.00", "0", "0", "0"), "0"),
  };
  // The row numbers follow from the sections: 0 is the B2B section, 1 its invoice Z, 2 the empty
  // B2C large section, 3 the B2C small section, and 4 and 5 its two entries.
  const ReportModel m = gstr1_report(company(), date(2026, 4, 1), date(2026, 4, 30), gstr1(company(), invoices));
  EXPECT_EQ(m.rows[1].label, "Z \u00b7 5-Apr-2026 \u00b7 Reg 27AABCB1234C1ZE");
  // B2C small: intra-state (27) first, then inter-state 97.
  EXPECT_EQ(m.rows[4].label, "Intra-state \u00b7 Maharashtra \u00b7 18%");
  EXPECT_EQ(m.rows[5].label, "Inter-state \u00b7 Other Territory \u00b7 18%");
  // A zero-rated taxable sale stays a taxable supply at rate 0.
  EXPECT_EQ(gstr1_json(company(), date(2026, 4, 1), date(2026, 4, 30),
                       gstr1(company(), invoices))["b2b"][0]["inv"][0]["itms"][0]["itm_det"]["rt"]
                .dump(),
            "0.0");
}

TEST(Gstr1, InvoiceWithoutPartyLabelEndsWithTheSeparator) {
  // A name of spaces alone is treated like a missing party. In both cases the label keeps its last
  // separator and the space after it, so code that compares labels must not trim them.
  auto none = party("  ", std::nullopt);
  const std::vector<Invoice> invoices = {
      sale(BaseKind::Sales, "A", std::nullopt, 29, tax("200000.00", "0", "0", "36000.00")),
      sale(BaseKind::Sales, "B", none, 29, tax("200000.00", "0", "0", "36000.00")),
  };
  const ReportModel m = gstr1_report(company(), date(2026, 4, 1), date(2026, 4, 30), gstr1(company(), invoices));
  EXPECT_EQ(m.rows[2].label, "A \u00b7 5-Apr-2026 \u00b7 ");
  EXPECT_EQ(m.rows[3].label, "B \u00b7 5-Apr-2026 \u00b7 ");
}

}  // namespace
}  // namespace gst::returns

namespace gst::returns {
namespace {

using namespace fixtures;
using core::voucher::BaseKind;

// ---- HSN tables, unregistered notes and documents issued ---------------------------

// Each line goes to the HSN table of its buyer's registration, a credit note's
// too, so that each table nets its own notes.
TEST(Gstr1Tables, HsnFollowsTheBuyerAndNotesNetIntoTheirBuyersTable) {
  const auto reg = party("Reg", "27AABCB1234C1ZE");
  const std::vector<Invoice> invoices = {
      sale(BaseKind::Sales, "B", reg, 27, tax("1000.00", "90.00", "90.00", "0")),
      sale(BaseKind::Sales, "C", std::nullopt, 27, tax("500.00", "45.00", "45.00", "0")),
      sale(BaseKind::CreditNote, "CB", reg, 27, tax("100.00", "9.00", "9.00", "0")),
      sale(BaseKind::CreditNote, "CC", std::nullopt, 27, tax("50.00", "4.50", "4.50", "0")),
  };
  // Each table gets one sale and one note: 1000.00 - 100.00 = 900.00 for the registered buyer and
  // 500.00 - 50.00 = 450.00 for the other. Netting across tables would shift tax between them
  // while the overall total still looked right.
  const Gstr1 s = gstr1(company(), invoices);
  const HsnKey widget{"8471", "NOS", D("18")};
  ASSERT_EQ(s.hsn_b2b.size(), 1u);
  ASSERT_EQ(s.hsn_b2c.size(), 1u);
  EXPECT_EQ(s.hsn_b2b.at(widget).tax, tax("900.00", "81.00", "81.00", "0"));
  // Sale and note carry the same quantity, so it cancels to zero while the amounts don't. The
  // entry has to stay in the table: a zero quantity doesn't make it empty.
  EXPECT_EQ(s.hsn_b2b.at(widget).qty, D("0"));
  EXPECT_EQ(s.hsn_b2c.at(widget).tax, tax("450.00", "40.50", "40.50", "0"));
  const auto doc = gstr1_json(company(), date(2026, 4, 1), date(2026, 4, 30), s);
  EXPECT_EQ(doc["hsn"]["hsn_b2b"][0]["num"], 1);
  EXPECT_EQ(doc["hsn"]["hsn_b2c"][0]["num"], 1);  // each table counts from 1
  EXPECT_EQ(doc["hsn"]["hsn_b2c"][0]["txval"].dump(), "450.0");
}

// A credit note to an unregistered buyer against a B2C large invoice is
// reported in cdnur (type B2CL) and leaves B2C small alone; one without such
// a reference, or to a registered buyer, stays where it was.
TEST(Gstr1Tables, NoteAgainstALargeInvoiceIsInCdnurNotInB2cSmall) {
  const auto none = party("Ravi Kumar", std::nullopt, core::ledger::GstRegistration::Unregistered);
  // Two fields play different parts on this note. The against_b2cl mark decides that it goes to
  // cdnur, while the bill reference in against sets notes_against_bills on the summary. The plain
  // note has neither and so lowers B2C small.
  Invoice against = sale(BaseKind::CreditNote, "CN/7", none, 29, tax("12345.67", "0", "0", "2222.22"));
  against.date = date(2026, 12, 3);
  against.party_amount = D("14567.89");
  against.against_b2cl = true;
  against.against = {{core::LedgerId(4), "S/11"}};
  Invoice plain = sale(BaseKind::CreditNote, "CN/8", none, 29, tax("100.00", "0", "0", "18.00"));
  plain.party_amount = D("118.00");
  EXPECT_FALSE(gstr1(company(), std::vector<Invoice>{plain}).notes_against_bills);
  const Gstr1 s = gstr1(company(), std::vector<Invoice>{against, plain});
  EXPECT_TRUE(s.notes_against_bills);  // its section rests on an invoice that may lie outside the period
  ASSERT_EQ(s.cdnur.size(), 1u);
  EXPECT_EQ(s.cdnur[0].number, "CN/7");
  ASSERT_EQ(s.b2cs.size(), 1u);
  EXPECT_EQ(s.b2cs.begin()->second, tax("-100.00", "0", "0", "-18.00"));
  EXPECT_TRUE(s.hsn_b2b.empty());
  // Both notes reach the HSN table, whichever section lists them: -12345.67 - 100.00 = -12445.67,
  // and -2222.22 - 18.00 = -2240.22 of IGST.
  EXPECT_EQ(s.hsn_b2c.at(HsnKey{"8471", "NOS", D("18")}).tax, tax("-12445.67", "0", "0", "-2240.22"));

  const auto doc = gstr1_json(company(), date(2026, 12, 1), date(2026, 12, 31), s);
  // The items of this section have no camt or samt keys, unlike those of the other invoice
  // sections. The amounts are positive here and negative in the report below.
  EXPECT_EQ(doc["cdnur"].dump(),
            R"([{"typ":"B2CL","ntty":"C","nt_num":"CN/7","nt_dt":"03-12-2026","val":14567.89,"pos":"29",)"
            R"("itms":[{"num":1,"itm_det":{"rt":18.0,"txval":12345.67,"iamt":2222.22,"csamt":0.0}}]}])");
  const ReportModel m = gstr1_report(company(), date(2026, 12, 1), date(2026, 12, 31), s);
  const std::string csv = m.to_csv();
  EXPECT_NE(csv.find("\"Credit/debit notes, unregistered (9B)\",1,-12345.67,-2222.22,0.00,0.00,-2222.22\n"
                     "  CN/7 \u00b7 3-Dec-2026 \u00b7 Ravi Kumar,,-12345.67,-2222.22,0.00,0.00,-2222.22\n"),
            std::string::npos)
      << csv;

  // The mark means nothing on a registered buyer's note: it stays in cdnr.
  Invoice registered = against;
  registered.party = party("Reg", "29AABCB1234C1ZE");
  const Gstr1 r = gstr1(company(), std::vector<Invoice>{registered});
  EXPECT_EQ(r.cdnr.size(), 1u);
  EXPECT_TRUE(r.cdnur.empty());
}

TEST(Gstr1Tables, B2cLargeTestOfOneInvoice) {
  const auto none = party("Buyer", std::nullopt, core::ledger::GstRegistration::Unregistered);
  struct Case {
    const char* what;
    Invoice inv;
    bool large;
  };
  // The lines alone give exactly 100000.00, which is not large. The party amount, one paisa
  // higher, is what tips the result, so this case fails if is_b2cl adds up the lines instead.
  Invoice owed = sale(BaseKind::Sales, "OWED", none, 29, tax("84745.76", "0", "0", "15254.24"));
  owed.party_amount = D("100000.01");  // freight takes it over the line
  // The note's lines add up to 218000.00 between different states, so its kind is the one thing
  // that keeps it from being large.
  Invoice note = sale(BaseKind::CreditNote, "CN", none, 29, tax("184745.76", "0", "0", "33254.24"));
  for (const Case& c : {
           Case{"at the line", sale(BaseKind::Sales, "AT", none, 29, tax("84745.76", "0", "0", "15254.24")), false},
           Case{"above it", sale(BaseKind::Sales, "UP", none, 29, tax("84745.77", "0", "0", "15254.24")), true},
           Case{"by the party's amount", owed, true},
           Case{"intra-state", sale(BaseKind::Sales, "IN", none, 27, tax("500000.00", "45000", "45000", "0")), false},
           Case{"registered",
                sale(BaseKind::Sales, "REG", party("R", "29AABCB1234C1ZE"), 29, tax("500000.00", "0", "0", "90000")),
                false},
           Case{"a note", note, false},
       })
    EXPECT_EQ(is_b2cl(company(), c.inv), c.large) << c.what;
}

// The parameters are in a handier order than the struct's fields: by_hand comes last here but
// third in Issued. The initialiser is positional, so a field added to or moved in Issued must be
// followed here.
Issued issued(BaseKind kind, const char* type, const char* number, std::optional<int64_t> seq, core::Date d,
              int64_t order, bool cancelled = false, bool by_hand = false) {
  return Issued{kind, type, by_hand, number, seq, d, order, cancelled};
}

// One series per voucher type: invoices under 1, debit notes (those raising a
// sale, as the books give them) under 4, credit notes under 5, other kinds
// left out; from and to by sequence number (by date for a type numbered by
// hand); every document counted, the cancelled and optional ones as cancelled.
TEST(Gstr1Tables, DocumentsIssuedBySeries) {
  const std::vector<Issued> docs = {
      issued(BaseKind::Sales, "Sales", "S/9", 9, date(2026, 4, 1), 1),
      issued(BaseKind::Sales, "Sales", "S/10", 10, date(2026, 4, 2), 2, true),
      issued(BaseKind::Sales, "Sales", "S/8", 8, date(2026, 4, 3), 3),  // entered late, numbered before
      issued(BaseKind::Sales, "Counter Sales", "C-B", std::nullopt, date(2026, 4, 2), 5, false, true),
      issued(BaseKind::Sales, "Counter Sales", "C-A", std::nullopt, date(2026, 4, 9), 4, false, true),
      issued(BaseKind::Sales, "Counter Sales", "C-Z", std::nullopt, date(2026, 4, 2), 6, true, true),
      issued(BaseKind::CreditNote, "Credit Note", "CN/1", 1, date(2026, 4, 4), 7),
      issued(BaseKind::DebitNote, "Debit Note", "DN/1", 1, date(2026, 4, 4), 8),
      issued(BaseKind::Purchase, "Purchase", "P/1", 1, date(2026, 4, 4), 9),
  };
  const std::vector<DocSeries> series = doc_issue(docs);
  ASSERT_EQ(series.size(), 4u);
  // The dates decide here: C-B and C-Z share 2 April, and C-B comes first by its lower order, 5
  // against 6. C-A is last, on 9 April. C-Z is counted in the total and as cancelled, which leaves
  // 3 - 1 = 2 net.
  EXPECT_EQ(series[0], (DocSeries{1, "Counter Sales", "C-B", "C-A", 3, 1}));
  // Ordering by number text would put S/10 before S/8, and ordering by date would start at S/9.
  // The sequence numbers 8 to 10 give the right range, and the cancelled S/10 still marks its end.
  EXPECT_EQ(series[1], (DocSeries{1, "Sales", "S/8", "S/10", 3, 1}));
  EXPECT_EQ(series[2], (DocSeries{4, "Debit Note", "DN/1", "DN/1", 1, 0}));
  EXPECT_EQ(series[3], (DocSeries{5, "Credit Note", "CN/1", "CN/1", 1, 0}));
  EXPECT_EQ(series[0].net(), 2u);

  Gstr1 s;
  s.docs = doc_edges(docs);
  const auto doc = gstr1_json(company(), date(2026, 4, 1), date(2026, 4, 30), s);
  // Series are numbered from 1 again within each doc_num, so Counter Sales and Sales are 1 and 2
  // under invoices, while the debit and credit note series each start over.
  EXPECT_EQ(doc["doc_issue"].dump(), R"({"doc_det":[{"doc_num":1,"doc_typ":"Invoices for outward supply","docs":[)"
                                     R"({"num":1,"from":"C-B","to":"C-A","totnum":3,"cancel":1,"net_issue":2},)"
                                     R"({"num":2,"from":"S/8","to":"S/10","totnum":3,"cancel":1,"net_issue":2}]},)"
                                     R"({"doc_num":4,"doc_typ":"Debit Note","docs":[)"
                                     R"({"num":1,"from":"DN/1","to":"DN/1","totnum":1,"cancel":0,"net_issue":1}]},)"
                                     R"({"doc_num":5,"doc_typ":"Credit Note","docs":[)"
                                     R"({"num":1,"from":"CN/1","to":"CN/1","totnum":1,"cancel":0,"net_issue":1}]}]})");
  const ReportModel m = gstr1_report(company(), date(2026, 4, 1), date(2026, 4, 30), s);
  ASSERT_GE(m.rows.size(), 5u);
  const auto tail = std::span(m.rows).last(5);
  EXPECT_EQ(tail[0].label, "Documents issued (13)");
  // The section row counts series, four of them, whereas each detail row counts its net documents,
  // so the section's count is not the sum of those below it.
  EXPECT_EQ(tail[0].cells[0].text(), "4");
  EXPECT_EQ(tail[1].label, "Counter Sales: C-B \u2013 C-A, 1 cancelled");
  EXPECT_EQ(tail[2].label, "Sales: S/8 \u2013 S/10, 1 cancelled");
  EXPECT_EQ(tail[3].label, "Debit Note: DN/1 \u2013 DN/1, 0 cancelled");
  EXPECT_EQ(tail[4].label, "Credit Note: CN/1 \u2013 CN/1, 0 cancelled");
  EXPECT_EQ(tail[1].cells[0].text(), "2");
  for (const auto& row : tail) {
    ASSERT_EQ(row.cells.size(), 6u);
    for (std::size_t k = 1; k < 6; ++k) EXPECT_EQ(row.cells[k], engine::reports::Cell::empty()) << row.label;
  }
  // An automatic type with a voucher that has no sequence number falls back to dates.
  const std::vector<Issued> mixed = {issued(BaseKind::Sales, "Sales", "S/2", 2, date(2026, 4, 5), 1),
                                     issued(BaseKind::Sales, "Sales", "X", std::nullopt, date(2026, 4, 1), 2)};
  // One missing sequence number switches the whole series to dates: X of 1 April becomes the first
  // and S/2 of 5 April the last, although S/2 has a number.
  EXPECT_EQ(doc_issue(mixed), (std::vector<DocSeries>{{1, "Sales", "X", "S/2", 2, 0}}));
  EXPECT_TRUE(doc_issue({}).empty());
}

// The edges of the parts of a period's documents, joined in either order,
// give the table of the whole: every cut of each list into up to three
// parts, documents of one date on both sides of a cut included.
TEST(Gstr1Tables, DocumentsIssuedOfPartsJoinedAreThoseOfTheWhole) {
  const auto may = [](unsigned d) { return date(2026, 5, d); };
  const auto june = [](unsigned d) { return date(2026, 6, d); };
  struct Case {
    std::string_view what;
    std::vector<Issued> docs;  // in date and then order
  };
  // Each list is aimed at one way a join could go wrong: a series known to one part alone, edges
  // that lie in different parts, equal dates or sequence numbers, and parts that disagree on
  // whether the series can be ordered by number.
  const std::vector<Case> cases{
      {"a series only in the later part",
       {issued(BaseKind::Sales, "Sales", "S/1", 1, may(2), 1), issued(BaseKind::Sales, "Sales", "S/2", 2, may(3), 2),
        issued(BaseKind::Sales, "Export Sales", "E/1", 1, june(1), 3),
        issued(BaseKind::Sales, "Sales", "S/3", 3, june(4), 4)}},
      {"a series only in the earlier part",
       {issued(BaseKind::Sales, "Export Sales", "E/1", 1, may(1), 1),
        issued(BaseKind::Sales, "Sales", "S/1", 1, june(2), 2),
        issued(BaseKind::Sales, "Sales", "S/2", 2, june(5), 3)}},
      {"both numberings, numbers entered out of their order",
       {issued(BaseKind::Sales, "Sales", "S/9", 9, may(1), 1),
        issued(BaseKind::Sales, "Counter Sales", "C-B", std::nullopt, may(2), 5, false, true),
        issued(BaseKind::Sales, "Sales", "S/10", 10, may(20), 2),
        issued(BaseKind::Sales, "Counter Sales", "C-A", std::nullopt, june(3), 4, false, true),
        issued(BaseKind::Sales, "Sales", "S/8", 8, june(4), 3)}},
      {"ties of date broken by order",
       {issued(BaseKind::Sales, "Counter Sales", "C-3", std::nullopt, may(9), 1, false, true),
        issued(BaseKind::Sales, "Counter Sales", "C-2", std::nullopt, may(9), 2, false, true),
        issued(BaseKind::Sales, "Counter Sales", "C-1", std::nullopt, may(9), 3, false, true),
        issued(BaseKind::Sales, "Sales", "S/5", 5, may(9), 4),
        issued(BaseKind::Sales, "Sales", "S/5 (again)", 5, may(9), 2)}},
      {"cancelled documents at the edges",
       {issued(BaseKind::Sales, "Sales", "S/1", 1, may(1), 1, true),
        issued(BaseKind::Sales, "Sales", "S/2", 2, may(8), 2),
        issued(BaseKind::Sales, "Counter Sales", "C-1", std::nullopt, may(9), 3, true, true),
        issued(BaseKind::Sales, "Sales", "S/3", 3, june(1), 3, true)}},
      {"credit notes beside sales of the same type name, a debit note left out",
       {issued(BaseKind::CreditNote, "Notes", "N/2", 2, may(3), 1),
        issued(BaseKind::Sales, "Notes", "N/1", 1, may(4), 2),
        issued(BaseKind::DebitNote, "Debit Note", "D/1", 1, may(5), 3),
        issued(BaseKind::CreditNote, "Notes", "N/1", 1, june(6), 4, true),
        issued(BaseKind::CreditNote, "Credit Note", "CN/1", 1, june(7), 5)}},
      {"an automatic series with a sequence number missing in one part",
       {issued(BaseKind::Sales, "Sales", "S/2", 2, may(5), 1), issued(BaseKind::Sales, "Sales", "S/1", 1, may(6), 2),
        issued(BaseKind::Sales, "Sales", "X", std::nullopt, june(1), 3),
        issued(BaseKind::Sales, "Sales", "S/3", 3, june(9), 4)}},
      {"an automatic series with a voucher numbered by hand",
       {issued(BaseKind::Sales, "Sales", "S/7", 7, may(5), 1),
        issued(BaseKind::Sales, "Sales", "H-1", 1, may(6), 2, false, true),
        issued(BaseKind::Sales, "Sales", "S/3", 3, june(2), 3)}},
  };
  // Cuts are inner positions in ascending order; the start and end are added here. A descending
  // pair would make the unsigned length wrap around. Equal cuts give an empty part, which must
  // leave the joined result unchanged.
  const auto joined = [](std::span<const Issued> docs, std::vector<std::size_t> cuts, bool reverse) {
    cuts.insert(cuts.begin(), 0);
    cuts.push_back(docs.size());
    std::vector<std::vector<DocEdges>> parts;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k)
      parts.push_back(doc_edges(docs.subspan(cuts[k], cuts[k + 1] - cuts[k])));
    // Joining the later parts first checks that the result doesn't rest on the order in which
    // months are added, either in the edges or in the order of the series.
    if (reverse) std::ranges::reverse(parts);
    std::vector<DocEdges> all;
    for (const auto& p : parts) join_docs(all, p);
    return all;
  };
  for (const Case& c : cases) {
    const std::vector<DocSeries> want = doc_issue(c.docs);
    ASSERT_FALSE(want.empty()) << c.what;
    EXPECT_EQ(doc_series(doc_edges(c.docs)), want) << c.what;
    const std::size_t n = c.docs.size();
    for (std::size_t i = 0; i <= n; ++i)
      for (std::size_t j = i; j <= n; ++j)
        for (const bool reverse : {false, true}) {
          // For a list of four documents this runs 15 pairs of cuts in two directions, 30 joins.
          // Pairs with i equal to j, at 0 or at n cover empty parts in the middle and at both
          // ends.
          const auto all = joined(c.docs, {i, j}, reverse);
          EXPECT_EQ(doc_series(all), want)
              << c.what << ", cut at " << i << " and " << j << (reverse ? ", reversed" : "");
          // The joined edges are those of the whole, not just its table.
          EXPECT_EQ(all, doc_edges(c.docs)) << c.what << ", cut at " << i << " and " << j;
        }
  }
  // The table the join gives, spelt out for the two numberings.
  EXPECT_EQ(doc_series(joined(cases[2].docs, {2}, false)),
            (std::vector<DocSeries>{{1, "Counter Sales", "C-B", "C-A", 2, 0}, {1, "Sales", "S/8", "S/10", 3, 0}}));
  // The first part, S/2 and S/1, could be ordered by number, but X in the second part has none.
  // The join must then drop the number edges and use the date edges, S/2 of 5 May to S/3 of 9
  // June, so a part has to carry both kinds.
  EXPECT_EQ(doc_series(joined(cases[6].docs, {2}, false)), (std::vector<DocSeries>{{1, "Sales", "S/2", "S/3", 4, 0}}));
  // Both sales have sequence number 5, so the voucher order breaks the tie: "S/5 (again)" with
  // order 2 comes before S/5 with order 4. The cut at 1 also splits the three Counter Sales
  // documents that share one date.
  EXPECT_EQ(
      doc_series(joined(cases[3].docs, {1}, false)),
      (std::vector<DocSeries>{{1, "Counter Sales", "C-3", "C-1", 3, 0}, {1, "Sales", "S/5 (again)", "S/5", 2, 0}}));
  // With no documents and no cuts the helper still makes one empty part, so this checks that
  // joining nothing yields no series.
  EXPECT_TRUE(doc_series(joined({}, {}, false)).empty());
}

// The numbers the portal refuses in a period, from the documents of its
// years given in any order: a number of another form, and a number that one
// kind carries twice in a financial year, named once at its first use in
// the period with every use of the year (those outside the period too).
TEST(Gstr1Tables, NumbersThePortalRefuses) {
  auto doc = [](BaseKind k, const char* type, const char* number, core::Date d, int64_t order) {
    return DocNumber{k, type, number, d, order};
  };
  const auto apr = [](unsigned d) { return date(2026, 4, d); };
  const auto may = [](unsigned d) { return date(2026, 5, d); };
  // The list mixes documents that must clash with near misses: 7 is repeated within Sales types
  // but used once each by credit and debit notes, and 8 appears on both sides of 1 April, in two
  // financial years.
  const std::vector<DocNumber> docs = {
      doc(BaseKind::Sales, "Cash Sales", "7", may(3), 9),  // out of order: after the April ones
      doc(BaseKind::Sales, "Sales", "7", apr(2), 1),
      doc(BaseKind::Sales, "Sales", "7", may(1), 8),
      doc(BaseKind::CreditNote, "Credit Note", "7", apr(3), 2),      // another kind
      doc(BaseKind::DebitNote, "Sales Debit Note", "7", apr(4), 3),  // and another
      doc(BaseKind::DebitNote, "Sales Debit Note", "D-1", apr(5), 4),
      doc(BaseKind::DebitNote, "Sales Debit Note", "D-1", apr(5), 5),
      doc(BaseKind::Sales, "Sales", "S 1", apr(6), 6),
      doc(BaseKind::Sales, "Sales", "8", date(2026, 3, 30), 0),  // the year before
      doc(BaseKind::Sales, "Sales", "8", apr(7), 7),
  };
  // The entries follow the first document of each: 2 April for 7, 5 April for D-1 and 6 April for
  // the number with a space. The uses of 7 are listed by date, with the type names showing that
  // different Sales types share one set of numbers.
  const std::vector<std::string> april = {"7 used by Sales 7, Sales 7 and Cash Sales 7 in 2026-27",
                                          "D-1 used by Sales Debit Note D-1 and Sales Debit Note D-1 in 2026-27",
                                          "Sales S 1 (only letters, digits, / and -, at most 16)"};
  EXPECT_EQ(refused_numbers(company(), apr(1), apr(30), docs), april);
  // Widening the period to May adds no entry, although two more uses of 7 fall in it, because a
  // repeated number is reported once per year and not at each use.
  EXPECT_EQ(refused_numbers(company(), apr(1), may(31), docs), april);
  // May alone names the repeat at its first use there.
  EXPECT_EQ(refused_numbers(company(), may(1), may(31), docs),
            (std::vector<std::string>{"7 used by Sales 7, Sales 7 and Cash Sales 7 in 2026-27"}));
  // The repeats lie in the same financial year as June, but no document is dated in June, so the
  // period has nothing to report.
  EXPECT_TRUE(refused_numbers(company(), date(2026, 6, 1), date(2026, 6, 30), docs).empty());
}

}  // namespace
}  // namespace gst::returns
