/*
 * Exercises the stock records from the outside with GoogleTest: quantity conversion, line amounts,
 * validation rules and JSON forms. Most tests walk a table of cases, turn decimal text into values
 * through `D`, call one function and compare the exact result or error text, so a reworded message
 * fails here. Rule tests start from a valid record (`good_line` or a `new_` default) and spoil one
 * field, or two when the order of the checks is the point. JSON tests compare the written text
 * literally and then send values through `round_trip`. The helpers return fresh values and no test
 * leaves state behind, so the tests can run in any order.
 */
#include "core/inventory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace core::inventory {
namespace {

using voucher::BaseKind;

// Parses a decimal literal for a test. Bad text marks the running test as failed but does not stop
// it: the caller carries on with a default `Decimal`, so a later mismatch may only be a follow-on
// of the parse failure printed first.
Decimal D(std::string_view s) {
  auto d = Decimal::parse(s);
  EXPECT_TRUE(d.has_value()) << s;
  return d.value_or(Decimal());
}

// ---- quantities ---------------------------------------------------------------

TEST(InventoryQty, ToMilliConvertsExactly) {
  struct Case {
    std::string_view qty;
    int64_t milli;
  };
  // The last two rows are the exact ends of the signed 64-bit range. The negative end has a
  // magnitude one larger than the positive end, so a conversion that built the positive count
  // first and then negated it would fail on -9223372036854775.808. The row 1.2500 has four written
  // places but only two that count.
  const Case cases[] = {
      {"1.5", 1500},
      {"0.001", 1},
      {"-2", -2000},
      {"1.2500", 1250},
      {"0", 0},
      {"0.000000", 0},
      {"9223372036854775.807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775.808", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) {
    auto m = to_milli(D(c.qty));
    // `ASSERT_TRUE` leaves the whole test at the first bad row, since reading `*m` without a value
    // would be undefined. The streamed `m.error()` is evaluated only when the assertion fails,
    // which is the only time an error exists.
    ASSERT_TRUE(m.has_value()) << c.qty << ": " << m.error();
    EXPECT_EQ(*m, c.milli) << c.qty;
  }
}

// Covers both refusals. 1.00010 drops one zero and still has four places, so it is too precise,
// yet the message shows all five places as passed in. The two rows around 9223372036854775 lie one
// thousandth beyond each end of the range, and the last row is so large that even multiplying it
// by 1000 leaves the decimal's own range.
TEST(InventoryQty, ToMilliRefusesWithoutRounding) {
  struct Case {
    std::string_view qty;
    bool too_precise;
    std::string text;
  };
  const Case cases[] = {
      {"0.0005", true, "0.0005 has more than 3 decimal places"},
      {"1.00010", true, "1.00010 has more than 3 decimal places"},
      {"9223372036854775.808", false, "9223372036854775.808 is out of range"},
      {"-9223372036854775.809", false, "-9223372036854775.809 is out of range"},
      {"79228162514264337593543950335", false, "79228162514264337593543950335 is out of range"},
  };
  for (const auto& c : cases) {
    const Decimal q = D(c.qty);
    auto m = to_milli(q);
    ASSERT_FALSE(m.has_value()) << c.qty;
    // `QtyError` has just two variants, so a false flag here means `Overflow`.
    EXPECT_EQ(m.error().is_too_precise(), c.too_precise) << c.qty;
    EXPECT_TRUE(m.error().qty().identical(q)) << c.qty;  // carries the quantity as passed in
    EXPECT_EQ(m.error().text(), c.text);
  }
}

// Compares text rather than value, because 2 and 2.000 are the same number and only the text shows
// that the trailing zeros are gone.
TEST(InventoryQty, FromMilliDropsTrailingZeros) {
  struct Case {
    int64_t milli;
    std::string text;
  };
  const Case cases[] = {
      {1500, "1.5"},
      {2000, "2"},
      {-250, "-0.25"},
      {0, "0"},
      {1, "0.001"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775.807"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775.808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(from_milli(c.milli).to_string(), c.text) << c.milli;
    // Sends the count back through `to_milli`. Comparing an `expected` with a plain number is true
    // only if it holds a value and that value is equal, so an error fails here too.
    EXPECT_EQ(to_milli(from_milli(c.milli)), c.milli);
  }
}

TEST(InventoryQty, CheckQtyReasonsInOrder) {
  struct Case {
    std::string_view qty;
    uint8_t places;
    std::string reason;  // empty: passes
  };
  // The order of the checks is sign, then places of the unit, then the limits of `to_milli`. 2.50
  // passes with one place because its last zero does not count. 0.0001 passes a unit of 5 places
  // and is stopped only by the conversion to thousandths, whose text it then reports.
  const Case cases[] = {
      {"0", 3, "quantity must be positive"},
      {"-1", 3, "quantity must be positive"},
      {"-1.5555", 0, "quantity must be positive"},  // positivity before places
      {"2.5", 0, "quantity allows 0 decimal places for this unit"},
      {"2.55", 1, "quantity allows 1 decimal places for this unit"},
      {"2.50", 1, ""},
      {"2.000", 0, ""},
      {"0.001", 3, ""},
      {"0.0001", 5, "0.0001 has more than 3 decimal places"},  // a unit cannot allow more than 3
      {"9223372036854775.808", 3, "9223372036854775.808 is out of range"},
  };
  for (const auto& c : cases) {
    auto r = check_qty(D(c.qty), c.places);
    if (c.reason.empty()) {
      EXPECT_TRUE(r.has_value()) << c.qty << ": " << r.error();
    } else {
      ASSERT_FALSE(r.has_value()) << c.qty;
      EXPECT_EQ(r.error(), c.reason) << c.qty;
    }
  }
}

// ---- amounts ------------------------------------------------------------------

TEST(InventoryAmount, LineAmountRoundsToPaisaOnlyWhenNeeded) {
  struct Case {
    std::string_view qty, rate, discount;
    std::string amount;  // with its scale
  };
  // Worked rows: 3 × 10.125 is 30.375 and rounds to 30.38; 1.5 × 100 less 12.5% is 131.25 and
  // needs no rounding; 3 × 33.3333 less 10% is 89.99991 and rounds to 90.00. A rounded result
  // keeps two places (0.00, 2.00), while one that was already short enough has its zeros dropped
  // (20, 0).
  const Case cases[] = {
      {"3", "10.125", "0", "30.38"},    {"1.5", "100", "12.5", "131.25"}, {"2", "10", "0", "20"},
      {"2.000", "10.00", "0.00", "20"}, {"0.5", "3", "0", "1.5"},         {"2", "10", "100", "0"},
      {"1", "0.005", "0", "0.01"},      {"1", "0.004", "0", "0.00"},      {"2", "10.005", "0", "20.01"},
      {"1", "1.999", "0", "2.00"},      {"1", "0.25", "50", "0.13"},  // 0.125 rounds half away from zero, not to even
      {"-1", "0.005", "0", "-0.01"},                                  // half away from zero on the negative side too
      {"3", "33.3333", "10", "90.00"},  {"0.001", "0.0001", "0", "0.00"},
  };
  for (const auto& c : cases) {
    auto a = line_amount(D(c.qty), D(c.rate), D(c.discount));
    ASSERT_TRUE(a.has_value()) << c.qty << " x " << c.rate;
    // The text is compared so that the scale counts as well: 20 and 20.00 are equal in value but
    // would not both pass.
    EXPECT_EQ(a->to_string(), c.amount) << c.qty << " x " << c.rate << " less " << c.discount;
  }
}

TEST(InventoryAmount, LineAmountReportsOverflowInsteadOfRounding) {
  // This is 2^96 − 1, so the decimal has no room above it. With rate 1 and no discount the final
  // amount would fit again after the division by 100, but the step before it multiplies by 100 and
  // does not fit, so the call still reports overflow.
  const Decimal big = D("79228162514264337593543950335");  // the largest mantissa
  // The product does not fit.
  EXPECT_FALSE(line_amount(big, D("2"), D("0")).has_value());
  // quantity × rate fits but × (100 − discount) does not.
  EXPECT_FALSE(line_amount(big, D("1"), D("0")).has_value());
  EXPECT_EQ(line_amount(big, D("1"), D("0")).error().text(), "amount is out of range");
  // An exact product with more than 28 places cannot be kept exactly.
  EXPECT_FALSE(line_amount(D("0.00000000000001"), D("0.000000000000001"), D("0")).has_value());
  // A value just below the limit still works: 10^26 × 1 × 100 / 100.
  auto ok = line_amount(D("100000000000000000000000000"), D("1"), D("0"));
  // The intermediate product here is 10^28, which is below the limit of about 7.9 × 10^28. Ten
  // times this quantity would already fail.
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->to_string(), "100000000000000000000000000");
}

// Both helpers go through the same amount rule with a discount of 0: 3 × 10.125 gives 30.38 for
// the opening entry and 1.5 × 7 gives 10.5 for the line.
TEST(InventoryAmount, OpeningValueAndNewLineUseNoDiscount) {
  OpeningStock o{GodownId{1}, std::nullopt, D("3"), D("10.125")};
  EXPECT_EQ(o.value()->to_string(), "30.38");

  auto l = InventoryLine::new_(StockItemId{4}, GodownId{2}, D("1.5"), D("7"));
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(l->item, StockItemId{4});
  EXPECT_EQ(l->godown, GodownId{2});
  EXPECT_EQ(l->amount.to_string(), "10.5");
  EXPECT_TRUE(l->discount_pct.is_zero());
  // One check covers four optionals: the expression is false only if batch, direction, tracking
  // and GST details are all absent.
  EXPECT_FALSE(l->batch || l->direction || l->tracking || l->gst);
  // A line straight from `new_` must satisfy `check_lines`, which compares the stored amount with
  // the computed one. The span views the line inside the `expected`, so `l` has to outlive the
  // call.
  EXPECT_TRUE(check_lines(BaseKind::Sales, std::span(&*l, 1)).has_value());

  // When the amount overflows, `new_` gives back the error and no line at all, so a caller cannot
  // end up with a line whose amount is wrong.
  EXPECT_FALSE(
      InventoryLine::new_(StockItemId{4}, GodownId{2}, D("79228162514264337593543950335"), D("9")).has_value());
}

// ---- item lines ---------------------------------------------------------------

InventoryLine good_line() {
  // The valid starting point of the line tests: 2 × 10.005 is exactly 20.01, written as a literal
  // so that it does not depend on `line_amount`. It passes for a Sales voucher but not for a Stock
  // Journal, which needs a direction. A case that changes quantity, rate or discount and should
  // still pass must set a matching amount too.
  InventoryLine l;
  l.item = StockItemId{1};
  l.godown = GodownId{1};
  l.qty = D("2");
  l.rate = D("10.005");
  l.discount_pct = D("0");
  l.amount = D("20.01");
  return l;
}

// Each row alters one good line and expects one reason. Many failing rows leave the amount out of
// step with the new values on purpose: the earlier check must answer first, so the amount message
// would show that the order has changed.
TEST(InventoryLines, EachLineCheckGivesItsReason) {
  struct Case {
    const char* what;
    BaseKind kind;
    // A plain function pointer is enough because the lambdas below capture nothing. A lambda with
    // captures would not convert to it.
    void (*change)(InventoryLine&);
    std::string reason;  // empty: passes
  };
  const Case cases[] = {
      {"good sales line", BaseKind::Sales, [](InventoryLine&) {}, ""},
      {"amount equal in value", BaseKind::Sales, [](InventoryLine& l) { l.amount = D("20.010"); }, ""},
      {"zero quantity", BaseKind::Sales, [](InventoryLine& l) { l.qty = D("0"); }, "quantity must be positive"},
      {"negative quantity", BaseKind::Sales, [](InventoryLine& l) { l.qty = D("-1"); }, "quantity must be positive"},
      {"quantity of 4 places", BaseKind::Sales, [](InventoryLine& l) { l.qty = D("1.0005"); },
       "quantity allows 3 decimal places for this unit"},
      {"quantity out of range", BaseKind::Sales, [](InventoryLine& l) { l.qty = D("9223372036854775.808"); },
       "9223372036854775.808 is out of range"},
      {"rate 0", BaseKind::Sales,
       [](InventoryLine& l) {
         // A rate of 0 is allowed, but the amount has to follow it to 0, otherwise the line would
         // fail on the amount.
         l.rate = D("0");
         l.amount = D("0");
       },
       ""},
      {"negative rate", BaseKind::Sales, [](InventoryLine& l) { l.rate = D("-1"); },
       "rate is non-negative with at most 4 decimal places"},
      {"rate of 5 places", BaseKind::Sales, [](InventoryLine& l) { l.rate = D("1.00005"); },
       "rate is non-negative with at most 4 decimal places"},
      {"rate with trailing zeros", BaseKind::Sales, [](InventoryLine& l) { l.rate = D("10.00500"); }, ""},
      {"discount 12.5", BaseKind::Sales,
       [](InventoryLine& l) {
         // 2 × 10 × (100 − 12.5) ÷ 100 gives 17.5.
         l.rate = D("10");
         l.discount_pct = D("12.5");
         l.amount = D("17.5");
       },
       ""},
      {"discount 12.555", BaseKind::Sales, [](InventoryLine& l) { l.discount_pct = D("12.555"); },
       "discount is a percentage between 0 and 100"},
      {"discount 100.5", BaseKind::Sales, [](InventoryLine& l) { l.discount_pct = D("100.5"); },
       "discount is a percentage between 0 and 100"},
      {"negative discount", BaseKind::Sales, [](InventoryLine& l) { l.discount_pct = D("-1"); },
       "discount is a percentage between 0 and 100"},
      {"discount 100", BaseKind::Sales,
       [](InventoryLine& l) {
         // A full discount leaves 0, and the entered 0.00 is accepted because amounts are compared
         // by value and not by scale.
         l.discount_pct = D("100");
         l.amount = D("0.00");
       },
       ""},
      {"amount not rounded", BaseKind::Sales, [](InventoryLine& l) { l.amount = D("20.00"); },
       "amount must equal quantity × rate less discount"},
      {"amount of sub-paise", BaseKind::Sales, [](InventoryLine& l) { l.amount = D("20.005"); },
       "amount must equal quantity × rate less discount"},
      {"amount beyond paise range", BaseKind::Sales, [](InventoryLine& l) { l.amount = D("92233720368547758.08"); },
       "amount must equal quantity × rate less discount"},
      {"amount that overflows", BaseKind::Sales,
       [](InventoryLine& l) {
         // The largest quantity that still fits in thousandths, so the quantity check passes.
         // Multiplied by a rate of nearly 10^16 it gives about 9.2 × 10^31, beyond the decimal's
         // limit. The line is then reported with the ordinary amount reason, not with the overflow
         // text.
         l.qty = D("9223372036854775.807");
         l.rate = D("9999999999999999");
         l.amount = D("1");
       },
       "amount must equal quantity × rate less discount"},
      {"stock journal without direction", BaseKind::StockJournal, [](InventoryLine&) {},
       "say whether the line goes in or out"},
      {"stock journal with direction", BaseKind::StockJournal, [](InventoryLine& l) { l.direction = Direction::Out; },
       ""},
      {"sales with direction", BaseKind::Sales, [](InventoryLine& l) { l.direction = Direction::In; },
       "only Stock Journal lines carry a direction"},
      {"credit note with tracking", BaseKind::CreditNote, [](InventoryLine& l) { l.tracking = "DN/1"; },
       "only invoices refer to a delivery or receipt note"},
      {"delivery note with tracking", BaseKind::DeliveryNote, [](InventoryLine& l) { l.tracking = "DN/1"; },
       "only invoices refer to a delivery or receipt note"},
      {"purchase with tracking", BaseKind::Purchase, [](InventoryLine& l) { l.tracking = "RN/7"; }, ""},
      {"sales with tracking", BaseKind::Sales, [](InventoryLine& l) { l.tracking = "DN/1"; }, ""},
      // First failure wins within a line.
      {"quantity before rate", BaseKind::Sales,
       [](InventoryLine& l) {
         // Quantity and rate are both wrong here; the reason must be the one for the quantity.
         l.qty = D("0");
         l.rate = D("-1");
       },
       "quantity must be positive"},
      {"rate before discount", BaseKind::Sales,
       [](InventoryLine& l) {
         l.rate = D("-1");
         l.discount_pct = D("101");
       },
       "rate is non-negative with at most 4 decimal places"},
      {"discount before amount", BaseKind::Sales,
       [](InventoryLine& l) {
         // A discount of 101 would make the amount negative, so the percentage has to be rejected
         // before any amount is compared.
         l.discount_pct = D("101");
         l.amount = D("5");
       },
       "discount is a percentage between 0 and 100"},
      {"amount before direction", BaseKind::Sales,
       [](InventoryLine& l) {
         // The amount should be 20.01, and a Sales line may not have a direction. Both rules are
         // broken and the amount is named.
         l.amount = D("5");
         l.direction = Direction::In;
       },
       "amount must equal quantity × rate less discount"},
      {"direction before tracking", BaseKind::CreditNote,
       [](InventoryLine& l) {
         // A Credit Note is used because it permits neither a direction nor a tracking reference.
         // On a Sales line the tracking reference would be valid and the order of the two checks
         // could not be seen.
         l.direction = Direction::In;
         l.tracking = "x";
       },
       "only Stock Journal lines carry a direction"},
  };
  for (const auto& c : cases) {
    // A fresh line for each row, so that one row's change cannot leak into the next.
    InventoryLine l = good_line();
    c.change(l);
    auto r = check_lines(c.kind, std::span(&l, 1));
    if (c.reason.empty()) {
      EXPECT_TRUE(r.has_value()) << c.what << ": " << r.error();
    } else {
      ASSERT_FALSE(r.has_value()) << c.what;
      // Compares the variant, the line number and the reason. The number is 1 because each row
      // passes a single line and counting starts at 1.
      EXPECT_EQ(r.error(), LineError::invalid(1, c.reason)) << c.what << ": " << r.error();
    }
  }
}

// Sorts the kinds into three groups: those that refuse item lines, those that need at least one,
// and the invoices and credit or debit notes, which may have lines or none.
TEST(InventoryLines, KindRulesComeBeforeLineChecks) {
  InventoryLine bad = good_line();
  // The line is broken on purpose. If the lines were checked before the kind, the result would be
  // the quantity reason instead of `NotAllowed`.
  bad.qty = D("0");
  const std::vector<InventoryLine> one_bad{bad};
  const std::vector<InventoryLine> none;

  for (BaseKind k : {BaseKind::Contra, BaseKind::Payment, BaseKind::Receipt, BaseKind::Journal, BaseKind::Memorandum,
                     BaseKind::ReversingJournal}) {
    auto r = check_lines(k, one_bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), LineError::not_allowed(voucher::display_name(k)));
    // A kind that carries no item lines is valid without them, so an empty list is the only one it
    // accepts.
    EXPECT_TRUE(check_lines(k, none).has_value());
  }
  for (BaseKind k : {BaseKind::SalesOrder, BaseKind::PurchaseOrder, BaseKind::DeliveryNote, BaseKind::ReceiptNote,
                     BaseKind::StockJournal, BaseKind::PhysicalStock}) {
    auto r = check_lines(k, none);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), LineError::missing(voucher::display_name(k)));
  }
  for (BaseKind k : {BaseKind::Sales, BaseKind::Purchase, BaseKind::CreditNote, BaseKind::DebitNote})
    EXPECT_TRUE(check_lines(k, none).has_value());

  EXPECT_EQ(check_lines(BaseKind::Journal, one_bad).error().text(), "Journal vouchers carry no item lines");
  EXPECT_EQ(check_lines(BaseKind::Payment, one_bad).error().text(), "Payment vouchers carry no item lines");
  // The two texts are built differently: a refusal adds "vouchers" after the kind name, while the
  // missing-lines text uses the name alone.
  EXPECT_EQ(check_lines(BaseKind::DeliveryNote, none).error().text(), "Delivery Note needs at least one item line");
}

