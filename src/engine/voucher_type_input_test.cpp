/*
 * Checks the JSON form of a voucher type input in both directions: key order, nested values, an
 * equal value after reading back, and refusal of incomplete or misspelt input.
 */
#include "engine/voucher_type_input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.hpp"

namespace engine {
namespace {

using core::json::Json;

TEST(VoucherTypeInputJson, WrittenInFieldOrderAndRoundTrips) {
  VoucherTypeInput v{"Cash Sales", core::voucher::BaseKind::Sales, {}};
  v.numbering.prefix = "CS/";
  v.numbering.width = 4;
  const Json j = core::json::write(v);
  ASSERT_TRUE(j.is_object());
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // Iteration follows the stored order, so this checks the order of the keys as well as their
  // presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "base", "numbering"}));
  EXPECT_EQ(j["base"], Json("Sales"));
  EXPECT_EQ(j["numbering"], core::json::write(v.numbering));
  const auto back = core::json::read<VoucherTypeInput>(j);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, v);
}

TEST(VoucherTypeInputJson, ReaderRefusals) {
  Json good = core::json::write(VoucherTypeInput{"Cash Sales", core::voucher::BaseKind::Sales, {}});
  for (const char* key : {"name", "base", "numbering"}) {
    // A fresh copy each time, so that exactly one key is missing.
    Json j = good;
    j.erase(key);
    EXPECT_FALSE(core::json::read<VoucherTypeInput>(j).has_value()) << key;
  }
  Json j = good;
  // Base names are matched by case: "Sales" reads, "sales" does not.
  j["base"] = "sales";
  EXPECT_FALSE(core::json::read<VoucherTypeInput>(j).has_value());
}

}  // namespace
}  // namespace engine
