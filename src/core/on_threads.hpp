#pragma once
// Work spread over a few threads of the process, the caller's among them,
// and the one way the store and the server start a thread.
//
//   on_threads(n, [&](std::size_t slice) { ... });   // slices 0 to n - 1
//   if (usable_processors() >= 3) ...
//   on_threads(threads_for(rows.size(), 1024), ...);
//   auto t = start_thread([&] { ... });              // or why there is none
//   if (!t) return std::unexpected(engine::thread_start_failed(t.error()));   // books_error.hpp
//
// A thread the system will not give (a limit on processes or on address
// space) never ends the program: on_threads does the slices it could not
// give a thread on the caller's; start_thread says why as a value.

#include <algorithm>
#include <cstddef>
#include <expected>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace core {

// The processors this process may run on (fewer than the machine's when it
// is confined to some). Every count of threads made from the machine's size
// starts here.
std::size_t usable_processors();

// Makes usable_processors() answer `count` in this process, whatever the
// machine; 0 asks the system again. For tests that run as on machines of
// other sizes.
void set_usable_processors_for_test(std::size_t count);

// Makes the `nth` thread start from now on (1: the next) fail as the system
// fails one it has no room for, and with `and_every_later` every start
// after it too; 0 takes that back. For tests.
void fail_thread_start_for_test(std::size_t nth, bool and_every_later = false);

namespace detail {
// True when the test hook fails this start (it counts every start).
bool thread_start_refused_by_test();
}  // namespace detail

// `f` on a new thread, or the system's reason why none was started.
template <class F>
std::expected<std::thread, std::string> start_thread(F&& f) {
  if (detail::thread_start_refused_by_test())
    return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again).message());
  try {
    return std::thread(std::forward<F>(f));
  } catch (const std::system_error& e) {
    return std::unexpected(e.code().message());
  }
}

// The threads for `count` rows of work, at least `per_thread` rows a thread:
// no more than the usable processors, and eight at most.
inline std::size_t threads_for(std::size_t count, std::size_t per_thread) {
  return std::max<std::size_t>(1, std::min<std::size_t>({usable_processors(), 8, count / per_thread}));
}

// `work(slice)` for slices 0 to n - 1, on up to n threads (slice 0 on the
// caller's); the slices of threads that could not be started are done on
// the caller's after its own, one after the other. Memory running out on
// another thread is carried to the caller's (an exception leaving a thread
// would end the program).
template <class Work>
void on_threads(std::size_t n, Work&& work) {
  std::vector<char> out_of_memory(n, 0);
  auto run = [&](std::size_t slice) {
    try {
      work(slice);
    } catch (const std::bad_alloc&) {
      out_of_memory[slice] = 1;
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(n);
  std::size_t started = 1;
  for (; started < n; ++started) {
    auto t = start_thread([&run, started] { run(started); });
    if (!t) break;
    pool.push_back(std::move(*t));
  }
  if (n > 0) run(0);
  for (std::size_t slice = started; slice < n; ++slice) run(slice);
  for (auto& t : pool) t.join();
  if (std::ranges::find(out_of_memory, 1) != out_of_memory.end()) throw std::bad_alloc();
}

}  // namespace core
