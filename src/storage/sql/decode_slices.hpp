#pragma once
// Decoding a long list of stored rows on a few threads. Decoding is the
// larger part of reading a long list (voucher bodies, ledger definitions), so
// a long one is shared among up to eight threads, each decoding one
// contiguous slice into its own slots; the result is that of decoding the
// rows one after the other, the first row that fails giving the error.
//
//   QV_TRY(list, decode_slices<Voucher>(rows.size(), [&](std::size_t i) { return read_body(rows[i]); }));

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "core/expected.hpp"
#include "core/on_threads.hpp"
#include "storage/sql/errors.hpp"

namespace storage {

// The `count` results of `decode(i)` (a BooksResult<T>) in order of i; a
// slice per thread of at least `per_thread` rows. `decode` must be safe to
// call from several threads at once for different rows.
template <class T, class Decode>
BooksResult<std::vector<T>> decode_slices(std::size_t count, Decode&& decode, std::size_t per_thread = 1024) {
  const std::size_t slices = core::threads_for(count, per_thread);
  const std::size_t slice = (count + slices - 1) / slices;
  std::vector<T> list(count);
  // The first error of each slice; the rows after it are never looked at.
  std::vector<std::optional<BooksError>> failed(slices);
  // The slices on threads of their own, the first on the caller's; memory
  // running out on one of them reaches the caller (core/on_threads.hpp).
  core::on_threads(slices, [&](std::size_t part) {
    const std::size_t end = std::min(count, (part + 1) * slice);
    for (std::size_t i = part * slice; i < end; ++i) {
      auto v = decode(i);
      if (!v) {
        failed[part] = std::move(v.error());
        return;
      }
      list[i] = std::move(*v);
    }
  });
  for (auto& error : failed)
    if (error) return std::unexpected(std::move(*error));
  return list;
}

}  // namespace storage