TEST(InventoryLines, ReportsTheFirstFailingLineByNumber) {
  InventoryLine bad_rate = good_line();
  bad_rate.rate = D("-2");
  InventoryLine bad_qty = good_line();
  bad_qty.qty = D("-1");
  const std::vector<InventoryLine> lines{good_line(), good_line(), bad_rate, bad_qty};
  auto r = check_lines(BaseKind::Sales, lines);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), LineError::invalid(3, "rate is non-negative with at most 4 decimal places"));
  EXPECT_EQ(r.error().text(), "item line 3: rate is non-negative with at most 4 decimal places");
}

// ---- stock items and units -----------------------------------------------------

TEST(InventoryStockItem, NewHasTheDefaults) {
  const StockItemInput s = StockItemInput::new_("Widget", UnitId{3});
  EXPECT_EQ(s.name, "Widget");
  EXPECT_EQ(s.unit, UnitId{3});
  EXPECT_EQ(s.alias, "");
  EXPECT_EQ(s.hsn, "");
  EXPECT_FALSE(s.group || s.category);
  EXPECT_TRUE(s.gst_rate.is_zero());
  EXPECT_EQ(s.costing, Costing::Fifo);
  EXPECT_FALSE(s.batches);
  EXPECT_TRUE(s.opening.empty());
  EXPECT_EQ(s.gst_nature, taxes::GstNature::Taxable);
  // The defaults must be valid by themselves. An empty HSN/SAC and an empty opening list both
  // pass, and 0 places does no harm when there is no quantity to measure.
  EXPECT_TRUE(s.validate(0).has_value());
}

