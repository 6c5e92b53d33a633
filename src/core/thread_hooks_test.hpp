#pragma once
// The test hooks of core/on_threads.hpp for a test of threads the system will
// not give: the processors a test's machine has and the starts it fails in
// turn, taken back at the test's end.

#include <gtest/gtest.h>

#include <cstddef>

#include "core/on_threads.hpp"

namespace core {

// The processors and the failing start of a test, taken back at its end.
class ThreadHooks {
 public:
  explicit ThreadHooks(std::size_t processors) { set_usable_processors_for_test(processors); }
  ~ThreadHooks() {
    fail_thread_start_for_test(0);
    set_usable_processors_for_test(0);
  }
  ThreadHooks(const ThreadHooks&) = delete;
  ThreadHooks& operator=(const ThreadHooks&) = delete;
};

// The starts a test fails in turn: none, the first, the second, a later one.
inline constexpr std::size_t kFailedStarts[] = {0, 1, 2, 5};

// A test on a machine of GetParam() processors.
class ThreadStarts : public ::testing::TestWithParam<std::size_t> {
 protected:
  ThreadHooks hooks{GetParam()};
};

}  // namespace core
