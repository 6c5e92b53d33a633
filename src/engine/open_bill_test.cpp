/*
 * Tests the JSON form of an open bill in both directions: the exact text written, the input the
 * reader accepts with keys moved or left out, and the input it turns down.
 */
#include "engine/open_bill.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"

namespace engine {
namespace {

using core::Date;
using core::Decimal;
using core::json::Json;

// Dereferences the result unchecked, so it may only be given real calendar dates.
Date d(int y, unsigned m, unsigned day) { return *Date::from_ymd(y, m, day); }

TEST(OpenBillJson, WrittenInFieldOrderWithNullDue) {
  // Decimal takes the digits and the number of places: -118000 with 2 is -1180.00, and 5 with 1 is
  // 0.5.
  const OpenBill b{"INV/1", d(2026, 4, 5), std::nullopt, Decimal(-118000, 2)};
  EXPECT_EQ(core::json::dump_compact(core::json::write(b)),
            R"({"name":"INV/1","date":"2026-04-05","due":null,"pending":"-1180.00"})");
  const OpenBill due{"INV/2", d(2026, 4, 5), d(2026, 5, 5), Decimal(5, 1)};
  EXPECT_EQ(core::json::dump_compact(core::json::write(due)),
            R"({"name":"INV/2","date":"2026-04-05","due":"2026-05-05","pending":"0.5"})");
  const auto back = core::json::read<OpenBill>(core::json::write(due));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, due);
  EXPECT_TRUE(back->pending.identical(Decimal(5, 1)));
}

TEST(OpenBillJson, ReaderTakesAnyOrderAndAbsentDue) {
  // The unknown key "x" is passed over without an error.
  const auto b = core::json::read_text<OpenBill>(R"({"pending": "12.50", "date": "2026-04-05", "name": "A", "x": 1})");
  ASSERT_TRUE(b.has_value()) << b.error().message;
  EXPECT_EQ(b->name, "A");
  EXPECT_EQ(b->due, std::nullopt);
  EXPECT_EQ(b->pending, Decimal(1250, 2));
}

TEST(OpenBillJson, ReaderRefusals) {
  // One fault in each text: name, date or pending missing, name doubled, pending as a number,
  // another date format, an array for the object. A left-out due is not the fault.
  const char* bad[] = {
      R"({"date": "2026-04-05", "due": null, "pending": "1.00"})",
      R"({"name": "A", "due": null, "pending": "1.00"})",
      R"({"name": "A", "date": "2026-04-05", "due": null})",
      R"({"name": "A", "name": "B", "date": "2026-04-05", "pending": "1.00"})",
      R"({"name": "A", "date": "2026-04-05", "pending": 1.0})",
      R"({"name": "A", "date": "5-Apr-2026", "pending": "1.00"})",
      R"(["A"])",
  };
  for (const char* text : bad) EXPECT_FALSE(core::json::read_text<OpenBill>(text).has_value()) << text;
}

}  // namespace
}  // namespace engine
