/*
 * Checks the conversions between a Decimal rupee amount and whole paise in an int64_t, the
 * rounding, the texts built from amounts, and the error a refused conversion returns. The tables
 * run literals through D, which turns text into a Decimal with its scale kept. Exact conversion
 * refuses what it cannot hold, while rounding and the two kinds of text bring extra decimals to
 * two places. The error tests take refused amounts through JSON and back.
 */
#include "core/money.hpp"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace core::money {
namespace {

// A literal that does not parse is recorded as a failure, but the test goes on with a default
// Decimal, so later mismatches may only follow from it.
Decimal D(std::string_view s) {
  auto d = Decimal::parse(s);
  EXPECT_TRUE(d.has_value()) << s;
  return d.value_or(Decimal());
}

// The largest int64_t, 9223372036854775807 paise, is 92233720368547758.07 rupees, and the negative
// side reaches one paisa further. Written as 92233720368547758.070 the amount has more digits than
// an int64_t holds but is the same, so the range must be judged on the paise and not on the
// digits.
TEST(MoneyToPaise, ConvertsAmountsOfAtMostTwoSignificantPlaces) {
  struct Case {
    const char* amount;
    int64_t paise;
  } cases[] = {
      {"0", 0},
      {"12.5", 1250},
      {"-0.01", -1},
      {"1.2300", 123},
      {"10.0500", 1005},
      {"0.000", 0},
      {"-7", -700},
      {"1.5e3", 150000},
      {"92233720368547758.07", std::numeric_limits<int64_t>::max()},
      {"-92233720368547758.08", std::numeric_limits<int64_t>::min()},
      {"92233720368547758.070", std::numeric_limits<int64_t>::max()},
      // Trailing zeros up to 28 places still count as whole paise.
      {"1.2300000000000000000000000000", 123},
  };
  for (const auto& c : cases) {
    auto p = to_paise(D(c.amount));
    ASSERT_TRUE(p.has_value()) << c.amount << ": " << p.error();
    EXPECT_EQ(*p, c.paise) << c.amount;
  }
}

TEST(MoneyToPaise, RefusesWhatTheStoreCannotKeep) {
  struct Case {
    const char* amount;
    bool sub_paise;
    const char* text;
  } cases[] = {
      {"1.001", true, "1.001 has more than 2 decimal places"},
      {"10.005", true, "10.005 has more than 2 decimal places"},
      {"10.0050", true, "10.0050 has more than 2 decimal places"},
      {"-0.001", true, "-0.001 has more than 2 decimal places"},
      {"92233720368547758.08", false, "92233720368547758.08 is out of range"},
      {"-92233720368547758.09", false, "-92233720368547758.09 is out of range"},
      {"79228162514264337593543950335", false, "79228162514264337593543950335 is out of range"},
      {"7922816251426433759354395033.5", false, "7922816251426433759354395033.5 is out of range"},
      // Sub-paise is decided before the size.
      {"79228162514264337593543950.335", true, "79228162514264337593543950.335 has more than 2 decimal places"},
  };
  for (const auto& c : cases) {
    const Decimal amount = D(c.amount);
    auto p = to_paise(amount);
    ASSERT_FALSE(p.has_value()) << c.amount;
    EXPECT_EQ(p.error().is_sub_paise(), c.sub_paise) << c.amount;
    EXPECT_EQ(p.error().text(), c.text);
    // The error carries the amount passed in, scale included.
    EXPECT_TRUE(p.error().amount().identical(amount)) << c.amount;
  }
}

// -5 must keep its minus although the rupee part is 0, and the smallest int64_t has no positive
// counterpart, so its sign cannot be removed by negating it as an int64_t.
TEST(MoneyFromPaise, GivesScaleTwo) {
  EXPECT_EQ(from_paise(0).to_string(), "0.00");
  EXPECT_EQ(from_paise(-123456).to_string(), "-1234.56");
  EXPECT_EQ(from_paise(150).to_string(), "1.50");
  EXPECT_EQ(from_paise(-5).to_string(), "-0.05");
  EXPECT_EQ(from_paise(std::numeric_limits<int64_t>::min()).to_string(), "-92233720368547758.08");
  for (int64_t p :
       {int64_t{0}, int64_t{1}, int64_t{-99}, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()})
    EXPECT_EQ(to_paise(from_paise(p)), p);
}

// 1.005 tells this rule from rounding half to even, which would give 1.00. -0.004 becomes zero and
// loses its minus. 1.5 and 7 must come back with their own scale, not padded to 1.50 and 7.00.
TEST(MoneyRoundPaise, RoundsHalfAwayFromZeroAndKeepsShortAmounts) {
  EXPECT_EQ(round_paise(D("1.005")).to_string(), "1.01");
  EXPECT_EQ(round_paise(D("-1.005")).to_string(), "-1.01");
  EXPECT_EQ(round_paise(D("1.0049")).to_string(), "1.00");
  EXPECT_EQ(round_paise(D("2.675")).to_string(), "2.68");
  EXPECT_EQ(round_paise(D("-0.004")).to_string(), "0.00");
  EXPECT_TRUE(round_paise(D("1.5")).identical(D("1.5")));
  EXPECT_TRUE(round_paise(D("7")).identical(D("7")));
}

// The last three digits form one group and those before them go in pairs: 1234567.891 becomes
// 12,34,567.89. Rounding has to come before the grouping and the sign: 99999.995 grows to
// 1,00,000.00, and -0.004 loses its minus while -0.005 becomes -0.01.
TEST(MoneyFmtInr, GroupsDigitsTheIndianWay) {
  struct Case {
    const char* amount;
    const char* text;
  } cases[] = {
      {"0", "0.00"},
      {"5", "5.00"},
      {"0.5", "0.50"},
      {"999", "999.00"},
      {"1000", "1,000.00"},
      {"12345", "12,345.00"},
      {"100000", "1,00,000.00"},
      {"1234567.891", "12,34,567.89"},
      {"1234567890", "1,23,45,67,890.00"},
      {"-1234.565", "-1,234.57"},
      {"-0.001", "0.00"},
      {"-0.004", "0.00"},
      {"-0.005", "-0.01"},
      {"0.05", "0.05"},
      {"-12.3", "-12.30"},
      {"99999.995", "1,00,000.00"},
      {"92233720368547758.07", "92,23,37,20,36,85,47,758.07"},
      // At the 96-bit edge the text is still built (no rescaling).
      {"79228162514264337593543950335", "79,22,81,62,51,42,64,33,75,93,54,39,50,335.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_inr(D(c.amount)), c.text) << c.amount;
}

// The result must agree with the longer way through a Decimal. The counts include changes in the
// grouping, such as 99999 paise (999.99) and 100000 (1,000.00), and the int64_t limits.
TEST(MoneyFormat, PaiseFormatAsTheirDecimal) {
  const int64_t counts[] = {0,         1,         -1,           5,         -5,         99,
                            100,       -100,      12345,        99999,     100000,     -123456,
                            1234567,   10000000,  -10000001,    123456789, 9999999999, 123456789012345,
                            INT64_MAX, INT64_MIN, INT64_MIN + 1};
  for (const int64_t p : counts) EXPECT_EQ(fmt_inr_paise(p), fmt_inr(from_paise(p))) << p;
  // A literal result, since the comparison above would also hold if both functions were wrong in
  // the same way.
  EXPECT_EQ(fmt_inr_paise(-123456789), "-12,34,567.89");
}

// The amount is rounded to paise first, so 19.999 reads as Twenty and .505 as Fifty One Paise. The
// sign is not read out, and zero paise are left out. The number of crores is itself put into
// words: 100000000000000 is 10000000 crores, hence One Crore Crore.
TEST(MoneyAmountInWords, ReadsRupeesAndPaise) {
  struct Case {
    const char* amount;
    const char* words;
  } cases[] = {
      {"1", "Rupees One Only"},
      {"100", "Rupees One Hundred Only"},
      {"101", "Rupees One Hundred One Only"},
      {"1000", "Rupees One Thousand Only"},
      {"100000", "Rupees One Lakh Only"},
      {"10000000", "Rupees One Crore Only"},
      {"10010001", "Rupees One Crore Ten Thousand One Only"},
      {"0", "Rupees Zero Only"},
      {"0.004", "Rupees Zero Only"},
      {"0.05", "Rupees Zero and Five Paise Only"},
      {"0.5", "Rupees Zero and Fifty Paise Only"},
      {"-250.75", "Rupees Two Hundred Fifty and Seventy Five Paise Only"},
      {"1234567.89", "Rupees Twelve Lakh Thirty Four Thousand Five Hundred Sixty Seven and Eighty Nine Paise Only"},
      {"1234567890.505",
       "Rupees One Hundred Twenty Three Crore Forty Five Lakh Sixty Seven Thousand Eight Hundred Ninety and Fifty "
       "One Paise Only"},
      {"19.999", "Rupees Twenty Only"},
      {"90.10", "Rupees Ninety and Ten Paise Only"},
      {"211000", "Rupees Two Lakh Eleven Thousand Only"},
      {"500000000", "Rupees Fifty Crore Only"},
      {"100000000000000", "Rupees One Crore Crore Only"},
      // Beyond 64 bits the crore recursion goes on.
      {"79228162514264337593543950335",
       "Rupees Seven Crore Ninety Two Lakh Twenty Eight Thousand One Hundred Sixty Two Crore Fifty One Lakh Forty "
       "Two Thousand Six Hundred Forty Three Crore Thirty Seven Lakh Fifty Nine Thousand Three Hundred Fifty Four "
       "Crore Thirty Nine Lakh Fifty Thousand Three Hundred Thirty Five Only"},
  };
  for (const auto& c : cases) EXPECT_EQ(amount_in_words(D(c.amount)), c.words) << c.amount;
}

// The amount travels as text because its scale is part of the error: 1.0010 keeps its last zero.
TEST(MoneyErrorJson, WritesOneKeyWithTheAmountAsText) {
  EXPECT_EQ(json::dump_compact(json::write(MoneyError::sub_paise(D("1.0010")))), R"({"SubPaise":"1.0010"})");
  EXPECT_EQ(json::dump_compact(json::write(MoneyError::overflow(D("-92233720368547758.09")))),
            R"({"Overflow":"-92233720368547758.09"})");
  for (const MoneyError& e : {MoneyError::sub_paise(D("-0.001")), MoneyError::overflow(D("1e20")),
                              MoneyError::overflow(D("92233720368547758.080"))}) {
    auto back = json::read_text<MoneyError>(json::dump_compact(json::write(e)));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, e);
    EXPECT_TRUE(back->amount().identical(e.amount()));
  }
}

// The reader takes the variant from the key and does not test it against the amount: 1500 rupees
// would fit, yet it is read as an overflow.
TEST(MoneyErrorJson, ReaderAcceptsOnlyTheOneKeyForm) {
  auto ok = json::read_text<MoneyError>(R"({"Overflow": "1.5e3"})");
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(ok->is_overflow());
  EXPECT_EQ(ok->amount().to_string(), "1500");

  for (const char* bad : {
           R"("SubPaise")",                              // bare variant name
           R"("Overflow")",                              //
           R"("Other")",                                 //
           R"({"Other": "1.00"})",                       // unknown variant
           R"({"subpaise": "1.001"})",                   // names are exact
           R"({"SubPaise": "1.001", "extra": 1})",       // further keys
           R"({})",                                      //
           R"({"SubPaise": 1.001})",                     // a JSON number, not decimal text
           R"({"SubPaise": "abc"})",                     //
           R"({"SubPaise": null})",                      //
           R"(["SubPaise", "1.001"])",                   //
           R"(null)",                                    //
           R"({"SubPaise": "1.001", "SubPaise": "2"})",  // repeated key
       }) {
    auto r = json::read_text<MoneyError>(bad);
    EXPECT_FALSE(r.has_value()) << bad;
    // error() may only be called when there is no value, and the EXPECT above does not stop the
    // test.
    if (!r) {
      EXPECT_FALSE(r.error().message.empty()) << bad;
    }
  }
  auto unit = json::read_text<MoneyError>(R"("SubPaise")");
  ASSERT_FALSE(unit.has_value());
  EXPECT_NE(unit.error().message.find("SubPaise"), std::string::npos) << unit.error().message;
}

// 1.001 and 1.0010 are equal as numbers but make unequal errors.
TEST(MoneyError, EqualityComparesVariantAndTheAmountWithItsScale) {
  EXPECT_EQ(MoneyError::sub_paise(D("1.001")), MoneyError::sub_paise(D("1.001")));
  EXPECT_NE(MoneyError::sub_paise(D("1.001")), MoneyError::sub_paise(D("1.0010")));
  EXPECT_NE(MoneyError::sub_paise(D("1.001")), MoneyError::overflow(D("1.001")));
}

}  // namespace
}  // namespace core::money