// Fields are checked in the order name, GST rate, HSN/SAC, opening stock, and the text carries the
// field name in front of the reason. A name of only spaces and tabs counts as empty, but HSN/SAC
// is taken as typed, so " 1006" is refused rather than trimmed. 28.000 passes the two-place limit
// because its zeros do not count.
TEST(InventoryStockItem, ValidateGivesTheFirstFailure) {
  struct Case {
    const char* what;
    uint8_t places;
    void (*change)(StockItemInput&);
    std::string text;  // empty: passes
  };
  const Case cases[] = {
      {"empty name", 0, [](StockItemInput& s) { s.name = " \t "; }, "name is required"},
      {"empty name before gst rate", 0,
       [](StockItemInput& s) {
         // The GST rate is invalid as well, which shows that the missing name is reported first.
         s.name = "";
         s.gst_rate = D("-1");
       },
       "name is required"},
      {"gst rate 28.000", 0, [](StockItemInput& s) { s.gst_rate = D("28.000"); }, ""},
      {"gst rate 100", 0, [](StockItemInput& s) { s.gst_rate = D("100"); }, ""},
      {"gst rate 5.125", 0, [](StockItemInput& s) { s.gst_rate = D("5.125"); },
       "gst_rate: a percentage between 0 and 100"},
      {"gst rate 100.01", 0, [](StockItemInput& s) { s.gst_rate = D("100.01"); },
       "gst_rate: a percentage between 0 and 100"},
      {"gst rate negative", 0, [](StockItemInput& s) { s.gst_rate = D("-5"); },
       "gst_rate: a percentage between 0 and 100"},
      {"gst rate before hsn", 0,
       [](StockItemInput& s) {
         s.gst_rate = D("-5");
         s.hsn = "x";
       },
       "gst_rate: a percentage between 0 and 100"},
      {"hsn of four digits", 0, [](StockItemInput& s) { s.hsn = "1006"; }, ""},
      {"hsn of eight digits", 0, [](StockItemInput& s) { s.hsn = "10063010"; }, ""},
      {"hsn of three digits", 0, [](StockItemInput& s) { s.hsn = "100"; }, "hsn: HSN/SAC is 4 to 8 digits"},
      {"hsn of nine digits", 0, [](StockItemInput& s) { s.hsn = "100630101"; }, "hsn: HSN/SAC is 4 to 8 digits"},
      {"hsn with a letter", 0, [](StockItemInput& s) { s.hsn = "10A6"; }, "hsn: HSN/SAC is 4 to 8 digits"},
      {"hsn not trimmed", 0, [](StockItemInput& s) { s.hsn = " 1006"; }, "hsn: HSN/SAC is 4 to 8 digits"},
      {"hsn with non-ASCII digits", 0, [](StockItemInput& s) { s.hsn = "१००६"; }, "hsn: HSN/SAC is 4 to 8 digits"},
      {"opening quantity of 2.5 in a unit of 0 places", 0,
       [](StockItemInput& s) {
         // The same entry is used again in the next row with 1 place and passes there. The item
         // holds only the id of its unit, so the caller has to look up the places and pass them
         // in.
         s.opening = {OpeningStock{GodownId{1}, std::nullopt, D("2.5"), D("1")}};
       },
       "opening: quantity allows 0 decimal places for this unit"},
      {"opening quantity of 2.5 in a unit of 1 place", 1,
       [](StockItemInput& s) {
         s.opening = {OpeningStock{GodownId{1}, std::nullopt, D("2.5"), D("1")}};
       },
       ""},
      {"opening quantity zero", 3,
       [](StockItemInput& s) {
         s.opening = {OpeningStock{GodownId{1}, std::nullopt, D("0"), D("1")}};
       },
       "opening: quantity must be positive"},
      {"opening rate of 5 places", 3,
       [](StockItemInput& s) {
         s.opening = {OpeningStock{GodownId{1}, std::nullopt, D("1"), D("1.00001")}};
       },
       "opening: rate is non-negative with at most 4 decimal places"},
      {"opening rate negative", 3,
       [](StockItemInput& s) {
         s.opening = {OpeningStock{GodownId{1}, std::nullopt, D("1"), D("-1")}};
       },
       "opening: rate is non-negative with at most 4 decimal places"},
      {"batched item without batch", 0,
       [](StockItemInput& s) {
         // The first entry has its batch and the second does not, so a check that looked only at
         // the first entry would let this through.
         s.batches = true;
         s.opening = {OpeningStock{GodownId{1}, std::string("B1"), D("1"), D("1")},
                      OpeningStock{GodownId{1}, std::nullopt, D("1"), D("1")}};
       },
       "opening: give a batch for each opening quantity"},
      {"batched item with empty batch", 0,
       [](StockItemInput& s) {
         // An empty batch text still counts as a batch; only an absent optional means none. The
         // row below applies the same rule the other way round: on an item without batches even an
         // empty text is refused.
         s.batches = true;
         s.opening = {OpeningStock{GodownId{1}, std::string(""), D("1"), D("1")}};
       },
       ""},
      {"plain item with batch", 0,
       [](StockItemInput& s) {
         s.opening = {OpeningStock{GodownId{1}, std::string(""), D("1"), D("1")}};
       },
       "opening: this item has no batches"},
      {"quantity before rate in one entry", 0,
       [](StockItemInput& s) {
         // Quantity, rate and batch are all wrong for this item, and the quantity must be the one
         // reported.
         s.opening = {OpeningStock{GodownId{1}, std::string("B"), D("-1"), D("-1")}};
       },
       "opening: quantity must be positive"},
  };
  for (const auto& c : cases) {
    StockItemInput s = StockItemInput::new_("Rice", UnitId{1});
    c.change(s);
    auto r = s.validate(c.places);
    if (c.text.empty()) {
      EXPECT_TRUE(r.has_value()) << c.what << ": " << r.error();
    } else {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().text(), c.text) << c.what;
    }
  }
  // The field and reason are those of an `Invalid` error, not just its text.
  StockItemInput s = StockItemInput::new_("Rice", UnitId{1});
  s.hsn = "12";
  EXPECT_EQ(s.validate(0).error(), ValidationError::invalid("hsn", "HSN/SAC is 4 to 8 digits"));
  // The short HSN/SAC is still in place, so this also confirms that the name is checked before it.
  s.name = "";
  EXPECT_EQ(s.validate(0).error(), ValidationError::required("name"));
}

