#pragma once
// The posting steps of the store (drafts.cpp): a draft completed,
// checked, numbered and written, on the store's connection or through the
// lookups of a batch (posting_lookups.hpp).
//
//   QV_TRY(v, post_in(c, draft, by));

#include "core/expected.hpp"
#include "storage/journal/posting_lookups.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/sql/errors.hpp"
#include "storage/sql/query.hpp"

namespace storage {

// Completes a draft in place: GST terms of item lines from their stock items,
// and default GST terms of an invoice when the company's GST switch is on.
BooksResult<void> normalize(Conn& c, VoucherDraft& draft, BaseKind base);

// Checks a completed draft against the books; the first broken rule is the
// error. `except` is the voucher being amended (its own bill allocations do
// not count as open bills).
BooksResult<void> check_draft(Conn& c, const VoucherDraft& draft, BaseKind base, std::optional<core::VoucherId> except);

// The next automatic number of a series: its sequence and text, or none under
// manual numbering. `Conflict` "voucher number overflow" beyond 4294967295.
BooksResult<std::optional<std::pair<uint32_t, std::string>>> next_number(Conn& c, core::VoucherTypeId type,
                                                                         const Numbering& numbering,
                                                                         core::Date fy_start);

// The draft's typed number, trimmed; `Voucher` NumberRequired when absent or blank.
BooksResult<std::string> manual_number(const VoucherDraft& draft);

// Posts one draft: completes, checks and numbers it, writes the voucher row
// and its first revision and updates the daily balances.
BooksResult<Voucher> post_in(Conn& c, const VoucherDraft& draft, std::string_view by);

// The same steps, reading the masters through `look`.
BooksResult<void> normalize(PostingLookups& look, VoucherDraft& draft, BaseKind base);
BooksResult<void> check_draft(PostingLookups& look, const VoucherDraft& draft, BaseKind base,
                              std::optional<core::VoucherId> except);
// Its daily balances wait in `look.daily()`: the caller writes them with
// `write_daily` before the transaction commits.
BooksResult<Voucher> post_in(PostingLookups& look, const VoucherDraft& draft, std::string_view by);

}  // namespace storage
