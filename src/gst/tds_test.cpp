/*
 * Pins down when `tds` takes tax from a payment and how it rounds the result. A row holds its
 * figures as text; `section` builds a nature from the rate and the two thresholds, and the one
 * parameterised test hands it to `tds` with the amount and the sum paid before. The result is
 * compared as text, so its two decimals are checked along with its value.
 */
#include "gst/tds.hpp"

#include <gtest/gtest.h>

#include <string>

namespace gst::tds {
namespace {

using core::Decimal;

// The parse result is unwrapped with no check, so every figure in the table must be a valid
// decimal.
Decimal D(const char* s) { return Decimal::parse(s).value(); }

core::taxes::TdsNature section(const char* rate, const char* single, const char* annual) {
  return core::taxes::TdsNature{"194C", D(rate), D(single), D(annual)};
}

struct TdsCase {
  const char* name;
  const char* rate;
  const char* single;
  const char* annual;
  const char* amount;
  const char* paid_before;
  const char* expected;
};

class TdsTable : public ::testing::TestWithParam<TdsCase> {};

TEST_P(TdsTable, ThresholdsAreStrictAndTheRateTakesTheWholeAmount) {
  const TdsCase& c = GetParam();
  const Decimal got = tds(section(c.rate, c.single, c.annual), D(c.amount), D(c.paid_before));
  // Whole paise, written with two places.
  EXPECT_EQ(got.to_string(), c.expected);
}

// With 85000 paid before, 20000 more passes 100000 and 1% of the 20000 is due, 200.00; with 80000
// the sum only reaches the limit and nothing is. 5.05 at 10% is 0.505, rounded up to 0.51.
// GoogleTest needs the row names to be unique.
INSTANTIATE_TEST_SUITE_P(
    Payments, TdsTable,
    ::testing::Values(TdsCase{"EqualToSingleThreshold", "1", "30000.00", "0", "30000.00", "0", "0.00"},
                      TdsCase{"AboveSingleThreshold", "1", "30000.00", "0", "30000.01", "0", "300.00"},
                      TdsCase{"AggregateNotExceeded", "1", "30000.00", "100000.00", "20000.00", "70000.00", "0.00"},
                      TdsCase{"AggregateExceeded", "1", "30000.00", "100000.00", "20000.00", "85000.00", "200.00"},
                      TdsCase{"AggregateExactlyReached", "1", "30000.00", "100000.00", "20000.00", "80000.00", "0.00"},
                      TdsCase{"SingleAboveWithAggregate", "2", "30000.00", "100000.00", "30000.50", "0", "600.01"},
                      TdsCase{"ZeroSingleThreshold", "10", "0", "0", "0.01", "0", "0.00"},
                      TdsCase{"ZeroSingleThresholdLarger", "10", "0", "0", "5.05", "0", "0.51"},
                      TdsCase{"ZeroAmount", "1", "0", "100.00", "0", "1000000.00", "0.00"},
                      TdsCase{"NegativeAmount", "1", "0", "100.00", "-500.00", "1000000.00", "0.00"},
                      TdsCase{"ZeroRate", "0", "0", "0", "50000.00", "0", "0.00"},
                      TdsCase{"RoundsHalfUp", "1", "0", "0", "1234.50", "0", "12.35"},
                      TdsCase{"RoundsDown", "1", "0", "0", "1234.40", "0", "12.34"},
                      TdsCase{"NoAggregateIgnoresPaidBefore", "1", "30000.00", "0", "20000.00", "99999999.00", "0.00"},
                      TdsCase{"ZeroWithDecimalsIsNoAggregate", "1", "30000.00", "0.00", "20000.00", "99999999.00",
                              "0.00"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gst::tds