TEST(InventoryUnit, ValidateGivesTheFirstFailure) {
  struct Case {
    const char* what;
    UnitInput unit;
    std::string text;  // empty: passes
  };
  // The order is symbol, places, compound. The blank symbol row also has 4 places, and the last
  // row has 9 places together with a bad compound; in both the earlier field is named. A compound
  // fails if its two units are the same or its factor is 0 or below.
  const Case cases[] = {
      {"simple", UnitInput::simple("Nos", 0), ""},
      {"3 places", UnitInput::simple("kg", 3), ""},
      {"4 places", UnitInput::simple("kg", 4), "decimals: at most 3 decimal places"},
      {"blank symbol", UnitInput::simple("  ", 4), "symbol is required"},
      {"compound", UnitInput{"Box", "", 0, Compound{UnitId{5}, D("12"), UnitId{6}}}, ""},
      {"compound of one unit", UnitInput{"Box", "", 0, Compound{UnitId{5}, D("12"), UnitId{5}}},
       "compound: a compound unit joins two different units with a positive factor"},
      {"compound with factor 0", UnitInput{"Box", "", 0, Compound{UnitId{5}, D("0"), UnitId{6}}},
       "compound: a compound unit joins two different units with a positive factor"},
      {"compound with negative factor", UnitInput{"Box", "", 0, Compound{UnitId{5}, D("-2"), UnitId{6}}},
       "compound: a compound unit joins two different units with a positive factor"},
      {"places before compound", UnitInput{"Box", "", 9, Compound{UnitId{5}, D("0"), UnitId{5}}},
       "decimals: at most 3 decimal places"},
  };
  for (const auto& c : cases) {
    auto r = c.unit.validate();
    if (c.text.empty()) {
      EXPECT_TRUE(r.has_value()) << c.what << ": " << r.error();
    } else {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().text(), c.text) << c.what;
    }
  }
  const UnitInput u = UnitInput::simple("Nos", 2);
  EXPECT_EQ(u.symbol, "Nos");
  EXPECT_EQ(u.formal_name, "");
  EXPECT_EQ(u.decimals, 2);
  EXPECT_FALSE(u.compound.has_value());
}

