/*
 * Checks the GST arithmetic at two levels: the tax of a single line, and the tax of a whole
 * invoice together with the terms a voucher starts from. The line cases mostly run from a table of
 * decimal strings, and a few separate tests cover what a row cannot show. The invoice tests share
 * a fixture with a company in state 27 and a party that begins with neither a state nor a GSTIN,
 * and vary the kind, the terms, the party or the company around it. GoogleTest builds a new
 * fixture for every test, so a change to the party in one test does not reach the next.
 */
#include "gst/compute.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gst::compute {
namespace {

using core::Decimal;
using core::taxes::GstNature;
using core::voucher::BaseKind;

// Amounts are written as text so that a case holds the exact decimal; 0.03, for one, has no exact
// double.
Decimal D(const char* s) { return Decimal::parse(s).value(); }
// The code is unwrapped at once, so n has to be one that new_ accepts.
core::tax_id::StateCode state(uint8_t n) { return core::tax_id::StateCode::new_(n).value(); }

// ---- line_tax -------------------------------------------------------------------

struct LineCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of ASCII
  // letters, digits or underscores, as GoogleTest requires.
  const char* name;
  const char* amount;
  // The percentage of the whole tax: at 18 an intra-state line bears 9 % CGST and 9 % SGST.
  const char* rate;
  bool inter_state;
  bool inclusive;
  const char* taxable;
  const char* cgst;
  const char* sgst;
  const char* igst;
};

class LineTaxTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTaxTable, SplitsAndRoundsEachFigureToThePaisa) {
  const LineCase& c = GetParam();
  const Tax t = line_tax(D(c.amount), D(c.rate), GstNature::Taxable, c.inter_state, c.inclusive);
  EXPECT_EQ(t.taxable, D(c.taxable));
  EXPECT_EQ(t.cgst, D(c.cgst));
  EXPECT_EQ(t.sgst, D(c.sgst));
  EXPECT_EQ(t.igst, D(c.igst));
  // Never both kinds of tax on one line.
  EXPECT_TRUE(t.igst.is_zero() || (t.cgst.is_zero() && t.sgst.is_zero()));
  // Every rounded figure is whole paise.
  for (const Decimal& v : {t.cgst, t.sgst, t.igst}) {
    EXPECT_EQ(v, v.round_dp(2)) << v;
  }
  // An inclusive line's figures add up to its amount exactly.
  if (c.inclusive) {
    // For 100.00 at 18 % this is 84.75 + 7.63 + 7.62. Rounding both halves of the 15.25 tax up to
    // 7.63 would give 100.01.
    EXPECT_EQ(t.gross(), D(c.amount));
  }
}

