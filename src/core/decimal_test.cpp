/*
 * Checks Decimal with fixed examples for parsing, arithmetic, rounding and conversion, then
 * compares its public operations with DecimalGeneral on pseudo-random operands. Operands usually
 * come from text through D, and results are often checked through to_string() or identical(),
 * because == ignores the scale and would accept 1.5 where 1.50 is due. The tests share no mutable
 * state, so they can run in any order. The examples fix the right answers; the random comparison
 * only shows that two computations agree, so a change to the arithmetic needs both.
 */
#include "core/decimal.hpp"

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace core {
namespace {

// A failed parse is recorded without stopping the test, since gtest's ASSERT macros cannot be used
// in a function that returns a value; the caller goes on with zero. error() is read only when
// there is no value, as std::expected requires.
Decimal D(std::string_view s) {
  auto d = Decimal::parse(s);
  EXPECT_TRUE(d.has_value()) << s << ": " << (d ? "" : d.error());
  return d.value_or(Decimal());
}

// Held as text because the numeric constructor takes a signed 64-bit mantissa, which cannot hold
// it.
constexpr const char* kMax = "79228162514264337593543950335";  // 2^96 - 1

TEST(Decimal, KeepsTheScaleItWasMadeWith) {
  EXPECT_EQ(Decimal(150, 2).to_string(), "1.50");
  EXPECT_EQ(Decimal(15, 1).to_string(), "1.5");
  EXPECT_EQ(Decimal(15, 1), Decimal(150, 2));
  EXPECT_FALSE(Decimal(15, 1).identical(Decimal(150, 2)));
  EXPECT_EQ(D("1.2300").scale(), 4u);
  EXPECT_EQ(D("1.2300").to_string(), "1.2300");
  // A sum has the larger scale, a product the sum of the scales.
  EXPECT_EQ(D("1.5").checked_add(D("2.25"))->to_string(), "3.75");
  // The 2 is widened to the other operand's two places: 150 + 200 = 350 at scale 2.
  EXPECT_EQ(D("1.50").checked_add(D("2"))->to_string(), "3.50");
  EXPECT_EQ(D("1.50").checked_sub(D("1.5"))->to_string(), "0.00");
  // 150 * 20 = 3000 at scale 2 + 1 = 3; the zeros stay because a product is not normalized.
  EXPECT_EQ(D("1.50").checked_mul(D("2.0"))->to_string(), "3.000");
}

TEST(Decimal, ToStringWritesEveryDigitOfTheScaleAndNeverNegativeZero) {
  // Built from mantissa and scale, so these rows do not depend on parse. The int64_t minimum is
  // here because its magnitude, 2^63, has no positive int64_t, so a plain signed negation would
  // overflow.
  struct Case {
    int64_t mantissa;
    uint32_t scale;
    const char* text;
  } cases[] = {
      {0, 0, "0"},     {0, 2, "0.00"},           {-5, 2, "-0.05"},
      {5, 3, "0.005"}, {-123456, 2, "-1234.56"}, {7, 0, "7"},
      {-7, 0, "-7"},   {100, 2, "1.00"},         {std::numeric_limits<int64_t>::min(), 0, "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decimal(c.mantissa, c.scale).to_string(), c.text) << c.text;
  // A zero can pick up a minus by negation, parsing, rounding, a sum or a product. Each route must
  // drop the sign and still keep the scale of its result.
  EXPECT_EQ((-Decimal(0, 2)).to_string(), "0.00");
  EXPECT_EQ(D("-0.00").to_string(), "0.00");
  EXPECT_FALSE(D("-0.00").is_negative());
  EXPECT_EQ(D("-0.004").round_dp(2).to_string(), "0.00");
  EXPECT_EQ(D("-1.5").checked_add(D("1.5"))->to_string(), "0.0");
  EXPECT_EQ(D("-1.5").checked_mul(D("0"))->to_string(), "0.0");
}

TEST(Decimal, ComparesByValueIgnoringScale) {
  EXPECT_EQ(D("1.5"), D("1.500"));
  EXPECT_EQ(D("0"), D("-0.00"));
  // For negative values the larger magnitude is the smaller number, so the order of magnitudes has
  // to be reversed.
  EXPECT_LT(D("-2"), D("-1.99"));
  EXPECT_LT(D("-0.01"), D("0"));
  EXPECT_LT(D("0"), D("0.0000000000000000000000000001"));
  EXPECT_GT(D("10"), D("9.999999999999999999999999999"));
  EXPECT_LT(D("-10"), D("-9.999999999999999999999999999"));
  // The raw mantissas are 105 and 11, which order the wrong way; only at a common scale, 105
  // against 110, is the answer right.
  EXPECT_LT(D("1.05"), D("1.1"));
  // Both sides have the mantissa 2^96 - 1 and differ only in scale. Bringing the left one to one
  // place multiplies it by ten, past 96 bits, so the comparison needs wider room than a Decimal
  // has.
  EXPECT_GT(D(kMax), D("7922816251426433759354395033.5"));
  EXPECT_EQ(D("1.5") <=> D("1.50"), std::strong_ordering::equal);
}

TEST(Decimal, ParsesPlainAndScientificNotation) {
  // The exponent is taken from the count of places: 1.250E+1 has 3 - 1 = 2 places and gives 12.50.
  // For 1.5e3 the count would be -2, so the scale stops at 0 and the mantissa grows instead, 15 *
  // 100 = 1500. A zero accepts a huge exponent because no digit moves out of range.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"-1234.50", "-1234.50"},
      {"+7", "7"},
      {".5", "0.5"},
      {"5.", "5"},
      {"007.10", "7.10"},
      {"1.5e3", "1500"},
      {"2E-2", "0.02"},
      {"1.25e1", "12.5"},
      {"1.250E+1", "12.50"},
      {"-0.5e-1", "-0.05"},
      {"0e99999999999999", "0"},
      {kMax, kMax},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
      // Zeros beyond 28 places are dropped.
      {"1.00000000000000000000000000000000", "1.0000000000000000000000000000"},
      {"-7922816251426433759354395033.5", "-7922816251426433759354395033.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(D(c.in).to_string(), c.out) << c.in;
}

TEST(Decimal, RefusesMalformedAndOutOfRangeText) {
  // Includes forms that strtod would accept (leading space, hexadecimal, inf, nan) and a digit
  // outside ASCII.
  for (const char* bad : {"", " 1", "1 ", "+", "-", ".", "1.2.3", "1,5", "e5", "1e", "1e+", "--1", "1x", "0x10", "inf",
                          "nan", "1e5.5", "١"}) {
    auto d = Decimal::parse(bad);
    // Must be an ASSERT: calling error() on an expected that holds a value is undefined.
    ASSERT_FALSE(d.has_value()) << bad;
    EXPECT_EQ(d.error(), "invalid decimal") << bad;
  }
  // Well-formed text that is too large must give the range reason, not the malformed one. The
  // first entry is 2^96, one past the limit, and the last has an exponent that does not fit 32
  // bits.
  for (const char* big :
       {"79228162514264337593543950336", "1e29", "100000000000000000000000000000", "8e28", "1e1000000000000"}) {
    auto d = Decimal::parse(big);
    ASSERT_FALSE(d.has_value()) << big;
    EXPECT_EQ(d.error(), "decimal out of range") << big;
  }
  // A nonzero digit in the 29th place is refused, not rounded away. Only the refusal is checked
  // here, not its reason.
  EXPECT_FALSE(Decimal::parse("0.00000000000000000000000000001").has_value());
  EXPECT_FALSE(Decimal::parse("1e-29").has_value());
}

// Where places are given up, as many as fit remain: 10000 at 24 places has the mantissa 10^28,
// while 25 places would need 10^29, above the limit of about 7.9 * 10^28.
TEST(Decimal, AdditionAndSubtractionRefuseOverflowAtThe96BitEdge) {
  const Decimal max = D(kMax);
  EXPECT_FALSE(max.checked_add(D("1")).has_value());
  EXPECT_FALSE((-max).checked_sub(D("1")).has_value());
  EXPECT_EQ(max.checked_sub(D("1"))->to_string(), "79228162514264337593543950334");
  EXPECT_EQ(max.checked_add(-max)->to_string(), "0");
  // Half a unit more rounds away to a value whose integral part does not fit.
  EXPECT_FALSE(max.checked_add(D("0.5")).has_value());
  // Exactly representable only by giving up the zero place.
  EXPECT_EQ(max.checked_add(D("0.0"))->to_string(), kMax);
  // A result needing more than 96 bits at the larger scale loses only its last places.
  EXPECT_EQ(D("10000").checked_add(D("0.0000000000000000000000000001"))->to_string(), "10000.000000000000000000000000");
  // With unlike signs the magnitudes are subtracted and the larger one gives the sign: 525 - 300 =
  // 225, positive here and negative in the next line.
  EXPECT_EQ(D("-3").checked_sub(D("-5.25"))->to_string(), "2.25");
  EXPECT_EQ(D("3").checked_sub(D("5.25"))->to_string(), "-2.25");
}

TEST(Decimal, MultiplicationIsExactWherePossible) {
  EXPECT_EQ(D("1.25").checked_mul(D("-0.2"))->to_string(), "-0.250");
  EXPECT_EQ(D("-3").checked_mul(D("-4"))->to_string(), "12");
  // 2^48 * 2^48 = 2^96 does not fit; 2^48 * (2^48 - 1) does.
  EXPECT_FALSE(D("281474976710656").checked_mul(D("281474976710656")).has_value());
  EXPECT_EQ(D("281474976710656").checked_mul(D("281474976710655"))->to_string(), "79228162514264056118567239680");
  EXPECT_EQ(D(kMax).checked_mul(D("1"))->to_string(), kMax);
  EXPECT_FALSE(D(kMax).checked_mul(D("1.1")).has_value());
  EXPECT_FALSE(D(kMax).checked_mul(D("-2")).has_value());
  // The product of two 28-place values keeps 28 places, rounded half away.
  EXPECT_EQ(D("0.0000000000000000000000000005").checked_mul(D("0.1"))->to_string(), "0.0000000000000000000000000001");
  // The exact product 4 * 10^-29 is under half of the last place, so it becomes zero but keeps all
  // 28 places.
  EXPECT_EQ(D("0.0000000000000000000000000004").checked_mul(D("0.1"))->to_string(), "0.0000000000000000000000000000");
  // Trailing zeros are given up first, so this stays exact.
  EXPECT_EQ(D("7922816251426433759354395033.5").checked_mul(D("10.0"))->to_string(), "79228162514264337593543950335");
  // Products with many digits in the 192-bit range.
  EXPECT_EQ(D("12345678901234567890.12345678").checked_mul(D("1.0000000001"))->to_string(),
            "12345678902469135780.246913569");
}

// Two limits meet in these rows. 100 / 3 stops at 28 significant digits, so it has 26 places;
// 0.001 / 7 stops at 28 places, so it has only 25 significant digits. The largest value divided by
// 1 keeps all 29 integral digits.
TEST(Decimal, DivisionCarries28SignificantDigits) {
  struct Case {
    const char* a;
    const char* b;
    const char* q;
  } cases[] = {
      {"1", "3", "0.3333333333333333333333333333"},
      {"2", "3", "0.6666666666666666666666666667"},
      {"-2", "3", "-0.6666666666666666666666666667"},
      {"100", "3", "33.33333333333333333333333333"},
      {"1.00", "4", "0.25"},
      {"10", "0.5", "20"},
      {"1", "0.0000000000000000000000000001", "10000000000000000000000000000"},
      {"0.0000000000000000000000000001", "3", "0"},
      {"0.0000000000000000000000000002", "3", "0.0000000000000000000000000001"},
      {kMax, "1", kMax},
      {kMax, "-1.0", "-79228162514264337593543950335"},
      {"0", "-7", "0"},
      {"123.45", "0.01", "12345"},
      {"1", "7", "0.1428571428571428571428571429"},
      {"0.001", "7", "0.0001428571428571428571428571"},
  };
  for (const auto& c : cases) {
    auto q = D(c.a).checked_div(D(c.b));
    ASSERT_TRUE(q.has_value()) << c.a << " / " << c.b;
    EXPECT_EQ(q->to_string(), c.q) << c.a << " / " << c.b;
  }
  EXPECT_FALSE(D("1").checked_div(D("0.00")).has_value());
  EXPECT_FALSE(D(kMax).checked_div(D("0.1")).has_value());
  // The quotient 10^28 still fits, but ten times that does not, so the nothing comes from the
  // product.
  EXPECT_FALSE(D("1").checked_div(D("0.0000000000000000000000000001"))->checked_mul(D("10")).has_value());
}

TEST(Decimal, RoundsToPlacesInEachMode) {
  // The whole discarded tail decides, not just its first digit: 1.25000001 to one place is above
  // the half, so HalfEven gives 1.3, where an exact 1.25 would give 1.2. 9.995 carries into a new
  // digit and keeps two places, and -0.005 loses its sign when it becomes zero.
  struct Case {
    const char* in;
    uint32_t dp;
    const char* away;
    const char* even;
    const char* toward;
  } cases[] = {
      {"1.005", 2, "1.01", "1.00", "1.00"},
      {"-1.005", 2, "-1.01", "-1.00", "-1.00"},
      {"1.015", 2, "1.02", "1.02", "1.01"},
      {"-1.015", 2, "-1.02", "-1.02", "-1.01"},
      {"1.0049", 2, "1.00", "1.00", "1.00"},
      {"1.0051", 2, "1.01", "1.01", "1.00"},
      {"2.5", 0, "3", "2", "2"},
      {"-2.5", 0, "-3", "-2", "-2"},
      {"0.125", 2, "0.13", "0.12", "0.12"},
      {"-0.005", 2, "-0.01", "0.00", "0.00"},
      {"1.25000001", 1, "1.3", "1.3", "1.2"},
      {"9.995", 2, "10.00", "10.00", "9.99"},
      {"7922816251426433759354395033.5", 0, "7922816251426433759354395034", "7922816251426433759354395034",
       "7922816251426433759354395033"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(D(c.in).round_dp(c.dp, Rounding::HalfAwayFromZero).to_string(), c.away) << c.in;
    EXPECT_EQ(D(c.in).round_dp(c.dp, Rounding::HalfEven).to_string(), c.even) << c.in;
    EXPECT_EQ(D(c.in).round_dp(c.dp, Rounding::TowardZero).to_string(), c.toward) << c.in;
  }
  // Fewer places than asked: unchanged, scale included.
  EXPECT_TRUE(D("1.5").round_dp(2).identical(D("1.5")));
  // Padding this value to two places could not fit 96 bits, so it must come back untouched.
  EXPECT_TRUE(D(kMax).round_dp(2).identical(D(kMax)));
}

TEST(Decimal, NormalizeTruncAndWithScale) {
  EXPECT_TRUE(D("1.2300").normalize().identical(D("1.23")));
  EXPECT_TRUE(D("0.00").normalize().identical(D("0")));
  // Only fractional zeros are removed; the scale cannot go below 0, so the zeros of 100 stay.
  EXPECT_TRUE(D("-100").normalize().identical(D("-100")));
  EXPECT_TRUE(D("-12.99").trunc().identical(D("-12")));
  EXPECT_EQ(D("-0.99").trunc().to_string(), "0");
  EXPECT_EQ(D("1.5").with_scale(3)->to_string(), "1.500");
  EXPECT_EQ(D("1.500").with_scale(1)->to_string(), "1.5");
  EXPECT_FALSE(D("1.55").with_scale(1).has_value());
  // One more place would multiply the mantissa by ten, past 96 bits.
  EXPECT_FALSE(D(kMax).with_scale(1).has_value());
  EXPECT_FALSE(D("1").with_scale(29).has_value());
}

TEST(Decimal, I64ConversionRefusesOverflowAndFractions) {
  EXPECT_EQ(D("9223372036854775807").to_i64(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(D("-9223372036854775808").to_i64(), std::numeric_limits<int64_t>::min());
  // The mantissa with its three zeros is far beyond 64 bits though the value fits, so the range
  // must be judged on the integral value.
  EXPECT_EQ(D("-9223372036854775808.000").to_i64(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(D("12.00").to_i64(), 12);
  EXPECT_EQ(D("-0.0").to_i64(), 0);
  EXPECT_FALSE(D("9223372036854775808").to_i64().has_value());
  EXPECT_FALSE(D("-9223372036854775809").to_i64().has_value());
  EXPECT_FALSE(D("1.5").to_i64().has_value());
  EXPECT_EQ(Decimal::from_i64(std::numeric_limits<int64_t>::min()).to_string(), "-9223372036854775808");
}

TEST(Decimal, FromPartsChecksItsLimits) {
  EXPECT_TRUE(Decimal::from_parts(true, Decimal::kMaxMantissa, 28).has_value());
  // 2^96 still fits the 128-bit Mantissa type, so nothing wraps and from_parts has to refuse it by
  // its own check.
  EXPECT_FALSE(Decimal::from_parts(false, Decimal::kMaxMantissa + 1, 0).has_value());
  EXPECT_FALSE(Decimal::from_parts(false, 1, 29).has_value());
  EXPECT_EQ(Decimal::from_parts(true, 0, 2)->to_string(), "0.00");
}

TEST(Decimal, ToDoubleIsTheNearestDouble) {
  // Compared with no tolerance: a result one step away from the nearest double fails.
  EXPECT_EQ(D("0.1").to_double(), 0.1);
  EXPECT_EQ(D("1180.00").to_double(), 1180.0);
  EXPECT_EQ(D("-0.25").to_double(), -0.25);
  EXPECT_EQ(D("123456789.123456789").to_double(), 123456789.123456789);
  EXPECT_EQ(D("0.0000000000000000000000000001").to_double(), 1e-28);
  EXPECT_EQ(D(kMax).to_double(), 79228162514264337593543950335.0);
  EXPECT_EQ(D("0.3333333333333333333333333333").to_double(), 1.0 / 3.0);
  // Needs signbit, because -0.0 == 0.0 is true and would hide a stray sign.
  EXPECT_FALSE(std::signbit(D("-0.00").to_double()));
}

// The fast paths of small mantissas give what the general steps give, to the
// scale and sign, for operands around every edge they test: mantissas below
// and at 2^63, 2^64 and 2^96, scales 0 to 28, both signs, zeros of any
// scale, amounts of the books with their usual places, and quotients that
// end, end late and never end.
TEST(Decimal, FastPathsGiveWhatTheGeneralStepsGive) {
  using M = Decimal::Mantissa;
  // The fixed seed makes a failing pair come up again when the same build is rerun.
  std::mt19937_64 rng(20261217);
  // The return type is spelled out because the branches return int, 64-bit and 128-bit values,
  // which a lambda cannot deduce to one type.
  auto pick_mantissa = [&]() -> M {
    const M one = 1;
    switch (rng() % 10) {
      case 0:
        return 0;
      case 1:
        return rng() % 1000;
      case 2:
        return rng() % 100000000;
      case 3:
        return (one << 63) - 2 + rng() % 4;
      case 4:
        // Gives 2^64 - 2 to 2^64 + 1, on both sides of the limit below which the fast paths apply.
        return (one << 64) - 2 + rng() % 4;
      case 5:
        return Decimal::kMaxMantissa - rng() % 4;
      case 6:
        // Two draws fill 128 bits and the mask keeps the low 96; without it from_parts would
        // refuse nearly all of them.
        return ((static_cast<M>(rng()) << 64) | rng()) & Decimal::kMaxMantissa;
      case 7: {
        M p = 1;
        for (uint64_t k = rng() % 29; k > 0; --k) p *= 10;
        // At most 7 * 10^28, still below 2^96. The long runs of trailing zeros give normalize and
        // with_scale something to remove.
        return p * (1 + rng() % 7);
      }
      default:
        return rng();
    }
  };
  auto pick = [&]() {
    // About two thirds of the scales are 0 to 4; the rest spread over the full range of 0 to 28.
    const uint32_t scale = rng() % 3 == 0 ? static_cast<uint32_t>(rng() % 29) : static_cast<uint32_t>(rng() % 5);
    const auto d = Decimal::from_parts(rng() % 2 == 0, pick_mantissa(), scale);
    return d ? *d : Decimal();
  };
  // Agreement means both are nothing, or both have the same value, scale and sign; == would let a
  // wrong scale pass.
  auto same = [](const std::optional<Decimal>& a, const std::optional<Decimal>& b) {
    return a.has_value() == b.has_value() && (!a || a->identical(*b));
  };
  // 100, 200 and 64 have only the prime factors 2 and 5, so their quotients end; 3, 118 and 0.7
  // often give endless ones. Dividing by 10^-28 leaves the range once the dividend reaches 8,
  // which tests the empty result.
  std::vector<Decimal> divisors{Decimal(100, 0), Decimal(200, 0), Decimal(118, 0), Decimal(3, 0),
                                Decimal(7, 1),   Decimal(64, 0),  Decimal(1, 28)};
  for (int i = 0; i < 200000; ++i) {
    const Decimal a = pick();
    // Every fourth round takes a listed divisor, with i / 4 stepping through the list in turn.
    const Decimal b = i % 4 == 0 ? divisors[static_cast<std::size_t>(i / 4) % divisors.size()] : pick();
    const std::string what = a.to_string() + " and " + b.to_string();
    ASSERT_TRUE(same(a.checked_add(b), DecimalGeneral::add(a, b))) << "add " << what;
    // DecimalGeneral has no subtraction, so the difference is checked as a + (-b).
    ASSERT_TRUE(same(a.checked_sub(b), DecimalGeneral::add(a, -b))) << "sub " << what;
    ASSERT_TRUE(same(a.checked_mul(b), DecimalGeneral::mul(a, b))) << "mul " << what;
    ASSERT_TRUE(same(a.checked_div(b), DecimalGeneral::div(a, b))) << "div " << what;
    ASSERT_EQ(a <=> b, DecimalGeneral::compare(a, b)) << "compare " << what;
    ASSERT_TRUE(a.normalize().identical(DecimalGeneral::normalize(a))) << "normalize " << what;
    const auto dp = static_cast<uint32_t>(rng() % 29);
    for (Rounding mode : {Rounding::HalfAwayFromZero, Rounding::HalfEven, Rounding::TowardZero})
      ASSERT_TRUE(a.round_dp(dp, mode).identical(DecimalGeneral::round_dp(a, dp, mode))) << "round " << what;
    // dp may lie above or below the scale of a, so this covers widening, exact narrowing and
    // refusal.
    ASSERT_TRUE(same(a.with_scale(dp), DecimalGeneral::with_scale(a, dp))) << "with_scale " << what;
  }
}

}  // namespace
}  // namespace core