// ---- JSON -----------------------------------------------------------------------

std::vector<std::string> keys_of(const json::Json& j) {
  // Collects the keys in the order in which the value iterates them, which lets a test compare key
  // order without spelling out the values.
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  return keys;
}

// Writes a value to compact text, reads it back and expects an equal value, so the parser is
// covered as well as `encode` and `decode`. The checks are `EXPECT_` ones because GoogleTest's
// fatal assertions cannot be used in a function that returns a value.
template <class T>
T round_trip(const T& v) {
  const std::string text = json::dump_compact(json::write(v));
  auto back = json::read_text<T>(text);
  EXPECT_TRUE(back.has_value()) << text << ": " << (back ? "" : back.error().message);
  if (back) {
    EXPECT_EQ(*back, v) << text;
  }
  // If reading failed, the original is returned so that the caller can go on; the failure has
  // already been recorded.
  return back.value_or(v);
}

TEST(InventoryJson, BareLineLeavesOutAbsentParts) {
  const InventoryLine l = good_line();
  const json::Json j = json::write(l);
  // Ids are written as JSON numbers and decimals as quoted text, which keeps their digits. The
  // discount is written even when it is 0, although the reader can do without it.
  EXPECT_EQ(json::dump_compact(j),
            R"({"item":1,"godown":1,"qty":"2","rate":"10.005","discount_pct":"0","amount":"20.01"})");
  round_trip(l);
}

