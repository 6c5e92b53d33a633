// Threads the system will not give. The work spread over threads is done all
// the same, the slices of the threads not started on the caller's: every
// read gives what it gives with all its threads, whichever start fails, on
// machines of 2, 16 and 64 processors; the log copier, which needs a thread
// of its own, is refused as a value and the store goes on copying in its
// commits. The test hook fails the n-th start as the system fails one for
// a limit on processes or on address space.

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/expected.hpp"
#include "core/on_threads.hpp"
#include "core/thread_hooks_test.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/read_paths_fixture_test.hpp"
#include "storage/reads/gst_load.hpp"
#include "storage/reads/stock_moves.hpp"
#include "storage/sql/decode_slices.hpp"

namespace storage {
namespace {

using testing::day;
using Period = engine::reports::Period;
using core::kFailedStarts;
using core::ThreadHooks;
using core::ThreadStarts;

const std::string kNoRoom = std::make_error_code(std::errc::resource_unavailable_try_again).message();

INSTANTIATE_TEST_SUITE_P(Processors, ThreadStarts, ::testing::Values(2, 16, 64),
                         [](const auto& info) { return std::to_string(info.param) + "Processors"; });

TEST_P(ThreadStarts, DecodingInSlicesGivesTheListAndTheFirstErrorWhicheverStartFails) {
  const std::size_t count = 8 * 512 + 7;
  for (const std::size_t failed : kFailedStarts) {
    SCOPED_TRACE("start " + std::to_string(failed) + " failed");
    core::fail_thread_start_for_test(failed);
    auto list = decode_slices<std::size_t>(
        count, [](std::size_t i) -> BooksResult<std::size_t> { return i * 3; }, 512);
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), count);
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ((*list)[i], i * 3) << i;
    // Rows 1,000 and 4,000 do not decode: the first is the error.
    core::fail_thread_start_for_test(failed);
    auto bad = decode_slices<std::size_t>(
        count,
        [](std::size_t i) -> BooksResult<std::size_t> {
          if (i == 1000 || i == 4000) return std::unexpected(BooksError::storage("row " + std::to_string(i)));
          return i;
        },
        512);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), BooksError::storage("row 1000"));
  }
}

// The store's reads on the report fixture company, with vouchers enough to
// be decoded in slices.
class ThreadStartsOfReads : public testing::ReadPathsFixture, public ::testing::WithParamInterface<std::size_t> {
 protected:
  void SetUp() override {
    ReadPathsFixture::SetUp();
    if (HasFatalFailure()) return;
    std::vector<core::voucher::VoucherDraft> drafts;
    for (int k = 0; k < 2100; ++k)
      drafts.push_back(
          draft(ids.payment, day(2025, 4, 1).add_days(k % 300), {entry(ids.rent, "10"), entry(ids.cash, "-10")}));
    auto posted = store->post_vouchers(drafts, "asha");
    ASSERT_TRUE(posted) << posted.error();
  }

  // Readers beside the transaction of `c` for a read of any size.
  OpenReader readers_of(Conn& c) {
    return [this, &c]() -> BooksResult<std::optional<Conn>> { return StoreTestAccess::open_reader(*store, c); };
  }

  ThreadHooks hooks{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Processors, ThreadStartsOfReads, ::testing::Values(2, 16, 64),
                         [](const auto& info) { return std::to_string(info.param) + "Processors"; });

TEST_P(ThreadStartsOfReads, VouchersLedgersAndItemsReadAsWithAllTheirThreads) {
  const Period year = year1();
  auto vouchers = store->vouchers_between(year.from, year.to);
  auto ledgers = store->ledgers();
  auto items = store->stock_items();
  ASSERT_TRUE(vouchers && ledgers && items);
  ASSERT_GT(vouchers->size(), 2048u);
  for (const std::size_t failed : kFailedStarts) {
    SCOPED_TRACE("start " + std::to_string(failed) + " failed");
    core::fail_thread_start_for_test(failed);
    EXPECT_EQ(store->vouchers_between(year.from, year.to), vouchers);
    core::fail_thread_start_for_test(failed);
    EXPECT_EQ(store->ledgers(), ledgers);
    core::fail_thread_start_for_test(failed);
    EXPECT_EQ(store->stock_items(), items);
  }
}

TEST_P(ThreadStartsOfReads, StockMovesBesideReadersAreThoseOfOnePass) {
  for (const std::size_t failed : kFailedStarts) {
    SCOPED_TRACE("start " + std::to_string(failed) + " failed");
    auto checked = tx([&](Conn& c) -> BooksResult<bool> {
      QV_TRY(co, storage::company(c));
      QV_TRY(items, load_items(c));
      QV_TRY(one, stock_moves_of(c, items, co.books_from, std::nullopt));
      core::fail_thread_start_for_test(failed);
      QV_TRY(beside, stock_moves_of(c, items, co.books_from, std::nullopt, MoveReaders{readers_of(c), 0, 1}));
      EXPECT_EQ(beside, one);
      return true;
    });
    ASSERT_TRUE(checked) << checked.error();
  }
}

TEST_P(ThreadStartsOfReads, Gstr1RowsOnOneConnectionAndBesideReadersAreThoseOfAllThreads) {
  const std::vector<Period> months{Period{day(2025, 4, 1), day(2025, 4, 30)},
                                   Period{day(2025, 5, 1), day(2026, 3, 31)}};
  for (const bool beside : {false, true})
    for (const std::size_t failed : kFailedStarts) {
      SCOPED_TRACE(std::string(beside ? "beside readers" : "on one connection") + ", start " + std::to_string(failed) +
                   " failed");
      auto checked = tx([&](Conn& c) -> BooksResult<bool> {
        QV_TRY(co, storage::company(c));
        QV_TRY(groups, load_groups(c));
        const KnownMasters known{groups, {}};
        auto read = [&] {
          return beside ? gstr1_rows_of_parts(c, co, known, months, readers_of(c), 0, 1)
                        : gstr1_rows_of_parts(c, co, known, months);
        };
        QV_TRY(all, read());
        core::fail_thread_start_for_test(failed);
        QV_TRY(some, read());
        EXPECT_EQ(some, all);
        return true;
      });
      ASSERT_TRUE(checked) << checked.error();
    }
}

TEST_P(ThreadStartsOfReads, ALogCopierWithoutItsThreadIsRefusedAndCommitsGoOn) {
  core::fail_thread_start_for_test(1);
  auto refused = store->copy_log_aside();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_thread_start_failure(refused.error())) << refused.error();
  EXPECT_EQ(refused.error().text(), "storage: could not start a thread: " + kNoRoom);
  // Postings go on, their log copied by their commits.
  const auto before = store->vouchers_between(day(2025, 4, 1), day(2026, 3, 31));
  ASSERT_TRUE(before);
  EXPECT_TRUE(
      store->post_voucher(draft(ids.payment, day(2025, 4, 2), {entry(ids.rent, "5"), entry(ids.cash, "-5")}), "asha"));
  auto after = store->vouchers_between(day(2025, 4, 1), day(2026, 3, 31));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->size(), before->size() + 1);
  // A thread once there is one.
  EXPECT_TRUE(store->copy_log_aside());
}

}  // namespace
}  // namespace storage