// Exclusive rows take the tax on the amount: 333.33 at 12 % gives 19.9998 a half, so 20.00, and
// 10.10 at 3 % gives 0.1515, so 0.15. Inclusive rows first take the taxable value out of the
// amount: 1.00 at 5 % is 1.00 / 1.05 = 0.952..., so 0.95; half of the 0.05 left is 0.025, so CGST
// gets 0.03 and SGST the remaining 0.02. Midpoints such as 0.50 at 5 % (0.025) tell half away from
// zero, 0.03, from half to even, 0.02.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineTaxTable,
    ::testing::Values(
        // exclusive, intra-state: each half rounded by itself
        LineCase{"ExclIntra18", "100.00", "18", false, false, "100.00", "9.00", "9.00", "0"},
        LineCase{"ExclIntraHalfPaisaUp", "1.00", "5", false, false, "1.00", "0.03", "0.03", "0"},
        LineCase{"ExclIntraOddRate", "333.33", "12", false, false, "333.33", "20.00", "20.00", "0"},
        LineCase{"ExclIntraQuarterRate", "999.99", "0.25", false, false, "999.99", "1.25", "1.25", "0"},
        LineCase{"ExclIntraBelowHalf", "10.10", "3", false, false, "10.10", "0.15", "0.15", "0"},
        // exclusive, inter-state: rounded once
        LineCase{"ExclInter5", "1.00", "5", true, false, "1.00", "0", "0", "0.05"},
        LineCase{"ExclInter18", "100.00", "18", true, false, "100.00", "0", "0", "18.00"},
        LineCase{"ExclInterMidpoint", "0.50", "5", true, false, "0.50", "0", "0", "0.03"},
        LineCase{"ExclInterBelowMid", "12.34", "18", true, false, "12.34", "0", "0", "2.22"},
        // inclusive, intra-state: the odd paisa goes to CGST
        LineCase{"InclIntraExact", "118.00", "18", false, true, "100.00", "9.00", "9.00", "0"},
        LineCase{"InclIntraOddPaisa", "100.00", "18", false, true, "84.75", "7.63", "7.62", "0"},
        LineCase{"InclIntra5", "1.00", "5", false, true, "0.95", "0.03", "0.02", "0"},
        LineCase{"InclIntra28", "1000.00", "28", false, true, "781.25", "109.38", "109.37", "0"},
        // inclusive, inter-state
        LineCase{"InclInter18", "100.00", "18", true, true, "84.75", "0", "0", "15.25"},
        LineCase{"InclInter12", "56.00", "12", true, true, "50.00", "0", "0", "6.00"},
        // negative amounts round half away from zero as well
        LineCase{"ExclIntraNegative", "-1.00", "5", false, false, "-1.00", "-0.03", "-0.03", "0"},
        LineCase{"InclIntraNegative", "-100.00", "18", false, true, "-84.75", "-7.63", "-7.62", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineTax, ExclusiveKeepsTheAmountAsTaxableAndGrossAddsTheTax) {
  const Tax t = line_tax(D("100.00"), D("18"), GstNature::Taxable, false, false);
  EXPECT_TRUE(t.taxable.identical(D("100.00")));
  EXPECT_EQ(t.tax(), D("18.00"));
  EXPECT_EQ(t.gross(), D("118.00"));
  // A rounded figure is written with two places.
  EXPECT_EQ(t.cgst.to_string(), "9.00");
}

// Intra-state the halves of 0.025 both round up to 0.03 and make 0.06, while inter-state the whole
// 0.05 needs no rounding. The two totals are meant to differ, so neither may be derived from the
// other.
TEST(LineTax, HalvesRoundedApartMayExceedTheWholeTax) {
  const Tax intra = line_tax(D("1.00"), D("5"), GstNature::Taxable, false, false);
  const Tax inter = line_tax(D("1.00"), D("5"), GstNature::Taxable, true, false);
  EXPECT_EQ(intra.tax(), D("0.06"));
  EXPECT_EQ(inter.tax(), D("0.05"));
}

// The amount is 118.00 at 18 % so that a wrongly applied inclusive split would show at once, as a
// taxable value of 100.00.
TEST(LineTax, UntaxedNaturesAndZeroRateCarryNoTaxEvenWhenInclusive) {
  for (GstNature n : {GstNature::Exempt, GstNature::NilRated, GstNature::NonGst})
    for (bool inclusive : {false, true})
      for (bool inter : {false, true}) {
        const Tax t = line_tax(D("118.00"), D("18"), n, inter, inclusive);
        EXPECT_EQ(t.taxable, D("118.00"));
        EXPECT_TRUE(t.tax().is_zero());
      }
  // Zero is tried with and without decimal places, as both must count as a zero rate.
  for (const char* zero : {"0", "0.00"}) {
    const Tax t = line_tax(D("118.00"), D(zero), GstNature::Taxable, false, true);
    EXPECT_EQ(t.taxable, D("118.00"));
    EXPECT_TRUE(t.tax().is_zero());
  }
}

// Tax is filled in the order taxable, CGST, SGST, IGST. Subtraction may go below zero, as the IGST
// of -6.00 shows; nothing is clamped.
TEST(TaxSums, AddAndSubtractFieldByField) {
  const Tax a{D("100.00"), D("9.00"), D("9.00"), D("0")};
  const Tax b{D("50.00"), D("0"), D("0"), D("6.00")};
  EXPECT_EQ(a + b, (Tax{D("150.00"), D("9.00"), D("9.00"), D("6.00")}));
  EXPECT_EQ(a - b, (Tax{D("50.00"), D("9.00"), D("9.00"), D("-6.00")}));
  EXPECT_EQ((a + b).gross(), D("174.00"));
  EXPECT_EQ(zero_tax().gross(), Decimal());
}

// ---- invoice_tax and default_terms ----------------------------------------------

class InvoiceTaxTest : public ::testing::Test {
 protected:
  // State 27 is the home state: a place of supply of 27 gives CGST and SGST, and another one gives
  // IGST.
  core::company::Company company = core::company::Company::new_("Acme", state(27), 2025);
  core::ledger::LedgerInput party = core::ledger::LedgerInput::new_("Buyer", core::GroupId{20});

  // The quantity is 1, so the figure passed in is also the line's amount. A gst of nullopt makes a
  // line without GST terms, which is a different case from an exempt line.
  static core::inventory::InventoryLine line(const char* amount, std::optional<core::taxes::LineGst> gst) {
    auto l = core::inventory::InventoryLine::new_(core::StockItemId{1}, core::GodownId{1}, D("1"), D(amount)).value();
    l.gst = gst;
    return l;
  }
  static core::taxes::LineGst at(const char* rate, GstNature n = GstNature::Taxable) { return {D(rate), n}; }

  // The two flags are neighbouring bools, reverse charge first and inclusive second, so an
  // inclusive case has to spell out both: terms(27, false, true).
  core::taxes::VoucherGst terms(uint8_t pos, bool rc = false, bool inclusive = false) const {
    return core::taxes::VoucherGst{state(pos), rc, inclusive};
  }
};

// The order of rounding and adding shows here: tax on the sum of 3.00 would be 0.075 a half, so
// 0.08, while three rounded lines give 0.09.
TEST_F(InvoiceTaxTest, SumsRoundedLinesWithoutRoundingTheTotal) {
  // Three lines of 1.00 at 5 % intra-state: each half 0.025 rounds to 0.03.
  const std::vector lines{line("1.00", at("5")), line("1.00", at("5")), line("1.00", at("5"))};
  const InvoiceTax it = invoice_tax(company, &party, BaseKind::Sales, terms(27), lines);
  ASSERT_EQ(it.lines.size(), 3u);
  EXPECT_EQ(it.total, (Tax{D("3.00"), D("0.09"), D("0.09"), D("0")}));
  EXPECT_TRUE(it.charged);
}

// The party has no state of its own and stays the same in both calls, so the place of supply in
// the terms is all that can change the split.
TEST_F(InvoiceTaxTest, PlaceOfSupplyDecidesIntraOrInterState) {
  const std::vector lines{line("100.00", at("18"))};
  const InvoiceTax intra = invoice_tax(company, &party, BaseKind::Sales, terms(27), lines);
  EXPECT_EQ(intra.lines[0], (Tax{D("100.00"), D("9.00"), D("9.00"), D("0")}));
  const InvoiceTax inter = invoice_tax(company, &party, BaseKind::Sales, terms(29), lines);
  EXPECT_EQ(inter.lines[0], (Tax{D("100.00"), D("0"), D("0"), D("18.00")}));
}

TEST_F(InvoiceTaxTest, InclusiveTermsBackOutTheTaxableValuePerLine) {
  const std::vector lines{line("100.00", at("18")), line("50.00", std::nullopt),
                          line("20.00", at("5", GstNature::Exempt))};
  const InvoiceTax it = invoice_tax(company, &party, BaseKind::Sales, terms(27, false, true), lines);
  // ASSERT stops the test on a wrong size, before the indexing below could read past the end.
  ASSERT_EQ(it.lines.size(), 3u);
  EXPECT_EQ(it.lines[0], (Tax{D("84.75"), D("7.63"), D("7.62"), D("0")}));
  // A line without GST terms, and an exempt line, keep their amounts untaxed.
  EXPECT_EQ(it.lines[1], (Tax{D("50.00"), D("0"), D("0"), D("0")}));
  EXPECT_EQ(it.lines[2], (Tax{D("20.00"), D("0"), D("0"), D("0")}));
  EXPECT_EQ(it.total, (Tax{D("154.75"), D("7.63"), D("7.62"), D("0")}));
  EXPECT_EQ(it.total.gross(), D("170.00"));
}

// Both variants are copies, so the fixture's company stays taxed. The amount stays 118.00 although
// the terms say inclusive: with no tax charged there is none to take out, and 100.00 would be
// wrong.
TEST_F(InvoiceTaxTest, UntaxedCompaniesChargeNothingAndIgnoreInclusive) {
  const std::vector lines{line("118.00", at("18"))};
  auto off = company;
  off.features.gst = false;
  auto composition = company;
  composition.gst_scheme = core::taxes::GstScheme::Composition;
  for (const auto& c : {off, composition}) {
    const InvoiceTax it = invoice_tax(c, &party, BaseKind::Sales, terms(27, false, true), lines);
    EXPECT_FALSE(it.charged);
    EXPECT_EQ(it.lines[0], (Tax{D("118.00"), D("0"), D("0"), D("0")}));
  }
}

// The party's registration matters on a purchase, a debit note and a journal, and is passed over
// on a sale and a credit note. The last two checks show that an absent party and a regular one
// both leave a purchase taxed.
TEST_F(InvoiceTaxTest, CompositionPartyIsUntaxedOnlyOnInwardKinds) {
  party.gst_registration = core::ledger::GstRegistration::Composition;
  const std::vector lines{line("100.00", at("18"))};
  for (BaseKind k : {BaseKind::Purchase, BaseKind::DebitNote, BaseKind::Journal}) {
    const InvoiceTax it = invoice_tax(company, &party, k, terms(27), lines);
    EXPECT_FALSE(it.charged) << static_cast<int>(k);
    EXPECT_TRUE(it.total.tax().is_zero());
  }
  for (BaseKind k : {BaseKind::Sales, BaseKind::CreditNote}) {
    const InvoiceTax it = invoice_tax(company, &party, k, terms(27), lines);
    EXPECT_TRUE(it.charged);
    EXPECT_EQ(it.total.tax(), D("18.00"));
  }
  // No party given: a purchase is taxed.
  const InvoiceTax none = invoice_tax(company, nullptr, BaseKind::Purchase, terms(27), lines);
  EXPECT_EQ(none.total.tax(), D("18.00"));
  // A regular party: a purchase is taxed.
  party.gst_registration = core::ledger::GstRegistration::Regular;
  EXPECT_EQ(invoice_tax(company, &party, BaseKind::Purchase, terms(27), lines).total.tax(), D("18.00"));
}

// A false charged does not mean that the tax is zero: the 180.00 is still worked out, so code that
// bills the party has to look at charged and not at the amounts alone.
TEST_F(InvoiceTaxTest, ReverseChargeComputesTaxButDoesNotChargeIt) {
  const std::vector lines{line("1000.00", at("18"))};
  const InvoiceTax it = invoice_tax(company, &party, BaseKind::Purchase, terms(29, true), lines);
  EXPECT_FALSE(it.charged);
  EXPECT_EQ(it.total.igst, D("180.00"));
}

// An invoice without lines still has charged set, so the flag does not tell whether there is any
// tax.
TEST_F(InvoiceTaxTest, NoLinesGiveZeroTotal) {
  const InvoiceTax it = invoice_tax(company, &party, BaseKind::Sales, terms(27), {});
  EXPECT_TRUE(it.lines.empty());
  EXPECT_EQ(it.total, (Tax{D("0"), D("0"), D("0"), D("0")}));
  EXPECT_TRUE(it.charged);
}

// The sources are added from weakest to strongest on the same party, so the steps must stay in
// this order. The GSTIN is still set when the ledger's state 7 wins over its 29. Its last
// character is worked out with check_char from the 14 before it, which keeps the literal valid.
TEST_F(InvoiceTaxTest, DefaultTermsFollowThePartysEffectiveState) {
  EXPECT_EQ(default_terms(company, nullptr), terms(27));
  // Neither a state nor a GSTIN: the company's state.
  EXPECT_EQ(default_terms(company, &party), terms(27));
  // The state of the GSTIN when the ledger has no state of its own.
  party.gstin =
      core::tax_id::Gstin::parse("29AAAPL1234C1Z" + std::string(1, core::tax_id::check_char("29AAAPL1234C1Z"))).value();
  EXPECT_EQ(default_terms(company, &party), terms(29));
  // The ledger's own state first.
  party.state = state(7);
  EXPECT_EQ(default_terms(company, &party), terms(7));
  const auto t = default_terms(company, &party);
  EXPECT_FALSE(t.reverse_charge);
  EXPECT_FALSE(t.inclusive);
}

}  // namespace
}  // namespace gst::compute
