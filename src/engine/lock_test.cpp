/*
 * Checks the JSON forms of a lock, the index and name of each variant, and its use as a key of
 * hashed and ordered sets. Locks are written and read back through core::json, and malformed input
 * is given as JSON text through read().
 */
#include "engine/lock.hpp"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

#include "core/json.hpp"

namespace engine {
namespace {

using core::json::Json;

core::json::Result<Lock> read(std::string_view text) { return core::json::read_text<Lock>(text); }

TEST(Lock, CompanyAndVoucherAreWrittenDifferently) {
  EXPECT_EQ(core::json::write(Lock(Lock::Company{})), Json("Company"));
  EXPECT_EQ(core::json::dump_compact(core::json::write(Lock(Lock::Voucher{core::VoucherId{9}}))), R"({"Voucher":9})");
}

TEST(Lock, EveryVariantRoundTrips) {
  // Listed in the order of Lock::Variant, because the position is compared with the variant's
  // index below. The negative id shows that the sign survives the round trip.
  const Lock all[] = {Lock::Company{},
                      Lock::Group{core::GroupId{1}},
                      Lock::Ledger{core::LedgerId{2}},
                      Lock::StockItem{core::StockItemId{3}},
                      Lock::CostCentre{core::CostCentreId{4}},
                      Lock::Voucher{core::VoucherId{-5}}};
  const char* names[] = {"Company", "Group", "Ledger", "StockItem", "CostCentre", "Voucher"};
  for (std::size_t i = 0; i < std::size(all); ++i) {
    EXPECT_EQ(all[i].v.index(), i);
    EXPECT_EQ(all[i].name(), names[i]);
    const auto back = core::json::read<Lock>(core::json::write(all[i]));
    // Ends the test on a failed read, before *back is used. The streamed message is evaluated only
    // on failure, so error() is not called on a result that holds a lock.
    ASSERT_TRUE(back.has_value()) << names[i] << ": " << back.error().message;
    EXPECT_EQ(*back, all[i]) << names[i];
  }
  EXPECT_EQ(all[0].id(), std::nullopt);
  EXPECT_EQ(all[5].id(), -5);
}

TEST(Lock, SameWhenVariantAndIdAreEqual) {
  const Lock ledger7 = Lock::Ledger{core::LedgerId{7}};
  const Lock voucher7 = Lock::Voucher{core::VoucherId{7}};
  EXPECT_EQ(ledger7, Lock(Lock::Ledger{core::LedgerId{7}}));
  EXPECT_NE(ledger7, voucher7);
  EXPECT_NE(ledger7, Lock(Lock::Ledger{core::LedgerId{8}}));

  // Starts with two locks, gains two new ones and refuses two repeats, which leaves 4. voucher7
  // goes in beside ledger7 because the variant counts as well as the id.
  std::unordered_set<Lock> held{Lock::Company{}, ledger7};
  EXPECT_TRUE(held.insert(voucher7).second);
  EXPECT_TRUE(held.insert(Lock::Voucher{core::VoucherId{9}}).second);
  EXPECT_FALSE(held.insert(Lock::Company{}).second);
  EXPECT_FALSE(held.insert(Lock::Ledger{core::LedgerId{7}}).second);
  EXPECT_EQ(held.size(), 4u);

  // Variants compare by index before content: Company is 0, Ledger 2 and Voucher 5, so Company
  // comes first whatever the order of insertion.
  std::set<Lock> ordered{voucher7, ledger7, Lock::Company{}};
  EXPECT_EQ(ordered.size(), 3u);
  EXPECT_EQ(*ordered.begin(), Lock(Lock::Company{}));
}

TEST(Lock, ReaderTakesCompanyWithNullContent) {
  const auto l = read(R"({"Company": null})");
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(*l, Lock(Lock::Company{}));
}

TEST(Lock, ReaderRefusesMalformedForms) {
  // 7.0 is refused although its value is whole, because JSON keeps it as a floating-point number.
  // The empty object and the one with two keys both fail the check for a single key.
  const char* bad[] = {
      R"("Voucher")",  // a variant with an id as a bare name
      R"("company")",  // names are matched exactly
      R"({"Company": 1})",  R"({"Godown": 3})",    R"({"Ledger": 1, "Voucher": 2})", R"({})", R"({"Ledger": "7"})",
      R"({"Ledger": 7.0})", R"({"Ledger": null})", R"({"Ledger": {"id": 7}})",       R"(7)",  R"(null)",
  };
  for (const char* text : bad) EXPECT_FALSE(read(text).has_value()) << text;
}

}  // namespace
}  // namespace engine