TEST(InventoryJson, FullLineKeepsKeyOrderAndReadsBack) {
  InventoryLine l = good_line();
  l.batch = "B-7";
  // 2 × 10.005 less 12.5% is 17.50875, rounded to 17.51 below. The trailing zero of 12.50 is there
  // to show that JSON keeps it.
  l.discount_pct = D("12.50");
  l.amount = D("17.51");
  l.direction = Direction::Out;
  l.tracking = "DN/4";
  l.gst = taxes::LineGst{D("18"), taxes::GstNature::Exempt};
  const json::Json j = json::write(l);
  EXPECT_EQ(keys_of(j), (std::vector<std::string>{"item", "godown", "batch", "qty", "rate", "discount_pct", "amount",
                                                  "direction", "tracking", "gst"}));
  EXPECT_EQ(j["discount_pct"], "12.50");  // all the digits of its scale
  EXPECT_EQ(j["direction"], "Out");
  const InventoryLine back = round_trip(l);
  // Checks the text because it shows the scale directly: 12.5 would be the same discount but would
  // have lost a digit on the way.
  EXPECT_EQ(back.discount_pct.to_string(), "12.50");
}

TEST(InventoryJson, LineReaderTakesNullAndAbsenceAsNone) {
  // The keys are shuffled and one is unknown to the reader: order does not matter and extra keys
  // are ignored. Both ways of saying "none" must give the same line as `good_line`.
  auto l = json::read_text<InventoryLine>(
      R"({"amount":"20.01","rate":"10.005","qty":"2","godown":1,"item":1,"batch":null,"direction":null,)"
      R"("tracking":null,"gst":null,"discount_pct":"0","extra":true})");
  ASSERT_TRUE(l.has_value()) << l.error().message;
  EXPECT_EQ(*l, good_line());

  auto no_discount =
      json::read_text<InventoryLine>(R"({"item":1,"godown":1,"qty":"2","rate":"10.005","amount":"20.01"})");
  ASSERT_TRUE(no_discount.has_value()) << no_discount.error().message;
  EXPECT_TRUE(no_discount->discount_pct.is_zero());
}

