/*
 * Checks the three entry functions through their public interface. Two tables drive the parsers:
 * each row becomes its own named test, and a success or an error is reduced to one string before
 * comparison, so a single expected column serves both outcomes. The closing tests cover formatting
 * directly and then feed formatted text back into the amount parser.
 */
#include "ui/forms/entry.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ui {
namespace {

using core::Decimal;

struct DateCase {
  // Becomes the test's name through the generator at the end of the table, so it must be unique
  // and hold only characters GoogleTest allows in names.
  const char* name;
  std::string text;
  const char* expected;  // ISO date, or the whole error text
};

class DateTable : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateTable, ReadsOrNamesTheTrimmedText) {
  const DateCase& c = GetParam();
  const auto got = parse_date(c.text);
  // Comparing strings means a wrong outcome shows the unexpected date or error text in the failure
  // message.
  EXPECT_EQ(got ? got->iso() : got.error(), c.expected);
}

// Several rows guard edges. 4294967297 is 2^32 + 1 and would turn into day 1 if it were cut to 32
// bits. "1-4-26" must fall past the ISO reading, which wants four year digits. In the last row the
// inner tab is no separator, so the text stays one piece, and the error shows it escaped.
INSTANTIATE_TEST_SUITE_P(
    Texts, DateTable,
    ::testing::Values(
        DateCase{"Dashes", "1-4-2026", "2026-04-01"}, DateCase{"Slashes", "01/04/2026", "2026-04-01"},
        DateCase{"Dots", "1.4.2026", "2026-04-01"}, DateCase{"BlanksAndMonthName", "1 Apr 2026", "2026-04-01"},
        DateCase{"ShortYearAndLowerMonth", "1-apr-26", "2026-04-01"}, DateCase{"Iso", "2026-04-01", "2026-04-01"},
        DateCase{"IsoOneDigitMonthDay", "2026-4-1", "2026-04-01"},
        DateCase{"ShortYearIsNotIso", "1-4-26", "2026-04-01"},
        DateCase{"LongMonthNameTrimmed", "  5-Sept-2027 \t", "2027-09-05"},
        DateCase{"AnythingAfterThreeLetters", "1 Aprx 2026", "2026-04-01"},
        DateCase{"RepeatedSeparators", "1 - 4 - 2026", "2026-04-01"},
        DateCase{"DoubledSlashes", "1//4//2026", "2026-04-01"}, DateCase{"PlusSigns", "+1-+4-+26", "2026-04-01"},
        DateCase{"YearNinetyNine", "1-4-99", "2099-04-01"}, DateCase{"YearZero", "1-4-0", "2000-04-01"},
        DateCase{"YearAsWritten", "1-4-125", "0125-04-01"}, DateCase{"LeapDay", "29-2-2028", "2028-02-29"},
        DateCase{"NotLeap", "29-2-2026", "\"29-2-2026\" is not a date (try 1-4-2026)"},
        DateCase{"FebruaryThirtyFirst", "31-2-2026", "\"31-2-2026\" is not a date (try 1-4-2026)"},
        DateCase{"MonthThirteen", "1-13-2026", "\"1-13-2026\" is not a date (try 1-4-2026)"},
        DateCase{"IsoMonthThirteen", "2026-13-01", "\"2026-13-01\" is not a date (try 1-4-2026)"},
        DateCase{"TwoPieces", "1-4", "\"1-4\" is not a date (try 1-4-2026)"},
        DateCase{"FourPieces", "1-4-2026-5", "\"1-4-2026-5\" is not a date (try 1-4-2026)"},
        DateCase{"Word", " x ", "\"x\" is not a date (try 1-4-2026)"},
        DateCase{"Empty", "", "\"\" is not a date (try 1-4-2026)"},
        DateCase{"ShortMonthName", "1-ap-2026", "\"1-ap-2026\" is not a date (try 1-4-2026)"},
        DateCase{"DayBeyond32Bits", "4294967297-4-2026", "\"4294967297-4-2026\" is not a date (try 1-4-2026)"},
        DateCase{"YearBeyondCalendar", "1-4-10000", "\"1-4-10000\" is not a date (try 1-4-2026)"},
        DateCase{"QuotedWithEscapes", "1\t\"4", "\"1\\t\\\"4\" is not a date (try 1-4-2026)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct AmountCase {
  const char* name;
  std::string text;
  // Matters only when the text has no suffix; rows with "Cr" or "Dr" set it to the opposite side
  // to prove that the suffix wins.
  bool default_credit;
  const char* expected;  // the decimal with its scale, or the whole error text
};

class AmountTable : public ::testing::TestWithParam<AmountCase> {};

TEST_P(AmountTable, ReadsTheSideAndKeepsTheScale) {
  const AmountCase& c = GetParam();
  const auto got = parse_amount(c.text, c.default_credit);
  // Compares text rather than decimals so that the scale counts: "1.500" and "1.5" would differ
  // here.
  EXPECT_EQ(got ? got->to_string() : got.error(), c.expected);
}

// "1.500" passes while "1.005" fails, because only a non-zero third place is lost in paise.
// 92233720368547758.08 is 9223372036854775808 paise, one more than a signed 64-bit integer holds.
INSTANTIATE_TEST_SUITE_P(
    Texts, AmountTable,
    ::testing::Values(AmountCase{"CrInDebitField", "1,25,000 Cr", false, "-125000"},
                      AmountCase{"CrInCreditField", "1,25,000 Cr", true, "-125000"},
                      AmountCase{"DefaultCredit", "1,25,000", true, "-125000"},
                      AmountCase{"DefaultDebit", "1,25,000", false, "125000"},
                      AmountCase{"DrInCreditField", " 500 dR ", true, "500"}, AmountCase{"Empty", "", false, "0"},
                      AmountCase{"DrAlone", "Dr", true, "0"}, AmountCase{"CrAlone", "CR", false, "0"},
                      AmountCase{"BlanksOnly", "   ", false, "0"}, AmountCase{"ScaleKept", "1.50 dr", true, "1.50"},
                      AmountCase{"TrailingZeroPlace", "1.500", false, "1.500"},
                      AmountCase{"MinusAndCrCancel", "-500 Cr", false, "500"},
                      AmountCase{"InnerBlanks", "1 2 3", false, "123"},
                      AmountCase{"TwoPoints", "12.5.0", false, "\"12.5.0\" is not an amount"},
                      AmountCase{"ExponentRefused", "1e3", false, "\"1e3\" is not an amount"},
                      AmountCase{"LetterC", "c", false, "\"c\" is not an amount"},
                      AmountCase{"QuotesTheTextAsPassed", " Rs 5 ", false, "\" Rs 5 \" is not an amount"},
                      AmountCase{"ThreePlaces", "1.005", false, "1.005 has more than 2 decimal places"},
                      AmountCase{"BeyondPaise", "92233720368547758.08", false, "92233720368547758.08 is out of range"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormatAmount, ShowsTheSideAndNothingForZero) {
  EXPECT_EQ(format_amount(Decimal{}), "");
  // The literal -0 is plain integer zero, so this row tests a zero with three decimal places, not
  // a negative one.
  EXPECT_EQ(format_amount(Decimal(-0, 3)), "");
  // Three places are accepted for display and shown as two, although parse_amount would refuse the
  // same number.
  EXPECT_EQ(format_amount(-Decimal::parse("1234567.891").value()), "12,34,567.89 Cr");
  // The constructor takes the unscaled digits and the number of places: 150 with 2 is 1.50.
  EXPECT_EQ(format_amount(Decimal(150, 2)), "1.50 Dr");
  EXPECT_EQ(format_amount(Decimal(-5, 2)), "0.05 Cr");
}

TEST(FormatAmount, ParsesBackToTheSameAmount) {
  // The samples have at most two decimals, since formatting shows no more and further digits could
  // not come back.
  for (const char* text : {"1.50", "-125000", "0.01", "-12345678.90", "99999999999.99"}) {
    const Decimal amount = Decimal::parse(text).value();
    // Both defaults must give the same result, because formatted non-zero text carries its own
    // side.
    for (bool default_credit : {false, true}) {
      const auto back = parse_amount(format_amount(amount), default_credit);
      // Must be an ASSERT: it leaves the test on an error, before the next line dereferences the
      // result.
      ASSERT_TRUE(back) << text << ": " << back.error();
      // "-125000" comes back from text with two decimals, so this relies on equality by value, not
      // by scale.
      EXPECT_EQ(*back, amount) << text;
    }
  }
}

}  // namespace
}  // namespace ui
