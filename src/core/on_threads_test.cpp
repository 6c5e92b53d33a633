// Threads the system will not give: a start refused is a value, and the
// work spread over threads is done all the same, the slices of the threads
// not started on the caller's, on machines of 2, 16 and 64 processors. The
// test hook fails the n-th start as the system fails one for a limit on
// processes or on address space.
#include "core/on_threads.hpp"
#include "core/thread_hooks_test.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace core {
namespace {

const std::string kNoRoom = std::make_error_code(std::errc::resource_unavailable_try_again).message();

INSTANTIATE_TEST_SUITE_P(Processors, ThreadStarts, ::testing::Values(2, 16, 64),
                         [](const auto& info) { return std::to_string(info.param) + "Processors"; });

TEST_P(ThreadStarts, AStartRefusedIsAValueAndTheNextStartsAgain) {
  fail_thread_start_for_test(2);
  std::atomic<int> ran{0};
  auto first = start_thread([&] { ++ran; });
  ASSERT_TRUE(first);
  first->join();
  auto second = start_thread([&] { ++ran; });
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kNoRoom);
  auto third = start_thread([&] { ++ran; });
  ASSERT_TRUE(third);
  third->join();
  EXPECT_EQ(ran, 2);
}

TEST_P(ThreadStarts, OnThreadsDoesEverySliceOnceWhicheverStartFails) {
  for (const std::size_t slices : {1u, 2u, 5u, 8u})
    for (const std::size_t failed : kFailedStarts) {
      SCOPED_TRACE(std::to_string(slices) + " slices, start " + std::to_string(failed) + " failed");
      fail_thread_start_for_test(failed);
      std::vector<std::atomic<int>> done(slices);
      on_threads(slices, [&](std::size_t slice) { ++done[slice]; });
      for (std::size_t k = 0; k < slices; ++k) EXPECT_EQ(done[k], 1) << "slice " << k;
    }
}

TEST_P(ThreadStarts, MemoryRunningOutInASliceDoneOnTheCallersReachesTheCaller) {
  // The second start fails: slices 2 and 3 run on the caller's, and 3 runs out.
  fail_thread_start_for_test(2);
  std::vector<std::atomic<int>> done(4);
  EXPECT_THROW(on_threads(4,
                          [&](std::size_t slice) {
                            if (slice == 3) throw std::bad_alloc();
                            ++done[slice];
                          }),
               std::bad_alloc);
  EXPECT_EQ(done[0] + done[1] + done[2], 3);
}

}  // namespace
}  // namespace core