TEST(InventoryJson, ReadersRefuseBadInput) {
  struct Case {
    std::string_view text;
    std::string error;
  };
  // A repeated key is an error, even though many JSON readers would quietly keep the last value,
  // here "3" instead of "2".
  const Case cases[] = {
      {R"({"item":1,"godown":1,"qty":"2","rate":"1","amount":"2","qty":"3"})", "duplicate field `qty`"},
      {R"({"item":1,"godown":1,"rate":"1","amount":"2"})", "missing field `qty`"},
      {R"({"item":1,"godown":1,"qty":"2","rate":"1"})", "missing field `amount`"},
  };
  for (const auto& c : cases) {
    auto r = json::read_text<InventoryLine>(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    // Only part of the message is required, so the reader may put other details around it.
    EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
  }
  // A quantity must be decimal text, not a JSON number.
  EXPECT_FALSE(json::read_text<InventoryLine>(R"({"item":1,"godown":1,"qty":2,"rate":"1","amount":"2"})"));
  // Enumeration names are matched exactly.
  EXPECT_FALSE(
      json::read_text<InventoryLine>(R"({"item":1,"godown":1,"qty":"2","rate":"1","amount":"2","direction":"in"})"));
  // Decimal places of a unit must fit 8 bits.
  EXPECT_FALSE(json::read_text<UnitInput>(R"({"symbol":"kg","formal_name":"","decimals":256,"compound":null})"));
}

// A consistent stored item in which most fields differ from their defaults, so that a field
// dropped by the writer or reader shows up. 5.00 and 60.2500 keep their trailing zeros to test the
// scale, and the category stays absent to test how null is written.
StockItem sample_item() {
  StockItem s{StockItemId{9}, StockItemInput::new_("Basmati Rice", UnitId{2})};
  s.input.alias = "rice";
  s.input.group = StockGroupId{3};
  s.input.hsn = "1006";
  s.input.gst_rate = D("5.00");
  s.input.costing = Costing::LastPurchase;
  s.input.batches = true;
  s.input.opening = {OpeningStock{GodownId{1}, std::string("B1"), D("10.5"), D("60.2500")}};
  s.input.gst_nature = taxes::GstNature::NilRated;
  return s;
}

TEST(InventoryJson, StockItemIsFlatWithExactKeys) {
  const StockItem s = sample_item();
  // The input's keys sit beside "id" and not in a nested object. The absent category appears as
  // null, unlike absent parts of an item line, which are left out.
  EXPECT_EQ(json::dump_compact(json::write(s)),
            R"({"id":9,"name":"Basmati Rice","alias":"rice","group":3,"category":null,"unit":2,"hsn":"1006",)"
            R"("gst_rate":"5.00","costing":"LastPurchase","batches":true,)"
            R"("opening":[{"godown":1,"batch":"B1","qty":"10.5","rate":"60.2500"}],"gst_nature":"NilRated"})");
  round_trip(s);
  round_trip(s.input);
  round_trip(StockItemInput::new_("Plain", UnitId{1}));
}

TEST(InventoryJson, StockItemDefaultsAndRequiredKeys) {
  json::Json j = json::write(sample_item().input);
  // The sample has the nature NilRated, so reading Taxable afterwards can only come from the
  // default for a missing key.
  j.erase("gst_nature");
  auto r = json::read<StockItemInput>(j);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->gst_nature, taxes::GstNature::Taxable);

  // Removed from the same object, which already lacks "gst_nature". The error must therefore name
  // the alias: it may be empty, but its key has to be present.
  j.erase("alias");
  auto no_alias = json::read<StockItemInput>(j);
  ASSERT_FALSE(no_alias.has_value());
  EXPECT_EQ(no_alias.error().message, "missing field `alias`");

  json::Json k = json::write(sample_item());
  k.erase("id");
  auto no_id = json::read<StockItem>(k);
  ASSERT_FALSE(no_id.has_value());
  EXPECT_EQ(no_id.error().message, "missing field `id`");

  json::Json c = json::write(sample_item().input);
  // The enumeration name is `Fifo`; different capitals are refused and do not fall back to the
  // default costing.
  c["costing"] = "FIFO";
  EXPECT_FALSE(json::read<StockItemInput>(c).has_value());
}

