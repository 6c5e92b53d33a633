/*
 * Decides whether a read is worth sharing among threads and opens the extra connections for it one
 * by one; an empty result leaves the caller to read alone.
 */
#include "storage/sql/readers.hpp"

#include <algorithm>
#include <utility>

#include "core/on_threads.hpp"

namespace storage {

std::vector<Conn> readers_for(const OpenReader& open_reader, std::size_t rows, std::size_t many,
                              std::size_t processors) {
  std::vector<Conn> readers;
  const std::size_t usable = core::usable_processors();
  if (!open_reader || rows < many || usable < processors) return readers;
  const std::size_t threads = std::min<std::size_t>(usable, 4);
  // The + 1 is the caller's own thread: 8 usable processors give 4 threads, so 3 readers.
  while (readers.size() + 1 < threads) {
    auto reader = open_reader();
    if (!reader || !*reader) break;
    readers.push_back(std::move(**reader));
  }
  return readers;
}

}  // namespace storage
