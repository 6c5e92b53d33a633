#pragma once
// The GST returns' reading of the journal: the current vouchers of a period
// that count in the returns (Posted, of a type whose base kind is Sales,
// Purchase, Credit Note or Debit Note), their bodies read as their rows come,
// whole or in slices of a plan (current_runs.hpp), each slice on a connection
// of its own. Everything here runs on a connection the caller already holds,
// inside the caller's transaction (see store.hpp), and reports failures as
// `BooksError`s; `read_return_body` touches no connection and is safe to
// call from several threads at once.
//
//   QV_TRY(list, return_vouchers_in(c, from, to));
//   QV_CHECK(each_return_body_in(c, from, to, ReturnKinds::Outward, start, each));

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/date.hpp"
#include "core/expected.hpp"
#include "storage/journal/current_runs.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/sql/query.hpp"

namespace storage {

// The vouchers of `vouchers_in` that count in the GST returns (Posted, of a
// type whose base kind is Sales, Purchase, Credit Note or Debit Note), with
// that base kind, in the same order; only their bodies are decoded.
BooksResult<std::vector<KindedVoucher>> return_vouchers_in(Conn& c, core::Date from, core::Date to);

// The same handed out one by one as each is read, its body as its text, not
// yet decoded, with the revision's date column (the views live until `each`
// returns): `start(n)` first with the number of places of the period's order
// (its revisions, current or not), then `each(place, voucher id, rev, body,
// base kind, date)` for each revision of a return kind whose column says
// Posted, in the order of the vouchers' key (not of their places), `place`
// giving its rank in the order of `vouchers_in` (some places stay empty).
// `read_return_body` of the body gives the voucher, which counts when its
// own status is Posted. `kinds` Outward keeps the Sales, Credit Notes and
// Debit Notes (outward when they raise a sale) alone, all that GSTR-1 reads. The first error, a sink's too, ends the read.
enum class ReturnKinds { All, Outward };
using ReturnBodySink = std::function<BooksResult<void>(uint32_t place, int64_t voucher_id, int64_t rev,
                                                       std::string_view body, BaseKind base, std::string_view date)>;
BooksResult<void> each_return_body_in(Conn& c, core::Date from, core::Date to, ReturnKinds kinds,
                                      const std::function<void(std::size_t places)>& start, const ReturnBodySink& each);
// The same read of one slice of a plan (`plan_current_runs`, cut by
// `slices_of`), as `each_return_body_in` reads the whole (`start` apart: the
// places are the plan's, `revs.size()` of them). Slices apart hand out
// places apart.
BooksResult<void> each_return_body_in_slice(Conn& c, const CurrentRuns& plan, std::pair<std::size_t, std::size_t> slice,
                                            ReturnKinds kinds, const ReturnBodySink& each);
// The voucher of a revision's body, checked against its row (check_stored);
// safe to call from several threads at once.
BooksResult<Voucher> read_return_body(std::string_view body, int64_t voucher_id, int64_t rev);

}  // namespace storage
