#pragma once
// Connections that read the caller's books beside the caller's own, so that
// a long read can be shared among a few threads: each reader is used by one
// thread only, the caller's connection by the caller's thread.
//
//   std::vector<Conn> readers = readers_for(open_reader, rows, kManyRevisions, kReaderProcessors);
//   if (readers.empty()) ... read on the caller's connection alone
//   else QV_CHECK(read_slices(c, readers, kSlicesEach * (readers.size() + 1),
//                             [&](std::size_t thread, Conn& conn, std::size_t slice) { ... }));

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "core/expected.hpp"
#include "core/on_threads.hpp"
#include "storage/sql/errors.hpp"
#include "storage/sql/query.hpp"

namespace storage {

// Opens another connection that reads the caller's books as the caller's
// transaction sees them, or none when there is none to open (a file in
// memory or under a Vault password, a transaction that has written).
using OpenReader = std::function<BooksResult<std::optional<Conn>>()>;

// The processors a process needs before readers are opened: with two, the
// readers' opening and their reading of pages the caller's connection may
// hold already are not made up for.
inline constexpr std::size_t kReaderProcessors = 3;

// The readers for a read of `rows` rows: up to three, one fewer than the
// processors the process may run on (four at most), when `open_reader` is
// given, `rows` reaches `many` and the process may run on `processors`
// processors or more; none otherwise. A reader that cannot be opened (none,
// or an error) leaves the reading to those opened before it.
std::vector<Conn> readers_for(const OpenReader& open_reader, std::size_t rows, std::size_t many,
                              std::size_t processors);

// How many slices a read is cut into for each connection: a few, so that a
// thread slowed by another program's work takes fewer.
inline constexpr std::size_t kSlicesEach = 4;

// `read(thread, conn, slice)` for slices 0 to n - 1, on the caller's
// connection `c` (thread 0, the caller's own) and `readers`, each connection
// on a thread of its own, every thread reading the next slice not yet taken.
// The first error in the slices' order ends the read; memory running out on
// another thread reaches the caller (core/on_threads.hpp).
template <class Read>
BooksResult<void> read_slices(Conn& c, std::vector<Conn>& readers, std::size_t n, Read&& read) {
  std::vector<BooksResult<void>> results(n);
  std::atomic<std::size_t> next{0};
  core::on_threads(std::min(readers.size() + 1, n), [&](std::size_t thread) {
    Conn& conn = thread == 0 ? c : readers[thread - 1];
    for (std::size_t k = next++; k < n; k = next++) results[k] = read(thread, conn, k);
  });
  for (auto& r : results)
    if (!r) return r;
  return {};
}

}  // namespace storage
