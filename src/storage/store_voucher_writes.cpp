// The vouchers on the way in: the next automatic number, posting one voucher
// or a batch, and amending and cancelling a stored voucher by appending a new
// sealed revision. The steps of a posting are posting/drafts.hpp's.

#include <span>
#include <string>
#include <vector>

#include "core/expected.hpp"
#include "engine/audit.hpp"
#include "storage/derived/derived.hpp"
#include "storage/journal/posting_lookups.hpp"
#include "storage/journal/posting_sql.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/posting/drafts.hpp"
#include "storage/posting/notes.hpp"
#include "storage/reads/transfer_costs.hpp"
#include "storage/store.hpp"

namespace storage {

namespace {

using core::voucher::NumberingMethod;
using core::voucher::Status;

// The changes between two versions of a voucher, without its revision number.
std::vector<engine::audit::Change> voucher_changes(const Voucher& before, const Voucher& after) {
  auto changes = engine::audit::diff(before, after);
  std::erase_if(changes, [](const engine::audit::Change& ch) { return ch.field == "rev"; });
  return changes;
}

}  // namespace

BooksResult<std::optional<std::string>> Store::next_voucher_number(core::VoucherTypeId voucher_type, core::Date date) {
  return transaction([&](Conn& c) -> BooksResult<std::optional<std::string>> {
    QV_TRY(type, voucher_type_of(c, voucher_type));
    QV_TRY(co, storage::company(c));
    QV_TRY(next, next_number(c, voucher_type, type.numbering, co.fy_containing(date)));
    if (!next) return std::optional<std::string>{};
    return std::optional<std::string>{std::move(next->second)};
  });
}

BooksResult<Store::Voucher> Store::post_voucher(const VoucherDraft& draft, std::string_view by) {
  return transaction([&](Conn& c) -> BooksResult<Voucher> {
    QV_TRY(at_start, stamp_of(c));
    QV_TRY(look, posting_lookups(c));
    QV_TRY(posted, post_in(*look, draft, by));
    QV_CHECK(write_daily(c, look->daily()));
    TransferCosts costs(stock_values_);
    QV_CHECK(costs.value(c, std::span(&posted, 1)));
    keep_lookups(c);
    keep_masters(c, at_start);  // a posting writes no master
    return posted;
  });
}

BooksResult<uint64_t> Store::post_vouchers(const std::vector<VoucherDraft>& drafts, std::string_view by) {
  return transaction([&](Conn& c) -> BooksResult<uint64_t> {
    QV_TRY(at_start, stamp_of(c));
    QV_TRY(look, posting_lookups(c));  // the masters are read once for the whole batch
    look->begin_batch();
    // However the batch ends, the lookups kept after it post one by one again.
    struct EndBatch {
      PostingLookups& look;
      ~EndBatch() { look.end_batch(); }
    } end_batch{*look};
    for (std::size_t i = 0; i < drafts.size(); ++i) {
      const auto& d = drafts[i];
      auto posted = post_in(*look, d, by);
      if (posted) continue;
      if (posted.error().is<BooksError::Storage>()) return std::unexpected(std::move(posted.error()));
      return std::unexpected(BooksError::rule("voucher " + std::to_string(i + 1) + " " + d.manual_number.value_or("") +
                                              " dated " + d.date.iso() + ": " + posted.error().text()));
    }
    // The rest of its journal rows, the batch's rows of the derived tables,
    // and its daily balances, each ledger-day once.
    QV_CHECK(look->write_pending());
    if (const auto* batch = look->batch(); batch->first)
      QV_CHECK(derive_new_vouchers(c, *batch->first, *batch->last, batch->derived));
    QV_CHECK(write_daily(c, look->daily()));
    keep_lookups(c);
    keep_masters(c, at_start);  // a posting writes no master
    return static_cast<uint64_t>(drafts.size());
  });
}

BooksResult<Store::Voucher> Store::amend_voucher(core::VoucherId id, const VoucherDraft& draft, std::string_view by) {
  QV_CHECK(check_lock(Lock::Voucher{id}, by));
  return transaction([&](Conn& c) -> BooksResult<Voucher> {
    QV_TRY(stored_kind, current(c, id));
    Voucher& stored = stored_kind.first;
    if (stored.draft.status == Status::Cancelled)
      return std::unexpected(BooksError::conflict("a cancelled voucher cannot be altered"));
    if (draft.voucher_type != stored.draft.voucher_type)
      return std::unexpected(BooksError::conflict("voucher type cannot change; cancel and enter a new voucher"));
    PostingLookups look(c);
    QV_TRY(type_ptr, look.voucher_type(draft.voucher_type));
    const auto& type = *type_ptr;
    VoucherDraft d = draft;
    // A transfer's lines sent back as the store gave them out are what was typed.
    Voucher given = stored;
    QV_CHECK(TransferCosts(stock_values_).value(c, std::span(&given, 1)));
    keep_typed(d, stored, given);
    QV_CHECK(normalize(look, d, type.base));
    QV_CHECK(check_invoice_party(look, stored, d, type.base));
    QV_CHECK(check_draft(look, d, type.base, id));
    std::string number = stored.number;
    if (type.numbering.method == NumberingMethod::Manual) {
      QV_TRY(m, manual_number(d));
      number = std::move(m);
    }
    Voucher next{id, stored.rev + 1, std::move(number), std::move(d)};
    const auto changes = voucher_changes(stored, next);
    if (changes.empty()) return given;
    QV_CHECK(check_note_change(look, stored, &next, type.base));
    QV_CHECK(write_revision(c, next, type.base, RevisionKind::Amended, by, changes));
    QV_CHECK(apply(c, stored, type.base, -1));
    QV_CHECK(apply(c, next, type.base, +1));
    QV_CHECK(TransferCosts(stock_values_).value(c, std::span(&next, 1)));
    return next;
  });
}

BooksResult<Store::Voucher> Store::cancel_voucher(core::VoucherId id, std::string_view by) {
  QV_CHECK(check_lock(Lock::Voucher{id}, by));
  return transaction([&](Conn& c) -> BooksResult<Voucher> {
    QV_TRY(stored_kind, current(c, id));
    const auto& [stored, base] = stored_kind;
    if (stored.draft.status == Status::Cancelled)
      return std::unexpected(BooksError::conflict("voucher is already cancelled"));
    Voucher next = stored;
    next.rev = stored.rev + 1;
    next.draft.status = Status::Cancelled;
    const auto changes = voucher_changes(stored, next);
    PostingLookups look(c);
    QV_CHECK(check_note_change(look, stored, nullptr, base));
    QV_CHECK(write_revision(c, next, base, RevisionKind::Cancelled, by, changes));
    QV_CHECK(apply(c, stored, base, -1));
    return next;
  });
}

}  // namespace storage
