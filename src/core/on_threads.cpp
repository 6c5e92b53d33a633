#include "core/on_threads.hpp"

#include <sched.h>

#include <atomic>

namespace core {

namespace {
// Zero: the processors are asked of the system.
std::atomic<std::size_t> processors_set_by_test{0};
// The starts still to go before the one the test hook fails; zero: none fails.
std::atomic<std::size_t> starts_before_failure{0};
std::atomic<bool> later_starts_fail{false};  // and every start after it
std::atomic<bool> every_start_fails{false};
}  // namespace

void fail_thread_start_for_test(std::size_t nth, bool and_every_later) {
  every_start_fails.store(false);
  later_starts_fail.store(and_every_later);
  starts_before_failure.store(nth);
}

bool detail::thread_start_refused_by_test() {
  if (every_start_fails.load()) return true;
  std::size_t left = starts_before_failure.load();
  // Counted down by one start at a time; the one that takes it to zero fails.
  while (left > 0 && !starts_before_failure.compare_exchange_weak(left, left - 1)) {}
  if (left != 1) return false;
  if (later_starts_fail.load()) every_start_fails.store(true);
  return true;
}

std::size_t usable_processors() {
  if (const std::size_t set = processors_set_by_test.load(std::memory_order_relaxed)) return set;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
  return std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
}

void set_usable_processors_for_test(std::size_t count) {
  processors_set_by_test.store(count, std::memory_order_relaxed);
}

}  // namespace core
