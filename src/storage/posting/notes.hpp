#pragma once
// The checks of Delivery and Receipt Notes and the invoice lines that track
// them (notes.cpp).
//
//   QV_CHECK(check_tracked(look, draft, base, except));

#include "core/expected.hpp"
#include "engine/balances.hpp"
#include "engine/trail.hpp"
#include "storage/journal/posting_lookups.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/sql/errors.hpp"
#include "storage/sql/query.hpp"

namespace storage {

// Each tracked invoice line of the books that does not stand on its party's
// Posted note (notes.cpp), read from the current revisions: as a
// mismatch of the invoice's party (ledger 0 when it has none) on its date,
// with no figures and `what` "{type} {number} item line {}: {reason}".
BooksResult<std::vector<engine::balances::Mismatch>> link_mismatches(Conn& c);
// The same as the row "Every tracked invoice line stands on its party's
// posted note" of the data verification.
BooksResult<engine::trail::CheckResult> tracked_lines_check(Conn& c);

// What is left to invoice on the notes of kind `note` (DeliveryNote or
// ReceiptNote) of `party`, the tracked lines of `except` left out
// (notes.cpp).
BooksResult<std::vector<engine::OpenNote>> notes_left_for(PostingLookups& look, core::LedgerId party, BaseKind note,
                                                          std::optional<core::VoucherId> except);
// A Posted Sales (Purchase) draft's tracked lines against the invoice's
// party's Posted notes (notes.cpp): each line names one that holds its
// item, else the `Rule` "item line {}: {} {} is not a posted note of {}
// holding {}"; and takes no more than is left on them, else "item line {}:
// only {} left on {} {}" for the first line beyond it.
BooksResult<void> check_tracked(PostingLookups& look, const VoucherDraft& draft, BaseKind base,
                                std::optional<core::VoucherId> except);
// Whether a note of kind `note` carries the (trimmed) number in its current
// revision, or carried it when it was cancelled.
BooksResult<bool> note_numbered(Conn& c, BaseKind note, std::string_view number);
// A Posted note's amendment (`next`) or cancellation (`next` null) against
// the tracked lines of its party's invoices that carry its number: refused
// with `Conflict` "{} {} is invoiced on {}; alter or cancel those first" when
// it leaves an item short of what they take (and shorter than before).
BooksResult<void> check_note_change(PostingLookups& look, const Voucher& stored, const Voucher* next, BaseKind note);
// An invoice with tracked lines kept by its amendment keeps its party, else
// `Rule` "item line {}: tracked on {} {} of {}; remove the tracking first".
BooksResult<void> check_invoice_party(PostingLookups& look, const Voucher& stored, const VoucherDraft& draft,
                                      BaseKind base);

}  // namespace storage
