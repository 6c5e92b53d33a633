#pragma once
// Work spread over a few threads of the process, the caller's among them.
//
//   on_threads(n, [&](std::size_t slice) { ... });   // slices 0 to n - 1
//   if (usable_processors() >= 3) ...
//   on_threads(threads_for(rows.size(), 1024), ...);

#include <algorithm>
#include <cstddef>
#include <new>
#include <thread>
#include <vector>

namespace storage {

// The processors this process may run on (fewer than the machine's when it
// is confined to some). Every count of threads made from the machine's size
// starts here.
std::size_t usable_processors();

// Makes usable_processors() answer `count` in this process, whatever the
// machine; 0 asks the system again. For tests that run as on machines of
// other sizes.
void set_usable_processors_for_test(std::size_t count);

// The threads for `count` rows of work, at least `per_thread` rows a thread:
// no more than the usable processors, and eight at most.
inline std::size_t threads_for(std::size_t count, std::size_t per_thread) {
  return std::max<std::size_t>(1, std::min<std::size_t>({usable_processors(), 8, count / per_thread}));
}

// `work(slice)` for slices 0 to n - 1, on up to n threads (slice 0 on the
// caller's); memory running out on another thread is carried to the
// caller's (an exception leaving a thread would end the program).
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
  for (std::size_t slice = 1; slice < n; ++slice) pool.emplace_back(run, slice);
  if (n > 0) run(0);
  for (auto& t : pool) t.join();
  if (std::ranges::find(out_of_memory, 1) != out_of_memory.end()) throw std::bad_alloc();
}

}  // namespace storage
