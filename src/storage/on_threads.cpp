/*
 * Counts the processors in the affinity mask, else asks hardware_concurrency, which may answer 0,
 * hence the floor of 1.
 */
#include "storage/on_threads.hpp"

#include <sched.h>

namespace storage {

std::size_t usable_processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
  return std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
}

}  // namespace storage
