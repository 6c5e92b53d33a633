#pragma once
// Connections that read the caller's books beside the caller's own, so that
// a long read can be shared among a few threads: each reader is used by one
// thread only, the caller's connection by the caller's thread.
//
//   std::vector<Conn> readers = readers_for(open_reader, rows, kManyRevisions, kReaderProcessors);
//   if (readers.empty()) ... read on the caller's connection alone

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "storage/errors.hpp"
#include "storage/query.hpp"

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

}  // namespace storage
