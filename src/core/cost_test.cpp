/*
 * Checks the name rule for cost centre input and the JSON forms of the three cost types. The JSON
 * tests compare exact compact text, read it back to an equal value, and then remove keys one at a
 * time to see which ones a reader insists on.
 */
#include "core/cost.hpp"

#include <gtest/gtest.h>

#include <string>

namespace core::cost {
namespace {

TEST(CostCentre, ValidateRequiresAName) {
  // A name of only spaces and tabs counts as blank, just like the empty name below.
  EXPECT_EQ(CostCentreInput({" \t ", CostCategoryId{1}, std::nullopt}).validate().error(),
            ValidationError::required("name"));
  EXPECT_EQ(CostCentreInput({"", CostCategoryId{1}, std::nullopt}).validate().error().text(), "name is required");
  EXPECT_TRUE(CostCentreInput({"Sales Team", CostCategoryId{1}, CostCentreId{3}}).validate());
}

TEST(CostJson, WritesKeysInOrderAndReadsBackEqual) {
  const CostCategory cat{CostCategoryId{1}, "Primary Cost Category", true};
  // Comparing the whole text fixes the key order as well as the values, which comparing parsed
  // objects might not show.
  EXPECT_EQ(json::dump_compact(json::write(cat)), R"({"id":1,"name":"Primary Cost Category","seeded":true})");
  const CostCentre top{CostCentreId{2}, "Head Office", CostCategoryId{1}, std::nullopt};
  const CostCentre sub{CostCentreId{3}, "Sales Team", CostCategoryId{1}, CostCentreId{2}};
  EXPECT_EQ(json::dump_compact(json::write(top)), R"({"id":2,"name":"Head Office","category":1,"parent":null})");
  EXPECT_EQ(json::dump_compact(json::write(sub)), R"({"id":3,"name":"Sales Team","category":1,"parent":2})");
  const CostCentreInput in{"Sales Team", CostCategoryId{1}, CostCentreId{2}};
  EXPECT_EQ(json::dump_compact(json::write(in)), R"({"name":"Sales Team","category":1,"parent":2})");

  auto c = json::read<CostCategory>(json::write(cat));
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(*c, cat);
  // One centre has no parent and the other has one, so both the null and the number form make the
  // round trip.
  for (const CostCentre& cc : {top, sub}) {
    auto back = json::read<CostCentre>(json::write(cc));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, cc);
  }
  auto i = json::read<CostCentreInput>(json::write(in));
  ASSERT_TRUE(i) << i.error().message;
  EXPECT_EQ(*i, in);
}

TEST(CostJson, ReadersRequireEveryKeyButParent) {
  // The keys stand in another order, one key is unknown and the parent is left out, and the reader
  // still accepts the object.
  auto top = json::read_text<CostCentre>(R"({"category":1,"name":"Head Office","id":2,"other":true})");
  ASSERT_TRUE(top) << top.error().message;
  EXPECT_FALSE(top->parent);
  auto in = json::read_text<CostCentreInput>(R"({"name":"X","category":1})");
  ASSERT_TRUE(in) << in.error().message;
  EXPECT_FALSE(in->parent);

  // The object is taken by value, so erasing a key changes a copy and the next pass of the loop
  // starts from the full object again.
  auto missing = [](json::Json j, const char* key) {
    j.erase(key);
    return j;
  };
  const json::Json cat = json::write(CostCategory{CostCategoryId{1}, "P", false});
  const json::Json centre = json::write(CostCentre{CostCentreId{2}, "H", CostCategoryId{1}, std::nullopt});
  const json::Json input = json::write(CostCentreInput{"H", CostCategoryId{1}, std::nullopt});
  // With one key gone from an otherwise good object, the error must name that key.
  for (const char* key : {"id", "name", "seeded"}) {
    auto r = json::read<CostCategory>(missing(cat, key));
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().message, "missing field `" + std::string(key) + "`");
  }
  for (const char* key : {"id", "name", "category"}) {
    auto r = json::read<CostCentre>(missing(centre, key));
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().message, "missing field `" + std::string(key) + "`");
  }
  for (const char* key : {"name", "category"}) {
    auto r = json::read<CostCentreInput>(missing(input, key));
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().message, "missing field `" + std::string(key) + "`");
  }
}

}  // namespace
}  // namespace core::cost