TEST(InventoryJson, UnitsAndOpeningStock) {
  // The factor is given as 12.0 and must come out as "12.0", not shortened to "12".
  const Unit box{UnitId{7}, UnitInput{"Box", "Box of 12", 0, Compound{UnitId{5}, D("12.0"), UnitId{6}}}};
  EXPECT_EQ(json::dump_compact(json::write(box)), R"({"id":7,"symbol":"Box","formal_name":"Box of 12","decimals":0,)"
                                                  R"("compound":{"first":5,"factor":"12.0","second":6}})");
  round_trip(box);
  const Unit kg{UnitId{1}, UnitInput::simple("kg", 3)};
  EXPECT_EQ(json::dump_compact(json::write(kg)),
            R"({"id":1,"symbol":"kg","formal_name":"","decimals":3,"compound":null})");
  round_trip(kg);
  // An absent compound reads as none; a missing formal name is refused.
  EXPECT_EQ(json::read_text<UnitInput>(R"({"symbol":"kg","formal_name":"","decimals":3})"), kg.input);
  // An empty formal name has to be written out as "". Only the compound may be left out.
  EXPECT_FALSE(json::read_text<UnitInput>(R"({"symbol":"kg","decimals":3})").has_value());

  // An opening entry writes its absent batch as null, whereas an item line would omit the key. The
  // quantity 1.000 keeps its three places in JSON; zeros are dropped only when thousandths are
  // turned back into a decimal.
  const OpeningStock o{GodownId{2}, std::nullopt, D("1.000"), D("0")};
  EXPECT_EQ(json::dump_compact(json::write(o)), R"({"godown":2,"batch":null,"qty":"1.000","rate":"0"})");
  round_trip(o);
}

// One template serves all three id types, so each is used once here, with and without a parent.
// Ids appear as bare numbers, which means the JSON does not say which kind of tree it belongs to.
TEST(InventoryJson, TreesOfEachKind) {
  const Node<GodownId> g{GodownId{4}, "Back Store", GodownId{1}};
  EXPECT_EQ(json::dump_compact(json::write(g)), R"({"id":4,"name":"Back Store","parent":1})");
  round_trip(g);
  const Node<StockGroupId> top{StockGroupId{1}, "Grains", std::nullopt};
  EXPECT_EQ(json::dump_compact(json::write(top)), R"({"id":1,"name":"Grains","parent":null})");
  round_trip(top);
  const TreeInput<StockCategoryId> t{"Imported", StockCategoryId{2}};
  EXPECT_EQ(json::dump_compact(json::write(t)), R"({"name":"Imported","parent":2})");
  round_trip(t);
  auto absent = json::read_text<TreeInput<StockCategoryId>>(R"({"name":"Local"})");
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(absent->parent.has_value());
  // A null parent is fine for a top node, so the refusal comes from the missing id.
  EXPECT_FALSE(json::read_text<Node<GodownId>>(R"({"name":"x","parent":null})").has_value());
}

TEST(InventoryJson, LineErrorForms) {
  struct Case {
    LineError error;
    std::string json;
  };
  const Case cases[] = {
      {LineError::invalid(2, "quantity must be positive"), R"({"Invalid":[2,"quantity must be positive"]})"},
      {LineError::not_allowed("Journal"), R"({"NotAllowed":"Journal"})"},
      {LineError::missing("Sales Order"), R"({"Missing":"Sales Order"})"},
  };
  for (const auto& c : cases) {
    // An invalid line is written as an array of number and reason, while the other two variants
    // hold just the kind name.
    EXPECT_EQ(json::dump_compact(json::write(c.error)), c.json);
    round_trip(c.error);
  }
  // Kind names read back live in the field-name table, not in the JSON value.
  auto m = json::read_text<LineError>(R"({"Missing":"Receipt Note"})");
  ASSERT_TRUE(m.has_value());
  // `LineError` keeps the kind as a `string_view`. The parsed JSON is gone by the time `text`
  // runs, so a view into it would dangle; the name has to come from storage that lasts.
  EXPECT_EQ(m->text(), "Receipt Note needs at least one item line");

  // The accepted form is an object with exactly one known variant and a payload of the right
  // shape. The rows break this in turn: no payload, a short array, a line number as text, an
  // object in place of the array, an unknown variant, two variants at once, a kind that is not
  // text, and an array at the top.
  for (std::string_view bad :
       {R"("Missing")", R"({"Invalid":[2]})", R"({"Invalid":["2","x"]})", R"({"Invalid":{"line":2}})",
        R"({"Other":"x"})", R"({"Missing":"a","NotAllowed":"b"})", R"({"NotAllowed":5})", "[]"})
    EXPECT_FALSE(json::read_text<LineError>(bad).has_value()) << bad;
}

}  // namespace
}  // namespace core::inventory
