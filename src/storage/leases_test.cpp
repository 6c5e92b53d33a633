/*
 * Tests the lock names and the lease rules: refusal, lapse, renewal, sweeping and giving back.
 * Apart from the default-clock test, the lease tests pass in a fake clock and move it by hand, so
 * the 180-second limit is reached without waiting. Refusals are compared with the complete error,
 * not just with the fact of failing.
 */
#include "storage/leases.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "storage/store_fixture_test.hpp"

namespace storage {
namespace {

using engine::BooksError;
using engine::Lock;
using std::chrono::seconds;
using testing::FakeClock;

const Lock kLedger7 = Lock::Ledger{core::LedgerId{7}};

// Builds the expected refusal separately from the code under test, so a change of its wording
// shows up as a failure.
BooksError held(std::string_view what, std::string_view by) {
  return BooksError::conflict(std::string(what) + " is being altered by " + std::string(by));
}

TEST(LockName, NamesEachKindOfRecord) {
  EXPECT_EQ(lock_name(Lock::Company{}), "the company");
  EXPECT_EQ(lock_name(Lock::Group{core::GroupId{3}}), "group 3");
  EXPECT_EQ(lock_name(Lock::Ledger{core::LedgerId{7}}), "ledger 7");
  EXPECT_EQ(lock_name(Lock::StockItem{core::StockItemId{12}}), "stock item 12");
  EXPECT_EQ(lock_name(Lock::CostCentre{core::CostCentreId{4}}), "cost centre 4");
  EXPECT_EQ(lock_name(Lock::Voucher{core::VoucherId{-9}}), "voucher -9");
}

TEST(Leases, AnotherHoldersLeaseRefusesBothTakingAndChanging) {
  FakeClock clock;
  Leases leases(clock.source());
  ASSERT_TRUE(leases.take(kLedger7, "asha"));
  auto taken = leases.take(kLedger7, "ravi");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), held("ledger 7", "asha"));
  auto checked = leases.check(kLedger7, "ravi");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), held("ledger 7", "asha"));
  // The holder itself goes on; names are compared exactly.
  EXPECT_TRUE(leases.check(kLedger7, "asha"));
  EXPECT_FALSE(leases.check(kLedger7, "Asha"));
  // Nobody's lease: anybody goes on.
  EXPECT_TRUE(leases.check(Lock::Ledger{core::LedgerId{8}}, "ravi"));
}

TEST(Leases, ALeaseIsAliveFor179WholeSecondsAndStaleAt180) {
  FakeClock clock;
  Leases leases(clock.source());
  ASSERT_TRUE(leases.take(kLedger7, "asha"));
  // 179.999 s is cut to 179 whole seconds, which is below 180, so the lease still refuses others.
  clock.advance(seconds(179) + std::chrono::milliseconds(999));
  EXPECT_FALSE(leases.check(kLedger7, "ravi"));
  // A refused take must not touch the lease: had it renewed the instant, the check one millisecond
  // later would still fail.
  EXPECT_FALSE(leases.take(kLedger7, "ravi"));
  clock.advance(std::chrono::milliseconds(1));  // 180 s
  EXPECT_TRUE(leases.check(kLedger7, "ravi"));
  EXPECT_EQ(leases.size(), 1u) << "a check leaves the stale lease in the table";
  ASSERT_TRUE(leases.take(kLedger7, "ravi"));
  EXPECT_FALSE(leases.check(kLedger7, "asha")) << "ravi now holds it";
}

TEST(Leases, TakingAgainRenewsTheLease) {
  FakeClock clock;
  Leases leases(clock.source());
  ASSERT_TRUE(leases.take(kLedger7, "asha"));
  clock.advance(seconds(170));
  ASSERT_TRUE(leases.take(kLedger7, "asha"));
  // Counted from the first take the lease would have lapsed long ago, so the refusal below proves
  // that the second take moved its start.
  clock.advance(seconds(179));  // 349 s after the first take, 179 after the renewal
  EXPECT_FALSE(leases.check(kLedger7, "ravi"));
  clock.advance(seconds(1));
  EXPECT_TRUE(leases.check(kLedger7, "ravi"));
}

TEST(Leases, TheHoldersOwnStaleLeaseStillLetsItChange) {
  FakeClock clock;
  Leases leases(clock.source());
  ASSERT_TRUE(leases.take(kLedger7, "asha"));
  clock.advance(seconds(1000));
  // The holder comparison comes before the age test, so an old lease that nobody has replaced does
  // not block its own holder.
  EXPECT_TRUE(leases.check(kLedger7, "asha"));
}

TEST(Leases, TakingSweepsStaleLeasesOfEveryKey) {
  FakeClock clock;
  Leases leases(clock.source());
  ASSERT_TRUE(leases.take(kLedger7, "asha"));
  ASSERT_TRUE(leases.take(Lock::Company{}, "ravi"));
  clock.advance(seconds(100));
  ASSERT_TRUE(leases.take(Lock::Group{core::GroupId{1}}, "meera"));
  EXPECT_EQ(leases.size(), 3u);
  clock.advance(seconds(80));  // the first two are 180 s old, the third 80 s
  // The sweep removes the two lapsed leases and the new one is added: 3 - 2 + 1 = 2.
  ASSERT_TRUE(leases.take(Lock::Voucher{core::VoucherId{1}}, "meera"));
  EXPECT_EQ(leases.size(), 2u);
  // Meera's group lease, 80 s old, has survived the sweep and still refuses others.
  EXPECT_FALSE(leases.check(Lock::Group{core::GroupId{1}}, "asha"));
}

TEST(Leases, OnlyTheHolderGivesALeaseBack) {
  FakeClock clock;
  Leases leases(clock.source());
  ASSERT_TRUE(leases.take(kLedger7, "asha"));
  leases.give_back(kLedger7, "ravi");
  // Ravi's attempt to give back Asha's lease changed nothing, so he is still refused.
  EXPECT_FALSE(leases.check(kLedger7, "ravi"));
  leases.give_back(Lock::Company{}, "asha");  // not held: nothing happens
  EXPECT_EQ(leases.size(), 1u);
  leases.give_back(kLedger7, "asha");
  EXPECT_EQ(leases.size(), 0u);
  EXPECT_TRUE(leases.take(kLedger7, "ravi"));
}

TEST(Leases, KeysAreTheVariantAndTheId) {
  FakeClock clock;
  Leases leases(clock.source());
  ASSERT_TRUE(leases.take(Lock::Voucher{core::VoucherId{5}}, "asha"));
  // The number 5 is the same as in the voucher lock, but the kind of record differs, so the two
  // leases do not meet.
  EXPECT_TRUE(leases.take(Lock::Ledger{core::LedgerId{5}}, "ravi"));
  // The company lock has no id: two users collide on it.
  ASSERT_TRUE(leases.take(Lock::Company{}, "asha"));
  auto second = leases.take(Lock::Company{}, "ravi");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), held("the company", "asha"));
}

TEST(Leases, TheSteadyClockIsTheDefault) {
  Leases leases;
  ASSERT_TRUE(leases.take(kLedger7, "asha"));
  // This one runs on real time; the two calls follow each other at once, far inside the lease
  // period.
  EXPECT_FALSE(leases.check(kLedger7, "ravi"));
}

}  // namespace
}  // namespace storage
